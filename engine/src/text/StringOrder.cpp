#include "text/StringOrder.h"

#include <algorithm>
#include <cstring>

namespace ostra {

namespace {

unsigned char foldAscii(char c)
{
    return static_cast<unsigned char>(asciiLower(c));
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

int compareBytes(std::string_view a, std::string_view b)
{
    // string_view::compare uses char_traits<char>, which compares as
    // unsigned char, as memcmp does.
    return sign(a.compare(b));
}

int compareAsciiCaseInsensitive(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = foldAscii(a[i]);
        const unsigned char y = foldAscii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equalsAsciiCaseInsensitive(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && compareAsciiCaseInsensitive(a, b) == 0;
}

bool startsWithAsciiCaseInsensitive(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsAsciiCaseInsensitive(text.substr(0, prefix.size()), prefix);
}

} // namespace ostra
