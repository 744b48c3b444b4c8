#include "text/StringOrder.h"

#include <algorithm>
#include <cstdint>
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

namespace {

// Whether eight bytes each are equal once A-Z are folded: they may differ
// only in the case bit, and only where both are ASCII letters.
bool sameFolded(uint64_t x, uint64_t y)
{
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high = 0x80 * ones;
    const uint64_t diff = x ^ y;
    if (diff == 0)
        return true;
    if ((diff & ~(0x20 * ones)) != 0)
        return false;
    // Per byte, without carries from one into the next: lower-case letters
    // are 'a' (0x61) to 'z' (0x7a) and below 0x80.
    const uint64_t lowered = x | (0x20 * ones);
    const uint64_t low7 = lowered & ~high;
    const uint64_t fromA = (low7 + (0x80 - 'a') * ones) & high;
    const uint64_t pastZ = (low7 + (0x80 - 'z' - 1) * ones) & high;
    const uint64_t letters = fromA & ~pastZ & ~lowered;
    return ((diff << 2) & ~letters) == 0;
}

uint64_t wordAt(std::string_view text, size_t at)
{
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
}

} // namespace

bool equalsAsciiCaseInsensitive(std::string_view a, std::string_view b)
{
    // Asked of every header name of every message: eight bytes at a time,
    // the last eight overlapping the ones before.
    if (a.size() != b.size())
        return false;
    const size_t n = a.size();
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (foldAscii(a[i]) != foldAscii(b[i]))
                return false;
        return true;
    }
    for (size_t i = 0; i + 8 < n; i += 8)
        if (!sameFolded(wordAt(a, i), wordAt(b, i)))
            return false;
    return sameFolded(wordAt(a, n - 8), wordAt(b, n - 8));
}

bool startsWithAsciiCaseInsensitive(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsAsciiCaseInsensitive(text.substr(0, prefix.size()), prefix);
}

} // namespace ostra
