#include "http/CookieDate.h"

#include "text/Ascii.h"
#include "text/StringOrder.h"

#include <array>

namespace ostra {

namespace {

bool isDelimiter(unsigned char b)
{
    return b == 0x09 || (b >= 0x20 && b <= 0x2F) || (b >= 0x3B && b <= 0x40) || (b >= 0x5B && b <= 0x60)
           || (b >= 0x7B && b <= 0x7E);
}

// Reads `min`..`max` digits at `pos` into `value`; answers false when there
// are fewer or more.
bool readDigits(std::string_view token, size_t& pos, size_t min, size_t max, int& value)
{
    const size_t start = pos;
    value = 0;
    while (pos < token.size() && isAsciiDigit(token[pos])) {
        if (pos - start == max)
            return false;
        value = value * 10 + (token[pos] - '0');
        ++pos;
    }
    return pos - start >= min;
}

// "1*2DIGIT ( non-digit *OCTET )": the digits, then the end or a non-digit.
bool matchNumber(std::string_view token, size_t min, size_t max, int& value)
{
    size_t pos = 0;
    return readDigits(token, pos, min, max, value);
}

bool matchTime(std::string_view token, int& hour, int& minute, int& second)
{
    size_t pos = 0;
    if (!readDigits(token, pos, 1, 2, hour) || pos >= token.size() || token[pos] != ':')
        return false;
    ++pos;
    if (!readDigits(token, pos, 1, 2, minute) || pos >= token.size() || token[pos] != ':')
        return false;
    ++pos;
    return readDigits(token, pos, 1, 2, second);
}

bool matchMonth(std::string_view token, int& month)
{
    static constexpr std::array<std::string_view, 12> kMonths {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return false;
    char prefix[3];
    for (size_t i = 0; i < 3; ++i)
        prefix[i] = asciiLower(token[i]);
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (std::string_view(prefix, 3) == kMonths[i]) {
            month = static_cast<int>(i) + 1;
            return true;
        }
    }
    return false;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to the civil date (Howard Hinnant's algorithm).
int64_t civilDayNumber(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<int64_t> parseCookieDate(std::string_view text)
{
    bool foundTime = false;
    bool foundDay = false;
    bool foundMonth = false;
    bool foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isDelimiter(static_cast<unsigned char>(text[pos])))
            ++pos;
        const size_t start = pos;
        while (pos < text.size() && !isDelimiter(static_cast<unsigned char>(text[pos])))
            ++pos;
        const std::string_view token = text.substr(start, pos - start);
        if (token.empty())
            continue;
        int h = 0, m = 0, s = 0, value = 0;
        if (!foundTime && matchTime(token, h, m, s)) {
            foundTime = true;
            hour = h;
            minute = m;
            second = s;
        } else if (!foundDay && matchNumber(token, 1, 2, value)) {
            foundDay = true;
            day = value;
        } else if (!foundMonth && matchMonth(token, value)) {
            foundMonth = true;
            month = value;
        } else if (!foundYear && matchNumber(token, 2, 4, value)) {
            foundYear = true;
            year = value;
        }
    }
    if (!foundTime || !foundDay || !foundMonth || !foundYear)
        return std::nullopt;
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    static constexpr std::array<int, 12> kDaysInMonth {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthDays = kDaysInMonth[static_cast<size_t>(month - 1)] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day < 1 || day > monthDays || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return civilDayNumber(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace ostra
