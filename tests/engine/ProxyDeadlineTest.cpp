// The deadlines of a client's request head and of its TLS handshake in a
// CONNECT: they cover the whole head (handshake) from its first byte, so a
// client that trickles bytes is answered 408 (a tunnel: closed) and the
// connection freed, while a slow client that finishes in time is served.

#include "ProxyTestSupport.h"

#include <thread>

namespace {

using namespace proxytest;
using namespace std::chrono_literals;

constexpr uint64_t kDeadlineMs = 1000;

class ProxyDeadlineTest : public ProxyTestBase {
protected:
    void SetUp() override
    {
        ProxyTestBase::SetUp();
        stopProxies();
        port_ = startProxies({.requestHeadTimeoutMs = kDeadlineMs, .clientHandshakeTimeoutMs = kDeadlineMs});
        ASSERT_NE(port_, 0);
    }
};

// What came back while `bytes` went out in pieces of `piece` bytes,
// `interval` apart (sending stops once the proxy answered or closed; the
// rest is left unsent).
struct Trickled {
    std::string received;
    bool closed = false;
    size_t sent = 0;
};

Trickled trickle(RawClient& client, std::string_view bytes, size_t piece, std::chrono::milliseconds interval,
                 std::chrono::milliseconds waitAfter = 5s)
{
    Trickled out;
    auto readFor = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until
                                                                                    - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return;
            const ssize_t n = client.receive(out.received, left);
            if (n == 0) {
                out.closed = true;
                return;
            }
            if (n < 0)
                return;
        }
    };
    while (out.sent < bytes.size() && !out.closed && out.received.empty()) {
        const size_t n = std::min(piece, bytes.size() - out.sent);
        if (!client.send(bytes.substr(out.sent, n)))
            break;
        out.sent += n;
        readFor(interval);
    }
    if (!out.closed)
        readFor(waitAfter);
    return out;
}

TEST_F(ProxyDeadlineTest, TheWholeRequestHeadHasOneDeadline)
{
    Origin origin(standardHandler);
    const std::string head = "GET http://127.0.0.1:" + std::to_string(origin.port())
                             + "/hello HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: trickle\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* name;
        size_t piece;
        std::chrono::milliseconds interval;
        size_t stopAfter; // bytes sent before the client falls silent
        bool served;
    };
    const Case cases[] = {
        // Each byte well within any per-read limit, the head far past its
        // deadline.
        {"a byte every 100 ms", 1, 100ms, SIZE_MAX, false},
        {"half a head, then silence", 1, 50ms, 20, false},
        {"slow but within the deadline", head.size() / 3 + 1, 200ms, SIZE_MAX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port_);
        ASSERT_TRUE(client.ok());
        const std::string_view sent = std::string_view(head).substr(0, std::min(c.stopAfter, head.size()));
        const Trickled t = trickle(client, sent, c.piece, c.interval);
        if (c.served) {
            EXPECT_EQ(t.sent, head.size());
            EXPECT_TRUE(t.received.starts_with("HTTP/1.1 200 ")) << t.received;
            EXPECT_NE(t.received.find("hello, world"), std::string::npos);
            continue;
        }
        EXPECT_LT(t.sent, head.size()) << "the head was never finished";
        EXPECT_TRUE(t.received.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << t.received;
        EXPECT_NE(t.received.find("Connection: close\r\n"), std::string::npos);
        EXPECT_TRUE(t.closed || client.closedByPeer(5s)) << "the connection is freed";
    }
    // Nothing of the unfinished heads reached the server or became a flow.
    EXPECT_EQ(origin.requests().size(), 1u);
}

TEST_F(ProxyDeadlineTest, ATricklingTlsHandshakeInATunnelIsClosedAndRecorded)
{
    Origin origin(standardHandler);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    ASSERT_EQ(client.receiveExactly(39), "HTTP/1.1 200 Connection established\r\n\r\n");
    // A TLS record header that announces a ClientHello of 512 bytes, which
    // then comes a byte at a time.
    std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    hello.append(501, '\x01');
    const Trickled t = trickle(client, hello, 1, 100ms);
    EXPECT_LT(t.sent, hello.size());
    EXPECT_TRUE(t.closed || client.closedByPeer(5s));

    const auto events = waitForFlow(authority, Kind::connectFailExposed);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().flow->record().error,
              std::optional<std::string>("the client did not finish the TLS handshake within 1 second"));
}

} // namespace
