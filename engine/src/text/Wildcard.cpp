#include "text/Wildcard.h"

#include "ffi/Boundary.h"

namespace ostra {

namespace {

constexpr char32_t kAny = 0xFFFFFFFF;
// Bytes that are not part of a UTF-8 character decode above the code point
// range, so that they equal only themselves and never a pattern character.
constexpr char32_t kInvalidByteBase = 0x110000;

struct Decoded {
    char32_t cp;
    size_t length;
    bool valid;
};

// One character at `pos` (< text.size()): well-formed UTF-8 (no overlong
// forms, surrogates or values above U+10FFFF), else the single byte.
Decoded decodeAt(std::string_view text, size_t pos)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const size_t left = text.size() - pos;
    const unsigned char c = p[0];
    if (c < 0x80)
        return {c, 1, true};
    size_t length = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kInvalidByteBase + c, 1, false};
    }
    if (left < length)
        return {kInvalidByteBase + c, 1, false};
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = p[k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return {kInvalidByteBase + c, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, length, true};
}

char32_t fold(char32_t cp)
{
    return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
}

// Where `run` ends when it matches `text` at `pos`, if it does.
template <class Run>
std::optional<size_t> matchRunAt(const Run& run, std::string_view text, size_t pos)
{
    for (const char32_t atom : run) {
        if (pos >= text.size())
            return std::nullopt;
        const Decoded d = decodeAt(text, pos);
        if (atom != kAny && atom != fold(d.cp))
            return std::nullopt;
        pos += d.length;
    }
    return pos;
}

} // namespace

Wildcard::Wildcard(std::string_view pattern)
    : pattern_(pattern)
{
    if (pattern.size() > kMaxPatternLength)
        throw EngineFailure("wildcard pattern is longer than " + std::to_string(kMaxPatternLength) + " bytes");
    runs_.emplace_back();
    size_t pos = 0;
    while (pos < pattern.size()) {
        const Decoded d = decodeAt(pattern, pos);
        if (!d.valid)
            throw EngineFailure("wildcard pattern is not valid UTF-8 at offset " + std::to_string(pos));
        if (d.cp == '*')
            runs_.emplace_back();
        else
            runs_.back().push_back(d.cp == '?' ? kAny : fold(d.cp));
        pos += d.length;
    }
}

bool Wildcard::isMatch(std::string_view text) const
{
    std::optional<size_t> end = matchRunAt(runs_.front(), text, 0);
    if (!end)
        return false;
    if (runs_.size() == 1)
        return *end == text.size();

    size_t pos = *end;
    for (size_t k = 1; k + 1 < runs_.size(); ++k) {
        // Leftmost place at or after pos, stepping by whole characters.
        for (;;) {
            end = matchRunAt(runs_[k], text, pos);
            if (end || pos >= text.size())
                break;
            pos += decodeAt(text, pos).length;
        }
        if (!end)
            return false;
        pos = *end;
    }

    // The last run covers exactly the last characters of the text.
    const Run& last = runs_.back();
    size_t count = 0;
    for (size_t p = pos; p < text.size(); p += decodeAt(text, p).length)
        ++count;
    if (count < last.size())
        return false;
    for (size_t skip = count - last.size(); skip > 0; --skip)
        pos += decodeAt(text, pos).length;
    end = matchRunAt(last, text, pos);
    return end && *end == text.size();
}

} // namespace ostra
