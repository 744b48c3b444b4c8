// HTTP/2 at its edges: a server's stream limit and window, a client's
// resets and GOAWAY reaching the far side, the proxy's own resets, and the
// SETTINGS the proxy sends each side. The peers are Python's h2
// (tools/h2_origin.py, h2_client.py) and, where the server speaks HTTP/1.1,
// the tests' own origin.

#include "H2Peers.h"
#include "ProxyTestSupport.h"
#include "RulesTestSupport.h"
#include "support/WebSocketOrigin.h"

#include "tests/support/TestSupport.h"

#include "flow/WebSocketLog.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {
// Compiled in one batch with the other engine tests: names of its own.
namespace h2edge {

using namespace proxytest;

class ProxyHttp2EdgeTest : public RulesTestBase {};

TEST_F(ProxyHttp2EdgeTest, AServerAtItsStreamLimitGetsNoMoreStreamsOnceItsSettingsAreKnown)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases {
        // h2 takes streams past its limit until the client acknowledged it.
        {"server taking the streams that came before its SETTINGS", {"--max-streams", "2"}},
        {"server refusing them", {"--max-streams", "2", "--refuse-over-limit"}},
        // Its SETTINGS after the whole first burst, and on the connection
        // the refused streams go to again after the first of them: those
        // go within the limit the first connection learnt.
        {"server refusing them, its SETTINGS late",
         {"--max-streams", "2", "--refuse-over-limit", "--settings-after-requests", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H2Origin origin(c.options);
        ASSERT_NE(origin.port(), 0);
        std::string paths;
        for (int i = 0; i < 8; ++i)
            paths += (i ? "," : "") + std::string("/big/") + std::to_string(300000 + i);
        // Two bursts of 8 on one client connection, so on one server
        // connection; each burst followed by the origin's count of them.
        auto seen = runH2Client(port_, origin.port(), "bursts --paths " + paths);
        for (const char* burst : {"first", "second"})
            for (int i = 0; i < 8; ++i) {
                const std::string path = "/big/" + std::to_string(300000 + i);
                SCOPED_TRACE(std::string(burst) + " " + path);
                EXPECT_EQ(seen[burst][path], nlohmann::json::parse("[200, " + std::to_string(300000 + i) + ", null]"))
                    << seen.dump();
            }
        // The first burst went out before the server's SETTINGS came, as the
        // protocol allows: streams the server refused were asked again once
        // its limit was known, and all completed.
        // The second went out on a connection whose limit was known: the
        // server never had more than its 2 open at once, and refused none.
        EXPECT_LE(seen["second_peak"]["peak"].get<int>(), 2) << seen["second_peak"].dump();
        EXPECT_EQ(seen["second_peak"]["refused"], 0) << seen["second_peak"].dump();
        std::printf("[ info     ] %s: first burst %s, second %s\n", c.name, seen["first_peak"].dump().c_str(),
                    seen["second_peak"].dump().c_str());
    }
}

TEST_F(ProxyHttp2EdgeTest, AnUploadToAServerWithholdingItsWindowHoldsTheClientBack)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    constexpr int kSize = 4'000'000;
    // The client sends as fast as its window allows; the server gives no
    // window back until the client, stalled for a second, asks it to.
    auto seen = runH2Client(port_, origin.port(), "sink --size " + std::to_string(kSize));
    ASSERT_EQ(seen["stalled"], true) << seen.dump().substr(0, 400);
    const int sentAtStall = seen["sent_at_stall"].get<int>();
    const int serverHad = std::stoi(seen["release"]["body"].get<std::string>());
    // The server had at most its windows' worth (64 KiB); the proxy held the
    // rest: at most the window it gives the client's stream (64 KiB) and the
    // 64 KiB a stream lets wait for the server's window, with one read of
    // the exchange.
    EXPECT_LE(serverHad, 65535);
    EXPECT_LE(sentAtStall - serverHad, 256 * 1024) << "sent " << sentAtStall << ", the server had " << serverHad;
    // Once the server reads, the upload completes whole.
    EXPECT_EQ(seen["sent"], kSize);
    EXPECT_EQ(seen["sink"]["status"], 200);
    EXPECT_EQ(seen["sink"]["body"], std::to_string(kSize));
    const auto events = waitForFlow(httpsUrlOf("localhost", origin.port(), "/sink"), Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    EXPECT_EQ(events[0].request->body->raw().snapshot().bytes().size(), static_cast<size_t>(kSize));
}

TEST_F(ProxyHttp2EdgeTest, AStreamTheClientResetsIsResetAtTheServerWithCancel)
{
    struct Case {
        const char* name;
        const char* scenario;
        const char* path;
    };
    const std::vector<Case> cases {
        {"while the answer comes", "cancel", "/big/50000000"},
        // Stalled by the server's window: the request and some of its body
        // reached the server before the reset.
        {"while the client uploads", "sink --size 4000000 --cancel /sink", "/sink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        H2Origin origin;
        ASSERT_NE(origin.port(), 0);
        auto seen = runH2Client(port_, origin.port(), c.scenario);
        // The connection goes on: a later stream is answered.
        EXPECT_EQ(seen["other"]["body"], "hello over h2") << seen.dump().substr(0, 400);
        const auto events = waitForFlow(httpsUrlOf("localhost", origin.port(), c.path), Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].flow->error().value_or(""), "the client reset the stream (CANCEL)");
        // Answered once the first reset reached the origin.
        EXPECT_EQ(origin.ask("/resets?1"), nlohmann::json::parse("[[\"" + std::string(c.path) + "\", 8]]"));
    }
}

TEST_F(ProxyHttp2EdgeTest, ServersAreAskedForNoPushAndClientsOfferedNoExtendedConnect)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // What the proxy's server connection announced, as the origin got it.
    const CurlResult result = runCurl({"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "--http2", "-s",
                                       httpsUrlOf("localhost", origin.port(), "/settings")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto toServer = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(toServer.is_object()) << result.out;
    EXPECT_EQ(toServer.value("2", -1), 0) << result.out; // ENABLE_PUSH

    // What the client got. Named by address, so the server is not asked.
    auto seen = runH2Client(port_, origin.port(), "settings", "127.0.0.1");
    ASSERT_TRUE(seen["settings"].is_object()) << seen.dump();
    EXPECT_FALSE(seen["settings"].empty()) << seen.dump();
    EXPECT_EQ(seen["settings"].value("8", 0), 0) << seen.dump(); // ENABLE_CONNECT_PROTOCOL
    // A client asking for a WebSocket over HTTP/2 anyway is refused on that
    // stream alone.
    EXPECT_EQ(seen["connect"]["reset"], 1) << seen.dump(); // PROTOCOL_ERROR
    EXPECT_EQ(seen["open"], true);
}

// Offered no extended CONNECT, an HTTP/2 client opens its WebSocket on a
// connection of its own in HTTP/1.1, as browsers do.
TEST_F(ProxyHttp2EdgeTest, AnHttp2ClientGetsItsWebSocketOverHttp11)
{
    EchoOptions options;
    options.tls = true;      // certified for 127.0.0.1
    options.connections = 2; // the h2 tunnel's, then the WebSocket's
    EchoWebSocketOrigin origin(options);
    auto seen = runH2Client(port_, origin.port(), "websocket", "127.0.0.1");
    EXPECT_EQ(seen["extended_connect"], false) << seen.dump();
    EXPECT_EQ(seen["alpn"], "http/1.1") << seen.dump();
    EXPECT_TRUE(seen["status"].get<std::string>().starts_with("HTTP/1.1 101")) << seen.dump();
    EXPECT_EQ(seen["echo"], "hello");
    // Recorded as any WebSocket: the HTTP/1.1 upgrade, then its messages.
    const auto events = waitForFlow(httpsUrlOf("127.0.0.1", origin.port(), "/ws"), Kind::tunnelEnd);
    ASSERT_FALSE(events.empty());
    const auto& flow = events[0].flow;
    EXPECT_EQ(events[0].request->version, ostra::http::HttpVersion::http11);
    ASSERT_NE(flow->webSocket(), nullptr);
    std::vector<std::string> outbound;
    for (const auto& frame : flow->webSocket()->from(0))
        if (frame.direction == ostra::flow::WebSocketDirection::outbound)
            outbound.push_back(*frame.payload);
    EXPECT_EQ(outbound, (std::vector<std::string> {"hello", "\x03\xE8"}));
}

TEST_F(ProxyHttp2EdgeTest, AClientsGoawayLetsItsOpenStreamsFinishAndEndsTheConnection)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // A download and an upload under way when the client sends GOAWAY; the
    // upload's last bytes come after it.
    auto seen = runH2Client(port_, origin.port(), "goaway");
    EXPECT_EQ(seen["big"], nlohmann::json::parse("[200, 2000000, null]")) << seen.dump().substr(0, 400);
    EXPECT_EQ(seen["upload"]["status"], 200);
    EXPECT_EQ(seen["upload"]["body"], "before the goaway, after it");
    // With nothing left open, the proxy ends the connection.
    EXPECT_EQ(seen["closed"], true) << seen.dump().substr(0, 400);
    for (const char* path : {"/big/2000000", "/echo"}) {
        SCOPED_TRACE(path);
        const auto events = waitForFlow(httpsUrlOf("localhost", origin.port(), path), Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
        EXPECT_EQ(events[2].response->status, 200);
    }
}

// A stream the client ends while its server connection is still being
// made (the stream holds the connection's claim) is never sent once the
// connection is up.
TEST_F(ProxyHttp2EdgeTest, AStreamTheClientEndsWhileTheServerConnectionIsMadeNeverReachesTheServer)
{
    struct Case {
        const char* name;
        int code;
        const char* error;
        bool http1 = false;
        bool upload = false;
    };
    const std::vector<Case> cases {
        {"reset with CANCEL", 8, "the client reset the stream (CANCEL)"},
        // The stream was not answered: closed is as good as cancelled.
        {"reset with NO_ERROR", 0, "the client closed the stream"},
        // A body under way (without content-length, so chunked within): its
        // head would go out before the body's end.
        {"an upload reset", 8, "the client reset the stream (CANCEL)", false, true},
        // The connection made is not shared then: the waiting stream makes
        // its own, and the ended one sends nothing on the one it made.
        {"server choosing HTTP/1.1", 8, "the client reset the stream (CANCEL)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        // Certified for 127.0.0.1: a client naming it gets its TLS from the
        // proxy before the server is reached, so its streams come while the
        // server connection is made.
        std::vector<std::string> options {"--stall-handshake", "2000"};
        if (c.http1)
            options.push_back("--http1");
        H2Origin origin(H2Origin::Transport::tls, 0, "127.0.0.1", options);
        ASSERT_NE(origin.port(), 0);
        const std::string path = "/hello?ended";
        // Another stream keeps the client connection open until the
        // server connection is up.
        auto seen = runH2Client(port_, origin.port(),
                                "paths --paths " + path + ",/hello --cancel " + path + " --reset-code "
                                    + std::to_string(c.code) + (c.upload ? " --open --body started" : ""),
                                "127.0.0.1");
        EXPECT_EQ(seen["/hello"]["body"], c.http1 ? "hello" : "hello over h2") << seen.dump();
        // Reported once the connection is up, as a flow that reached no
        // server (not as one answered or cut short after it was sent).
        const auto events = waitForFlow(httpsUrlOf("127.0.0.1", origin.port(), path), Kind::connectFailExposed);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().flow->error().value_or(""), c.error);
        EXPECT_EQ(origin.ask("/asked"), nlohmann::json::parse(R"(["/hello"])"));
    }
}

// An answer head as large as the proxy reads (64 KiB of HTTP/1.1 text)
// reaches an HTTP/2 client: its HEADERS may come to more than nghttp2 sends
// unless told, which it would drop and leave the stream waiting.
TEST_F(ProxyHttp2EdgeTest, AnAnswerHeadAsLargeAsTheProxyReadsReachesAnHttp2Client)
{
    OriginTls tls(authorities().origin);
    // 254 fields of 240 bytes: 64,810 bytes of head.
    Origin origin(
        [](OriginConnection& c) -> asio::awaitable<bool> {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
            for (int i = 0; i < 254; ++i)
                head += "X-Field-" + std::to_string(100 + i) + ": " + std::string(240, 'v') + "\r\n";
            co_await c.send(head + "\r\nhello");
            co_return true;
        },
        tls.context);
    auto seen = runH2Client(port_, origin.port(), "paths --paths /large");
    auto& stream = seen["/large"];
    EXPECT_EQ(stream["status"], 200) << seen.dump().substr(0, 400);
    EXPECT_EQ(stream["body"], "hello");
    EXPECT_EQ(stream["headers"].size(), 256u); // :status and content-length too
    const auto events = waitForFlow(httpsUrlOf("localhost", origin.port(), "/large"), Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
}

// A stream the client resets while its answer is awaited on a kept HTTP/1.1
// connection: the proxy closes that connection for it, which is not taken
// for a kept connection the server had dropped (asked again on a new one).
TEST_F(ProxyHttp2EdgeTest, AStreamTheClientResetsOnAKeptConnectionIsNotAskedAgain)
{
    const auto signalDir = scratchDirectory("h2-kept-reset");
    std::filesystem::remove(signalDir / "asked"); // from a repeated run
    OriginTls tls(authorities().origin);
    Origin origin(
        [signalDir](OriginConnection& c) -> asio::awaitable<bool> {
            if (c.request().head.target != "/slow") {
                const bool goOn = co_await standardHandler(c);
                co_return goOn;
            }
            std::ofstream(signalDir / "asked") << "asked";
            // No answer: the connection stays until the proxy closes it.
            co_await c.readHead();
            co_return false;
        },
        tls.context);
    // /hello leaves its connection kept; /slow takes it.
    auto seen = runH2Client(port_, origin.port(),
                            "later --paths /hello,/slow --cancel /slow --signal-dir '" + signalDir.string() + "'");
    EXPECT_EQ(seen["/hello"]["body"], "hello, world") << seen.dump();
    const auto events = waitForFlow(httpsUrlOf("localhost", origin.port(), "/slow"), Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].flow->error().value_or(""), "the client reset the stream (CANCEL)");
    EXPECT_EQ(origin.accepted(), 1);
}

// An answer with as many fields as a head may have reaches an HTTP/2 client
// while its upload is still under way: the "Connection: close" the proxy
// adds (it closes after this answer) has no place in HTTP/2 and is not one
// field too many for the stream.
TEST_F(ProxyHttp2EdgeTest, AnAnswerWithAllTheFieldsAHeadMayHaveReachesAClientStillUploading)
{
    OriginTls tls(authorities().origin);
    Origin origin(
        [](OriginConnection& c) -> asio::awaitable<bool> {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
            for (int i = 0; i < 255; ++i)
                head += "X-Field-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
            co_await c.send(head + "\r\nhello");
            co_return false;
        },
        tls.context);
    auto seen = runH2Client(port_, origin.port(), "post --path /many --body started --open");
    EXPECT_EQ(seen["post"]["status"], 200) << seen.dump();
    EXPECT_EQ(seen["post"]["body"], "hello") << seen.dump();
    const auto events = waitForFlow(httpsUrlOf("localhost", origin.port(), "/many"), Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(events[0].flow->response());
    EXPECT_EQ(events[0].flow->response()->headers.size(), 256u); // as the server sent it
}

// The proxy's own reset in the middle of an exchange: an answer that cannot
// go on after the client's stream began resets that stream alone with
// INTERNAL_ERROR, and its flow ends with the reason. The connection's other
// streams, one answered at once and one still under way, are unharmed.
TEST_F(ProxyHttp2EdgeTest, AnAnswerThatCannotGoOnResetsItsStreamAlone)
{
    OriginTls tls(authorities().origin);
    Origin origin(
        [](OriginConnection& c) -> asio::awaitable<bool> {
            const std::string& target = c.request().head.target;
            if (target == "/full") {
                // As many fields as a head may have: the rule's one more
                // is one too many for the stream.
                std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
                for (int i = 0; i < 255; ++i)
                    head += "X-Field-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
                co_await c.send(head + "\r\nhello");
                co_return true;
            }
            if (target == "/short") {
                // The head goes on to the stream; the server is gone
                // before the body it announced.
                co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 's'));
                co_return false;
            }
            co_return co_await standardHandler(c);
        },
        tls.context);
    install({makeRule("OneMore", {urls({"*/full"})},
                      {ostra::rules::action::SetResponseHeader {"X-Rule", "one too many"}})});

    struct Case {
        const char* name;
        const char* path;
        bool headRefused; // else the head may have gone before the reset
        const char* error;
    };
    const std::vector<Case> cases {
        {"a head a rule made one field too many", "/full", true, "the answer could not be passed on"},
        {"a body its server cut short", "/short", false,
         "the server sent an invalid response: connection closed after 1000 of 100000 body bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        auto seen = runH2Client(port_, origin.port(), std::string("paths --paths /big/300000,") + c.path + ",/hello");
        EXPECT_EQ(seen[c.path]["reset"], 2) << seen[c.path].dump(); // INTERNAL_ERROR
        if (c.headRefused) {
            EXPECT_EQ(seen[c.path]["status"], nullptr);
        }
        EXPECT_EQ(seen[c.path]["ended"], false);
        EXPECT_EQ(seen["/hello"]["body"], "hello, world") << seen["/hello"].dump();
        EXPECT_EQ(seen["/big/300000"]["ended"], true);
        EXPECT_EQ(seen["/big/300000"]["body"].get<std::string>().size(), 300000u);
        const auto events = waitForFlow(httpsUrlOf("localhost", origin.port(), c.path), Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].flow->error().value_or(""), c.error);
        for (const char* other : {"/hello", "/big/300000"}) {
            const auto answered = waitForFlow(httpsUrlOf("localhost", origin.port(), other), Kind::responseEnd);
            ASSERT_FALSE(answered.empty()) << other;
            EXPECT_FALSE(answered[0].flow->error().has_value()) << other << ": " << *answered[0].flow->error();
        }
    }
}

} // namespace h2edge
} // namespace
