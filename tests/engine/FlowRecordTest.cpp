#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "tests/engine/support/Gzip.h"

#include <gtest/gtest.h>

using namespace ostra;

namespace {

using ostra::test::gzip;

std::string bodyOf(const http::Message& message)
{
    auto snapshot = message.body->raw().snapshot();
    return std::string(reinterpret_cast<const char*>(snapshot.bytes().data()), snapshot.length);
}

flow::FlowRecord sampleRecord()
{
    flow::FlowRecord r;
    r.id = flow::makeUuid();
    r.client.isLocal = false;
    r.client.sourceAddr = "[::1]:50000";
    r.client.sourceIp = "::1";
    r.client.pid = 7;
    r.client.processName = "curl";
    r.requestWallNanos = 1'700'000'000'123'456'789ULL;
    r.requestEnd = 1'000;
    r.responseStart = 2'000;
    r.responseEnd = 5'000;
    r.number = 42;
    r.callId = flow::makeUuid();
    r.starred = true;
    r.notes = "look here";
    r.rulesModified = true;
    r.originalAltSvc = "h3=\":443\"";
    r.serverTlsVersion = 3;
    r.error = "The server closed the connection.";
    r.destinationAddr = "127.0.0.1:8443";
    r.destinationIp = "127.0.0.1";
    r.uploaded = 120;
    r.downloaded = 4'000;

    http::MessageParts request;
    request.method = "POST";
    request.url = "https://example.test/upload?x=1";
    request.headers = {{"Host", "example.test"}, {"Content-Encoding", "gzip"}, {"X-Order", "2"}};
    request.body = gzip("hello hello hello");
    r.request = http::buildMessage(request);

    http::MessageParts response;
    response.kind = http::Message::Kind::response;
    response.status = 201;
    response.reason = "Created";
    response.headers = {{"Content-Type", "text/event-stream"}};
    response.body = "data: a\n\n";
    response.unrecordedBodyBytes = 10;
    auto event = std::make_shared<http::ServerSentEvent>();
    event->data = "a";
    event->timeMillis = 1'700'000'000'200ULL;
    response.events.push_back(event);
    r.response = http::buildMessage(response, r.request.get());

    flow::WebSocketFrame frame;
    frame.type = flow::WebSocketFrameType::close;
    frame.direction = flow::WebSocketDirection::outbound;
    frame.timeMillis = 1'700'000'000'300ULL;
    frame.payload = std::make_shared<const std::string>("\x03\xE8");
    r.webSocketFrames.push_back(frame);
    r.hasWebSocket = true;
    return r;
}

} // namespace

TEST(FlowRecord, RestoredFlowReadsBackEveryField)
{
    const flow::FlowRecord original = sampleRecord();
    auto flow = flow::Flow::restore(original);
    const flow::FlowRecord back = flow->record();

    EXPECT_EQ(back.id, original.id);
    EXPECT_EQ(back.client.isLocal, false);
    EXPECT_EQ(back.client.sourceAddr, "[::1]:50000");
    EXPECT_EQ(back.client.pid, 7);
    EXPECT_EQ(back.client.processName, "curl");
    EXPECT_EQ(back.requestWallNanos, original.requestWallNanos);
    EXPECT_EQ(back.requestEnd, 1'000);
    EXPECT_EQ(back.responseStart, 2'000);
    EXPECT_EQ(back.responseEnd, 5'000);
    EXPECT_EQ(back.tunnelEnd, -1);
    EXPECT_EQ(back.number, 42);
    EXPECT_EQ(back.callId, original.callId);
    EXPECT_TRUE(back.starred);
    EXPECT_EQ(back.notes, "look here");
    EXPECT_TRUE(back.rulesModified);
    EXPECT_EQ(back.originalAltSvc, original.originalAltSvc);
    EXPECT_EQ(back.serverTlsVersion, 3u);
    EXPECT_EQ(back.error, original.error);
    EXPECT_EQ(back.destinationAddr, "127.0.0.1:8443");
    EXPECT_EQ(back.uploaded, 120);
    EXPECT_EQ(back.downloaded, 4'000);
    EXPECT_EQ(back.request, original.request);
    EXPECT_EQ(back.response, original.response);
    ASSERT_EQ(back.webSocketFrames.size(), 1u);
    EXPECT_EQ(*back.webSocketFrames[0].payload, "\x03\xE8");
    EXPECT_EQ(flow->webSocket()->counters().outboundControlFrames, 1);

    // Durations come from the stored marks; a mark never taken stays 0
    // instead of running on from the moment of the import.
    EXPECT_EQ(flow->durationNanos(), 5'000);
    EXPECT_EQ(flow->responseDurationNanos(), 3'000);
    EXPECT_EQ(flow->responseTimeNanos(), original.requestWallNanos + 2'000);
    flow::FlowRecord open = sampleRecord();
    open.responseEnd = -1;
    open.upgradeRequested = true;
    auto openFlow = flow::Flow::restore(open);
    EXPECT_EQ(openFlow->durationNanos(), 0);
    EXPECT_EQ(openFlow->transactionDurationNanos(), 0);
}

TEST(FlowRecord, LiveFlowHasNoWebSocketLogUntilAsked)
{
    auto flow = std::make_shared<flow::Flow>(flow::ClientInfo {});
    EXPECT_EQ(flow->webSocket(), nullptr);
    EXPECT_FALSE(flow->record().hasWebSocket);
    auto log = flow->ensureWebSocket();
    EXPECT_EQ(flow->ensureWebSocket(), log);
    EXPECT_TRUE(flow->record().hasWebSocket);
}

TEST(FlowRecord, BuiltMessagesKeepHeadBodyAndEvents)
{
    const flow::FlowRecord r = sampleRecord();
    const http::Message& request = *r.request;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.uri->string(), "https://example.test/upload?x=1");
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[2].name, "X-Order");
    EXPECT_EQ(request.body->contentEncoding(), "gzip");
    auto decoded = request.body->decoded();
    EXPECT_FALSE(decoded.failed);
    EXPECT_EQ(decoded.bytes, "hello hello hello");
    EXPECT_TRUE(request.body->isComplete());
    EXPECT_FALSE(request.body->raw().isTruncated());

    const http::Message& response = *r.response;
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.reason(), "Created");
    ASSERT_TRUE(response.uri && request.uri);
    EXPECT_EQ(response.uri->string().data(), request.uri->string().data()); // one URL, shared
    EXPECT_EQ(bodyOf(response), "data: a\n\n");
    EXPECT_TRUE(response.body->raw().isTruncated());
    EXPECT_EQ(response.body->raw().receivedLength(), 19u);
    ASSERT_NE(response.events(), nullptr);
    ASSERT_EQ(response.events()->size(), 1u);
    EXPECT_EQ(response.events()->from(0)[0]->timeMillis, 1'700'000'000'200ULL);
    EXPECT_EQ(r.request->events(), nullptr);
}

TEST(FlowRecord, BuiltRequestsReadTheirTargetsLikeTheProxy)
{
    struct Case {
        std::string method;
        std::string url;
        std::vector<http::HeaderField> headers;
        std::string expectedHost;
        bool webSocket;
    };
    const std::vector<Case> cases = {
        {"CONNECT", "example.test:443", {}, "example.test", false},
        {"GET",
         "http://example.test:8080/chat",
         {{"Upgrade", "websocket"},
          {"Connection", "Upgrade"},
          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
          {"Sec-WebSocket-Version", "13"}},
         "example.test",
         true},
        {"GET", "/relative", {{"Host", "host.test"}}, "host.test", false},
    };
    for (const auto& c : cases) {
        http::MessageParts parts;
        parts.method = c.method;
        parts.url = c.url;
        parts.headers = c.headers;
        parts.bodyComplete = false;
        auto message = http::buildMessage(parts);
        ASSERT_TRUE(message->uri->host()) << c.url;
        EXPECT_EQ(*message->uri->host(), c.expectedHost) << c.url;
        EXPECT_EQ(message->isWebSocketHandshake(), c.webSocket) << c.url;
        EXPECT_FALSE(message->body->isComplete()) << c.url;
    }
}

TEST(FlowRecord, DestinationAddressAndIPEachKeepTheirAbsence)
{
    struct Case {
        const char* name;
        std::optional<std::string> addr;
        std::optional<std::string> ip;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt},
        {"both", "127.0.0.1:8443", "127.0.0.1"},
        {"only the IP (a HAR's server address)", std::nullopt, "::1"},
        {"only the address", "[::1]:8443", std::nullopt},
        {"empty texts are present", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flow::FlowRecord r = sampleRecord();
        r.destinationAddr = c.addr;
        r.destinationIp = c.ip;
        auto restored = flow::Flow::restore(r);
        EXPECT_EQ(restored->destinationAddr(), c.addr);
        EXPECT_EQ(restored->destinationIp(), c.ip);
        const auto back = restored->record();
        EXPECT_EQ(back.destinationAddr, c.addr);
        EXPECT_EQ(back.destinationIp, c.ip);
    }

    // A live flow: none until connected; a later connection replaces both.
    auto live = std::make_shared<flow::Flow>(flow::ClientInfo {});
    EXPECT_EQ(live->destinationAddr(), std::nullopt);
    EXPECT_EQ(live->destinationIp(), std::nullopt);
    live->setDestination("127.0.0.1:8080", "127.0.0.1");
    live->setDestination("[::1]:9", "::1");
    EXPECT_EQ(live->destinationAddr(), "[::1]:9");
    EXPECT_EQ(live->destinationIp(), "::1");
    EXPECT_EQ(live->number(), std::nullopt);
    live->setNumber(0);
    EXPECT_EQ(live->number(), 0) << "a number is kept as set";
}

// A flow keeps its number in 32 bits: any number that fits reads back as
// set, live or restored; one beyond is held at the end it passed, never
// read as none.
TEST(FlowRecord, NumbersBeyond32BitsAreHeldAtTheirEnd)
{
    const struct {
        int64_t set;
        int64_t kept;
    } cases[] = {
        {-1, -1},
        {1, 1},
        {INT32_MAX, INT32_MAX},
        {INT32_MIN + 1, INT32_MIN + 1},
        {int64_t(INT32_MAX) + 1, INT32_MAX},
        {INT64_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN + 1},
        {INT64_MIN, INT32_MIN + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        auto live = std::make_shared<flow::Flow>(flow::ClientInfo {});
        live->setNumber(c.set);
        EXPECT_EQ(live->number(), c.kept);
        flow::FlowRecord r;
        r.number = c.set;
        EXPECT_EQ(flow::Flow::restore(r)->record().number, c.kept);
    }
}

// Flows that went to the same server share one record of it: each still
// reads its own destination whatever the others set later or however long
// they live, and destinations that only split the same bytes differently
// stay apart.
TEST(FlowRecord, FlowsToOneServerEachReadTheirOwnDestination)
{
    using Destination = std::pair<std::optional<std::string>, std::optional<std::string>>;
    const std::vector<Destination> sequence = {
        {"127.0.0.1:8080", "127.0.0.1"},  {"127.0.0.1:8080", "127.0.0.1"},
        {"127.0.0.1:808", "0127.0.0.1"},  {"127.0.0.1:8080", "127.0.0.1"},
        {"127.0.0.1:8080", std::nullopt}, {"127.0.0.1:8080", ""},
        {std::nullopt, "127.0.0.1"},      {"", "127.0.0.1"},
        {"127.0.0.1:8080", "127.0.0.1"},
    };
    std::vector<std::shared_ptr<flow::Flow>> flows;
    for (const auto& [addr, ip] : sequence) {
        flows.push_back(std::make_shared<flow::Flow>(flow::ClientInfo {}));
        if (addr && ip)
            flows.back()->setDestination(*addr, *ip);
        else {
            flow::FlowRecord r = sampleRecord();
            r.destinationAddr = addr;
            r.destinationIp = ip;
            flows.back() = flow::Flow::restore(r);
        }
    }
    const auto expectEach = [&](const char* when) {
        for (size_t i = 0; i < flows.size(); ++i) {
            if (!flows[i])
                continue;
            EXPECT_EQ(flows[i]->destinationAddr(), sequence[i].first) << when << ", flow " << i;
            EXPECT_EQ(flows[i]->destinationIp(), sequence[i].second) << when << ", flow " << i;
        }
    };
    expectEach("as set");
    flows[0].reset();
    flows[8].reset();
    expectEach("after the first and the last went");
    flows[1]->setDestination("[::1]:9", "::1");
    EXPECT_EQ(flows[1]->destinationAddr(), "[::1]:9");
    flows[1].reset();
    expectEach("after another was sent elsewhere");
}
