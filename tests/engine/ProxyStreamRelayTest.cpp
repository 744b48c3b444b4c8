// HTTP/2 client streams relayed stream to stream to an HTTP/2 server: taken
// when nothing asks for the exchange, and recorded as the exchange records.

#include "H2Peers.h"
#include "ProxyTestSupport.h"
#include "RulesTestSupport.h"

#include "proxy/ClientConnection.h"
#include "proxy/StreamRelay.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace proxytest;
using ostra::proxy::requestsRouted;
using ostra::proxy::streamRelaysStarted;

class ProxyStreamRelayTest : public RulesTestBase {
protected:
    // A rule for `host` that matches and does nothing: the exchange is
    // chosen, and nothing it records differs.
    void installIdleRule(const char* host) { install({makeRule("idle", {hosts({host})}, {})}); }
};

std::string fieldsText(const ostra::http::HeaderList* fields)
{
    std::string text;
    if (fields)
        for (const auto& field : fields->toVector())
            text += field.name + ": " + field.value + "\n";
    return text;
}

std::string messageText(const std::shared_ptr<ostra::http::Message>& message)
{
    if (!message)
        return "(none)\n";
    std::ostringstream out;
    out << "version " << static_cast<int>(message->version) << " method " << std::string_view(message->method)
        << " status " << message->status << " reason " << message->reason().value_or("(none)") << "\n";
    if (message->uri)
        out << "url " << message->uri->string() << "\n";
    const std::string body = bodyText(message);
    out << fieldsText(&message->headers) << "body " << body.size() << " " << std::hash<std::string> {}(body) << "\n"
        << "complete " << message->body->isComplete() << " trailers\n"
        << fieldsText(message->trailers());
    return out.str();
}

// Everything a flow recorded but its times and ids. A chunked answer's
// bytes count its chunk lines, one per piece as the server's DATA came:
// not the same from one run to the next (`countsDownload` false).
std::string flowText(const std::vector<EngineEvent>& events, bool countsDownload = true)
{
    std::ostringstream out;
    for (const Kind kind : kinds(events))
        out << static_cast<int>(kind) << " ";
    if (events.empty())
        return out.str();
    const auto record = events[0].flow->record();
    out << "\nerror " << record.error.value_or("(none)") << " rules " << record.rulesModified << " upgrade "
        << record.upgradeRequested << " tls " << record.serverTlsVersion << " to "
        << record.destinationAddr.value_or("") << " " << record.destinationIp.value_or("") << " up " << record.uploaded
        << " down " << (countsDownload ? record.downloaded : -1) << " altsvc " << record.originalAltSvc.value_or("")
        << " ends " << (record.requestEnd >= 0) << (record.responseStart >= 0) << (record.responseEnd >= 0)
        << "\nrequest " << messageText(record.request) << "response " << messageText(record.response);
    return out.str();
}

TEST_F(ProxyStreamRelayTest, AStreamRelayedNativelyIsRecordedAsTheExchangeRecordsIt)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    const std::vector<std::pair<std::string, std::string>> steps {
        {"first", "/hello"},   {"chunked", "/mirror"}, {"length", "/mirror?length"}, {"trailers", "/trailers"},
        {"head", "/fields/2"}, {"early", "/early"},    {"nocontent", "/no-content"}, {"big", "/big/300000"},
        {"reset", "/reset"},   {"last", "/seen"}};
    struct Run {
        nlohmann::json seen;
        std::vector<std::string> flows;
        uint64_t relayed = 0;
    };
    const auto run = [&] {
        Run result;
        EngineEvents::shared().clear();
        const uint64_t before = streamRelaysStarted();
        result.seen = runH2Client(port_, origin.port(), "series");
        for (const auto& [name, path] : steps) {
            const auto events = waitForFlow("https://localhost:" + std::to_string(origin.port()) + path,
                                            Kind::responseEnd);
            EXPECT_FALSE(events.empty()) << name;
            result.flows.push_back(flowText(events, name != "big"));
        }
        result.relayed = streamRelaysStarted() - before;
        return result;
    };
    const Run native = run();
    // The tunnel's first stream takes the connection its CONNECT made (an
    // exchange); every later one goes on the connection that became.
    EXPECT_EQ(native.relayed, steps.size() - 1);
    installIdleRule("localhost:*");
    const Run exchanged = run();
    EXPECT_EQ(exchanged.relayed, 0u);

    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].first);
        EXPECT_EQ(native.seen[steps[i].first].dump(), exchanged.seen[steps[i].first].dump());
        EXPECT_EQ(native.flows[i], exchanged.flows[i]);
    }
    // What the relay did, beside being the same: the client's trailers went
    // both ways, the server's reset reached the client as its own code.
    EXPECT_EQ(native.seen["chunked"]["body"], "abc");
    EXPECT_EQ(native.seen["chunked"]["trailers"].dump(), R"([["x-checksum","42"]])");
    EXPECT_EQ(native.seen["big"]["body"].get<std::string>().size(), 300000u);
    EXPECT_EQ(native.seen["reset"]["reset"], 11); // ENHANCE_YOUR_CALM
    EXPECT_NE(native.flows[8].find("error the server reset the stream (ENHANCE_YOUR_CALM)"), std::string::npos)
        << native.flows[8];
}

TEST_F(ProxyStreamRelayTest, StreamsAnExchangeMustServeAreNotRelayed)
{
    H2Origin h2;
    H2Origin h2c(H2Origin::Transport::plain);
    ASSERT_NE(h2.port(), 0);
    ASSERT_NE(h2c.port(), 0);
    OriginTls tls(authorities().origin);
    Origin h1(standardHandler, tls.context);
    struct Case {
        const char* name;
        uint16_t port;
        std::string scenario; // of h2_client.py, each on a connection of its own
        const char* ruleHost; // a rule that matches, or none
        uint64_t relayed;
        // Each request is routed once, whether the relay or an exchange
        // serves it (the CONNECT inside is reset before it is taken).
        uint64_t routed;
    };
    const std::vector<Case> cases {
        {"a later stream to an HTTP/2 server", h2.port(), "later --paths /hello,/hello", nullptr, 1, 2},
        {"a later stream on the listener itself (h2c)", h2c.port(), "later --direct --paths /hello,/hello", nullptr, 1,
         2},
        {"a rule applies", h2.port(), "later --paths /hello,/hello", "localhost:*", 0, 2},
        {"a rule applies, on the listener", h2c.port(), "later --direct --paths /hello,/hello", "localhost:*", 0, 2},
        {"the server speaks HTTP/1.1", h1.port(), "later --paths /,/", nullptr, 0, 2},
        {"a CONNECT inside", h2.port(), "settings", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ruleHost)
            installIdleRule(c.ruleHost);
        else
            install({});
        const uint64_t before = streamRelaysStarted();
        const uint64_t routedBefore = requestsRouted();
        const auto seen = runH2Client(port_, c.port, c.scenario, c.port == h1.port() ? "127.0.0.1" : "localhost");
        EXPECT_FALSE(seen.empty());
        EXPECT_EQ(streamRelaysStarted() - before, c.relayed) << seen.dump().substr(0, 400);
        EXPECT_EQ(requestsRouted() - routedBefore, c.routed) << seen.dump().substr(0, 400);
    }
}

// A relayed stream the server refuses (REFUSED_STREAM) is asked again on a
// new connection; where none can be made, or the server now speaks
// HTTP/1.1, the client is told so.
TEST_F(ProxyStreamRelayTest, ARelayedStreamTheServerRefusesIsAskedAgainOnAnotherConnection)
{
    struct Case {
        const char* name;
        std::vector<std::string> originOptions;
        std::string paths; // /hello takes the connection the tunnel's CONNECT made
        int status;        // what the client got for /refuse; 0: its stream reset
        int reset;
        const char* body;  // nullptr: not looked at
        std::string error; // how the flow's begins; "": none
        bool oneRelayed;   // /refuse alone went stream to stream (else at least it)
    };
    const std::vector<Case> cases {
        {"answered on the new connection", {}, "/hello,/refuse", 200, 0, "answered the second time", "", true},
        // No connection after the first: the stream asked again cannot be.
        {"the new connection fails",
         {"--accept", "1"},
         "/hello,/refuse",
         502,
         0,
         nullptr,
         "connection refused by localhost:",
         true},
        // The new connection is HTTP/1.1: kept for the exchanges, and the
        // client is told the stream was not processed, so that it asks again.
        {"the server now speaks HTTP/1.1",
         {"--http1-after", "1"},
         "/hello,/refuse,/accepted?again",
         0,
         7 /* REFUSED_STREAM */,
         nullptr,
         "the server no longer speaks HTTP/2",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H2Origin origin(c.originOptions);
        ASSERT_NE(origin.port(), 0);
        EngineEvents::shared().clear();
        const uint64_t before = streamRelaysStarted();
        auto seen = runH2Client(port_, origin.port(), "later --paths " + c.paths);
        const uint64_t relayed = streamRelaysStarted() - before;
        if (c.oneRelayed) {
            EXPECT_EQ(relayed, 1u);
        } else {
            EXPECT_GE(relayed, 1u);
        }
        const auto& refused = seen["/refuse"];
        if (c.status != 0) {
            EXPECT_EQ(refused["status"], c.status) << seen.dump();
            EXPECT_EQ(refused["reset"], nullptr) << seen.dump();
        } else {
            EXPECT_EQ(refused["reset"], c.reset) << seen.dump();
        }
        if (c.body) {
            EXPECT_EQ(refused["body"], c.body);
        }
        if (c.paths.find("/accepted?again") != std::string::npos) {
            EXPECT_EQ(seen["/accepted?again"]["status"], 200) << seen.dump();
        }

        const auto events = waitForFlow("https://localhost:" + std::to_string(origin.port()) + "/refuse",
                                        Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        if (c.error.empty()) {
            EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
        } else {
            EXPECT_TRUE(events[0].flow->error().value_or("").starts_with(c.error))
                << events[0].flow->error().value_or("");
        }
        if (c.status != 0) {
            ASSERT_EQ(kinds(events),
                      (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
            EXPECT_EQ(events[2].response->status, c.status);
        }
        if (c.body) {
            EXPECT_EQ(bodyText(events[2].response), c.body);
        }
    }
}

// Only a stream that ended with its head has no body: its request shares
// the store's empty body. One whose head left it open has a body of its own,
// empty when only the stream's end came after, whether relayed or served by
// an exchange.
TEST_F(ProxyStreamRelayTest, ARequestHasNoBodyOnlyWhenItsHeadEndedTheStream)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string scenario;
        std::string body;
        bool shared;
    };
    const std::vector<Case> cases {
        {"a GET whose head ended the stream", "/seen", "later --paths /hello,/seen", "", true},
        {"an open head, then the end alone", "/echo", "post --warm --path /echo --body ''", "", false},
        {"an open head of length 0, then the end", "/echo", "post --warm --path /echo --length --body ''", "", false},
        {"an open head, then a body", "/echo", "post --warm --path /echo --body 'some bytes'", "some bytes", false},
    };
    for (const bool exchanged : {false, true}) {
        SCOPED_TRACE(exchanged ? "an exchange" : "relayed");
        if (exchanged)
            installIdleRule("localhost:*");
        else
            install({});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EngineEvents::shared().clear();
            const uint64_t before = streamRelaysStarted();
            auto seen = runH2Client(port_, origin.port(), c.scenario);
            EXPECT_EQ(streamRelaysStarted() - before, exchanged ? 0u : 1u);
            const auto events = waitForFlow("https://localhost:" + std::to_string(origin.port()) + c.path,
                                            Kind::responseEnd);
            ASSERT_EQ(events.size(), 4u) << seen.dump().substr(0, 400);
            const auto& request = events[0].request;
            EXPECT_EQ(request->body.get() == &request->body->raw().store().emptyBody(), c.shared);
            EXPECT_TRUE(request->body->isComplete());
            EXPECT_EQ(bodyText(request), c.body);
            if (c.path == "/echo") {
                EXPECT_EQ(seen["post"]["body"], c.body) << seen.dump().substr(0, 400);
                EXPECT_EQ(bodyText(events[2].response), c.body);
            }
        }
    }
}

TEST_F(ProxyStreamRelayTest, AnAnswerBeforeTheUploadEndedEndsTheRelayedStreamWhole)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string scenario;
    };
    // A large upload fills the server's window and the relay's hold: the
    // answer then ends a write that waits for the server.
    const std::vector<Case> cases {
        {"a short upload, its rest not sent", "/first", "post --warm --path /first --body started --open"},
        {"an upload the server never reads", "/first-late", "post --warm --path /first-late --open --size 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const uint64_t before = streamRelaysStarted();
        auto seen = runH2Client(port_, origin.port(), c.scenario)["post"];
        EXPECT_EQ(streamRelaysStarted() - before, 1u);
        EXPECT_EQ(seen["status"], 200) << seen.dump();
        EXPECT_EQ(seen["body"], "answered first");
        EXPECT_TRUE(seen["ended"].get<bool>()) << seen.dump();
        // The windows held the unread upload back: most of it never went.
        if (seen.contains("sent")) {
            EXPECT_LT(seen["sent"].get<int64_t>(), 1000000) << seen.dump();
        }
        const auto events = waitForFlow("https://localhost:" + std::to_string(origin.port()) + c.path,
                                        Kind::responseEnd);
        ASSERT_EQ(kinds(events),
                  (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
        EXPECT_EQ(bodyText(events[2].response), "answered first");
    }
}

TEST_F(ProxyStreamRelayTest, AClientGoneWhileItsStreamIsAskedAgainLeavesTheNewConnectionToTheOthers)
{
    // Each new connection takes half a second: the client goes while the
    // one for its refused stream is being made, which the other one waits
    // for. Either of the two may be the one making it.
    H2Origin origin(std::vector<std::string> {"--stall-handshake", "500"});
    ASSERT_NE(origin.port(), 0);
    const std::string a = "/burst-refuse/2?a";
    const std::string b = "/burst-refuse/2?b";
    for (const auto& [gone, other] : {std::pair {a, b}, std::pair {b, a}}) {
        SCOPED_TRACE(gone);
        EngineEvents::shared().clear();
        const uint64_t before = streamRelaysStarted();
        auto seen = runH2Client(port_, origin.port(),
                                "pair --paths " + a + "," + b + " --cancel " + gone + " --delay 200");
        EXPECT_EQ(streamRelaysStarted() - before, 2u);
        EXPECT_EQ(seen[other]["status"], 200) << seen.dump();
        EXPECT_TRUE(seen[other]["ended"].get<bool>()) << seen.dump();
        const auto events = waitForFlow("https://localhost:" + std::to_string(origin.port()) + other,
                                        Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    }
}

} // namespace
