// Exchanges that break while both directions are busy: each must still end
// its flow with the error and answer the client, whatever side is stuck.

#include "ProxyTestSupport.h"

#include "platform/Logger.h"
#include "proxy/ExchangeInternal.h"
#include "support/Socks5Server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <mutex>

namespace {

using namespace proxytest;

class ProxyFailureTest : public ProxyTestBase {};

// A server that takes the first part of an upload, then stops reading and
// answers something that is not HTTP, keeping its connection open. The
// upload toward it is stuck in a write; the broken answer must end that
// write and the exchange at once rather than when the write times out.
TEST_F(ProxyFailureTest, ABrokenAnswerEndsAnUploadTheServerStoppedReading)
{
    Origin origin([](OriginConnection& c) -> asio::awaitable<bool> {
        size_t received = c.takePending().size();
        std::array<uint8_t, 65536> buffer;
        while (received < 1024 * 1024) {
            const size_t n = co_await c.stream().readSome(buffer);
            if (n == 0)
                co_return false;
            received += n;
        }
        // Long enough for the proxy to fill the socket buffers toward us.
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(1));
        co_await timer.async_wait(asio::use_awaitable);
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n");
        timer.expires_after(std::chrono::minutes(2));
        co_await timer.async_wait(asio::use_awaitable);
        co_return false;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/upload";

    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    constexpr size_t kBodyBytes = 256 * 1024 * 1024;
    std::thread uploader([&] {
        if (!client.send("POST " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBodyBytes)
                         + "\r\n\r\n"))
            return;
        const std::string piece(64 * 1024, 'u');
        for (size_t sent = 0; sent < kBodyBytes; sent += piece.size()) {
            if (!client.send(piece))
                return; // the proxy gave up on the upload
        }
    });

    const auto events = waitForFlow(url, Kind::responseEnd, std::chrono::seconds(60));
    const auto response = client.readResponse("POST", std::chrono::seconds(10));
    ::shutdown(client.fd(), SHUT_RDWR); // frees the uploader whatever happened
    uploader.join();

    ASSERT_EQ(kinds(events),
              (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
    const auto& flow = events[0].flow;
    ASSERT_TRUE(flow->error());
    EXPECT_NE(flow->error()->find("invalid response"), std::string::npos) << *flow->error();
    ASSERT_TRUE(events[2].response);
    EXPECT_EQ(events[2].response->status, 502);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 502);
}

// Makes the close of `fd` a reset instead of an orderly end.
void resetOnClose(int fd)
{
    const linger abort {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// A reset on either side while the proxy waits to read from it ends the
// exchange at once with what happened, rather than when the wait for more
// bytes times out (minutes later, and then blamed on a silent peer).
TEST_F(ProxyFailureTest, AResetEndsTheExchangeAtOnceWithWhatHappened)
{
    struct Case {
        const char* name;
        bool serverResets; // else the client resets in the middle of its upload
        const char* error;
    };
    const Case cases[] = {
        {"the server resets instead of answering", true, "the connection to the server failed"},
        {"the client resets during its upload", false, "the client connection failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const bool serverResets = c.serverResets;
        Origin origin([serverResets](OriginConnection& connection) -> asio::awaitable<bool> {
            if (serverResets) {
                resetOnClose(connection.stream().socket().native_handle());
                connection.stream().close();
                co_return false;
            }
            co_await connection.readBody();
            co_return false;
        });
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/reset";
        std::optional<ClientResponse> response;
        {
            RawClient client(port_);
            ASSERT_TRUE(client.ok());
            if (serverResets) {
                ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
                response = client.readResponse();
            } else {
                ASSERT_TRUE(client.send("POST " + url
                                        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n"
                                          "ten bytes."));
                // The exchange is under way (its flow reported) before the reset.
                ASSERT_TRUE(EngineEvents::shared().waitUntil(
                    [](const std::vector<EngineEvent>& events) { return !events.empty(); }));
                resetOnClose(client.fd()); // closed as the client goes
            }
        }

        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(kinds(events),
                  (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
        const auto& flow = events[0].flow;
        ASSERT_TRUE(flow->error());
        EXPECT_NE(flow->error()->find(c.error), std::string::npos) << *flow->error();
        if (serverResets) {
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 502);
        }
    }
}

// The proxy is stopped while it waits for its connection to the server (a
// SOCKS5 proxy that holds the handshake); the connection completes after
// the stop. Nothing may go out on it, and the flow ends with why.
TEST_F(ProxyFailureTest, NothingGoesOutOnAConnectionThatCompletesAfterTheStop)
{
    struct Case {
        const char* name;
        bool tunnel; // a CONNECT whose client sent its first bytes at once, else a plain GET
    };
    for (const Case c : {Case {"a plain request", false}, Case {"a tunnel", true}}) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        Origin origin(standardHandler);
        ostra::test::SocksOptions options;
        options.gate = std::make_shared<ostra::test::SocksGate>();
        ostra::test::Socks5Server socks(options);
        port_ = restartThroughSocks5(socks.port());
        ASSERT_NE(port_, 0);

        const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
        const std::string request = "GET http://" + authority + "/hello HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
        const std::string flowUrl = c.tunnel ? authority : "http://" + authority + "/hello";
        RawClient client(port_);
        ASSERT_TRUE(client.ok());
        if (c.tunnel)
            ASSERT_TRUE(client.send("CONNECT " + authority + " HTTP/1.1\r\n\r\n" + request));
        else
            ASSERT_TRUE(client.send(request));
        ASSERT_TRUE(options.gate->waitForArrivals(1));

        stopProxies();
        options.gate->release();
        EXPECT_TRUE(client.closedByPeer());
        const auto events = waitForFlow(flowUrl, Kind::connectFailExposed);
        ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
        EXPECT_EQ(events[0].flow->error().value_or(""), "the proxy was stopped");
        // Whatever the proxy would have sent has arrived once the SOCKS5
        // session ended.
        for (int i = 0; i < 2000 && socks.finished() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(socks.finished(), 1);
        EXPECT_TRUE(origin.requests().empty());
        port_ = startProxies({});
        ASSERT_NE(port_, 0);
    }
}

// The lines under "Engine.Exchange" as they are written.
struct ExchangeLines : vardun::platform::LogSink {
    void write(const vardun::platform::LogRecord& record) override
    {
        std::lock_guard lock(mutex);
        if (record.category == "Engine.Exchange")
            lines.push_back(record.message);
    }
    bool has(const std::string& text)
    {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::string all()
    {
        std::lock_guard lock(mutex);
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Each part of an exchange that fails logs it with the part and the cause:
// a user's log says what broke where, beside the flow's error.
TEST_F(ProxyFailureTest, AFailureIsLoggedWithItsPartAndCause)
{
    enum class Way { nothingListens, serverCloses, clientLeavesItsUpload };
    struct Case {
        const char* name;
        Way way;
        const char* line;
    };
    const Case cases[] = {
        {"nothing listens", Way::nothingListens, "connecting failed: "},
        {"the server closes without answering", Way::serverCloses,
         "relaying the answer failed: the server closed the connection without answering"},
        {"the client closes in the middle of its upload", Way::clientLeavesItsUpload,
         "sending the request failed: the client closed the connection before the request body ended"},
    };
    auto sink = std::make_shared<ExchangeLines>();
    const auto previous = vardun::platform::Logger::setSink(sink);
    // Lines of earlier tests count against the same second's allowance.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        Origin origin([](OriginConnection& connection) -> asio::awaitable<bool> {
            if (connection.request().head.method == "POST")
                co_await connection.readBody();
            co_return false;
        });
        const uint16_t port = c.way == Way::nothingListens ? closedPort() : origin.port();
        const std::string authority = "127.0.0.1:" + std::to_string(port);
        const std::string url = "http://" + authority + "/failing";
        {
            RawClient client(port_);
            ASSERT_TRUE(client.ok());
            if (c.way == Way::clientLeavesItsUpload) {
                ASSERT_TRUE(client.send("POST " + url + " HTTP/1.1\r\nHost: " + authority
                                        + "\r\nContent-Length: 1000\r\n\r\nten bytes."));
                ASSERT_TRUE(EngineEvents::shared().waitUntil(
                    [](const std::vector<EngineEvent>& events) { return !events.empty(); }));
            } else {
                ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
                const auto response = client.readResponse();
                ASSERT_TRUE(response);
                EXPECT_EQ(response->status, 502);
            }
        }
        waitForFlow(url, c.way == Way::nothingListens ? Kind::connectFailExposed : Kind::responseEnd);
        EXPECT_TRUE(sink->has((c.way == Way::clientLeavesItsUpload ? "POST " : "GET ") + authority + ": " + c.line))
            << sink->all();
    }
    vardun::platform::Logger::setSink(previous);
}

// When every request fails alike the lines stop at the second's allowance,
// and the first line of a later second says how many were left out.
TEST(ExchangeFailureLinesTest, AtMostTheSecondsAllowanceThenACountOfTheRest)
{
    using namespace std::chrono;
    using ostra::proxy::FailureLines;
    FailureLines lines;
    const steady_clock::time_point start {};
    uint64_t leftOut = 99;
    for (unsigned i = 0; i < FailureLines::kPerSecond; ++i) {
        ASSERT_TRUE(lines.admit(start + milliseconds(i), leftOut)) << i;
        ASSERT_EQ(leftOut, 0u);
    }
    struct Step {
        milliseconds at;
        bool admitted;
        uint64_t leftOut;
    };
    const Step steps[] = {
        {milliseconds(500), false, 0}, // over the allowance
        {milliseconds(999), false, 0}, // still the same second
        {milliseconds(1000), true, 2}, // a new second: the two are counted
        {milliseconds(1001), true, 0}, // counted once only
        {milliseconds(5000), true, 0}, // a quiet while: nothing was left out
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        leftOut = 99;
        EXPECT_EQ(lines.admit(start + step.at, leftOut), step.admitted);
        EXPECT_EQ(leftOut, step.leftOut);
    }
}

} // namespace
