#include "text/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ostra {

Utf8Step utf8Step(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80)
        return {b0, 1, true, false};
    // The allowed range of the second byte depends on the first; it is what
    // rules out overlong forms, surrogates and values past U+10FFFF, and it
    // makes the maximal subpart end at the first byte out of range.
    size_t length = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {kReplacementCharacter, 1, false, false};
    }
    for (size_t k = 1; k < length; ++k) {
        if (at + k >= text.size())
            return {kReplacementCharacter, k, false, true};
        const unsigned char b = byte(at + k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return {kReplacementCharacter, k, false, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, length, true, false};
}

size_t nextNonAscii(std::string_view text, size_t from)
{
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = from;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        if (word & kHighBits)
            break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            i = nextNonAscii(text, i);
            continue;
        }
        const Utf8Step s = utf8Step(text, i);
        if (!s.valid)
            return false;
        i += s.length;
    }
    return true;
}

void appendCodePoint(char32_t cp, std::string& out)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacementCharacter;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendSanitizedUtf8(std::string_view bytes, std::string& out)
{
    // Well-formed runs are copied whole rather than decoded and re-encoded.
    size_t runStart = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            i = nextNonAscii(bytes, i);
            continue;
        }
        const Utf8Step s = utf8Step(bytes, i);
        if (!s.valid) {
            out.append(bytes.substr(runStart, i - runStart));
            appendCodePoint(kReplacementCharacter, out);
            runStart = i + s.length;
        }
        i += s.length;
    }
    out.append(bytes.substr(runStart));
}

std::string sanitizedUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    appendSanitizedUtf8(bytes, out);
    return out;
}

void appendUtf16FromUtf8(std::string_view utf8, std::u16string& out)
{
    for (size_t i = 0; i < utf8.size();) {
        const Utf8Step s = utf8Step(utf8, i);
        if (s.codePoint >= 0x10000) {
            const char32_t v = s.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(s.codePoint));
        }
        i += s.length;
    }
}

std::string latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char ch : text)
        appendCodePoint(static_cast<unsigned char>(ch), out);
    return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8Step(text, at);
        if (!step.valid || step.codePoint > 0xFF)
            return std::nullopt;
        out += static_cast<char>(step.codePoint);
        at += step.length;
    }
    return out;
}

std::string utf8OrLatin1(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    return latin1ToUtf8(text);
}

size_t countCodePoints(std::string_view text)
{
    size_t n = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

std::string describePosition(std::string_view text, size_t at)
{
    const std::string_view before = text.substr(0, std::min(at, text.size()));
    const size_t newline = before.rfind('\n');
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t column = 1 + countCodePoints(newline == std::string_view::npos ? before : before.substr(newline + 1));
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

} // namespace ostra
