#pragma once

// ASCII classes and case folding for bytes. The <cctype> functions answer
// by the process's locale (the application sets the user's), so in a
// single-byte locale they would take bytes of UTF-8 text for letters and
// fold them; these look at ASCII only, whatever the locale.

namespace ostra {

constexpr bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isAsciiAlphanumeric(char c)
{
    return isAsciiDigit(c) || isAsciiAlpha(c);
}

// A-Z folded to a-z; every other byte stays as it is.
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// asciiLower for a code point.
constexpr char32_t asciiLower(char32_t cp)
{
    return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
}

} // namespace ostra
