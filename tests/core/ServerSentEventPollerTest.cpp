#include "core/handles/EngineError.h"
#include "core/handles/EngineRegex.h"
#include "core/flows/Message.h"
#include "core/flows/ServerSentEvent.h"
#include "http/EventStream.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>

namespace vardun {
namespace {

using testing::engineMessage;
using testing::EngineKind;
using testing::spinFor;
using testing::spinUntil;

// An event-stream response whose body is still arriving: the test feeds the
// engine's parser as the proxy would.
struct LiveStream {
    explicit LiveStream(const std::string& contentType = "text/event-stream")
    {
        engine = engineMessage(EngineKind::response,
                               "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: 0\r\n\r\n");
        if (engine->events())
            engine->setEvents(std::make_shared<ostra::http::EventStreamLog>());
        response = std::make_shared<Response>(ostra::http::makeMessageHandle(engine));
    }
    void feed(std::string_view bytes, uint64_t now = 1'700'000'000'123)
    {
        engine->events()->feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, now);
    }
    void append(ostra::http::ServerSentEvent event)
    {
        engine->events()->append(std::make_shared<const ostra::http::ServerSentEvent>(std::move(event)));
    }

    std::shared_ptr<ostra::http::Message> engine;
    std::shared_ptr<Response> response;
};

// Every batch a poller sends, in order.
struct Batches {
    explicit Batches(const ServerSentEventPoller& poller)
        : subscription(poller.eventsPublisher().sink([this](const ServerSentEvents& batch) { all.push_back(batch); }))
    {
    }
    std::vector<quint64> numbers(size_t batch) const
    {
        std::vector<quint64> out;
        for (const auto& e : all.at(batch))
            out.push_back(e->number());
        return out;
    }
    std::vector<QString> data(size_t batch) const
    {
        std::vector<QString> out;
        for (const auto& e : all.at(batch))
            out.push_back(e->data());
        return out;
    }
    std::vector<ServerSentEvents> all;
    AnyCancellable subscription;
};

TEST(ServerSentEventPoller, DeliversNewEventsInNumberedBatchesUntilCleared)
{
    LiveStream stream;
    auto poller = Response::serverSentEventPoller(stream.response);
    ASSERT_TRUE(poller);
    Batches batches(*poller);
    stream.feed("data: a\n\ndata: b\n\n");

    // The first poll happens before startPoll returns; a second start is no
    // second timer and no second poll.
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    poller->startPoll();
    EXPECT_EQ(batches.all.size(), 1u);
    EXPECT_TRUE(poller->isPolling());
    EXPECT_EQ(batches.numbers(0), (std::vector<quint64> {0, 1}));
    EXPECT_EQ(batches.data(0), (std::vector<QString> {"a", "b"}));

    // Ticks without news send nothing and keep the index.
    spinFor(std::chrono::milliseconds(600));
    EXPECT_EQ(batches.all.size(), 1u);
    EXPECT_EQ(poller->startIndex(), 2);

    stream.feed("data: c\n");
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(batches.all.size(), 1u); // not dispatched yet
    stream.feed("\n");
    ASSERT_TRUE(spinUntil([&] { return batches.all.size() == 2; }));
    EXPECT_EQ(batches.numbers(1), std::vector<quint64> {2});

    // After clear() the numbers start at 0 again; the engine dropped the
    // events before it for a second poller too.
    poller->clear();
    EXPECT_EQ(poller->startIndex(), 0);
    stream.feed("data: d\n\n");
    ASSERT_TRUE(spinUntil([&] { return batches.all.size() == 3; }));
    EXPECT_EQ(batches.numbers(2), std::vector<quint64> {0});
    EXPECT_EQ(batches.data(2), std::vector<QString> {"d"});

    auto second = Response::serverSentEventPoller(stream.response);
    ASSERT_TRUE(second);
    Batches secondBatches(*second);
    second->startPoll();
    ASSERT_EQ(secondBatches.all.size(), 1u);
    EXPECT_EQ(secondBatches.data(0), std::vector<QString> {"d"});
}

TEST(ServerSentEventPoller, StopsAfterTheFinalPollOnceTheBodyIsFinalized)
{
    LiveStream stream;
    auto poller = Response::serverSentEventPoller(stream.response);
    Batches batches(*poller);
    poller->startPoll();
    EXPECT_TRUE(batches.all.empty());

    // The last events and the end arrive between two ticks: the tick that
    // sees the end still delivers them.
    stream.feed("data: last\n\n");
    stream.engine->events()->finish();
    stream.response->setCompleted(true);
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    ASSERT_EQ(batches.all.size(), 1u);
    EXPECT_EQ(batches.data(0), std::vector<QString> {"last"});

    // Stopped for good: later events wait for the next start.
    stream.append({std::nullopt, "message", "restarted", {}});
    spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(batches.all.size(), 1u);
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 2u);
    EXPECT_EQ(batches.numbers(1), std::vector<quint64> {1});
}

// A long stream already received comes in batches of at most the limit,
// one turn of the loop apart, in order, also after the body ended.
TEST(ServerSentEventPoller, TakesABacklogInBoundedBatchesOneTurnApart)
{
    const size_t limit = ServerSentEventPoller::kBatchLimit;
    const size_t count = 2 * limit + 3;
    LiveStream stream;
    for (size_t i = 0; i < count; ++i)
        stream.append({std::nullopt, "message", std::to_string(i), {}});
    stream.engine->events()->finish();
    stream.response->setCompleted(true);
    auto poller = Response::serverSentEventPoller(stream.response);
    Batches batches(*poller);

    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    EXPECT_EQ(batches.all[0].size(), limit);
    QCoreApplication::processEvents();
    ASSERT_EQ(batches.all.size(), 2u);
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    ASSERT_EQ(batches.all.size(), 3u);
    EXPECT_EQ(batches.all[2].size(), 3u);
    size_t next = 0;
    for (const auto& batch : batches.all) {
        for (const auto& event : batch) {
            ASSERT_EQ(event->number(), next);
            ASSERT_EQ(event->data(), QString::number(next));
            ++next;
        }
    }
    EXPECT_EQ(next, count);

    // Gone mid-way: the poller stops with the rest undelivered.
    auto second = Response::serverSentEventPoller(stream.response);
    Batches secondBatches(*second);
    second->startPoll();
    stream.response.reset();
    ASSERT_TRUE(spinUntil([&] { return !second->isPolling(); }));
    EXPECT_LE(secondBatches.all.size(), 2u);
}

TEST(ServerSentEventPoller, StopsWhenTheResponseIsGone)
{
    LiveStream stream;
    auto poller = Response::serverSentEventPoller(stream.response);
    Batches batches(*poller);
    poller->startPoll();
    stream.response.reset();
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    // The events stay readable through the poller's own handle.
    stream.feed("data: after\n\n");
    poller->startPoll();
    ASSERT_EQ(batches.all.size(), 1u);
    EXPECT_EQ(batches.data(0), std::vector<QString> {"after"});
}

TEST(ServerSentEventPoller, ASubscriberMayLetGoOfThePollerDuringABatch)
{
    LiveStream stream;
    auto poller = Response::serverSentEventPoller(stream.response);
    int received = 0;
    auto subscription = poller->eventsPublisher().sink([&](const ServerSentEvents&) {
        ++received;
        poller.reset();
    });
    poller->startPoll();
    stream.feed("data: x\n\n");
    ASSERT_TRUE(spinUntil([&] { return received == 1; }));
    spinFor(std::chrono::milliseconds(50)); // the timer's deferred deletion runs
    EXPECT_FALSE(poller);
}

TEST(ServerSentEventPoller, IsMadeOnlyForEventStreamsTheEngineParsed)
{
    LiveStream events;
    EXPECT_TRUE(Response::serverSentEventPoller(events.response));
    // Told to show it as something else: no poller.
    events.response->setResourceTypeUserOverride(ResourceType::plaintext);
    EXPECT_FALSE(Response::serverSentEventPoller(events.response));

    // Text shown as an event stream was never parsed as one.
    LiveStream text("text/plain");
    EXPECT_FALSE(Response::serverSentEventPoller(text.response));
    text.response->setResourceTypeUserOverride(ResourceType::eventStream);
    EXPECT_FALSE(Response::serverSentEventPoller(text.response));

    // A poller without a handle publishes nothing and stops cleanly.
    ServerSentEventPoller empty(static_cast<ostra_server_sent_events*>(nullptr));
    Batches batches(empty);
    empty.startPoll();
    empty.clear();
    empty.stopPoll();
    EXPECT_TRUE(batches.all.empty());
}

ServerSentEvents pollAll(LiveStream& stream)
{
    auto poller = Response::serverSentEventPoller(stream.response);
    ServerSentEvents out;
    auto subscription = poller->eventsPublisher().sink([&](const ServerSentEvents& batch) { out = batch; });
    poller->startPoll();
    return out;
}

TEST(ServerSentEvent, ReadsItsFieldsFromTheEngine)
{
    LiveStream stream;
    stream.feed("id: 42\nevent: update\ndata: {\"a\":\ndata:  1}\n\n", 1'700'000'000'123);
    stream.append({std::nullopt, "message", "plain", std::nullopt});
    stream.append({std::string("bad\xFF"), "message", "bad \xFF byte", std::nullopt});
    const auto events = pollAll(stream);
    ASSERT_EQ(events.size(), 3u);

    const ServerSentEvent& first = *events[0];
    EXPECT_EQ(first.id(), QString("42"));
    EXPECT_EQ(first.event(), "update");
    EXPECT_EQ(first.data(), "{\"a\":\n 1}");
    EXPECT_EQ(first.dataPreview(), "{\"a\": 1}");
    ASSERT_TRUE(first.time());
    EXPECT_EQ(*first.time(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC));
    EXPECT_FALSE(first.isDataTruncated());

    const ServerSentEvent& second = *events[1];
    EXPECT_EQ(second.id(), std::nullopt);
    EXPECT_EQ(second.event(), "message");
    EXPECT_EQ(second.time(), std::nullopt);
    EXPECT_EQ(second.dataFormat(), std::nullopt);
    EXPECT_EQ(second.formattedDataContent({}), std::nullopt);
    EXPECT_EQ(second.dataPreview(), "plain");

    // A restored event with bytes that are not UTF-8: the id is absent, the
    // other texts show the replacement character.
    const ServerSentEvent& third = *events[2];
    EXPECT_EQ(third.id(), std::nullopt);
    EXPECT_EQ(third.data(), QString::fromUtf8("bad \uFFFD byte"));
    EXPECT_EQ(third.dataPreview(), QString::fromUtf8("bad \uFFFD byte"));
}

TEST(ServerSentEvent, DetectsAndFormatsItsDataFormat)
{
    LiveStream stream;
    stream.feed("data: {\"a\":[1,2]}\n\ndata: <r><i>x</i></r>\n\ndata: [DONE]\n\n");
    const auto events = pollAll(stream);
    ASSERT_EQ(events.size(), 3u);
    TextFormattingOptions options;
    options.indentWidth = 4;
    options.lineWidth = 80;

    EXPECT_EQ(events[0]->dataFormat(), ServerSentEventDataFormat::json);
    EXPECT_EQ(events[0]->formattedDataContent(options), QString("{\n    \"a\": [1, 2]\n}"));
    EXPECT_EQ(events[1]->dataFormat(), ServerSentEventDataFormat::xml);
    EXPECT_EQ(events[1]->formattedDataContent(options), QString("<r>\n    <i>x</i>\n</r>"));
    EXPECT_EQ(events[2]->dataFormat(), std::nullopt);
    EXPECT_EQ(events[2]->formattedDataContent(options), std::nullopt);
    EXPECT_EQ(events[2]->dataPreview(), "[DONE]");

    const struct {
        QString raw;
        std::optional<ServerSentEventDataFormat> format;
    } raws[] = {
        {"json", ServerSentEventDataFormat::json},
        {"xml", ServerSentEventDataFormat::xml},
        {"JSON", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : raws) {
        EXPECT_EQ(serverSentEventDataFormatFromRawValue(r.raw), r.format) << r.raw.toStdString();
        if (r.format) {
            EXPECT_EQ(rawValue(*r.format), r.raw);
            EXPECT_EQ(qHash(*r.format, 7), qHash(r.raw, 7));
            EXPECT_EQ(serverSentEventDataFormatFromEngine(engineValue(*r.format)), r.format);
        }
    }
    for (uint32_t value : {0u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(serverSentEventDataFormatFromEngine(value), std::nullopt);
}

TEST(ServerSentEvent, MatchesIdNameAndData)
{
    LiveStream stream;
    stream.feed("id: abc-1\nevent: tick\ndata: temp 42\n\n");
    const auto events = pollAll(stream);
    ASSERT_EQ(events.size(), 1u);
    const ServerSentEvent& event = *events[0];
    EXPECT_TRUE(event.matches(EngineRegex("abc-\\d")));
    EXPECT_TRUE(event.matches(EngineRegex("^tick$")));
    EXPECT_TRUE(event.matches(EngineRegex("temp \\d+")));
    EXPECT_FALSE(event.matches(EngineRegex("message")));
}

} // namespace
} // namespace vardun
