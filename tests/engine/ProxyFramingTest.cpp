// How the proxy frames messages between peers that may read lengths
// differently: requests whose length could be read two ways, responses with
// both length fields, and HTTP/1.0 clients, which know neither chunked
// framing nor kept connections unless told.

#include "ProxyTestSupport.h"

namespace {

using namespace proxytest;

class ProxyFramingTest : public ProxyTestBase {
protected:
    std::string originUrl(const Origin& origin, std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(origin.port()) + std::string(path);
    }
};

// Everything the peer sends until it closes; nothing more after `timeout`.
struct UntilClose {
    std::string bytes;
    bool closed = false;
};

UntilClose readUntilClose(RawClient& client, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    UntilClose out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return out;
        const ssize_t n = client.receive(out.bytes, left);
        if (n < 0)
            return out;
        if (n == 0) {
            out.closed = true;
            return out;
        }
    }
}

TEST_F(ProxyFramingTest, RefusesARequestWithBothLengthsAndForwardsNothingOfIt)
{
    Origin origin(standardHandler);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    // Behind the chunked body, in the same write: a request of its own for
    // whoever goes by the length.
    const std::string smuggled = "GET " + originUrl(origin, "/hello?smuggled") + " HTTP/1.1\r\nHost: " + authority
                                 + "\r\n\r\n";
    struct Case {
        const char* name;
        std::string fields;
    };
    const Case cases[] = {
        {"length then chunked", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked then length", "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n"},
        {"other letter cases", "content-length: 4\r\ntransfer-encoding: CHUNKED\r\n"},
        {"chunked after another coding", "Transfer-Encoding: gzip, chunked\r\nContent-Length: 4\r\n"},
        {"codings in two fields", "Transfer-Encoding: gzip\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n"},
        {"length of zero", "Transfer-Encoding: chunked\r\nContent-Length: 0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port_);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.send("POST " + originUrl(origin, "/echo") + " HTTP/1.1\r\nHost: " + authority + "\r\n"
                                + c.fields + "\r\n4\r\nabcd\r\n0\r\n\r\n" + smuggled));
        auto response = client.readResponse("POST");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 400);
        EXPECT_EQ(headerValue(response->headers, "Connection"), "close");
        EXPECT_TRUE(client.closedByPeer());
    }
    EXPECT_EQ(origin.accepted(), 0);
    EXPECT_TRUE(origin.requests().empty());
    EXPECT_EQ(flowCount(), 0u);
}

TEST_F(ProxyFramingTest, ReadsAResponseWithBothLengthsByItsChunksAndDoesNotReuseItsConnection)
{
    // Announces 3 bytes and sends 5 in chunks, and would keep the connection.
    Origin origin([](OriginConnection& c) -> asio::awaitable<bool> {
        co_await c.readBody();
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "5\r\nhello\r\n0\r\n\r\n");
        co_return true;
    });
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(client.send("GET " + originUrl(origin, "/both") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "hello");
        EXPECT_TRUE(response->complete);
        EXPECT_EQ(ostra::http::findHeader(response->headers, "Content-Length"), nullptr);
        EXPECT_EQ(headerValue(response->headers, "Transfer-Encoding"), "chunked");
    }
    // The client connection carried both; each answer came on a server
    // connection of its own.
    EXPECT_EQ(origin.accepted(), 2);
}

TEST_F(ProxyFramingTest, RelaysABodyPastTheRecordLimitWholeAndKeepsBothConnections)
{
    // Past the limit the rest of a body with a length moves socket to
    // socket; it must arrive whole and in order, be counted, and leave
    // both connections fit for the next exchange.
    constexpr size_t kLimit = 64 * 1024;
    ostra_set_message_body_record_limit_bytes(kLimit);
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    Origin origin([&](OriginConnection& c) -> asio::awaitable<bool> {
        co_await c.readBody();
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        // In pieces, so that recording fills up before most of it is there.
        for (size_t at = 0; at < body.size(); at += 200 * 1024)
            co_await c.send(std::string_view(body).substr(at, 200 * 1024));
        co_return true;
    });
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string url = originUrl(origin, "/large?" + std::to_string(i));
        ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_TRUE(response->complete);
        EXPECT_TRUE(response->body == body) << "the body arrived changed";
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        const auto& recorded = events[2].response;
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->body->raw().length(), kLimit);
        EXPECT_EQ(recorded->body->raw().receivedLength(), body.size());
        EXPECT_EQ(bodyText(recorded), body.substr(0, kLimit));
        EXPECT_GT(events[0].flow->downloaded(), static_cast<int64_t>(body.size()));
    }
    EXPECT_EQ(origin.accepted(), 1);
}

TEST_F(ProxyFramingTest, DeliversAChunkedResponseToAnHttp10ClientWithoutChunksAndCloses)
{
    Origin origin(standardHandler);
    struct Case {
        const char* name;
        const char* fields;
    };
    for (const Case& c : {Case {"plain", ""}, Case {"asking for keep-alive", "Connection: keep-alive\r\n"}}) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        RawClient client(port_);
        ASSERT_TRUE(client.ok());
        const std::string url = originUrl(origin, "/chunked");
        ASSERT_TRUE(client.send("GET " + url + " HTTP/1.0\r\n" + c.fields + "\r\n"));
        const UntilClose answer = readUntilClose(client);
        EXPECT_TRUE(answer.closed);
        const size_t end = answer.bytes.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << answer.bytes;
        const std::string head = answer.bytes.substr(0, end + 4);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
        EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
        EXPECT_EQ(head.find("Trailer"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
        // The content, without chunk framing or the trailer.
        EXPECT_EQ(answer.bytes.substr(end + 4), "abcdefg");

        // The recorded response is the server's.
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(headerValue(events[2].response->headers, "Transfer-Encoding"), "chunked");
        EXPECT_EQ(bodyText(events[2].response), "abcdefg");
        EXPECT_TRUE(events[2].response->body->isComplete());
        EXPECT_FALSE(events[0].flow->error());
    }
}

TEST_F(ProxyFramingTest, KeepsAnHttp10KeepAliveClientAndSaysSoInEveryAnswer)
{
    Origin origin(standardHandler);
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    struct Step {
        const char* name;
        std::string method;
        std::string target;
        uint16_t status;
    };
    const Step steps[] = {
        {"relayed with a length", "GET", originUrl(origin, "/hello"), 200},
        {"relayed answer to HEAD", "HEAD", originUrl(origin, "/hello"), 200},
        {"relayed without a body", "GET", originUrl(origin, "/nocontent"), 204},
        {"the proxy's hint", "GET", "/index.html", 400},
        {"a scheme the proxy does not forward", "GET", "ftp://127.0.0.1/file", 400},
        {"the root certificate", "GET", "http://vardun.cert/", 200},
        {"a server that cannot be reached", "GET", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", 502},
    };
    // Each step on the connection the one before kept.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(client.send(step.method + " " + step.target + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
        auto response = client.readResponse(step.method);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, step.status);
        EXPECT_TRUE(response->complete);
        EXPECT_EQ(headerValue(response->headers, "Connection"), "keep-alive");
    }
    // A body whose end the client could not see ends the connection.
    ASSERT_TRUE(client.send("GET " + originUrl(origin, "/close") + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    const UntilClose last = readUntilClose(client);
    EXPECT_TRUE(last.closed);
    EXPECT_NE(last.bytes.find("\r\nConnection: close\r\n"), std::string::npos) << last.bytes;
    EXPECT_TRUE(last.bytes.ends_with("\r\n\r\nuntil the end")) << last.bytes;
}

} // namespace
