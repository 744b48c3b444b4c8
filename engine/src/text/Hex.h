#pragma once

#include <string>
#include <string_view>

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

// The value of `digits`, every one a hex digit (checked by the caller), at
// most eight of them.
constexpr unsigned hexNumber(std::string_view digits)
{
    unsigned value = 0;
    for (const char c : digits)
        value = value * 16 + static_cast<unsigned>(hexValue(c));
    return value;
}

// Formats differ on the letters' case, so every writer says which it writes.
enum class HexCase { lower, upper };

// The digit for the low four bits of `value`.
constexpr char hexDigit(unsigned value, HexCase letters)
{
    value &= 0xF;
    if (value < 10)
        return static_cast<char>('0' + value);
    return static_cast<char>((letters == HexCase::upper ? 'A' : 'a') + (value - 10));
}

// Two digits, the high four bits first.
inline void appendHexByte(std::string& out, unsigned char byte, HexCase letters)
{
    out += hexDigit(byte >> 4, letters);
    out += hexDigit(byte, letters);
}

} // namespace ostra
