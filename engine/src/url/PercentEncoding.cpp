#include "url/PercentEncoding.h"

#include "text/Hex.h"
#include "text/Utf8.h"

#include <vector>

namespace ostra {

namespace {

// The bytes `text` names; with `escapeAt`, also where each one was written:
// the offset of its "%", or npos for a byte written as itself.
std::string decodeEscapes(std::string_view text, bool plusIsSpace, std::vector<size_t>* escapeAt)
{
    std::string bytes;
    bytes.reserve(text.size());
    if (escapeAt)
        escapeAt->reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            if (escapeAt)
                escapeAt->push_back(i);
            i += 2;
        } else {
            bytes.push_back(plusIsSpace && ch == '+' ? ' ' : ch);
            if (escapeAt)
                escapeAt->push_back(std::string_view::npos);
        }
    }
    return bytes;
}

} // namespace

std::string percentDecodeBytes(std::string_view text, bool plusIsSpace)
{
    return decodeEscapes(text, plusIsSpace, nullptr);
}

std::optional<std::string> percentDecodeBytesStrictly(std::string_view text)
{
    std::vector<size_t> escapeAt;
    std::string bytes = decodeEscapes(text, false, &escapeAt);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && escapeAt[i] == std::string_view::npos)
            return std::nullopt;
    }
    return bytes;
}

std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    // First the bytes, remembering where each escaped byte was written; then
    // a UTF-8 pass that falls back to the written escape where needed.
    std::vector<size_t> escapeAt;
    const std::string bytes = decodeEscapes(text, plusIsSpace, &escapeAt);
    std::string out;
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        const Utf8Step step = utf8Step(bytes, pos);
        if (step.valid) {
            out.append(bytes, pos, step.length);
            pos += step.length;
            continue;
        }
        if (escapeAt[pos] != std::string_view::npos)
            out.append(text.substr(escapeAt[pos], 3));
        else
            out += "\xEF\xBF\xBD";
        ++pos;
    }
    return out;
}

std::string escapeNonUtf8Bytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        // Runs of ASCII (most URLs are nothing else) go over whole.
        size_t end = pos;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
            ++end;
        out.append(text.substr(pos, end - pos));
        pos = end;
        if (pos == text.size())
            break;
        const Utf8Step step = utf8Step(text, pos);
        if (step.valid) {
            out.append(text.substr(pos, step.length));
            pos += step.length;
        } else {
            out.push_back('%');
            appendHexByte(out, static_cast<unsigned char>(text[pos]), HexCase::upper);
            ++pos;
        }
    }
    return out;
}

std::string percentEncode(std::string_view text, const PercentEncodeSet& set)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (set.keeps(ch)) {
            out.push_back(ch);
        } else if (ch == ' ' && set.writesSpaceAsPlus()) {
            out.push_back('+');
        } else if (ch == '%' && set.keepsEscapes() && i + 2 < text.size() && isHexDigit(text[i + 1])
                   && isHexDigit(text[i + 2])) {
            out.push_back('%');
        } else {
            out.push_back('%');
            appendHexByte(out, static_cast<unsigned char>(ch), HexCase::upper);
        }
    }
    return out;
}

} // namespace ostra
