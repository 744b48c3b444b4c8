#pragma once

#include <string_view>

namespace ostra {

// Formats disagree on what white space is, and a trim that strips one byte
// too many changes what a parser accepts; so each set has its own name and
// every caller says which one it means.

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

// WHATWG URL's "C0 control or space": every byte up to 0x20.
constexpr bool isC0ControlOrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

template <class IsJunk>
constexpr std::string_view trimLeftIf(std::string_view text, IsJunk isJunk)
{
    size_t n = 0;
    while (n < text.size() && isJunk(text[n]))
        ++n;
    return text.substr(n);
}

template <class IsJunk>
constexpr std::string_view trimRightIf(std::string_view text, IsJunk isJunk)
{
    size_t n = text.size();
    while (n > 0 && isJunk(text[n - 1]))
        --n;
    return text.substr(0, n);
}

template <class IsJunk>
constexpr std::string_view trimIf(std::string_view text, IsJunk isJunk)
{
    return trimRightIf(trimLeftIf(text, isJunk), isJunk);
}

// Trims of any bytes listed in `junk`, for sets that have no name above.
constexpr std::string_view trimLeft(std::string_view text, std::string_view junk)
{
    return trimLeftIf(text, [junk](char c) { return junk.find(c) != std::string_view::npos; });
}
constexpr std::string_view trimRight(std::string_view text, std::string_view junk)
{
    return trimRightIf(text, [junk](char c) { return junk.find(c) != std::string_view::npos; });
}
constexpr std::string_view trim(std::string_view text, std::string_view junk)
{
    return trimRight(trimLeft(text, junk), junk);
}

constexpr std::string_view trimOws(std::string_view text)
{
    return trimIf(text, isOws);
}
constexpr std::string_view trimHttpWhitespace(std::string_view text)
{
    return trimIf(text, isHttpWhitespace);
}
constexpr std::string_view trimAsciiWhitespace(std::string_view text)
{
    return trimIf(text, isAsciiWhitespace);
}
constexpr std::string_view trimCWhitespace(std::string_view text)
{
    return trimIf(text, isCWhitespace);
}

// Calls f on each comma-separated element of an HTTP list, trimmed, empty
// ones included.
template <class F>
void forEachListElement(std::string_view value, F&& f)
{
    for (;;) {
        const size_t comma = value.find(',');
        f(trimOws(value.substr(0, comma)));
        if (comma == std::string_view::npos)
            return;
        value.remove_prefix(comma + 1);
    }
}
constexpr std::string_view trimC0ControlOrSpace(std::string_view text)
{
    return trimIf(text, isC0ControlOrSpace);
}

} // namespace ostra
