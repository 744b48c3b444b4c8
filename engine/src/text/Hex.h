#pragma once

namespace ostra {

// The value of one ASCII hex digit (either case), or -1 when `c` is not one.
constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool isHexDigit(char c)
{
    return hexValue(c) >= 0;
}

} // namespace ostra
