#include "core/handles/EngineError.h"
#include "core/flows/Flow.h"
#include "core/flows/WebSocketMessage.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimeZone>

namespace vardun {
namespace {

using testing::makeTestFlow;
using testing::spinFor;
using testing::spinUntil;
using testing::TestFlow;
using ostra::flow::WebSocketDirection;
using ostra::flow::WebSocketFrameType;

const std::string kHandshake = "GET /chat HTTP/1.1\r\nHost: example.test\r\nConnection: Upgrade\r\n"
                               "Upgrade: websocket\r\nOrigin: https://app.test\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

void append(const TestFlow& flow, WebSocketFrameType type, std::string payload,
            WebSocketDirection direction = WebSocketDirection::outbound,
            std::optional<uint64_t> time = 1'700'000'000'123)
{
    ostra::flow::WebSocketFrame frame;
    frame.type = type;
    frame.direction = direction;
    frame.timeMillis = time;
    frame.payload = std::make_shared<const std::string>(std::move(payload));
    flow.engine->ensureWebSocket()->append(std::move(frame));
}

// Every batch a poller sends, in order.
struct MessageBatches {
    explicit MessageBatches(const WebSocketMessagePoller& poller)
        : subscription(
            poller.messagesPublisher().sink([this](const WebSocketMessageBatch& batch) { all.push_back(batch); }))
    {
    }
    std::vector<quint64> numbers(size_t batch) const
    {
        std::vector<quint64> out;
        for (size_t i = 0; i < all.at(batch).size(); ++i)
            out.push_back(all.at(batch).number(i));
        return out;
    }
    std::vector<WebSocketMessageBatch> all;
    AnyCancellable subscription;
};

QString text(const EngineBytes& data)
{
    return QString::fromUtf8(data.view());
}

TEST(WebSocketMessagePoller, DeliversNewMessagesInNumberedBatches)
{
    TestFlow flow = makeTestFlow(kHandshake);
    auto poller = flow.flow->webSocketMessagePoller();
    ASSERT_TRUE(poller);
    MessageBatches batches(*poller);
    append(flow, WebSocketFrameType::text, "hello");
    append(flow, WebSocketFrameType::binary, std::string("\x01\x02", 2), WebSocketDirection::inbound, std::nullopt);

    // The first poll happens before startPoll returns; a second start is no
    // second timer and no second poll.
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    poller->startPoll();
    EXPECT_EQ(batches.all.size(), 1u);
    EXPECT_TRUE(poller->isPolling());
    EXPECT_EQ(batches.numbers(0), (std::vector<quint64> {0, 1}));
    const auto firstMessage = batches.all[0].message(0);
    const WebSocketMessage& first = *firstMessage;
    EXPECT_EQ(first.type(), WebSocketMessageType::text);
    EXPECT_EQ(first.direction(), WebSocketMessageDirection::outbound);
    EXPECT_EQ(text(first.data()), "hello");
    ASSERT_TRUE(first.time());
    EXPECT_EQ(*first.time(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc()));
    const auto secondMessage = batches.all[0].message(1);
    const WebSocketMessage& second = *secondMessage;
    EXPECT_EQ(second.type(), WebSocketMessageType::binary);
    EXPECT_EQ(second.direction(), WebSocketMessageDirection::inbound);
    EXPECT_FALSE(second.time());

    // Ticks that find nothing send nothing.
    spinFor(std::chrono::milliseconds(600));
    EXPECT_EQ(batches.all.size(), 1u);
    EXPECT_EQ(poller->startIndex(), 2);

    append(flow, WebSocketFrameType::ping, "");
    ASSERT_TRUE(spinUntil([&] { return batches.all.size() == 2; }));
    EXPECT_EQ(batches.numbers(1), std::vector<quint64> {2});

    // After clear() numbering starts again; the engine dropped the messages
    // before it for every poller.
    poller->clear();
    EXPECT_EQ(poller->startIndex(), 0);
    append(flow, WebSocketFrameType::pong, "");
    ASSERT_TRUE(spinUntil([&] { return batches.all.size() == 3; }));
    EXPECT_EQ(batches.numbers(2), std::vector<quint64> {0});
    EXPECT_EQ(batches.all[2].message(0)->type(), WebSocketMessageType::pong);

    auto other = flow.flow->webSocketMessagePoller();
    ASSERT_NE(other, poller); // a new one on every read
    MessageBatches otherBatches(*other);
    other->startPoll();
    ASSERT_EQ(otherBatches.all.size(), 1u);
    EXPECT_EQ(otherBatches.numbers(0), std::vector<quint64> {0});
    EXPECT_EQ(otherBatches.all[0].message(0)->type(), WebSocketMessageType::pong);
}

TEST(WebSocketMessagePoller, StopsAfterTheTunnelCompletedWithOneLastPoll)
{
    TestFlow flow = makeTestFlow(kHandshake);
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);
    poller->startPoll();
    EXPECT_TRUE(batches.all.empty());
    append(flow, WebSocketFrameType::close, "\x03\xE8");
    flow.flow->setTunnelCompleted(true);
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    ASSERT_EQ(batches.all.size(), 1u);
    EXPECT_EQ(batches.all[0].message(0)->type(), WebSocketMessageType::close);

    // Stopped, then started again: it goes on from where it was.
    append(flow, WebSocketFrameType::text, "late");
    spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(batches.all.size(), 1u);
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 2u);
    EXPECT_EQ(batches.numbers(1), std::vector<quint64> {1});
}

TEST(WebSocketMessagePoller, StopsOnceTheFlowIsGone)
{
    TestFlow flow = makeTestFlow(kHandshake);
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);
    poller->startPoll();
    flow.flow.reset(); // the engine's flow lives on
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    append(flow, WebSocketFrameType::text, "nobody waits for this");
    spinFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(batches.all.empty());
}

// A backlog (a flow opened with many messages already recorded) comes in
// batches of at most the limit, one turn of the loop apart rather than a
// tick, in order and without a gap, also after the tunnel ended.
TEST(WebSocketMessagePoller, TakesABacklogInBoundedBatchesOneTurnApart)
{
    const size_t limit = WebSocketMessagePoller::kBatchLimit;
    const size_t count = 2 * limit + 5;
    TestFlow flow = makeTestFlow(kHandshake);
    for (size_t i = 0; i < count; ++i)
        append(flow, WebSocketFrameType::text, std::to_string(i));
    flow.flow->setTunnelCompleted(true);
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);

    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    EXPECT_EQ(batches.all[0].size(), limit);
    QCoreApplication::processEvents();
    ASSERT_EQ(batches.all.size(), 2u);
    EXPECT_EQ(batches.all[1].size(), limit);
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    ASSERT_EQ(batches.all.size(), 3u);
    EXPECT_EQ(batches.all[2].size(), 5u);
    size_t next = 0;
    for (const auto& batch : batches.all) {
        for (size_t i = 0; i < batch.size(); ++i) {
            ASSERT_EQ(batch.number(i), next);
            ASSERT_EQ(QString::fromUtf8(batch.payload(i)), QString::number(next));
            ++next;
        }
    }
    EXPECT_EQ(next, count);
    EXPECT_EQ(poller->startIndex(), static_cast<int64_t>(count));
}

TEST(WebSocketMessagePoller, StopsTakingABacklogOnceTheFlowIsGone)
{
    const size_t limit = WebSocketMessagePoller::kBatchLimit;
    TestFlow flow = makeTestFlow(kHandshake);
    for (size_t i = 0; i < 3 * limit; ++i)
        append(flow, WebSocketFrameType::text, "m");
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    flow.flow.reset();
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    // The turn that finds the flow gone may still hand out its batch; none
    // follows it.
    EXPECT_LE(batches.all.size(), 2u);
    spinFor(std::chrono::milliseconds(300));
    EXPECT_LE(batches.all.size(), 2u);
}

TEST(WebSocketMessagePoller, ASubscriberMayDropThePollerWhileItIsSent)
{
    TestFlow flow = makeTestFlow(kHandshake);
    auto poller = flow.flow->webSocketMessagePoller();
    int received = 0;
    auto subscription = poller->messagesPublisher().sink([&](const WebSocketMessageBatch&) {
        ++received;
        poller.reset();
    });
    poller->startPoll();
    append(flow, WebSocketFrameType::text, "last");
    ASSERT_TRUE(spinUntil([&] { return received == 1; }));
    spinFor(std::chrono::milliseconds(50)); // the timer's deferred deletion runs
    EXPECT_FALSE(poller);
}

TEST(WebSocketMessagePoller, OnlyWebSocketHandshakesHaveOne)
{
    TestFlow plain = makeTestFlow();
    EXPECT_FALSE(plain.flow->webSocketMessagePoller());
    const auto statistics = plain.flow->webSocketStatistics();
    EXPECT_FALSE(statistics.duration());
    EXPECT_FALSE(statistics.origin());
    EXPECT_EQ(statistics.inboundMessages(), 0);
}

// A batch is read in place; a message made of it shares its payload with
// the engine's record, and neither keeps the other alive.
TEST(WebSocketMessage, AMessageKeptAloneHoldsItsPayloadNotItsBatch)
{
    TestFlow flow = makeTestFlow(kHandshake);
    const std::string shortPayload = "fourteen bytes";
    const auto longPayload = std::make_shared<const std::string>(70'000, 'x');
    const auto otherPayload = std::make_shared<const std::string>(20'000, 'y');
    append(flow, WebSocketFrameType::text, shortPayload);
    for (const auto& payload : {longPayload, otherPayload}) {
        ostra::flow::WebSocketFrame frame;
        frame.type = WebSocketFrameType::binary;
        frame.direction = WebSocketDirection::inbound;
        frame.payload = payload;
        flow.engine->ensureWebSocket()->append(std::move(frame));
    }
    append(flow, WebSocketFrameType::text, "");
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    WebSocketMessageBatch batch = batches.all[0];
    ASSERT_EQ(batch.size(), 4u);
    EXPECT_EQ(batch.payload(1).data(), longPayload->data()); // the engine's bytes, not a copy
    EXPECT_EQ(batch.payload(3).size(), 0);
    EXPECT_EQ(otherPayload.use_count(), 3); // here, the engine's log, the batch

    const auto kept = batch.message(1);
    const auto first = batch.message(0);
    EXPECT_TRUE(kept->data().isShared());
    EXPECT_EQ(kept->data().data(), longPayload->data());
    EXPECT_FALSE(first->data().isShared()); // a small payload is copied
    batches.all.clear();
    poller.reset();
    EXPECT_EQ(longPayload.use_count(), 4); // the message too
    // Once the last copy of the batch is gone, only what the kept message
    // holds stays.
    batch = WebSocketMessageBatch();
    EXPECT_EQ(otherPayload.use_count(), 2);
    EXPECT_EQ(longPayload.use_count(), 3);
    flow.flow.reset();
    flow.engine.reset(); // the kept message outlives the engine
    EXPECT_EQ(otherPayload.use_count(), 1);
    EXPECT_EQ(longPayload.use_count(), 2);
    EXPECT_EQ(kept->data().toByteArray().toStdString(), *longPayload);
    EXPECT_EQ(first->data().toByteArray().toStdString(), shortPayload);
    EXPECT_EQ(first->textContent(), QString::fromStdString(shortPayload));
}

// A frame of a kind this build does not know is left out of its batch, its
// number kept free; a slice shares the views.
TEST(WebSocketMessage, ABatchLeavesOutUnknownKindsAndSlices)
{
    TestFlow flow = makeTestFlow(kHandshake);
    append(flow, WebSocketFrameType::text, "a");
    append(flow, static_cast<WebSocketFrameType>(9), "unknown");
    append(flow, WebSocketFrameType::binary, "b", WebSocketDirection::inbound, std::nullopt);
    append(flow, WebSocketFrameType::ping, "c");
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    const WebSocketMessageBatch& batch = batches.all[0];
    EXPECT_EQ(batches.numbers(0), (std::vector<quint64> {0, 2, 3}));
    EXPECT_EQ(poller->startIndex(), 4);
    EXPECT_EQ(batch.type(1), WebSocketMessageType::binary);
    EXPECT_EQ(batch.direction(1), WebSocketMessageDirection::inbound);
    EXPECT_FALSE(batch.hasTime(1));
    EXPECT_EQ(batch.timeMilliseconds(0), 1'700'000'000'123);

    const WebSocketMessageBatch tail = batch.slice(1, 5);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail.number(0), 2u);
    EXPECT_EQ(tail.message(0)->data().toByteArray(), QByteArray("b"));
    EXPECT_EQ(tail.message(1)->type(), WebSocketMessageType::ping);
    EXPECT_EQ(tail.slice(1, 1).number(0), 3u);
    EXPECT_TRUE(batch.slice(3, 1).empty());
    const auto made = batch.messages();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2]->number(), 3u);
}

TEST(WebSocketMessage, EmptyPayloadsAndTimesAsGiven)
{
    TestFlow flow = makeTestFlow(kHandshake);
    append(flow, WebSocketFrameType::text, "");
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    const auto polled = batches.all[0].message(0);
    const WebSocketMessage& message = *polled;
    EXPECT_TRUE(message.data().isEmpty());
    EXPECT_EQ(message.textContent(), QString());
    EXPECT_EQ(message.timeMilliseconds(), 1'700'000'000'123);
    const WebSocketMessage made(7, EngineBytes(), WebSocketMessageType::text, WebSocketMessageDirection::inbound,
                                QDateTime::fromMSecsSinceEpoch(-5, QTimeZone::utc()));
    EXPECT_EQ(made.timeMilliseconds(), -5);
    EXPECT_EQ(made.time(), QDateTime::fromMSecsSinceEpoch(-5, QTimeZone::utc()));
    const WebSocketMessage timeless(8, EngineBytes(), WebSocketMessageType::text, WebSocketMessageDirection::inbound,
                                    std::nullopt);
    EXPECT_FALSE(timeless.time());
    EXPECT_FALSE(timeless.timeMilliseconds());
}

TEST(WebSocketMessage, PreviewsFormatsAndTexts)
{
    TestFlow flow = makeTestFlow(kHandshake);
    struct Case {
        WebSocketFrameType type;
        std::string payload;
        QString preview;
        std::optional<WebSocketMessageTextFormat> format;
        std::optional<QString> textContent;
    } cases[] = {
        {WebSocketFrameType::close, "", "Close", std::nullopt, std::nullopt},
        {WebSocketFrameType::close, "\x03", "Close", std::nullopt, std::nullopt},
        {WebSocketFrameType::close, "\x03\xE8", "Close (1000)", std::nullopt, std::nullopt},
        {WebSocketFrameType::close,
         "\x0F\xA0"
         "bye",
         "Close (4000)", std::nullopt, std::nullopt},
        {WebSocketFrameType::ping, "x", "Ping", std::nullopt, std::nullopt},
        {WebSocketFrameType::pong, "", "Pong", std::nullopt, std::nullopt},
        {WebSocketFrameType::text, "{\"a\":\n  [1, 2]}", "{\"a\": [1, 2]}", WebSocketMessageTextFormat::json,
         "{\"a\":\n  [1, 2]}"},
        {WebSocketFrameType::text, "<r><c/></r>", "<r><c/></r>", WebSocketMessageTextFormat::xml, "<r><c/></r>"},
        {WebSocketFrameType::text, "just words", "just words", std::nullopt, "just words"},
        {WebSocketFrameType::text, "bad \xFF", "bad \xEF\xBF\xBD", std::nullopt, std::nullopt},
        {WebSocketFrameType::binary, "{}", "Binary (2 bytes): 7b 7d", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        append(flow, c.type, c.payload);
    auto poller = flow.flow->webSocketMessagePoller();
    MessageBatches batches(*poller);
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    const TextFormattingOptions options;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto made = batches.all[0].message(i);
        const WebSocketMessage& message = *made;
        SCOPED_TRACE(c.preview.toStdString());
        EXPECT_EQ(message.preview(), c.preview);
        EXPECT_EQ(&message.preview(), &message.preview()); // kept
        EXPECT_EQ(message.textFormat(), c.format);
        EXPECT_EQ(message.textContent(), c.textContent);
        const auto formatted = message.formattedTextContent(options);
        EXPECT_EQ(formatted.has_value(), c.format.has_value());
    }
    EXPECT_EQ(batches.all[0].message(6)->formattedTextContent(options), "{\n  \"a\": [1, 2]\n}");
}

TEST(WebSocketMessage, TextFormatRawValues)
{
    EXPECT_EQ(rawValue(WebSocketMessageTextFormat::json), "json");
    EXPECT_EQ(rawValue(WebSocketMessageTextFormat::xml), "xml");
    EXPECT_EQ(webSocketMessageTextFormatFromRawValue("json"), WebSocketMessageTextFormat::json);
    EXPECT_EQ(webSocketMessageTextFormatFromRawValue("xml"), WebSocketMessageTextFormat::xml);
    for (const char* other : {"JSON", "", "html", "json "})
        EXPECT_FALSE(webSocketMessageTextFormatFromRawValue(other)) << other;
    EXPECT_EQ(webSocketMessageTextFormatFromEngine(1), WebSocketMessageTextFormat::json);
    EXPECT_EQ(webSocketMessageTextFormatFromEngine(2), WebSocketMessageTextFormat::xml);
    EXPECT_FALSE(webSocketMessageTextFormatFromEngine(0));
    EXPECT_FALSE(webSocketMessageTextFormatFromEngine(3));
    EXPECT_FALSE(webSocketMessageTypeFromEngine(5));
    EXPECT_EQ(webSocketMessageTypeFromEngine(4), WebSocketMessageType::close);
    EXPECT_FALSE(webSocketMessageDirectionFromEngine(2));
}

TEST(WebSocketStatistics, CountsAndDurationOfAWebSocketFlow)
{
    TestFlow flow = makeTestFlow(kHandshake);
    append(flow, WebSocketFrameType::text, "a", WebSocketDirection::outbound);
    append(flow, WebSocketFrameType::text, "b", WebSocketDirection::inbound);
    append(flow, WebSocketFrameType::binary, "c", WebSocketDirection::inbound);
    append(flow, WebSocketFrameType::ping, "", WebSocketDirection::outbound);
    append(flow, WebSocketFrameType::pong, "", WebSocketDirection::inbound);
    append(flow, WebSocketFrameType::close, "", WebSocketDirection::inbound);
    const auto statistics = flow.flow->webSocketStatistics();
    EXPECT_EQ(statistics.origin(), QString("https://app.test"));
    EXPECT_EQ(statistics.outboundMessages(), 1);
    EXPECT_EQ(statistics.inboundMessages(), 2);
    EXPECT_EQ(statistics.outboundControlFrames(), 1);
    EXPECT_EQ(statistics.inboundControlFrames(), 2);
    ASSERT_TRUE(statistics.duration());
    EXPECT_GE(statistics.duration()->nanoseconds(), 0);

    // A record as the engine could hand it: nothing absent is made up.
    ostra_websocket_statistics record {nullptr, 0, 1, 2, 3, 4, -1};
    const WebSocketStatistics bare(&record);
    EXPECT_FALSE(bare.origin());
    EXPECT_FALSE(bare.duration());
    EXPECT_EQ(bare.inboundMessages(), 1);
    EXPECT_EQ(bare.outboundControlFrames(), 4);
    const WebSocketStatistics none;
    EXPECT_FALSE(none.duration());
    EXPECT_EQ(none.inboundMessages(), 0);
}

} // namespace
} // namespace vardun
