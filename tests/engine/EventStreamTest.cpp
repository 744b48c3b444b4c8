// Server-sent events: the stream parser fed in every split, its memory
// bound, content-coded streams, the C entry points that read the events,
// and events of real streams relayed by the proxy while they run.

#include "ProxyTestSupport.h"

#include "http/EventStream.h"
#include "http/IncrementalContentDecoder.h"
#include "http/MessageFactory.h"
#include "support/Chunked.h"
#include "support/Gzip.h"
#include "text/Utf8.h"

#include <boost/asio/steady_timer.hpp>

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <boost/asio/this_coro.hpp>

#include <future>

namespace {

using ostra::test::takeText;

using namespace proxytest;
using ostra::http::EventStreamLog;
using ostra::http::ServerSentEvent;
using namespace std::string_literals;

// ---- Compression for the fixtures -------------------------------------------

// Compresses piece by piece, each piece flushed so that a reader can decode
// it before the next one is written (as a streaming server does).
class ZlibWriter {
public:
    explicit ZlibWriter(int windowBits)
    {
        if (deflateInit2(&z_, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
    }
    ~ZlibWriter() { deflateEnd(&z_); }

    std::string write(std::string_view data, bool last = false)
    {
        std::string out;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        int rc = Z_OK;
        do {
            char buffer[4096];
            z_.next_out = reinterpret_cast<Bytef*>(buffer);
            z_.avail_out = sizeof buffer;
            rc = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
            out.append(buffer, sizeof buffer - z_.avail_out);
        } while (z_.avail_out == 0 || (last && rc != Z_STREAM_END));
        return out;
    }

private:
    z_stream z_ {};
};

std::string zlibWhole(std::string_view data, int windowBits)
{
    ZlibWriter writer(windowBits);
    return writer.write(data, true);
}

using ostra::test::gzip;

std::string brotliCompressed(std::string_view data)
{
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli");
    out.resize(size);
    return out;
}

std::string zstdCompressed(std::string_view data)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size))
        throw std::runtime_error("zstd");
    out.resize(size);
    return out;
}

// ---- Reading events -----------------------------------------------------------

struct ExpectedEvent {
    std::optional<std::string> id;
    std::string name;
    std::string data;
    bool operator==(const ExpectedEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExpectedEvent& e)
{
    return out << "{id " << (e.id ? "\"" + *e.id + "\"" : std::string("none")) << ", name \"" << e.name << "\", data \""
               << e.data << "\"}";
}

std::vector<ExpectedEvent> expectedOf(const EventStreamLog& log)
{
    std::vector<ExpectedEvent> out;
    for (const auto& e : log.from(0))
        out.push_back({e->id, e->name, e->data});
    return out;
}

void feed(EventStreamLog& log, std::string_view bytes, uint64_t now = 1000)
{
    log.feed(bytesOf(bytes), now);
}

std::string eventText(ostra_str_ref ref)
{
    return ref.ptr ? std::string(ref.ptr, ref.len) : std::string();
}

// The events of a message through the C entry points.
struct PolledEvent {
    std::optional<std::string> id;
    std::string name;
    std::string data;
    std::optional<uint64_t> time;
};

std::vector<PolledEvent> pollEvents(const ostra_server_sent_events* events, int64_t start = 0,
                                    std::optional<size_t> limit = std::nullopt)
{
    std::vector<PolledEvent> out;
    ostra_server_sent_event_iter* iter = limit ? ostra_server_sent_events_poll_limited(events, start, *limit)
                                               : ostra_server_sent_events_poll(events, start);
    if (!iter)
        return out;
    const size_t size = ostra_server_sent_event_iter_size(iter);
    while (ostra_server_sent_event* e = ostra_server_sent_event_iter_next(iter)) {
        PolledEvent p;
        const ostra_str_ref id = ostra_server_sent_event_id(e);
        if (id.ptr)
            p.id = eventText(id);
        p.name = eventText(ostra_server_sent_event_name(e));
        p.data = eventText(ostra_server_sent_event_data(e));
        const struct ostra_server_sent_event_time time = ostra_server_sent_event_time(e);
        if (time.present)
            p.time = time.millis;
        out.push_back(p);
        ostra_server_sent_event_free(e);
    }
    EXPECT_EQ(out.size(), size);
    EXPECT_EQ(ostra_server_sent_event_iter_size(iter), 0u);
    ostra_server_sent_event_iter_free(iter);
    return out;
}

std::vector<std::string> dataOf(const std::vector<PolledEvent>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.data);
    return out;
}

// ---- The parser ---------------------------------------------------------------

struct EventParseCase {
    const char* name;
    std::string stream;
    std::vector<ExpectedEvent> events;
};

const std::vector<EventParseCase>& parseCases()
{
    static const std::vector<EventParseCase> cases = {
        {"LF line ends", "data: a\n\n", {{std::nullopt, "message", "a"}}},
        {"CR line ends", "data: a\r\r", {{std::nullopt, "message", "a"}}},
        {"CRLF line ends", "data: a\r\n\r\n", {{std::nullopt, "message", "a"}}},
        {"mixed line ends join data lines", "data: a\r\ndata: b\rdata: c\n\n", {{std::nullopt, "message", "a\nb\nc"}}},
        {"CR then LF twice is two line ends",
         "data: a\r\n\r\ndata: b\r\r",
         {{std::nullopt, "message", "a"}, {std::nullopt, "message", "b"}}},
        {"leading byte-order mark skipped",
         "\xEF\xBB\xBF"
         "data: a\n\n",
         {{std::nullopt, "message", "a"}}},
        {"a second mark is part of the field name",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "data: a\n\ndata: b\n\n",
         {{std::nullopt, "message", "b"}}},
        {"a mark prefix is ordinary bytes",
         "\xEF\xBB"
         "data: a\n\ndata: b\n\n",
         {{std::nullopt, "message", "b"}}},
        {"comments ignored", ": hello\ndata: a\n:\n\n", {{std::nullopt, "message", "a"}}},
        {"a comment line alone dispatches nothing", ": keep-alive\n\n", {}},
        {"data without colon is empty data", "data\n\n", {{std::nullopt, "message", ""}}},
        {"two empty data lines", "data\ndata\n\n", {{std::nullopt, "message", "\n"}}},
        {"only one leading space removed", "data:  two\ndata:none\n\n", {{std::nullopt, "message", " two\nnone"}}},
        {"colons after the first are value", "data: a:b: c\n\n", {{std::nullopt, "message", "a:b: c"}}},
        {"field names are exact", "Data: a\ndata : b\n\n", {}},
        {"id carried to later events", "id: 7\ndata: a\n\ndata: b\n\n", {{"7", "message", "a"}, {"7", "message", "b"}}},
        {"id set by a block without data", "id: 3\n\ndata: a\n\n", {{"3", "message", "a"}}},
        {"empty id clears it",
         "id: 1\ndata: a\n\nid\ndata: b\n\n",
         {{"1", "message", "a"}, {std::nullopt, "message", "b"}}},
        {"id with NUL ignored",
         "id: 1\ndata: a\n\nid: x\0y\ndata: b\n\n"s,
         {{"1", "message", "a"}, {"1", "message", "b"}}},
        {"event name, then the default again",
         "event: ping\ndata: a\n\ndata: b\n\n",
         {{std::nullopt, "ping", "a"}, {std::nullopt, "message", "b"}}},
        {"empty event name is the default", "event:\ndata: a\n\n", {{std::nullopt, "message", "a"}}},
        {"a blank line without data drops the name", "event: x\n\ndata: y\n\n", {{std::nullopt, "message", "y"}}},
        {"retry and unknown fields change nothing",
         "retry: 10\nfoo: bar\ndata: a\n\n",
         {{std::nullopt, "message", "a"}}},
        {"pending event dropped at the end", "data: a\n\ndata: b\n", {{std::nullopt, "message", "a"}}},
        {"unterminated last line dropped", "data: a\n\ndata: b", {{std::nullopt, "message", "a"}}},
        {"ill-formed UTF-8 replaced", "data: \xFF\xC3\n\n", {{std::nullopt, "message", "\uFFFD\uFFFD"}}},
        {"multi-byte text kept",
         "event: caf\xC3\xA9\ndata: \xF0\x9F\x98\x80\n\n",
         {{std::nullopt, "caf\xC3\xA9", "\xF0\x9F\x98\x80"}}},
    };
    return cases;
}

TEST(EventStreamParser, ParsesInEveryPieceSplit)
{
    for (const auto& c : parseCases()) {
        SCOPED_TRACE(c.name);
        {
            EventStreamLog log;
            feed(log, c.stream);
            log.finish();
            EXPECT_EQ(expectedOf(log), c.events) << "whole";
            EXPECT_FALSE(log.isTruncated());
        }
        {
            EventStreamLog log;
            for (char byte : c.stream)
                feed(log, std::string_view(&byte, 1));
            log.finish();
            EXPECT_EQ(expectedOf(log), c.events) << "byte by byte";
        }
        for (size_t split = 1; split < c.stream.size(); ++split) {
            EventStreamLog log;
            feed(log, std::string_view(c.stream).substr(0, split));
            feed(log, std::string_view(c.stream).substr(split));
            log.finish();
            EXPECT_EQ(expectedOf(log), c.events) << "split at " << split;
        }
    }
}

TEST(EventStreamParser, StampsEventsWithTheTimeTheyCompleted)
{
    EventStreamLog log;
    feed(log, "data: a\n", 100);
    feed(log, "\ndata: b\n\nda", 200);
    feed(log, "ta: c\n\n", 300);
    feed(log, "data: late\n", 400);
    log.finish();
    feed(log, "\n", 500); // after the end: ignored
    const auto events = log.from(0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]->timeMillis, 200u);
    EXPECT_EQ(events[1]->timeMillis, 200u);
    EXPECT_EQ(events[2]->timeMillis, 300u);
    EXPECT_EQ(log.from(2).size(), 1u);
    EXPECT_TRUE(log.from(3).empty());
    EXPECT_TRUE(log.from(SIZE_MAX).empty());
}

// ---- Memory bound ------------------------------------------------------------

constexpr size_t kLimit = 64 * 1024;

size_t footprint(const EventStreamLog& log)
{
    size_t total = 0;
    for (const auto& e : log.from(0))
        total += EventStreamLog::kEventOverheadBytes + e->name.size() + e->data.size() + (e->id ? e->id->size() : 0);
    return total;
}

TEST(EventStreamBudget, CutsTheEventThatCrossesTheLimitAtACharacterAndStops)
{
    EventStreamLog log(kLimit);
    feed(log, "data: small\n\n");
    // Two-byte characters, so that a cut in the middle of one would show.
    std::string big = "data: ";
    for (size_t i = 0; i < kLimit; ++i)
        big += "\xC3\xA9";
    // In pieces, and with no line end for a long time: the line must not
    // be held whole.
    for (size_t at = 0; at < big.size(); at += 1000)
        feed(log, std::string_view(big).substr(at, 1000));
    feed(log, "\n\ndata: after\n\n");
    log.finish();

    const auto events = log.from(0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->data, "small");
    EXPECT_FALSE(events[0]->dataTruncated);
    EXPECT_TRUE(events[1]->dataTruncated);
    EXPECT_GT(events[1]->data.size(), kLimit / 2);
    EXPECT_TRUE(ostra::isValidUtf8(events[1]->data));
    EXPECT_EQ(events[1]->data.find("\uFFFD"), std::string::npos);
    EXPECT_LE(footprint(log), kLimit);
    EXPECT_TRUE(log.isTruncated());
}

TEST(EventStreamBudget, BoundsWhatACarriedIdCostsInAll)
{
    // A long id and many tiny events: each event holds its own copy of the
    // id, so the events' memory must be counted, not the stream's.
    EventStreamLog log(kLimit);
    feed(log, "id: " + std::string(8 * 1024, 'i') + "\n");
    for (int i = 0; i < 100; ++i)
        feed(log, "data\n\n");
    EXPECT_LE(footprint(log), kLimit);
    EXPECT_GE(log.size(), 6u);
    EXPECT_LT(log.size(), 100u);
    EXPECT_TRUE(log.isTruncated());
}

TEST(EventStreamBudget, WithoutALimitKeepsLargeEventsWhole)
{
    EventStreamLog log(0);
    const std::string data(1024 * 1024, 'x');
    feed(log, "data: " + data + "\n\n");
    for (int i = 0; i < 1000; ++i)
        feed(log, ": a comment line that is never kept " + std::string(2000, 'c') + "\n");
    feed(log, "data: b\n\n");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.from(0)[0]->data, data);
    EXPECT_FALSE(log.from(0)[0]->dataTruncated);
    EXPECT_FALSE(log.isTruncated());
}

// ---- Content-coded streams ---------------------------------------------------

const std::string kCodedStream = "id: 1\nevent: tick\ndata: {\"n\": 1}\n\ndata: two\ndata: lines\n\n: ping\n\n"
                                 "data: "
                                 + std::string(100'000, 'z') + "\n\ndata: last\n\n";

const std::vector<ExpectedEvent> kCodedEvents = {
    {"1", "tick", "{\"n\": 1}"},
    {"1", "message", "two\nlines"},
    {"1", "message", std::string(100'000, 'z')},
    {"1", "message", "last"},
};

TEST(EventStreamCoding, DecodesEveryCodingFedInSmallPieces)
{
    const std::string half = kCodedStream.substr(0, kCodedStream.size() / 2);
    const std::string rest = kCodedStream.substr(kCodedStream.size() / 2);
    const struct {
        const char* encoding;
        std::string body;
    } cases[] = {
        {"gzip", gzip(kCodedStream)},
        {"x-gzip", gzip(kCodedStream)},
        {"gzip", gzip(half) + gzip(rest)}, // two members
        {"deflate", zlibWhole(kCodedStream, MAX_WBITS)},
        {"deflate", zlibWhole(kCodedStream, -MAX_WBITS)},
        {"br", brotliCompressed(kCodedStream)},
        {"zstd", zstdCompressed(kCodedStream)},
        {"zstd", zstdCompressed(half) + zstdCompressed(rest)}, // two frames
        {"gzip, br", brotliCompressed(gzip(kCodedStream))},
        {"Identity, GZIP", gzip(kCodedStream)},
        {"", kCodedStream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        for (size_t piece : {size_t {1}, size_t {7}, size_t {4096}, c.body.size()}) {
            EventStreamLog log(0, c.encoding);
            for (size_t at = 0; at < c.body.size(); at += piece)
                feed(log, std::string_view(c.body).substr(at, piece));
            log.finish();
            EXPECT_EQ(expectedOf(log), kCodedEvents) << "pieces of " << piece;
            EXPECT_FALSE(log.isTruncated());
        }
    }
}

TEST(EventStreamCoding, EventsOfAFlushedStreamArriveBeforeItEnds)
{
    ZlibWriter writer(16 + MAX_WBITS);
    EventStreamLog log(0, "gzip");
    feed(log, writer.write("data: one\n\n"));
    EXPECT_EQ(log.size(), 1u);
    feed(log, writer.write("data: two\n"));
    EXPECT_EQ(log.size(), 1u);
    feed(log, writer.write("\n", true));
    EXPECT_EQ(log.size(), 2u);
}

TEST(EventStreamCoding, CorruptOrUnknownCodingsKeepWhatCameBefore)
{
    {
        // A second gzip member with an unknown compression method.
        EventStreamLog log(0, "gzip");
        feed(log, gzip("data: a\n\n") + "\x1f\x8b\x09\x00" + std::string(16, '\0'));
        feed(log, gzip("data: b\n\n"));
        log.finish();
        EXPECT_EQ(expectedOf(log), (std::vector<ExpectedEvent> {{std::nullopt, "message", "a"}}));
        EXPECT_TRUE(log.isTruncated());
    }
    {
        EventStreamLog log(0, "compress");
        feed(log, "data: a\n\n");
        EXPECT_EQ(log.size(), 0u);
        EXPECT_TRUE(log.isTruncated());
    }
}

TEST(EventStreamCoding, DecoderStopsAtItsOutputLimit)
{
    // 64 MiB of zeros in a few KiB of gzip, decoded to at most 1 MiB.
    ZlibWriter writer(16 + MAX_WBITS);
    std::string bomb;
    const std::string zeros(1024 * 1024, '\0');
    for (int i = 0; i < 64; ++i)
        bomb += writer.write(zeros, i == 63);
    ostra::http::IncrementalContentDecoder decoder("gzip", 1024 * 1024);
    size_t out = 0;
    for (size_t at = 0; at < bomb.size(); at += 512)
        decoder.push(bytesOf(std::string_view(bomb).substr(at, 512)),
                     [&](std::span<const uint8_t> piece) { out += piece.size(); });
    EXPECT_EQ(out, 1024u * 1024u);
    EXPECT_TRUE(decoder.capped());
    EXPECT_TRUE(decoder.isDone());
    EXPECT_FALSE(decoder.failed());
}

// ---- Messages and the C entry points -----------------------------------------

std::shared_ptr<ostra::http::Message> parsedResponse(const std::string& wire)
{
    return ostra::http::parseMessage(ostra::http::Message::Kind::response, wire).message;
}

struct EventStreamHandle {
    explicit EventStreamHandle(const std::shared_ptr<ostra::http::Message>& message)
    {
        ostra_message* m = ostra::http::makeMessageHandle(message);
        events = ostra_response_get_server_sent_events(m);
        ostra_message_free(m); // the list handle keeps the message
    }
    EventStreamHandle(const EventStreamHandle&) = delete;
    EventStreamHandle& operator=(const EventStreamHandle&) = delete;
    ~EventStreamHandle() { ostra_server_sent_events_free(events); }
    ostra_server_sent_events* events = nullptr;
};

TEST(ServerSentEventsApi, AResponseHasEventsOnlyWhenItIsAnEventStream)
{
    const struct {
        const char* head;
        bool events;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: Text/Event-Stream; charset=utf-8\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", false},
        {"HTTP/1.1 200 OK\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EventStreamHandle h(parsedResponse(std::string(c.head) + "Content-Length: 9\r\n\r\ndata: a\n\n"));
        EXPECT_EQ(h.events != nullptr, c.events);
        if (h.events) {
            EXPECT_EQ(dataOf(pollEvents(h.events)), std::vector<std::string> {"a"});
        }
    }
    // Requests never are.
    auto request = ostra::http::parseMessage(ostra::http::Message::Kind::request,
                                             "POST /x HTTP/1.1\r\nHost: a\r\nContent-Type: text/event-stream\r\n"
                                             "Content-Length: 9\r\n\r\ndata: a\n\n")
                       .message;
    EventStreamHandle h(request);
    EXPECT_EQ(h.events, nullptr);
    EXPECT_EQ(ostra_response_get_server_sent_events(nullptr), nullptr);
    EXPECT_EQ(ostra_server_sent_events_poll(nullptr, 0), nullptr);
}

// A rewritten response keeps the server's body and its events: both
// messages read the one log, which lives while either holds it.
TEST(ServerSentEventsApi, ARewrittenResponseSharesTheServersEvents)
{
    auto received = parsedResponse("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 9\r\n\r\n"
                                   "data: a\n\n");
    auto rewritten = parsedResponse("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(received->events());
    ASSERT_FALSE(rewritten->events());
    rewritten->setEvents(received->events());
    rewritten->setEvents(rewritten->events()); // itself: kept
    ASSERT_TRUE(rewritten->events());
    EXPECT_EQ(rewritten->events().get(), received->events().get());
    std::weak_ptr<EventStreamLog> log = rewritten->events();
    received.reset();
    ASSERT_FALSE(log.expired()) << "the rewrite holds the log";
    EventStreamHandle h(rewritten);
    EXPECT_EQ(dataOf(pollEvents(h.events)), std::vector<std::string> {"a"});
    rewritten->setEvents(nullptr);
    EXPECT_EQ(rewritten->events(), nullptr);
}

TEST(ServerSentEventsApi, ParsesAChunkedGzipBodyAndDropsTheUnfinishedEvent)
{
    const std::string body = gzip("data: a\n\nevent: e\ndata: b\n\ndata: never dispatched\n");
    const size_t half = body.size() / 2;
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n"
                             + ostra::test::chunked(
                                 {std::string_view(body).substr(0, half), std::string_view(body).substr(half)});
    EventStreamHandle h(parsedResponse(wire));
    ASSERT_NE(h.events, nullptr);
    const auto events = pollEvents(h.events);
    ASSERT_EQ(dataOf(events), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(events[1].name, "e");
    EXPECT_TRUE(events[0].time.has_value());
}

TEST(ServerSentEventsApi, PollsFromEachHandlesOwnOffset)
{
    auto message = parsedResponse("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 27\r\n\r\n"
                                  "data: 0\n\ndata: 1\n\ndata: 2\n\n");
    EventStreamHandle first(message);
    EventStreamHandle second(message);
    ASSERT_TRUE(first.events && second.events);
    const std::vector<std::string> all {"0", "1", "2"};
    EXPECT_EQ(dataOf(pollEvents(first.events)), all);
    EXPECT_EQ(dataOf(pollEvents(first.events, 1)), (std::vector<std::string> {"1", "2"}));
    EXPECT_EQ(dataOf(pollEvents(first.events, -5)), all);
    EXPECT_TRUE(pollEvents(first.events, 3).empty());
    EXPECT_TRUE(pollEvents(first.events, INT64_MAX).empty());
    // A limited poll takes a slice in order.
    struct Slice {
        int64_t start;
        size_t limit;
        std::vector<std::string> data;
    } slices[] = {{0, 2, {"0", "1"}}, {2, 2, {"2"}}, {1, 0, {}}, {3, 1, {}}, {INT64_MAX, 1, {}}};
    for (const auto& slice : slices)
        EXPECT_EQ(dataOf(pollEvents(first.events, slice.start, slice.limit)), slice.data) << slice.start;
    EXPECT_EQ(ostra_server_sent_events_poll_limited(nullptr, 0, 1), nullptr);

    // Clearing drops the events for every handle; new events follow.
    ostra_server_sent_events_clear(first.events);
    EXPECT_TRUE(pollEvents(first.events).empty());
    message->events()->append(std::make_shared<ServerSentEvent>(ServerSentEvent {std::nullopt, "message", "3", {}}));
    EXPECT_EQ(dataOf(pollEvents(first.events)), std::vector<std::string> {"3"});
    EXPECT_EQ(dataOf(pollEvents(second.events)), std::vector<std::string> {"3"});
    EXPECT_EQ(message->events()->from(0).size(), 1u);
    message->events()->append(std::make_shared<ServerSentEvent>(ServerSentEvent {std::nullopt, "message", "4", {}}));

    // An iterator outlives its list handle and the message.
    ostra_server_sent_event_iter* iter = ostra_server_sent_events_poll(second.events, 0);
    ostra_server_sent_event* event = ostra_server_sent_event_iter_next(iter);
    ostra_server_sent_events_free(second.events);
    second.events = nullptr;
    message.reset();
    ostra_server_sent_event* next = ostra_server_sent_event_iter_next(iter);
    ostra_server_sent_event_iter_free(iter);
    EXPECT_EQ(eventText(ostra_server_sent_event_data(event)), "3");
    EXPECT_EQ(eventText(ostra_server_sent_event_data(next)), "4");
    ostra_server_sent_event_free(event);
    ostra_server_sent_event_free(next);
}

TEST(ServerSentEventsApi, AClearDropsTheEventsForEveryReaderAndEachStillSeesLaterOnesOnce)
{
    auto message = parsedResponse("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 18\r\n\r\n"
                                  "data: 0\n\ndata: 1\n\n");
    const auto append = [&](const char* data) {
        message->events()->append(
            std::make_shared<ServerSentEvent>(ServerSentEvent {std::nullopt, "message", data, {}}));
    };
    std::weak_ptr<const ServerSentEvent> firstEvent = message->events()->from(0).front();
    // Readers as the application's pollers are: each asks for the events
    // after those it has received so far.
    struct Reader {
        EventStreamHandle handle;
        int64_t received = 0;
        std::vector<std::string> take()
        {
            auto out = dataOf(pollEvents(handle.events, received));
            received += static_cast<int64_t>(out.size());
            return out;
        }
    };
    Reader clearing {EventStreamHandle(message)};
    Reader upToDate {EventStreamHandle(message)};
    Reader behind {EventStreamHandle(message)};
    EXPECT_EQ(clearing.take().size(), 2u);
    EXPECT_EQ(upToDate.take().size(), 2u);
    behind.received = 1;
    append("2"); // arrives before the clear: dropped unseen

    ostra_server_sent_events_clear(clearing.handle.events);
    clearing.received = 0; // its poller counts from 0 again
    EXPECT_TRUE(firstEvent.expired());
    EXPECT_TRUE(message->events()->from(0).empty()); // archives and HAR no longer write them

    append("3");
    append("4");
    const std::vector<std::string> later {"3", "4"};
    EXPECT_EQ(clearing.take(), later);
    EXPECT_EQ(upToDate.take(), later);
    EXPECT_EQ(behind.take(), later);
    Reader newcomer {EventStreamHandle(message)};
    EXPECT_EQ(newcomer.take(), later);

    append("5");
    for (auto* reader : {&clearing, &upToDate, &behind, &newcomer}) {
        EXPECT_EQ(reader->take(), std::vector<std::string> {"5"});
        EXPECT_TRUE(reader->take().empty());
    }
}

TEST(ServerSentEventsApi, RestoredEventsAreReadAsRecorded)
{
    ostra::http::MessageParts parts;
    parts.kind = ostra::http::Message::Kind::response;
    parts.status = 200;
    parts.headers = {{"Content-Type", "text/event-stream"}};
    parts.body = "id: 9\nevent: e\ndata: x\n\ndata: y\n\n";
    parts.events = {
        std::make_shared<ServerSentEvent>(ServerSentEvent {"9", "e", "x", 1'700'000'000'123ULL}),
        std::make_shared<ServerSentEvent>(ServerSentEvent {std::nullopt, "message", "y", std::nullopt}),
    };
    EventStreamHandle h(ostra::http::buildMessage(parts));
    ASSERT_NE(h.events, nullptr);
    const auto events = pollEvents(h.events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, std::optional<std::string>("9"));
    EXPECT_EQ(events[0].name, "e");
    EXPECT_EQ(events[0].data, "x");
    EXPECT_EQ(events[0].time, std::optional<uint64_t>(1'700'000'000'123ULL));
    EXPECT_EQ(events[1].id, std::nullopt);
    EXPECT_EQ(events[1].time, std::nullopt);

    // A stream recorded without events still has a (empty) list; a message
    // restored without one has none.
    ostra::http::MessageParts empty = parts;
    empty.events.clear();
    empty.hasEvents = true;
    EventStreamHandle none(ostra::http::buildMessage(empty));
    ASSERT_NE(none.events, nullptr);
    EXPECT_TRUE(pollEvents(none.events).empty());
    empty.hasEvents = false;
    EventStreamHandle absent(ostra::http::buildMessage(empty));
    EXPECT_EQ(absent.events, nullptr);
}

// One event handle over `data`, freed by the caller.
ostra_server_sent_event* eventWithData(std::string data, std::optional<std::string> id = {},
                                       std::string name = "message")
{
    auto log = std::make_shared<EventStreamLog>();
    log->append(
        std::make_shared<ServerSentEvent>(ServerSentEvent {std::move(id), std::move(name), std::move(data), {}}));
    auto message = std::make_shared<ostra::http::Message>();
    message->kind = ostra::http::Message::Kind::response;
    message->setEvents(log);
    ostra_message* m = ostra::http::makeMessageHandle(message);
    ostra_server_sent_events* events = ostra_response_get_server_sent_events(m);
    ostra_server_sent_event_iter* iter = ostra_server_sent_events_poll(events, 0);
    ostra_server_sent_event* event = ostra_server_sent_event_iter_next(iter);
    ostra_server_sent_event_iter_free(iter);
    ostra_server_sent_events_free(events);
    ostra_message_free(m);
    return event;
}

TEST(ServerSentEventsApi, PreviewsDataOnOneLine)
{
    std::string longText;
    for (int i = 0; i < 300; ++i)
        longText += "\xC3\xA9";
    std::string expectedLong;
    for (int i = 0; i < 256; ++i)
        expectedLong += "\xC3\xA9";
    expectedLong += "\u2026";
    const struct {
        std::string data;
        std::string preview;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"  {\n  \"a\": 1,\r\n\t\"b\": 2\n}\n", "{ \"a\": 1, \"b\": 2 }"},
        {longText, expectedLong},
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(256, 'a') + "   ", std::string(256, 'a')},
        {std::string(256, 'a') + " b", std::string(256, 'a') + "\u2026"},
        {"bad \xFF byte", "bad \uFFFD byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 40));
        ostra_server_sent_event* e = eventWithData(c.data);
        const ostra_boxed_str boxed = ostra_server_sent_event_data_preview(e);
        EXPECT_NE(boxed.ptr, nullptr);
        EXPECT_EQ(takeText(boxed), c.preview);
        ostra_server_sent_event_free(e);
    }
    EXPECT_EQ(ostra_server_sent_event_data_preview(nullptr).ptr, nullptr);
}

TEST(ServerSentEventsApi, DetectsAndPrettyPrintsDataFormats)
{
    const ostra_formatting_options options {false, 2, 0};
    const struct {
        std::string data;
        uint32_t format;
        std::string pretty;
        bool failsAsJson;
    } cases[] = {
        {"{\"a\":1}", 1, "{\n  \"a\": 1\n}", false},
        {"  [1, 2]\n", 1, "", false},
        {"<a><b>x</b></a>", 2, "<a>\n  <b>x</b>\n</a>", true},
        {"42", 0, "", false},
        {"[DONE]", 0, "", true},
        {"{\"a\":", 0, "", true},
        {"<a><b></a>", 0, "", true},
        {"hello", 0, "", true},
        {"", 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        ostra_server_sent_event* e = eventWithData(c.data);
        EXPECT_EQ(ostra_server_sent_event_data_format_detect(e), c.format);
        if (!c.pretty.empty()) {
            ostra_error* err = nullptr;
            EXPECT_EQ(takeText(ostra_server_sent_event_data_pretty_print(e, c.format, options, &err)), c.pretty);
            EXPECT_EQ(err, nullptr);
        }
        if (c.failsAsJson) {
            // Asked as JSON all the same: the printer's failure comes back.
            ostra_error* err = nullptr;
            const ostra_boxed_str out = ostra_server_sent_event_data_pretty_print(e, 1, options, &err);
            EXPECT_EQ(out.ptr, nullptr);
            ASSERT_NE(err, nullptr);
            ostra_error_free(err);
        }
        ostra_server_sent_event_free(e);
    }
    ostra_server_sent_event* e = eventWithData("{}");
    ostra_error* err = nullptr;
    EXPECT_EQ(ostra_server_sent_event_data_pretty_print(e, 3, options, &err).ptr, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(takeText(ostra_error_msg(err)), "unknown data format: 3");
    ostra_error_free(err);
    ostra_server_sent_event_free(e);
}

TEST(ServerSentEventsApi, MatchesIdNameAndData)
{
    const ostra_regex_config config {};
    ostra_error* err = nullptr;
    const auto regex = [&](const char* pattern) {
        ostra_regex* r = ostra_regex_new(pattern, config, &err);
        EXPECT_EQ(err, nullptr);
        return r;
    };
    ostra_regex* byId = regex("^abc-1$");
    ostra_regex* byName = regex("^update$");
    ostra_regex* byData = regex("temp\\d+");
    ostra_regex* none = regex("absent");
    ostra_server_sent_event* e = eventWithData("x temp42 y", "abc-1", "update");
    ostra_server_sent_event* noId = eventWithData("nothing");
    EXPECT_TRUE(ostra_server_sent_event_matches(e, byId));
    EXPECT_TRUE(ostra_server_sent_event_matches(e, byName));
    EXPECT_TRUE(ostra_server_sent_event_matches(e, byData));
    EXPECT_FALSE(ostra_server_sent_event_matches(e, none));
    EXPECT_FALSE(ostra_server_sent_event_matches(noId, byId));
    EXPECT_FALSE(ostra_server_sent_event_matches(nullptr, byId));
    EXPECT_FALSE(ostra_server_sent_event_matches(e, nullptr));
    EXPECT_EQ(ostra_server_sent_event_id(noId).ptr, nullptr);
    EXPECT_FALSE(ostra_server_sent_event_time(noId).present);
    EXPECT_FALSE(ostra_server_sent_event_data_truncated(noId));
    ostra_server_sent_event_free(e);
    ostra_server_sent_event_free(noId);
    for (ostra_regex* r : {byId, byName, byData, none})
        ostra_regex_free(r);
}

// ---- Through the proxy -------------------------------------------------------

class EventStreamProxyTest : public ProxyTestBase {};

// Waits until `done` holds, polling; false after 20 s.
bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// An origin that sends the first two events, waits for the test to say
// go, then sends the rest and ends the body.
struct SlowStream {
    enum class Framing { chunked, close };
    const char* name;
    const char* encoding; // "" for none
    Framing framing;
};

TEST_F(EventStreamProxyTest, EventsCanBePolledWhileTheStreamRuns)
{
    const std::vector<std::string> first = {"id: 1\nevent: greet\ndata: hello\n\n", ": ping\n\ndata: {\"n\":2}\n\n"};
    const std::vector<std::string> rest = {"data: three\ndata: lines\n\n", "data: last\n\n"};
    std::string whole;
    for (const auto& piece : first)
        whole += piece;
    for (const auto& piece : rest)
        whole += piece;

    const SlowStream cases[] = {
        {"chunked", "", SlowStream::Framing::chunked},
        {"gzip chunked", "gzip", SlowStream::Framing::chunked},
        {"until close", "", SlowStream::Framing::close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        std::atomic<bool> go {false};
        const bool gzipped = std::string_view(c.encoding) == "gzip";
        const bool chunked = c.framing == SlowStream::Framing::chunked;
        Origin origin([&](OriginConnection& conn) -> asio::awaitable<bool> {
            co_await conn.readBody();
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
            if (gzipped)
                head += "Content-Encoding: gzip\r\n";
            head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
            co_await conn.send(head);
            ZlibWriter writer(16 + MAX_WBITS);
            const auto sendPiece = [&](const std::string& piece, bool last) -> asio::awaitable<void> {
                std::string bytes = gzipped ? writer.write(piece, last) : piece;
                if (chunked)
                    bytes = ostra::test::chunkOf(bytes);
                co_await conn.send(bytes);
            };
            for (const auto& piece : first)
                co_await sendPiece(piece, false);
            asio::steady_timer timer(co_await asio::this_coro::executor);
            while (!go.load()) {
                timer.expires_after(std::chrono::milliseconds(10));
                co_await timer.async_wait(asio::use_awaitable);
            }
            for (size_t i = 0; i < rest.size(); ++i)
                co_await sendPiece(rest[i], i + 1 == rest.size());
            if (chunked)
                co_await conn.send("0\r\n\r\n");
            co_return false;
        });
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/events";
        std::vector<std::string> args = {"-N", "-x", proxyUrl(), url};
        if (gzipped)
            args.insert(args.begin(), "--compressed");
        auto curl = std::async(std::launch::async, [args] { return runCurl(args); });

        // The response is reported at its head; its events grow with it.
        std::shared_ptr<ostra::http::Message> response;
        ASSERT_TRUE(EngineEvents::shared().waitUntil([&](const std::vector<EngineEvent>& events) {
            for (const auto& e : events) {
                if (e.kind == Kind::newResponse)
                    response = e.response;
            }
            return response != nullptr;
        }));
        EventStreamHandle h(response);
        ASSERT_NE(h.events, nullptr);
        std::vector<PolledEvent> early;
        EXPECT_TRUE(eventually([&] {
            early = pollEvents(h.events);
            return early.size() == 2;
        }));
        EXPECT_FALSE(response->body->isComplete());
        ASSERT_EQ(dataOf(early), (std::vector<std::string> {"hello", "{\"n\":2}"}));
        EXPECT_EQ(early[0].id, std::optional<std::string>("1"));
        EXPECT_EQ(early[0].name, "greet");
        EXPECT_EQ(early[1].id, std::optional<std::string>("1"));
        EXPECT_EQ(early[1].name, "message");

        go = true;
        const CurlResult result = curl.get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, whole);
        EXPECT_FALSE(waitForFlow(url, Kind::responseEnd).empty());

        const auto all = pollEvents(h.events);
        ASSERT_EQ(dataOf(all), (std::vector<std::string> {"hello", "{\"n\":2}", "three\nlines", "last"}));
        const auto nowMillis = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        for (size_t i = 0; i < all.size(); ++i) {
            ASSERT_TRUE(all[i].time.has_value()) << i;
            EXPECT_LE(*all[i].time, nowMillis);
            if (i > 0) {
                EXPECT_GE(*all[i].time, *all[i - 1].time);
            }
        }
        EXPECT_EQ(dataOf(pollEvents(h.events, 2)), (std::vector<std::string> {"three\nlines", "last"}));
    }
}

TEST_F(EventStreamProxyTest, TheRecordLimitBoundsTheEvents)
{
    ostra_set_message_body_record_limit_bytes(kLimit);
    const std::string big = "data: " + std::string(200 * 1024, 'b') + "\n\n";
    Origin origin([&](OriginConnection& conn) -> asio::awaitable<bool> {
        co_await conn.readBody();
        const std::string body = "data: a\n\n" + big + "data: c\n\n";
        co_await conn.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                           + std::to_string(body.size()) + "\r\n\r\n" + body);
        co_return false;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/big-events";
    const CurlResult result = runCurl({"-x", proxyUrl(), url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.size(), 18 + big.size()); // relayed whole
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    const auto& response = events[2].response;
    ASSERT_TRUE(response && response->events());
    const auto recorded = response->events()->from(0);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0]->data, "a");
    EXPECT_TRUE(recorded[1]->dataTruncated);
    EXPECT_LE(recorded[1]->data.size(), kLimit);
    EXPECT_TRUE(response->events()->isTruncated());
    EventStreamHandle h(response);
    ostra_server_sent_event_iter* iter = ostra_server_sent_events_poll(h.events, 1);
    ostra_server_sent_event* e = ostra_server_sent_event_iter_next(iter);
    EXPECT_TRUE(ostra_server_sent_event_data_truncated(e));
    ostra_server_sent_event_free(e);
    ostra_server_sent_event_iter_free(iter);
}

} // namespace
