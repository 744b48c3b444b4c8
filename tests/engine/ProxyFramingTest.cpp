// How the proxy frames messages between peers that may read lengths
// differently: requests whose length could be read two ways, responses with
// both length fields, and HTTP/1.0 clients, which know neither chunked
// framing nor kept connections unless told.

#include "ProxyTestSupport.h"

#include "http/BodyStore.h"
#include "http/Message.h"
#include "runtime/Runtime.h"

namespace {

using namespace proxytest;

class ProxyFramingTest : public ProxyTestBase {
protected:
    void TearDown() override
    {
        if (budget_)
            ostra::runtime::Runtime::current().bodies().setMemoryBudget(*budget_);
        ProxyTestBase::TearDown();
    }
    // From now on the next body of a known length goes to disk at once.
    void spendMemoryBudget()
    {
        ostra::http::BodyStore& store = ostra::runtime::Runtime::current().bodies();
        if (!budget_)
            budget_ = store.memoryBudget();
        store.setMemoryBudget(store.memoryInUse() + 64 * 1024);
    }
    std::string originUrl(const Origin& origin, std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(origin.port()) + std::string(path);
    }

private:
    std::optional<size_t> budget_;
};

// Bytes that show a piece out of place.
std::string patternedBody(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    return body;
}

// An origin that sends a head announcing `announced` bytes, then the first
// `sent` of `body` in pieces (so that most of it comes after the proxy's
// first read), and closes when it sent less than it announced.
OriginHandler pieceSender(const std::string& body, size_t announced, size_t sent)
{
    return [&body, announced, sent](OriginConnection& c) -> asio::awaitable<bool> {
        co_await c.readBody();
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n");
        for (size_t at = 0; at < sent; at += 200 * 1024)
            co_await c.send(std::string_view(body).substr(at, std::min<size_t>(200 * 1024, sent - at)));
        co_return sent == announced;
    };
}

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
    const std::string body = patternedBody(3 * 1024 * 1024 + 17);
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

TEST_F(ProxyFramingTest, RecordsABodyOnDiskExactlyAsTheClientGetsItAndKeepsBothConnections)
{
    // A body recorded into the run's file while it is relayed: the file and
    // the client must both hold exactly the server's bytes, within the
    // record limit, and both connections stay usable.
    const std::string body = patternedBody(3 * 1024 * 1024 + 17);
    struct Case {
        const char* name;
        size_t limit;
    };
    const Case cases[] = {
        {"everything recorded", 0},
        {"a limit past the body", 4 * 1024 * 1024},
        {"a limit inside the body", 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostra_set_message_body_record_limit_bytes(c.limit);
        const size_t recordedSize = c.limit == 0 ? body.size() : std::min(body.size(), c.limit);
        Origin origin(pieceSender(body, body.size(), body.size()));
        RawClient client(port_);
        ASSERT_TRUE(client.ok());
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            spendMemoryBudget();
            const std::string url = originUrl(origin, "/disk?" + std::to_string(i));
            ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            auto response = client.readResponse();
            ASSERT_TRUE(response);
            EXPECT_TRUE(response->complete);
            EXPECT_TRUE(response->body == body) << "the body arrived changed";
            const auto events = waitForFlow(url, Kind::responseEnd);
            ASSERT_EQ(events.size(), 4u);
            const auto& raw = events[2].response->body->raw();
            EXPECT_TRUE(raw.isOnDisk());
            EXPECT_TRUE(raw.isComplete());
            EXPECT_EQ(raw.length(), recordedSize);
            EXPECT_EQ(raw.receivedLength(), body.size());
            EXPECT_TRUE(bodyText(events[2].response) == body.substr(0, recordedSize)) << "recorded changed";
            EXPECT_FALSE(events[0].flow->error());
        }
        EXPECT_EQ(origin.accepted(), 1);
    }
}

TEST_F(ProxyFramingTest, AServerClosingInsideABodyOnDiskLeavesWhatCameRecordedAndSent)
{
    const std::string body = patternedBody(3 * 1024 * 1024);
    constexpr size_t kSent = 1536 * 1024;
    Origin origin(pieceSender(body, body.size(), kSent));
    spendMemoryBudget();
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    const std::string url = originUrl(origin, "/cut");
    ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const UntilClose got = readUntilClose(client);
    EXPECT_TRUE(got.closed);
    const size_t headEnd = got.bytes.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_TRUE(got.bytes.substr(headEnd + 4) == body.substr(0, kSent)) << got.bytes.size() - headEnd - 4 << " bytes";

    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    ASSERT_TRUE(events[0].flow->error());
    const auto& raw = events[2].response->body->raw();
    EXPECT_TRUE(raw.isOnDisk());
    EXPECT_EQ(raw.receivedLength(), kSent);
    EXPECT_TRUE(bodyText(events[2].response) == body.substr(0, kSent));
}

TEST_F(ProxyFramingTest, AClientClosingInsideABodyOnDiskEndsTheFlowWithARecordedPrefix)
{
    const std::string body = patternedBody(32 * 1024 * 1024);
    Origin origin(pieceSender(body, body.size(), body.size()));
    spendMemoryBudget();
    const std::string url = originUrl(origin, "/gone");
    {
        RawClient client(port_);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_EQ(client.receiveExactly(1024 * 1024).size(), 1024u * 1024);
    } // closed with most of the body unread

    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    ASSERT_TRUE(events[0].flow->error());
    EXPECT_NE(events[0].flow->error()->find("the client connection failed"), std::string::npos)
        << *events[0].flow->error();
    const auto& raw = events[2].response->body->raw();
    EXPECT_TRUE(raw.isOnDisk());
    EXPECT_LT(raw.length(), body.size());
    EXPECT_EQ(raw.receivedLength(), raw.length());
    EXPECT_TRUE(bodyText(events[2].response) == body.substr(0, raw.length()));

    // The proxy goes on serving.
    RawClient next(port_);
    ASSERT_TRUE(next.ok());
    ASSERT_TRUE(next.send("GET " + originUrl(origin, "/after") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto response = next.readResponse();
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->body == body);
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
