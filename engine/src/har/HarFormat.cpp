#include "har/HarFormat.h"

#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/Trim.h"

#include <array>
#include <cstdio>

namespace ostra::har {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// algorithm), so no time zone setting of the process takes part.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool digits(std::string_view text, size_t at, size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!isAsciiDigit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8)
                           | uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        const bool two = i + 1 < bytes.size();
        if (two)
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    size_t symbols = 0;
    for (unsigned char c : text) {
        if (isHttpWhitespace(static_cast<char>(c)))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = base64Value(c);
        if (v < 0 || padding > 0) // nothing may follow the padding
            return std::nullopt;
        ++symbols;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    if (symbols % 4 == 1 || padding > 2)
        return std::nullopt;
    return out;
}

std::string isoDateTime(uint64_t nanosSince1970)
{
    const auto seconds = static_cast<int64_t>(nanosSince1970 / 1000000000);
    const auto millis = static_cast<unsigned>(nanosSince1970 / 1000000 % 1000);
    int64_t days = seconds / 86400;
    const int64_t rest = seconds % 86400;
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    std::array<char, 64> buffer {};
    std::snprintf(buffer.data(), buffer.size(), "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(y), m,
                  d, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                  static_cast<unsigned>(rest % 60), millis);
    return buffer.data();
}

std::optional<uint64_t> parseIsoDateTime(std::string_view text)
{
    text = trimOws(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-'
        || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')
        || !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':'
        || !digits(text, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    size_t at = 19;
    int64_t fractionNanos = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int64_t scale = 100000000;
        const size_t start = at;
        while (at < text.size() && isAsciiDigit(text[at])) {
            fractionNanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    int64_t offsetSeconds = 0;
    if (at < text.size()) {
        const char sign = text[at];
        if (sign == 'Z' || sign == 'z') {
            ++at;
        } else if (sign == '+' || sign == '-') {
            int oh = 0, om = 0;
            if (!digits(text, at + 1, 2, oh))
                return std::nullopt;
            at += 3;
            if (at < text.size() && text[at] == ':')
                ++at;
            if (at < text.size()) {
                if (!digits(text, at, 2, om))
                    return std::nullopt;
                at += 2;
            }
            if (oh > 23 || om > 59)
                return std::nullopt;
            offsetSeconds = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
        }
        if (at != text.size())
            return std::nullopt;
    }
    const int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400
                            + hour * 3600 + minute * 60 + second - offsetSeconds;
    if (seconds < 0)
        return std::nullopt;
    return static_cast<uint64_t>(seconds) * 1000000000u + static_cast<uint64_t>(fractionNanos);
}

std::string uuidString(const std::array<uint8_t, 16>& id)
{
    std::string out;
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        appendHexByte(out, id[i], HexCase::lower);
    }
    return out;
}

std::optional<std::array<uint8_t, 16>> parseUuid(std::string_view text)
{
    std::array<uint8_t, 16> id {};
    size_t nibble = 0;
    for (char c : text) {
        if (c == '-')
            continue;
        const int v = hexValue(c);
        if (v < 0 || nibble >= 32)
            return std::nullopt;
        id[nibble / 2] = static_cast<uint8_t>(nibble % 2 ? (id[nibble / 2] | v) : (v << 4));
        ++nibble;
    }
    if (nibble != 32)
        return std::nullopt;
    return id;
}

} // namespace ostra::har
