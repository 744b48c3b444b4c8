#include "ostra.h"
#include "text/StringOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(StringOrder, ExactAndAsciiCaseInsensitiveComparisons)
{
    struct Case {
        std::string a;
        std::string b;
        int cmp;
        int cmpFolded;
    };
    const std::vector<Case> cases = {
        {"", "", 0, 0},
        {"a", "b", -1, -1},
        {"b", "a", 1, 1},
        {"a", "ab", -1, -1}, // a prefix comes first
        {"Content-Type", "content-type", -1, 0},
        {"\xc3\xa9", "z", 1, 1},          // bytes compare unsigned
        {"\xc3\x89", "\xc3\xa9", -1, -1}, // É and é: only ASCII folds
        {"_", "a", -1, -1},
        {"_", "A", 1, -1}, // folding goes to lower case
        {std::string("a\0b", 3), std::string("a\0c", 3), -1, -1},
        {"e\xcc\x81", "\xc3\xa9", -1, -1}, // decomposed and composed é differ
    };
    for (const auto& c : cases) {
        const size_t na = c.a.size(), nb = c.b.size();
        EXPECT_EQ(ostra_string_cmp(bytes(c.a), na, bytes(c.b), nb), c.cmp) << c.a << " / " << c.b;
        EXPECT_EQ(ostra_string_cmp(bytes(c.b), nb, bytes(c.a), na), -c.cmp) << c.a << " / " << c.b;
        EXPECT_EQ(ostra_string_eq(bytes(c.a), na, bytes(c.b), nb), c.cmp == 0) << c.a << " / " << c.b;
        EXPECT_EQ(ostra_string_cmp_case_insensitive(bytes(c.a), na, bytes(c.b), nb), c.cmpFolded) << c.a;
        EXPECT_EQ(ostra_string_cmp_case_insensitive(bytes(c.b), nb, bytes(c.a), na), -c.cmpFolded) << c.a;
        EXPECT_EQ(ostra_string_eq_case_insensitive(bytes(c.a), na, bytes(c.b), nb), c.cmpFolded == 0) << c.a;
    }
}

TEST(StringOrder, AsciiLowerFoldsOnlyAToZ)
{
    // '@', '[', '`' and '{' border the letters; UTF-8 bytes (É) must not fold.
    EXPECT_EQ(ostra::asciiLower("Content-TYPE @[`{ \xc3\x89 AZ"), "content-type @[`{ \xc3\x89 az");
}

TEST(StringOrder, NullPointersReadAsEmptyTexts)
{
    const std::string empty;
    EXPECT_TRUE(ostra_string_eq(nullptr, 0, bytes(empty), 0));
    EXPECT_EQ(ostra_string_cmp(nullptr, 0, reinterpret_cast<const uint8_t*>("a"), 1), -1);
    EXPECT_TRUE(ostra_string_eq_case_insensitive(nullptr, 0, nullptr, 0));
}

} // namespace
