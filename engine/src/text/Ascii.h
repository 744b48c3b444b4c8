#pragma once

#include <array>
#include <string_view>

// ASCII classes and case folding for bytes. The <cctype> functions answer
// by the process's locale (the application sets the user's), so in a
// single-byte locale they would take bytes of UTF-8 text for letters and
// fold them; these look at ASCII only, whatever the locale.

namespace ostra {

constexpr bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool isAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

constexpr bool isAsciiLower(char c)
{
    return c >= 'a' && c <= 'z';
}

constexpr bool isAsciiAlpha(char c)
{
    return isAsciiLower(c) || isAsciiUpper(c);
}

constexpr bool isAsciiAlphanumeric(char c)
{
    return isAsciiDigit(c) || isAsciiAlpha(c);
}

namespace detail {
constexpr std::array<bool, 256> makeHttpTokenTable()
{
    std::array<bool, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[b] = isAsciiAlphanumeric(static_cast<char>(b));
    for (const char c : std::string_view("!#$%&'*+-.^_`|~"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
// A table, as the HTTP/1 parser asks this of every byte of every start line
// and field name.
inline constexpr std::array<bool, 256> kHttpTokenChar = makeHttpTokenTable();
} // namespace detail

// HTTP's tchar: what a method, a field name or a media type's parts are made
// of.
constexpr bool isHttpTokenChar(char c)
{
    return detail::kHttpTokenChar[static_cast<unsigned char>(c)];
}

constexpr bool isHttpToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!isHttpTokenChar(c))
            return false;
    }
    return true;
}

// Formats disagree on what white space is, and a set one byte too large
// changes what a parser accepts; so each set has its own name and every
// caller says which one it means.

// HTTP's optional white space (OWS): space and horizontal tab.
constexpr bool isOws(char c)
{
    return c == ' ' || c == '\t';
}

// OWS plus CR and LF: WHATWG's "HTTP whitespace", also XML's and JSON's white
// space.
constexpr bool isHttpWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// WHATWG's "ASCII whitespace": HTTP whitespace plus form feed.
constexpr bool isAsciiWhitespace(char c)
{
    return isHttpWhitespace(c) || c == '\f';
}

// What isspace() answers in the C locale: ASCII whitespace plus vertical tab.
constexpr bool isCWhitespace(char c)
{
    return isAsciiWhitespace(c) || c == '\v';
}

// isCWhitespace for a code point: none past ASCII.
constexpr bool isCWhitespaceCodePoint(char32_t cp)
{
    return cp < 0x80 && isCWhitespace(static_cast<char>(cp));
}

// WHATWG URL's "C0 control or space": every byte up to 0x20.
constexpr bool isC0ControlOrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// Whether every byte is ASCII (below 0x80).
constexpr bool isAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// A-Z folded to a-z; every other byte stays as it is.
constexpr char asciiLower(char c)
{
    return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c)
{
    return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
// asciiLower for a code point.
constexpr char32_t asciiLower(char32_t cp)
{
    return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
}

} // namespace ostra
