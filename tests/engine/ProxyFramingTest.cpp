// How the proxy frames messages between peers that may read lengths
// differently: requests whose length could be read two ways and responses
// with both length fields.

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

} // namespace
