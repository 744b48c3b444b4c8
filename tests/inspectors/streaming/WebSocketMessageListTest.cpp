// The WebSocket message list: which messages pass the filter, where they
// are placed when sorted, and the filter's update stream.

#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/WebSocketMessageList.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/streaming/WebSocketTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::Frame;
using testing::Way;
using testing::WebSocketConversation;

class WebSocketMessageListTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        parameters = std::make_shared<WebSocketFilterParameters>();
        list = std::make_unique<WebSocketMessageList>(parameters);
    }

    // The payloads of the displayed messages, in display order.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        for (const auto& m : list->displayMessages())
            out.push_back(m->data().toByteArray().toStdString());
        return out;
    }
    std::vector<quint64> shownNumbers() const
    {
        std::vector<quint64> out;
        for (const auto& m : list->displayMessages())
            out.push_back(m->number());
        return out;
    }
    void appendAll() { list->appendAll(conversation.pollBatch()); }

    WebSocketConversation conversation;
    std::shared_ptr<WebSocketFilterParameters> parameters;
    std::unique_ptr<WebSocketMessageList> list;
};

TEST_F(WebSocketMessageListTest, FiltersByDirectionPingPongAndText)
{
    conversation.add(Frame::text, "Hello World", Way::outbound);
    conversation.add(Frame::text, "hello there", Way::inbound);
    conversation.add(Frame::binary, "hello bytes", Way::inbound);
    conversation.add(Frame::ping, "hello", Way::outbound);
    conversation.add(Frame::pong, "hello", Way::inbound);
    conversation.add(Frame::close, std::string("\x03\xE8", 2), Way::outbound);
    conversation.add(Frame::text, "a.b", Way::outbound);
    conversation.add(Frame::text, "axb", Way::outbound);
    conversation.add(Frame::text, "helloworld", Way::outbound);
    conversation.add(Frame::text, std::string("caf\xE9 \xFF latin", 12), Way::inbound);
    conversation.add(Frame::text, "see (unclosed", Way::outbound);
    appendAll();

    struct Case {
        const char* name;
        std::optional<WebSocketMessageDirection> direction;
        bool hidePingPong;
        QString text;
        bool matchCase, matchWord, regex;
        std::vector<std::string> expected;
    };
    const std::string close("\x03\xE8", 2);
    const std::string latin("caf\xE9 \xFF latin", 12);
    const std::string paren("see (unclosed");
    const std::vector<Case> cases {
        {"nothing set: every kind passes",
         {},
         false,
         "",
         false,
         false,
         false,
         {"Hello World", "hello there", "hello bytes", "hello", "hello", close, "a.b", "axb", "helloworld", latin,
          paren}},
        {"options alone change nothing",
         {},
         false,
         "",
         true,
         true,
         true,
         {"Hello World", "hello there", "hello bytes", "hello", "hello", close, "a.b", "axb", "helloworld", latin,
          paren}},
        {"sent only",
         WebSocketMessageDirection::outbound,
         false,
         "",
         false,
         false,
         false,
         {"Hello World", "hello", close, "a.b", "axb", "helloworld", paren}},
        {"received only",
         WebSocketMessageDirection::inbound,
         false,
         "",
         false,
         false,
         false,
         {"hello there", "hello bytes", "hello", latin}},
        {"ping and pong hidden, close kept",
         {},
         true,
         "",
         false,
         false,
         false,
         {"Hello World", "hello there", "hello bytes", close, "a.b", "axb", "helloworld", latin, paren}},
        {"a text hides every frame that is not text",
         {},
         false,
         "hello",
         false,
         false,
         false,
         {"Hello World", "hello there", "helloworld"}},
        {"match case", {}, false, "hello", true, false, false, {"hello there", "helloworld"}},
        {"upper case text, case ignored", {}, false, "WORLD", false, false, false, {"Hello World", "helloworld"}},
        {"a literal dot is only a dot", {}, false, "a.b", false, false, false, {"a.b"}},
        {"a dot as a pattern", {}, false, "a.b", false, false, true, {"a.b", "axb"}},
        {"whole words only", {}, false, "hello", false, true, false, {"Hello World", "hello there"}},
        {"a pattern that does not compile hides everything", {}, false, "(unclosed", false, false, true, {}},
        {"the same text taken literally", {}, false, "(unclosed", false, false, false, {paren}},
        {"bytes that are not UTF-8 are still searched", {}, false, "latin", false, false, false, {latin}},
        {"direction and text together",
         WebSocketMessageDirection::inbound,
         false,
         "hello",
         false,
         false,
         false,
         {"hello there"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parameters->direction = c.direction;
        parameters->hidePingPongFrame = c.hidePingPong;
        parameters->text = c.text;
        parameters->matchCase = c.matchCase;
        parameters->matchWord = c.matchWord;
        parameters->useRegularExpression = c.regex;
        list->reload(std::nullopt);
        EXPECT_EQ(shown(), c.expected);
    }
    // Filtering never drops a message: the loosest filter shows all again.
    EXPECT_EQ(list->totalCount(), 11);
}

TEST_F(WebSocketMessageListTest, AFailedPatternIsTriedAgainAndAFixedOneCompiles)
{
    parameters->useRegularExpression = true;
    parameters->text = QStringLiteral("(open");
    EXPECT_FALSE(parameters->makeMatcher());
    EXPECT_FALSE(parameters->matcher());
    parameters->text = QStringLiteral("(open)");
    const auto compiled = parameters->makeMatcher();
    ASSERT_TRUE(compiled);
    EXPECT_EQ(parameters->makeMatcher(), compiled); // cached
    parameters->matchWord = true;
    EXPECT_FALSE(parameters->matcher()); // emptied by the update
    ASSERT_TRUE(parameters->makeMatcher());
    ASSERT_TRUE(parameters->makeMatcher()->regex());
    EXPECT_EQ(parameters->makeMatcher()->regex()->pattern(), QStringLiteral("\\b(open)\\b"));
    parameters->text = QString();
    EXPECT_FALSE(parameters->makeMatcher());
}

TEST_F(WebSocketMessageListTest, AppendingEachAnswersThePositionsOfThoseThatPass)
{
    parameters->direction = WebSocketMessageDirection::inbound;
    conversation.add(Frame::text, "a", Way::inbound);
    conversation.add(Frame::text, "b", Way::outbound);
    conversation.add(Frame::text, "c", Way::inbound);
    conversation.add(Frame::text, "d", Way::inbound);
    EXPECT_EQ(list->appendEach(conversation.pollBatch()), (std::vector<int64_t> {0, 1, 2}));
    EXPECT_EQ(list->totalCount(), 4);
    // A message that arrived while a direction was chosen shows again once
    // it is not.
    parameters->direction = std::nullopt;
    list->reload(std::nullopt);
    EXPECT_EQ(shown(), (std::vector<std::string> {"a", "b", "c", "d"}));
    EXPECT_EQ(list->message(4), nullptr);
    EXPECT_EQ(list->message(-1), nullptr);
}

TEST_F(WebSocketMessageListTest, SortsBySizeAndTimeWithNumbersBreakingTies)
{
    conversation.add(Frame::text, "bb", Way::outbound, 3000);          // 0
    conversation.add(Frame::text, "a", Way::outbound, std::nullopt);   // 1
    conversation.add(Frame::text, "cc", Way::outbound, 1000);          // 2
    conversation.add(Frame::text, "d", Way::outbound, 1000);           // 3
    conversation.add(Frame::text, "eee", Way::outbound, std::nullopt); // 4
    appendAll();

    using C = WebSocketMessageListColumn;
    const auto size = WebSocketMessageSortDescriptor::forColumn(C::size);
    const auto time = WebSocketMessageSortDescriptor::forColumn(C::time);
    struct Case {
        const char* name;
        std::optional<WebSocketMessageSortDescriptor> descriptor;
        std::vector<quint64> expected;
    };
    const std::vector<Case> cases {
        {"arrival order", std::nullopt, {0, 1, 2, 3, 4}},
        {"size ascending, equal sizes by number", size, {1, 3, 0, 2, 4}},
        {"size descending is the exact mirror", size.reversedSortDescriptor(), {4, 2, 0, 3, 1}},
        {"time ascending, messages without one first", time, {1, 4, 2, 3, 0}},
        {"time descending, messages without one last", time.reversedSortDescriptor(), {0, 3, 2, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->reload(c.descriptor);
        EXPECT_EQ(shownNumbers(), c.expected);
        // The keys the table reads for a row are its message's.
        for (int64_t row = 0; row < list->count(); ++row) {
            const auto message = list->message(row);
            EXPECT_EQ(list->size(row), message->data().size());
            EXPECT_EQ(list->timeMilliseconds(row), message->timeMilliseconds());
        }
    }
}

// Several batches (live polls) placed one by one, merged as a whole, or
// sorted afresh give one order; each message is found at its row again.
TEST_F(WebSocketMessageListTest, NewMessagesLandAtTheirSortedPlaceOneByOneOrAsABatch)
{
    conversation.add(Frame::text, "aa");
    conversation.add(Frame::text, "b");
    conversation.add(Frame::text, "cc");
    const auto earlier = conversation.pollBatch(); // 0 "aa", 1 "b", 2 "cc"
    const auto ascending = WebSocketMessageSortDescriptor::forColumn(WebSocketMessageListColumn::size);
    const auto numbers = [](const std::vector<WebSocketMessageList::MessagePointer>& messages) {
        std::vector<quint64> out;
        for (const auto& m : messages)
            out.push_back(m->number());
        return out;
    };
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        WebSocketMessageList single(parameters);
        WebSocketMessageList batch(parameters);
        single.appendAll(earlier);
        batch.appendEach(earlier);
        const auto descriptor = descending ? ascending.reversedSortDescriptor() : ascending;
        single.reload(descriptor);
        batch.reload(descriptor);
        conversation.add(Frame::text, "dd");
        conversation.add(Frame::text, "e");
        conversation.add(Frame::text, "fff");
        const auto arrived = conversation.pollBatch();
        const std::vector<int64_t> positions = single.appendEach(arrived);
        ASSERT_TRUE(batch.appendAll(arrived));
        // "dd" comes after every two-byte message ascending, before them descending.
        if (!descending)
            EXPECT_EQ(positions, (std::vector<int64_t> {3, 1, 5}));
        else
            EXPECT_EQ(positions, (std::vector<int64_t> {0, 3, 0}));
        const auto expected = numbers(single.displayMessages());
        EXPECT_EQ(numbers(batch.displayMessages()), expected);
        WebSocketMessageList resorted(parameters);
        resorted.appendAll(earlier);
        resorted.appendAll(arrived);
        resorted.reload(descriptor);
        EXPECT_EQ(numbers(resorted.displayMessages()), expected);
        for (size_t row = 0; row < expected.size(); ++row)
            EXPECT_EQ(resorted.displayIndex(expected[row]), static_cast<int64_t>(row));
        EXPECT_FALSE(resorted.displayIndex(arrived.number(2) + 1));
        if (descending) { // the second round's batches leave out 3 to 5
            EXPECT_FALSE(resorted.displayIndex(3));
        }
    }
}

TEST_F(WebSocketMessageListTest, ABatchThatAllFailsTheFilterAddsNoRow)
{
    parameters->text = QStringLiteral("needle");
    conversation.add(Frame::text, "hay");
    conversation.add(Frame::binary, "needle");
    EXPECT_FALSE(list->appendAll(conversation.pollBatch()));
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->totalCount(), 2);
    EXPECT_FALSE(list->displayIndex(1));
    EXPECT_FALSE(list->appendAll(WebSocketMessageBatch()));
    EXPECT_TRUE(list->appendEach(WebSocketMessageBatch()).empty());
}

// Messages are made for the rows asked for and kept a while; emptying the
// list forgets them, so a new message at the same place is not mistaken
// for an old one.
TEST_F(WebSocketMessageListTest, MadeMessagesAreKeptUntilTheListIsEmptied)
{
    conversation.add(Frame::text, "old");
    appendAll();
    const auto first = list->message(0);
    EXPECT_EQ(list->message(0), first);
    list->removeAll();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->message(0), nullptr);
    conversation.add(Frame::text, "new");
    appendAll();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->message(0)->number(), 1u);
    EXPECT_EQ(list->message(0)->data().toByteArray(), QByteArray("new"));
    EXPECT_EQ(first->data().toByteArray(), QByteArray("old"));
    EXPECT_EQ(list->displayIndex(1), 0);
    EXPECT_FALSE(list->displayIndex(0));
}

TEST(WebSocketMessageSortDescriptor, AReversedDescriptorKeepsItsColumn)
{
    const auto time = WebSocketMessageSortDescriptor::forColumn(WebSocketMessageListColumn::time);
    EXPECT_EQ(time.key, QStringLiteral("Time"));
    const auto reversed = time.reversedSortDescriptor();
    EXPECT_FALSE(reversed.ascending);
    EXPECT_EQ(reversed.sortKey, WebSocketMessageListColumn::time);
    EXPECT_EQ(reversed.key, QStringLiteral("Time"));
    EXPECT_EQ(reversed.reversedSortDescriptor(), time);
    EXPECT_EQ(WebSocketMessageSortComparator(reversed).order, SortOrder::reverse);
    EXPECT_EQ(webSocketMessageListColumn(QStringLiteral("Size")), WebSocketMessageListColumn::size);
    EXPECT_FALSE(webSocketMessageListColumn(QStringLiteral("size")));
}

class WebSocketFilterParametersTest : public testing::SettingsTest {};

TEST_F(WebSocketFilterParametersTest, StartsFromTheSettingsAndPublishesOnlyChanges)
{
    InspectorKeys::webSocketHidePingPongFrame().set(true);
    InspectorKeys::webSocketFilterUseRegex().set(true);
    WebSocketFilterParameters parameters;
    EXPECT_TRUE(parameters.hidePingPongFrame.get());
    EXPECT_TRUE(parameters.useRegularExpression.get());
    EXPECT_FALSE(parameters.matchCase.get());
    EXPECT_EQ(parameters.debugDescription(),
              QStringLiteral("[All] hidePingPong: true text: \"\", case: false, word: false, regex: true"));

    std::vector<WebSocketFilterUpdate> updates;
    std::vector<bool> regexEmptiedFirst;
    parameters.text = QStringLiteral("x");
    ASSERT_TRUE(parameters.makeMatcher());
    auto subscription = parameters.updatesPublisher().sink([&](WebSocketFilterUpdate u) {
        updates.push_back(u);
        regexEmptiedFirst.push_back(parameters.matcher() == nullptr);
    });
    // At once: the state of the ping and pong switch, nothing else.
    EXPECT_EQ(updates, std::vector<WebSocketFilterUpdate> {WebSocketFilterUpdate::pingPong});

    parameters.direction = WebSocketMessageDirection::outbound;
    parameters.direction = WebSocketMessageDirection::outbound; // same value: nothing
    parameters.text = QStringLiteral("y");
    parameters.matchCase = true;
    parameters.matchWord = false; // unchanged
    parameters.hidePingPongFrame = false;
    EXPECT_EQ(updates,
              (std::vector<WebSocketFilterUpdate> {WebSocketFilterUpdate::pingPong, WebSocketFilterUpdate::direction,
                                                   WebSocketFilterUpdate::text, WebSocketFilterUpdate::matchingOptions,
                                                   WebSocketFilterUpdate::pingPong}));
    EXPECT_EQ(regexEmptiedFirst, std::vector<bool>(5, true));
    EXPECT_EQ(parameters.debugDescription(),
              QStringLiteral("[Send] hidePingPong: false text: \"y\", case: true, word: false, regex: true"));
    // The parameters never write the settings.
    EXPECT_TRUE(InspectorKeys::webSocketHidePingPongFrame().get());
    EXPECT_FALSE(InspectorKeys::webSocketFilterMatchCase().get());
}

} // namespace
} // namespace vardun
