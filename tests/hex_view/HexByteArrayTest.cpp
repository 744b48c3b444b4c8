#include "hex_view/HexByteArray.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vardun {
namespace {

// An array of several slices, one per piece of text, so that cases cross
// slice boundaries.
HexByteArray arrayOf(std::initializer_list<const char*> pieces)
{
    HexByteArray array;
    for (const char* piece : pieces)
        array.insertSlice(HexMemorySlice::holding(QByteArray(piece)), {array.length(), 0});
    return array;
}

QByteArray all(const HexByteArray& array)
{
    return array.bytes({0, array.length()});
}

TEST(HexByteArrayTest, SlicesShareTheirMemory)
{
    const QByteArray buffer("0123456789");
    const HexMemorySlice slice = HexMemorySlice::holding(buffer);
    EXPECT_EQ(slice.data(), buffer.constData()) << "a held QByteArray is shared, not copied";
    const HexMemorySlice middle = slice.subslice({2, 3});
    EXPECT_EQ(middle.data(), buffer.constData() + 2);
    EXPECT_EQ(middle.length(), 3);
    EXPECT_EQ(slice.subslice({8, 10}).length(), 2) << "clamped to the slice";

    const HexByteArray array(slice);
    QByteArray scratch;
    EXPECT_EQ(array.contiguousBytes({4, 3}, scratch), buffer.constData() + 4) << "read in place";
    EXPECT_TRUE(scratch.isEmpty());
}

TEST(HexByteArrayTest, MemoryStaysAliveWithTheLastCopy)
{
    HexByteArray copy;
    {
        auto owner = std::make_shared<QByteArray>("kept alive");
        const HexByteArray array(HexMemorySlice::wrapping(owner, owner->constData(), owner->size()));
        copy = array;
    }
    EXPECT_EQ(all(copy), QByteArray("kept alive"));
}

TEST(HexByteArrayTest, InsertReplaceAndDeleteAcrossSlices)
{
    struct Case {
        const char* name;
        HexRange range;
        const char* inserted;
        const char* expected;
    };
    const Case cases[] = {
        {"insert at the start", {0, 0}, "xy", "xyabcdefghi"},
        {"insert at the end", {9, 0}, "xy", "abcdefghixy"},
        {"insert inside a slice", {1, 0}, "xy", "axybcdefghi"},
        {"insert between slices", {3, 0}, "xy", "abcxydefghi"},
        {"replace across two slices", {2, 3}, "X", "abXfghi"},
        {"replace across three slices", {1, 7}, "", "ai"},
        {"delete a whole slice", {3, 3}, "", "abcghi"},
        {"a range past the end is clamped", {7, 100}, "Z", "abcdefgZ"},
    };
    for (const Case& c : cases) {
        HexByteArray array = arrayOf({"abc", "def", "ghi"});
        array.insertSlice(HexMemorySlice::holding(QByteArray(c.inserted)), c.range);
        EXPECT_EQ(all(array), QByteArray(c.expected)) << c.name;
        EXPECT_EQ(array.length(), qstrlen(c.expected)) << c.name;
    }
}

TEST(HexByteArrayTest, CopiesRangesAcrossSlices)
{
    const HexByteArray array = arrayOf({"abc", "def", "ghi"});
    EXPECT_EQ(array.bytes({2, 5}), QByteArray("cdefg"));
    EXPECT_EQ(array.bytes({7, 10}), QByteArray("hi"));
    EXPECT_EQ(array.bytes({9, 1}), QByteArray());
    QByteArray scratch;
    EXPECT_EQ(QByteArray(array.contiguousBytes({2, 5}, scratch), 5), QByteArray("cdefg"));
    EXPECT_EQ(scratch, QByteArray("cdefg")) << "a range over two slices is gathered";
}

// The range bounds where a match may start; the match itself may run past it.
TEST(HexByteArrayTest, IndexOfLooksForStartsInsideTheRange)
{
    struct Case {
        const char* name;
        const char* needle;
        HexRange range;
        bool forwards;
        std::optional<qint64> expected;
    };
    // "abcabcabc" in slices "abca", "bc", "abc": matches of "abc" at 0, 3, 6.
    const Case cases[] = {
        {"first forwards", "abc", {0, 9}, true, 0},
        {"last backwards", "abc", {0, 9}, false, 6},
        {"forwards from inside", "abc", {1, 8}, true, 3},
        {"backwards before an end", "abc", {0, 6}, false, 3},
        {"a match may run past the range's end", "abc", {2, 2}, true, 3},
        {"backwards too", "abc", {4, 3}, false, 6},
        {"a start outside the range is not found", "abc", {1, 2}, true, std::nullopt},
        {"across slice boundaries", "cab", {0, 9}, true, 2},
        {"across slice boundaries backwards", "cab", {0, 9}, false, 5},
        {"one byte forwards", "c", {3, 6}, true, 5},
        {"one byte backwards", "c", {0, 8}, false, 5},
        {"no room before the end", "bcx", {0, 9}, true, std::nullopt},
        {"a needle longer than the array", "abcabcabcabc", {0, 9}, true, std::nullopt},
        {"an empty needle", "", {0, 9}, true, std::nullopt},
        {"an empty range", "abc", {3, 0}, true, std::nullopt},
    };
    const HexByteArray array = arrayOf({"abca", "bc", "abc"});
    for (const Case& c : cases)
        EXPECT_EQ(array.indexOf(QByteArray(c.needle), c.range, c.forwards), c.expected) << c.name;
}

// Backwards, each alignment's first byte decides the shift: repeated bytes
// and a needle whose bytes recur must not be skipped over.
TEST(HexByteArrayTest, BackwardSearchDoesNotSkipMatches)
{
    struct Case {
        QByteArray haystack;
        QByteArray needle;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"aaaaab", "aab", 3},
        {"abababab", "abab", 4},
        {"xaxbxaxb", "xaxb", 4},
        {QByteArray("\0\0\1\0\0\0", 6), QByteArray("\0\0\1", 3), 0},
        {"needle in a haystack with needles", "needle", 26},
    };
    for (const Case& c : cases) {
        const HexByteArray array(HexMemorySlice::holding(c.haystack));
        EXPECT_EQ(array.indexOf(c.needle, {0, array.length()}, false), c.expected) << c.haystack.toStdString();
    }
}

// The search works in blocks of 1 MiB of starts: matches across a block's
// edge, in either direction, are found.
TEST(HexByteArrayTest, MatchesAcrossSearchBlocksAreFound)
{
    const qint64 block = qint64(1) << 20;
    QByteArray haystack(3 * block, '\0');
    for (qint64 at : {block - 2, 2 * block - 1})
        haystack.replace(at, 4, "WXYZ");
    const HexByteArray array(HexMemorySlice::holding(haystack));
    EXPECT_EQ(array.indexOf("WXYZ", {0, array.length()}, true), block - 2);
    EXPECT_EQ(array.indexOf("WXYZ", {block, array.length() - block}, true), 2 * block - 1);
    EXPECT_EQ(array.indexOf("WXYZ", {0, array.length()}, false), 2 * block - 1);
    EXPECT_EQ(array.indexOf("WXYZ", {0, 2 * block - 1}, false), block - 2);
}

TEST(HexByteArrayTest, ACancelledSearchFindsNothing)
{
    const HexByteArray array(HexMemorySlice::holding(QByteArray(4 << 20, 'a') + "needle"));
    std::atomic<bool> cancelled {true};
    EXPECT_EQ(array.indexOf("needle", {0, array.length()}, true, &cancelled), std::nullopt);
    cancelled = false;
    EXPECT_EQ(array.indexOf("needle", {0, array.length()}, true, &cancelled), 4 << 20);
}

} // namespace
} // namespace vardun
