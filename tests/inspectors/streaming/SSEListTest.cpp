// The event list's model: the filter over the engine's matching, its update
// stream, appends into a filtered and sorted list, and the orderings.

#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/SSEList.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/streaming/SSETestEvents.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::EventStreamResponse;

// The data of the displayed events, in order.
std::vector<QString> shownData(const SSEList& list)
{
    std::vector<QString> out;
    for (const auto& event : list.displayEvents)
        out.push_back(event->data());
    return out;
}

class SSEListTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        parameters = SSEFilterParameters::make();
        eventList = std::make_unique<SSEList>(parameters);
        // Keeps the expression rebuilt, as the list controller does.
        updates = parameters->updatesPublisher().sink([](SSEFilterUpdate) {});
    }

    std::shared_ptr<SSEFilterParameters> parameters;
    std::unique_ptr<SSEList> eventList;
    SSEList& list() { return *eventList; }
    AnyCancellable updates;
};

TEST_F(SSEListTest, FiltersByTheTextWithItsThreeOptions)
{
    EventStreamResponse stream;
    stream.add("1", "greet", "Hello World");
    stream.add("2", "message", "hello.world");
    stream.add(std::nullopt, "tick", "helloworld");
    stream.add("x", "message", "foo bar (x)");
    stream.add("y", "message", "sidebar");
    for (const auto& event : stream.poll())
        list().append(event);

    const struct {
        const char* name;
        QString text;
        bool matchCase, matchWord, regex;
        std::vector<QString> shown;
    } cases[] = {
        {"empty text, every option on",
         "",
         true,
         true,
         true,
         {"Hello World", "hello.world", "helloworld", "foo bar (x)", "sidebar"}},
        {"case folded", "HELLO", false, false, false, {"Hello World", "hello.world", "helloworld"}},
        {"case kept", "hello", true, false, false, {"hello.world", "helloworld"}},
        {"the event name is searched too", "greet", false, false, false, {"Hello World"}},
        {"a literal dot", ".", false, false, false, {"hello.world"}},
        {"a dot as a pattern", "o.w", false, false, true, {"Hello World", "hello.world"}},
        {"whole words", "world", false, true, false, {"Hello World", "hello.world"}},
        // Word boundaries bind the first alternative's start and the last
        // one's end only: "sidebar" ends in "bar", "helloworld" starts with
        // "hello".
        {"an alternation between boundaries",
         "hello|bar",
         false,
         true,
         true,
         {"Hello World", "hello.world", "helloworld", "foo bar (x)", "sidebar"}},
        {"a pattern that does not compile", "(x", false, false, true, {}},
        {"the same text taken literally", "(x", false, false, false, {"foo bar (x)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parameters->matchCase = c.matchCase;
        parameters->matchWord = c.matchWord;
        parameters->useRegularExpression = c.regex;
        parameters->text = c.text;
        list().reload(std::nullopt);
        EXPECT_EQ(shownData(list()), c.shown);
        EXPECT_EQ(list().allEvents.size(), 5u) << "filtering never drops events";
    }
}

TEST_F(SSEListTest, UpdatesComeOncePerRealChangeAfterTheExpressionIsRebuilt)
{
    std::vector<std::pair<SSEFilterUpdate, bool>> seen; // the update, and whether an expression was there
    auto subscription = parameters->updatesPublisher().sink(
        [&](SSEFilterUpdate update) { seen.emplace_back(update, parameters->matcher() != nullptr); });
    EXPECT_TRUE(seen.empty()) << "the initial values are not published";

    parameters->text = QStringLiteral("a");
    parameters->text = QStringLiteral("a"); // the same value again
    parameters->matchCase = true;
    parameters->matchWord = true;
    parameters->useRegularExpression = true;
    parameters->useRegularExpression = true;
    parameters->text = QString();
    const std::vector<std::pair<SSEFilterUpdate, bool>> expected {
        {SSEFilterUpdate::text, true},
        {SSEFilterUpdate::matchingOptions, true},
        {SSEFilterUpdate::matchingOptions, true},
        {SSEFilterUpdate::matchingOptions, true},
        {SSEFilterUpdate::text, false},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(parameters->debugDescription(), QStringLiteral("text: \"\", case: true, word: true, regex: true"));

    // The options start from their settings, read when the parameters are made.
    InspectorKeys::sseFilterUseRegex().set(true);
    InspectorKeys::sseFilterMatchWord().set(true);
    const auto fresh = SSEFilterParameters::make();
    EXPECT_FALSE(fresh->matchCase.get());
    EXPECT_TRUE(fresh->matchWord.get());
    EXPECT_TRUE(fresh->useRegularExpression.get());
    EXPECT_EQ(fresh->matcher(), nullptr);

    // With nobody listening, the expression still follows the fields.
    fresh->text = QStringLiteral("a+");
    ASSERT_NE(fresh->matcher(), nullptr);
    fresh->text = QStringLiteral("(unclosed");
    EXPECT_EQ(fresh->matcher(), nullptr);
}

TEST_F(SSEListTest, AppendsAtTheEndOrAtTheSortedPositionAndKeepsWhatTheFilterHides)
{
    EventStreamResponse stream;
    stream.add("1", "b", "keep one");
    stream.add("2", "c", "drop");
    stream.add("3", "a", "keep two");
    stream.add("4", "b", "keep three");
    const auto events = stream.poll();

    parameters->text = QStringLiteral("keep");
    std::vector<std::optional<std::int64_t>> positions;
    for (const auto& event : events)
        positions.push_back(list().append(event));
    EXPECT_EQ(positions, (std::vector<std::optional<std::int64_t>> {0, std::nullopt, 1, 2}));

    // Cleared, the filter shows the hidden event again.
    parameters->text = QString();
    list().reload(std::nullopt);
    EXPECT_EQ(shownData(list()), (std::vector<QString> {"keep one", "drop", "keep two", "keep three"}));

    // Sorted by event name, a new event lands among its equals by number.
    list().reload(SSESortDescriptor::forColumn(SSEListColumn::event, true));
    EXPECT_EQ(shownData(list()), (std::vector<QString> {"keep two", "keep one", "keep three", "drop"}));
    stream.add("5", "b", "late");
    const auto late = stream.poll().back();
    EXPECT_EQ(list().append(late), 3);
    EXPECT_EQ(shownData(list()), (std::vector<QString> {"keep two", "keep one", "keep three", "late", "drop"}));

    list().removeAll();
    EXPECT_TRUE(list().allEvents.empty());
    EXPECT_EQ(list().count(), 0);
    EXPECT_TRUE(list().sortDescriptor().has_value()) << "the ordering outlives emptying";
}

TEST_F(SSEListTest, OrdersByIdAndTimeWithAbsentValuesFirstAndTiesByStreamOrder)
{
    EventStreamResponse stream;
    stream.add("b", "message", "b first", 3000);
    stream.add(std::nullopt, "message", "no id", std::nullopt);
    stream.add("a", "message", "a", 1000);
    stream.add("b", "message", "b second", 2000);
    stream.add(std::nullopt, "message", "no id either", 500);
    for (const auto& event : stream.poll())
        list().append(event);

    const struct {
        SSEListColumn column;
        bool ascending;
        std::vector<QString> shown;
    } cases[] = {
        {SSEListColumn::id, true, {"no id", "no id either", "a", "b first", "b second"}},
        {SSEListColumn::id, false, {"b second", "b first", "a", "no id either", "no id"}},
        {SSEListColumn::time, true, {"no id", "no id either", "a", "b second", "b first"}},
        {SSEListColumn::time, false, {"b first", "b second", "a", "no id either", "no id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.column).toStdString() + (c.ascending ? " ascending" : " descending"));
        list().reload(SSESortDescriptor::forColumn(c.column, c.ascending));
        EXPECT_EQ(shownData(list()), c.shown);
    }
    list().reload(std::nullopt);
    EXPECT_EQ(shownData(list()), (std::vector<QString> {"b first", "no id", "a", "b second", "no id either"}));
}

TEST_F(SSEListTest, DescriptorsKeepTheirColumnWhenReversedAndColumnsRoundTrip)
{
    const SSESortDescriptor id = SSESortDescriptor::forColumn(SSEListColumn::id, true);
    const SSESortDescriptor reversed = id.reversedSortDescriptor();
    EXPECT_EQ(reversed.key, QStringLiteral("ID"));
    EXPECT_FALSE(reversed.ascending);
    EXPECT_EQ(reversed.sortKey, SSEListColumn::id);
    EXPECT_EQ(reversed.reversedSortDescriptor(), id);
    // Made from a key and a direction alone it has no column.
    EXPECT_EQ(SSESortDescriptor(QStringLiteral("ID"), true).sortKey, std::nullopt);

    const SSESortComparator comparator = SSESortComparator::from(reversed);
    EXPECT_EQ(comparator, (SSESortComparator {SSEListColumn::id, SortOrder::reverse}));

    for (SSEListColumn column : {SSEListColumn::id, SSEListColumn::event, SSEListColumn::data, SSEListColumn::time})
        EXPECT_EQ(sseListColumnFromRawValue(rawValue(column)), column);
    for (const char* raw : {"id", "", "Date"})
        EXPECT_EQ(sseListColumnFromRawValue(QString::fromLatin1(raw)), std::nullopt) << raw;
}

} // namespace
} // namespace vardun
