#include "hex_view/HexByteSearch.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace vardun {
namespace {

using namespace std::chrono_literals;

HexByteArray arrayOf(const QByteArray& bytes)
{
    // Two slices, so that matches also cross a slice boundary.
    HexByteArray array(HexMemorySlice::holding(bytes.left(bytes.size() / 2)));
    array.insertSlice(HexMemorySlice::holding(bytes.mid(bytes.size() / 2)), {array.length(), 0});
    return array;
}

TEST(HexByteSearchTest, NextAndPreviousWrapAroundTheSelection)
{
    struct Case {
        const char* name;
        const char* haystack;
        const char* needle;
        HexRange selection;
        bool forwards;
        std::optional<qint64> expected;
    };
    // "xxABxxABxxABxx": "AB" at 2, 6 and 10.
    const Case cases[] = {
        {"next from the caret at the start", "xxABxxABxxABxx", "AB", {0, 0}, true, 2},
        {"next from a match", "xxABxxABxxABxx", "AB", {2, 2}, true, 6},
        {"next from the last match wraps to the first", "xxABxxABxxABxx", "AB", {10, 2}, true, 2},
        {"previous from the caret at the end", "xxABxxABxxABxx", "AB", {14, 0}, false, 10},
        {"previous from a match", "xxABxxABxxABxx", "AB", {6, 2}, false, 2},
        {"previous from the first match wraps to the last", "xxABxxABxxABxx", "AB", {2, 2}, false, 10},
        {"next finds a match at the very end", "xxxAB", "AB", {0, 0}, true, 3},
        {"next from the end wraps to the very start", "ABxxx", "AB", {5, 0}, true, 0},
        {"a lone selected match is not found again", "xxABxx", "AB", {2, 2}, true, std::nullopt},
        {"nor backwards", "xxABxx", "AB", {2, 2}, false, std::nullopt},
        {"next after a match skips overlapping ones", "aaaa", "aa", {0, 2}, true, 2},
        {"a needle that never occurs", "xxABxx", "BA", {0, 0}, true, std::nullopt},
        {"an empty needle", "xxABxx", "", {0, 0}, true, std::nullopt},
        {"an empty haystack", "", "AB", {0, 0}, true, std::nullopt},
        // A match over the caret starts before it: the wrapped pass (next)
        // or the first pass (previous) finds it.
        {"next wraps to a match straddling the caret", "xxABCDxx", "ABCD", {4, 0}, true, 2},
        {"previous finds a match straddling the caret", "xxABCDxx", "ABCD", {4, 0}, false, 2},
        {"next wraps to a match straddling the selection", "xxABCDxx", "ABCD", {3, 2}, true, 2},
        {"previous from the start of a match finds the one before", "xxABCDxxABCD", "ABCD", {8, 0}, false, 2},
        {"next prefers a match after the selection", "ABCDxxABCD", "ABCD", {2, 0}, true, 6},
    };
    for (const Case& c : cases) {
        const HexSearchQuery query {QByteArray(c.needle), c.selection.location, c.selection.end(), c.forwards};
        EXPECT_EQ(findWrapping(arrayOf(QByteArray(c.haystack)), query), c.expected) << c.name;
    }
}

class HexByteSearchRunTest : public ::testing::Test {
protected:
    HexByteSearchRunTest()
    {
        QObject::connect(&search, &HexByteSearch::finished,
                         [this](std::optional<qint64> index) { answers.push_back(index); });
    }

    HexByteSearch search;
    std::vector<std::optional<qint64>> answers;
    const HexByteArray haystack = arrayOf(QByteArray(3 << 20, 'x') + "needle" + QByteArray(100, 'x'));
};

TEST_F(HexByteSearchRunTest, AnswersOnTheMainThreadOnce)
{
    search.start(haystack, {"needle", 0, 0, true});
    EXPECT_TRUE(search.isRunning());
    EXPECT_TRUE(answers.empty()) << "the answer is never given inside start()";
    ASSERT_TRUE(testing::spinUntil([&] { return !search.isRunning(); }));
    testing::spinFor(20ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front(), 3 << 20);

    search.start(haystack, {"absent", 0, 0, true});
    ASSERT_TRUE(testing::spinUntil([&] { return !search.isRunning(); }));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers.back(), std::nullopt);
}

TEST_F(HexByteSearchRunTest, ACancelledOrReplacedSearchIsNeverAnswered)
{
    search.start(haystack, {"needle", 0, 0, true});
    search.cancel();
    EXPECT_FALSE(search.isRunning());
    testing::spinFor(50ms);
    EXPECT_TRUE(answers.empty());

    search.start(haystack, {"needle", 0, 0, true});
    search.start(haystack, {"needle", 0, 0, false});
    ASSERT_TRUE(testing::spinUntil([&] { return !search.isRunning(); }));
    testing::spinFor(50ms);
    ASSERT_EQ(answers.size(), 1u) << "only the second search answers";
    EXPECT_EQ(answers.front(), 3 << 20);
}

TEST(HexByteSearchLifetimeTest, ASearchMayOutliveItsObject)
{
    const HexByteArray haystack(HexMemorySlice::holding(QByteArray(8 << 20, 'x')));
    {
        HexByteSearch search;
        search.start(haystack, {"needle", 0, 0, true});
    }
    testing::spinFor(100ms);
    SUCCEED() << "the late answer found no object and did nothing";
}

} // namespace
} // namespace vardun
