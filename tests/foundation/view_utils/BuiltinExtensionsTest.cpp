#include "foundation/view_utils/BuiltinExtensions.h"

#include <gtest/gtest.h>

#include <QList>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace vardun {
namespace {

// Elements whose tag shows where a new element landed among equal keys.
struct Item {
    int key;
    char tag;
    friend bool operator==(const Item&, const Item&) = default;
};

std::string tags(const std::vector<Item>& items)
{
    std::string result;
    for (const Item& item : items)
        result += item.tag;
    return result;
}

struct ItemComparator {
    SortOrder order = SortOrder::forward;
    ComparisonResult compare(const Item& a, const Item& b) const
    {
        return ComparableComparator<int> {order}.compare(a.key, b.key);
    }
};

using Insert = std::function<std::int64_t(std::vector<Item>&, Item)>;

const Insert byClosure = [](std::vector<Item>& items, Item item) {
    return insertSorted(items, item, [](const Item& a, const Item& b) { return a.key < b.key; });
};
const Insert byComparatorForward = [](std::vector<Item>& items, Item item) {
    return insertSorted(items, item, ItemComparator {SortOrder::forward});
};
const Insert byComparatorReverse = [](std::vector<Item>& items, Item item) {
    return insertSorted(items, item, ItemComparator {SortOrder::reverse});
};
const Insert byKeyForward = [](std::vector<Item>& items, Item item) {
    return insertSorted(items, item, &Item::key, SortOrder::forward);
};
const Insert byKeyReverse = [](std::vector<Item>& items, Item item) {
    return insertSorted(items, item, &Item::key, SortOrder::reverse);
};

TEST(BuiltinExtensionsTest, InsertSortedPlacesEqualElementsByOrder)
{
    const std::vector<Item> ascending {{1, 'a'}, {3, 'b'}, {5, 'c'}, {5, 'd'}, {7, 'e'}};
    const std::vector<Item> descending {{7, 'e'}, {5, 'd'}, {5, 'c'}, {3, 'b'}, {1, 'a'}};
    const struct {
        const char* name;
        Insert insert;
        std::vector<Item> items;
        Item item;
        std::int64_t index;
        const char* tags;
    } cases[] = {
        {"closure: before equal ones", byClosure, ascending, {5, 'N'}, 2, "abNcde"},
        {"closure: at the front", byClosure, ascending, {0, 'N'}, 0, "Nabcde"},
        {"closure: at the end", byClosure, ascending, {8, 'N'}, 5, "abcdeN"},
        {"closure: empty", byClosure, {}, {5, 'N'}, 0, "N"},
        {"comparator forward: after equal ones", byComparatorForward, ascending, {5, 'N'}, 4, "abcdNe"},
        {"comparator reverse: before equal ones", byComparatorReverse, descending, {5, 'N'}, 1, "eNdcba"},
        {"comparator reverse: at the end", byComparatorReverse, descending, {0, 'N'}, 5, "edcbaN"},
        {"comparator: empty", byComparatorForward, {}, {5, 'N'}, 0, "N"},
        {"key forward: after equal ones", byKeyForward, ascending, {5, 'N'}, 4, "abcdNe"},
        {"key forward: between", byKeyForward, ascending, {4, 'N'}, 2, "abNcde"},
        {"key reverse: before equal ones", byKeyReverse, descending, {5, 'N'}, 1, "eNdcba"},
        {"key reverse: at the front", byKeyReverse, descending, {9, 'N'}, 0, "Nedcba"},
        {"key: empty", byKeyReverse, {}, {5, 'N'}, 0, "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> items = c.items;
        EXPECT_EQ(c.insert(items, c.item), c.index);
        EXPECT_EQ(tags(items), c.tags);
    }
}

TEST(BuiltinExtensionsTest, InsertSortedWorksOnQtLists)
{
    QList<int> values {1, 3, 5, 5, 7};
    EXPECT_EQ(binarySearchInsertionIndex(values, 5, std::less<>()), 2);
    EXPECT_EQ(insertSorted(values, 6, ComparableComparator<int> {}), 4);
    EXPECT_EQ(values, (QList<int> {1, 3, 5, 5, 6, 7}));
    EXPECT_EQ(appending(values, 0).size(), 7);
    EXPECT_EQ(values.size(), 6);
}

TEST(BuiltinExtensionsTest, SafeSubscriptsSkipPositionsOutsideTheCollection)
{
    const std::vector<int> values {10, 20, 30};
    const struct {
        std::int64_t index;
        const int* expected;
    } single[] = {{-1, nullptr}, {0, &values[0]}, {2, &values[2]}, {3, nullptr}};
    for (const auto& c : single)
        EXPECT_EQ(safeAt(values, c.index), c.expected) << c.index;

    const struct {
        IndexSet indices;
        std::vector<int> expected;
    } sets[] = {
        {{0, 1, 3}, {10, 20}},
        {{2, -1, 0}, {10, 30}},
        {{5}, {}},
        {{}, {}},
    };
    for (const auto& c : sets)
        EXPECT_EQ(safeAt(values, c.indices), c.expected);
    EXPECT_EQ(elementsAt(values, IndexSet {2, 0}), (std::vector<int> {10, 30}));

    std::vector<int> changeable {1, 2};
    *safeAt(changeable, 1) = 5;
    EXPECT_EQ(changeable[1], 5);
}

TEST(BuiltinExtensionsTest, NthCountsMatchesAndSkipsThePredicateOutOfRange)
{
    const std::vector<int> values {1, 2, 3, 4, 5, 6};
    const struct {
        std::int64_t n;
        const int* expected;
        int calls;
    } cases[] = {
        {0, &values[1], 2}, {2, &values[5], 6}, {3, nullptr, 6}, // only three even values
        {-1, nullptr, 0},   {6, nullptr, 0},
    };
    for (const auto& c : cases) {
        int calls = 0;
        const int* found = nth(values, c.n, [&](int v) {
            ++calls;
            return v % 2 == 0;
        });
        EXPECT_EQ(found, c.expected) << c.n;
        EXPECT_EQ(calls, c.calls) << c.n;
    }
}

TEST(BuiltinExtensionsTest, BytesViewsCoverEveryArrayInOrder)
{
    const QByteArray data("\x01\xff", 2);
    const int sum = withBytesView(data, [](BytesView view) {
        EXPECT_EQ(view.length, 2);
        return view.pointer[0] + view.pointer[1];
    });
    EXPECT_EQ(sum, 256);
    EXPECT_EQ(withBytesView(QByteArray(), [](BytesView view) { return view.length; }), 0);

    const std::vector<QByteArray> arrays {QByteArray("ab"), QByteArray(), QByteArray("cde")};
    const std::string joined = withBytesViews(arrays, [](const std::vector<BytesView>& views) {
        std::string result;
        for (const BytesView& view : views)
            result += std::string(reinterpret_cast<const char*>(view.pointer), view.length) + "|";
        return result;
    });
    EXPECT_EQ(joined, "ab||cde|");

    EXPECT_THROW(withBytesViews(QList<QByteArray> {"x"},
                                [](const std::vector<BytesView>&) -> int { throw std::runtime_error("body failed"); }),
                 std::runtime_error);
}

TEST(BuiltinExtensionsTest, RoundingRulesAndConditions)
{
    const double values[] = {2.5, -2.5, 3.5, 2.4, -2.6, -0.5};
    const struct {
        RoundingRule rule;
        double expected[6];
    } cases[] = {
        {RoundingRule::toNearestOrAwayFromZero, {3, -3, 4, 2, -3, -1}},
        {RoundingRule::toNearestOrEven, {2, -2, 4, 2, -3, -0.0}},
        {RoundingRule::up, {3, -2, 4, 3, -2, -0.0}},
        {RoundingRule::down, {2, -3, 3, 2, -3, -1}},
        {RoundingRule::towardZero, {2, -2, 3, 2, -2, -0.0}},
        {RoundingRule::awayFromZero, {3, -3, 4, 3, -3, -1}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(::testing::Message() << "rule " << int(c.rule) << ", value " << values[i]);
            EXPECT_EQ(rounded(values[i], c.rule, true), c.expected[i]);
            EXPECT_EQ(std::signbit(rounded(values[i], c.rule, true)), std::signbit(c.expected[i]));
            EXPECT_EQ(rounded(values[i], c.rule, false), values[i]);
        }
    }
    EXPECT_EQ(advanced(1.5, 2, true), 3.5);
    EXPECT_EQ(advanced(1.5, 2, false), 1.5);
}

TEST(BuiltinExtensionsTest, AlmostZeroIsStrictlyBelowTheTolerance)
{
    const struct {
        double value;
        bool expected;
    } cases[] = {{0.001, false}, {-0.001, false}, {0.0009, true}, {-0.0009, true}, {0, true}, {NAN, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isAlmostZero(c.value, 0.001), c.expected) << c.value;
}

TEST(BuiltinExtensionsTest, IsEqualRequiresTheSameType)
{
    EXPECT_TRUE(isEqual(5, std::any(5)));
    EXPECT_FALSE(isEqual(5, std::any(6)));
    EXPECT_FALSE(isEqual(5, std::any(5L)));
    EXPECT_FALSE(isEqual(5, std::any(5.0)));
    EXPECT_FALSE(isEqual(5, std::any()));
    EXPECT_TRUE(isEqual(QStringLiteral("a"), std::any(QStringLiteral("a"))));
    EXPECT_FALSE(isEqual(QStringLiteral("a"), std::any(std::string("a"))));
}

TEST(BuiltinExtensionsTest, StringReadingsCountUtf16Units)
{
    const struct {
        QString text;
        std::int64_t length;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("é"), 1},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), 2}, // U+1F600, outside the Basic Multilingual Plane
        {QString::fromUtf8("a\xF0\x9F\x98\x80"
                           "b"),
         4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nsStringLength(c.text), c.length);
        EXPECT_EQ(nsStringRange(c.text), (TextRange {0, c.length}));
    }
    EXPECT_EQ(nilIfEmpty(QString()), std::nullopt);
    EXPECT_EQ(nilIfEmpty(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(nilIfEmpty(QStringLiteral(" ")), QStringLiteral(" "));
}

} // namespace
} // namespace vardun
