#include "json/JsonString.h"

#include "text/Hex.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cstring>

namespace ostra::json {

namespace {

constexpr const char* kUnterminated = "unterminated string";
constexpr const char* kBadHex = "invalid \\u escape";
constexpr const char* kHighWithoutLow = "a high surrogate escape must be followed by a low one";

bool isHighSurrogate(char32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDBFF;
}
bool isLowSurrogate(char32_t cp)
{
    return cp >= 0xDC00 && cp <= 0xDFFF;
}

// Four hex digits at `at`. Strict: the first that is not one is the error
// (`at` left on it); otherwise it counts as 0.
bool readHex4(std::string_view text, size_t& at, bool strict, char32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = at < text.size() ? hexValue(text[at]) : -1;
        if (digit < 0 && strict)
            return false;
        value = value * 16 + static_cast<char32_t>(std::max(digit, 0));
        at = std::min(at + 1, text.size());
    }
    return true;
}

} // namespace

UnescapeResult unescape(std::string_view text, size_t at, std::string& out, const UnescapeRules& rules)
{
    // The closing quote, found again only when an escaped quote was passed:
    // each search stops at the next quote, never at the document's end, so
    // decoding every string of a large document stays linear.
    size_t quote = std::min(text.find(rules.quote, at), text.size());
    if (out.empty())
        out.reserve(std::min(quote - std::min(at, quote), rules.maxBytes));
    for (;;) {
        if (out.size() >= rules.maxBytes)
            return {at, nullptr};
        if (at > quote)
            quote = std::min(text.find(rules.quote, at), text.size());
        if (at >= text.size())
            return {text.size(), kUnterminated};
        if (at == quote)
            return {at + 1, nullptr};
        if (text[at] != '\\') {
            // The run up to the next escape or the quote, in one go.
            const size_t room = rules.maxBytes - out.size();
            const size_t limit = room >= quote - at ? quote : at + room;
            const void* escape = std::memchr(text.data() + at, '\\', limit - at);
            const size_t next = escape ? static_cast<size_t>(static_cast<const char*>(escape) - text.data()) : limit;
            out.append(text, at, next - at);
            at = next;
            continue;
        }
        if (at + 1 >= text.size()) {
            if (!rules.strict)
                out += '\\';
            return {text.size(), kUnterminated};
        }
        const char e = text[at + 1];
        at += 2;
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            char32_t cp = 0;
            if (!readHex4(text, at, rules.strict, cp))
                return {at, kBadHex};
            if (isHighSurrogate(cp)) {
                const bool lowFollows = at + 1 < text.size() && text[at] == '\\' && text[at + 1] == 'u';
                if (rules.strict) {
                    if (!lowFollows)
                        return {at, kHighWithoutLow};
                    at += 2;
                    char32_t low = 0;
                    if (!readHex4(text, at, true, low))
                        return {at, kBadHex};
                    if (!isLowSurrogate(low))
                        return {at, kHighWithoutLow};
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    // Only a whole pair inside the string joins; anything
                    // else is read again as what it is.
                    size_t after = at + 2;
                    char32_t low = 0;
                    if (lowFollows && at + 6 <= quote && readHex4(text, after, false, low) && isLowSurrogate(low)) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        at = after;
                    } else {
                        cp = 0xFFFD;
                    }
                }
            } else if (isLowSurrogate(cp)) {
                if (rules.strict)
                    return {at, "lone low surrogate escape"};
                cp = 0xFFFD;
            }
            appendCodePoint(cp, out);
            break;
        }
        case '"':
        case '\\':
        case '/':
        case '\'':
            out += e;
            break;
        default:
            if (rules.strict)
                return {at - 1, "invalid escape"};
            out += e;
            break;
        }
    }
}

} // namespace ostra::json
