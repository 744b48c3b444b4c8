#include "ostra.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Case {
    uint64_t count;
    uint8_t unit;
    const char* expected;
};

// Each case written by `format`.
void expectWritten(ostra_boxed_str (*format)(uint64_t, uint8_t), const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        const ostra_boxed_str s = format(c.count, c.unit);
        EXPECT_EQ(std::string(s.ptr, s.len), c.expected) << c.count << " unit " << int(c.unit);
        ostra_boxed_str_free(s.ptr, s.len);
    }
}

constexpr uint64_t max = std::numeric_limits<uint64_t>::max();

TEST(ByteSizeFormat, Table)
{
    const std::vector<Case> cases = {
        {0, 1, "0 bytes"},
        {1, 1, "1 byte"},
        {2, 1, "2 bytes"},
        {999, 1, "999 bytes"},
        {1000, 1, "1 KB"},
        {1049, 1, "1 KB"},
        {1050, 1, "1.1 KB"}, // halves round up
        {1500, 1, "1.5 KB"},
        {9949, 1, "9.9 KB"},
        {9950, 1, "10 KB"},
        {15'400, 1, "15 KB"},
        {999'499, 1, "999 KB"},
        {999'500, 1, "1 MB"}, // never "1000 KB"
        {1'234'567, 1, "1.2 MB"},
        {5'000'000'000, 1, "5 GB"},
        {999'950'000'000'000'000, 1, "1 EB"},
        {max, 1, "18 EB"},
        {7, 42, "7 bytes"}, // any non-zero unit is decimal
        {1023, 0, "1023 bytes"},
        {1024, 0, "1 KiB"},
        {1536, 0, "1.5 KiB"},
        {1000, 0, "1000 bytes"},
        {1'048'063, 0, "1023 KiB"},
        {1'048'064, 0, "1 MiB"},
        {uint64_t(1) << 40, 0, "1 TiB"},
        {max, 0, "16 EiB"},
    };
    expectWritten(ostra_byte_size_format, cases);
}

// To the tenth whatever the figure, in the same units: a limit that must
// not read as the rounded size of what it cut.
TEST(ByteSizeFormat, TenthsTable)
{
    const std::vector<Case> cases = {
        {0, 1, "0 bytes"},         {999, 1, "999 bytes"},        {1050, 1, "1.1 KB"},
        {65'536, 1, "65.5 KB"},                                // the smallest record limit
        {999'949, 1, "999.9 KB"},  {999'950, 1, "1 MB"},       // never "1000 KB"
        {1'000'000, 1, "1 MB"},    {16'777'216, 1, "16.8 MB"}, // the engine's text limit
        {17'000'000, 1, "17 MB"},  {100'000'000, 1, "100 MB"},   {999'960'000, 1, "1 GB"},
        {max, 1, "18.4 EB"},       {1'048'064, 0, "1023.5 KiB"}, {1'048'525, 0, "1 MiB"},
        {16'777'216, 0, "16 MiB"}, {max, 0, "16 EiB"},
    };
    expectWritten(ostra_byte_size_format_tenths, cases);
}

} // namespace
