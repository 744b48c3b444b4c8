#pragma once

#include "text/Ascii.h"

#include <string_view>

namespace ostra {

// The white space sets these trim by are in text/Ascii.h.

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
