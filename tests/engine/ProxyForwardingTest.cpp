// Plain HTTP through the proxy's listener with real clients (curl and raw
// sockets) and an origin server on loopback: what passes, what is refused,
// and the flows the engine reports.

#include "ProxyTestSupport.h"

#include "http/Message.h"
#include "http/MessageFactory.h"
#include "runtime/Runtime.h"
#include "tls/CertificateAuthority.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace proxytest;
namespace beast = boost::beast;

class ProxyForwardingTest : public ProxyTestBase {
protected:
    std::string originUrl(const Origin& origin, std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(origin.port()) + std::string(path);
    }
};

TEST_F(ProxyForwardingTest, ReportsAnExchangeAsItsEventsInOrder)
{
    Origin origin(standardHandler);
    const std::string url = originUrl(origin, "/hello?x=1");
    const CurlResult result = runCurl({"-x", proxyUrl(), "-H", "X-Test: one", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello, world");

    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(kinds(events),
              (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
    const auto& flow = events[0].flow;
    const auto request = events[0].request;
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->uri->string(), url);
    EXPECT_EQ(headerValue(request->headers, "X-Test"), "one");
    EXPECT_TRUE(request->body->isComplete());

    const auto response = events[2].response;
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(headerValue(response->headers, "X-Origin"), "yes");
    EXPECT_EQ(bodyText(response), "hello, world");
    EXPECT_TRUE(response->body->isComplete());

    EXPECT_FALSE(flow->error());
    EXPECT_FALSE(flow->isUpgradeRequested());
    EXPECT_EQ(flow->destinationAddr().value_or(""), "127.0.0.1:" + std::to_string(origin.port()));
    EXPECT_EQ(flow->destinationIp().value_or(""), "127.0.0.1");
    const std::string sent = okResponse("hello, world", "X-Origin: yes\r\n");
    EXPECT_EQ(flow->downloaded(), static_cast<int64_t>(sent.size()));
    EXPECT_GT(flow->uploaded(), static_cast<int64_t>(url.size()));
    EXPECT_GT(flow->responseTimeNanos(), flow->requestTimeNanos());
    EXPECT_GE(flow->durationNanos(), flow->responseDurationNanos());
    EXPECT_TRUE(flow->client().isLocal);
    EXPECT_EQ(flow->client().sourceIp, "127.0.0.1");
    EXPECT_EQ(flow->client().processName.value_or(""), "curl");
    EXPECT_GT(flow->client().pid, 0);
}

TEST_F(ProxyForwardingTest, KeepsTheClientConnectionAndReusesTheServerConnection)
{
    Origin origin(standardHandler);
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    struct Step {
        const char* method;
        const char* path;
        uint16_t status;
        const char* body;
    };
    const Step steps[] = {
        {"GET", "/hello", 200, "hello, world"}, {"HEAD", "/hello", 200, ""},
        {"GET", "/nocontent", 204, ""},         {"GET", "/notmodified", 304, ""},
        {"GET", "/hello", 200, "hello, world"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.method) + " " + step.path);
        ASSERT_TRUE(client.send(std::string(step.method) + " " + originUrl(origin, step.path)
                                + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n\r\n"));
        auto response = client.readResponse(step.method);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, step.status);
        EXPECT_EQ(response->body, step.body);
        EXPECT_TRUE(response->complete);
        if (std::string_view(step.method) == "HEAD") {
            EXPECT_EQ(headerValue(response->headers, "Content-Length"), "12");
        }
    }
    // Two requests sent at once are answered in order.
    const std::string two = "GET " + originUrl(origin, "/echo") + " HTTP/1.1\r\nContent-Length: 3\r\n\r\none" + "GET "
                            + originUrl(origin, "/echo") + " HTTP/1.1\r\nContent-Length: 3\r\n\r\ntwo";
    ASSERT_TRUE(client.send(two));
    auto first = client.readResponse();
    auto second = client.readResponse();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "one");
    EXPECT_EQ(second->body, "two");

    EXPECT_EQ(origin.accepted(), 1);
    EXPECT_EQ(origin.requests().size(), 7u);
}

TEST_F(ProxyForwardingTest, FindsItsServerConnectionsAgainWhenManyClientsUseOneServer)
{
    // More client connections than the workers' pools kept for one server
    // before (8 each on up to 8 workers), all busy at once: each server
    // connection they made must still be there for their next request.
    constexpr int kClients = 72;
    auto arrived = std::make_shared<std::atomic<int>>(0);
    Origin origin([arrived](OriginConnection& c) -> asio::awaitable<bool> {
        if (c.request().head.target != "/together")
            co_return co_await standardHandler(c);
        co_await c.readBody();
        ++*arrived;
        // Held until every client's request is in, so that none of them
        // can take another's server connection.
        asio::steady_timer timer(co_await asio::this_coro::executor);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived->load() < kClients && std::chrono::steady_clock::now() < giveUp) {
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(asio::use_awaitable);
        }
        co_await c.send(okResponse("together"));
        co_return true;
    });
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(clients.back()->ok());
    }
    for (const char* path : {"/together", "/hello"}) {
        SCOPED_TRACE(path);
        for (auto& client : clients)
            ASSERT_TRUE(client->send("GET " + originUrl(origin, path)
                                     + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n\r\n"));
        for (auto& client : clients) {
            auto response = client->readResponse();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 200);
        }
    }
    EXPECT_EQ(arrived->load(), kClients);
    EXPECT_EQ(origin.accepted(), kClients);
}

TEST_F(ProxyForwardingTest, ForwardsRequestBodiesOfEachFraming)
{
    Origin origin(standardHandler);
    struct Case {
        const char* name;
        std::string framing;
        std::string wireBody;
        std::string body;
    };
    const Case cases[] = {
        {"content-length", "Content-Length: 11\r\n", "hello there", "hello there"},
        {"chunked", "Transfer-Encoding: chunked\r\n", "4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\n\r\n", "Wikipedia"},
        {"empty", "Content-Length: 0\r\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        RawClient client(port_);
        const std::string url = originUrl(origin, "/echo");
        ASSERT_TRUE(client.send("POST " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n"
                                + c.framing + "\r\n" + c.wireBody));
        auto response = client.readResponse("POST");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, c.body);
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(bodyText(events[0].request), c.body);
        // What the server saw: the body re-chunked or with its length.
        const std::string seen = origin.requests().back().rawHead;
        const bool chunked = c.framing.find("chunked") != std::string::npos;
        EXPECT_EQ(seen.find("Transfer-Encoding: chunked") != std::string::npos, chunked);
        EXPECT_EQ(origin.requests().back().body, c.body);
    }
}

// The flow table sorts by the request's URL on a thread of its own while
// the proxy still records the request: the text is the head's, borrowed
// without a copy, and stays put while the body and its end are written.
TEST_F(ProxyForwardingTest, ARequestsURLTextReadsOnAnyThreadWhileItsBodyIsRecorded)
{
    Origin origin(standardHandler);
    RawClient client(port_);
    const std::string hostPort = "127.0.0.1:" + std::to_string(origin.port());
    const std::string url = originUrl(origin, "/echo");
    ASSERT_TRUE(client.send("POST " + url + " HTTP/1.1\r\nHost: " + hostPort
                            + "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n"));
    const auto events = waitForFlow(url, Kind::newRequest);
    ASSERT_FALSE(events.empty());
    ostra_message* request = ostra::http::makeMessageHandle(events[0].request);

    std::atomic<bool> done {false};
    std::atomic<size_t> reads {0};
    std::atomic<size_t> wrong {0};
    std::thread reader([&] {
        while (!done || reads == 0) {
            const ostra_request_uri_text text = ostra_request_get_uri_text(request);
            const ostra_request_host_parts parts = ostra_request_get_host_parts(request);
            if (!text.has_uri || !text.has_scheme || std::string_view(text.text.ptr, text.text.len) != url
                || std::string_view(parts.host_port.ptr, parts.host_port.len) != hostPort)
                ++wrong;
            ++reads;
        }
    });
    std::string body = "first";
    bool sent = true;
    for (int i = 0; i < 200 && sent; ++i) {
        sent = client.send("a\r\n0123456789\r\n");
        body += "0123456789";
    }
    sent = sent && client.send("0\r\nX-Check: done\r\n\r\n");
    const auto response = sent ? client.readResponse("POST") : std::nullopt;
    const auto ended = waitForFlow(url, Kind::requestEnd);
    done = true;
    reader.join();
    ostra_message_free(request);

    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, body);
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(bodyText(events[0].request), body);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(wrong.load(), 0u);
}

TEST_F(ProxyForwardingTest, RelaysResponseBodiesOfEachFraming)
{
    Origin origin(standardHandler);
    struct Case {
        const char* path;
        std::string body;
        bool complete; // as the client reads it
        bool closed;   // the proxy closes the client connection after it
        bool flowError;
    };
    const Case cases[] = {
        {"/chunked", "abcdefg", true, false, false},
        {"/close", "until the end", true, true, false},
        {"/truncated", "0123456789", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EngineEvents::shared().clear();
        RawClient client(port_);
        const std::string url = originUrl(origin, c.path);
        ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->complete, c.complete);
        if (c.closed)
            EXPECT_TRUE(client.closedByPeer());
        else
            EXPECT_FALSE(client.closedByPeer(std::chrono::milliseconds(200)));

        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(kinds(events),
                  (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
        EXPECT_EQ(bodyText(events[2].response), c.body);
        EXPECT_TRUE(events[2].response->body->isComplete());
        EXPECT_EQ(events[0].flow->error().has_value(), c.flowError);
    }
}

TEST_F(ProxyForwardingTest, StreamsALargeDownloadAndRecordsOnlyItsFirstBytes)
{
    ostra_set_message_body_record_limit_bytes(64 * 1024);
    Origin origin(standardHandler);
    constexpr size_t kSize = 200u * 1024 * 1024;
    const std::string url = originUrl(origin, "/big/" + std::to_string(kSize));
    const CurlResult result = runCurl({"-x", proxyUrl(), "-o", "/dev/null", "-w", "%{size_download}", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::to_string(kSize));

    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    const auto& body = events[2].response->body->raw();
    EXPECT_EQ(body.length(), 64u * 1024);
    EXPECT_EQ(body.receivedLength(), kSize);
    EXPECT_TRUE(body.isTruncated());
    EXPECT_GT(events[0].flow->downloaded(), static_cast<int64_t>(kSize));
}

// What the origin's /big/N sends.
std::string bigBody(size_t total)
{
    std::string out(total, 'x');
    for (size_t at = 0; at < total; at += 64 * 1024)
        out[at] = static_cast<char>('a' + (at / (64 * 1024)) % 26);
    return out;
}

TEST_F(ProxyForwardingTest, RecordsLengthFramedBodiesExactlyAsTheClientGetsThemOnAKeptConnection)
{
    Origin origin(standardHandler);
    const size_t sizes[] = {1, 70000, 3 * 1024 * 1024 + 5, 0};
    std::vector<std::string> args = {"-x", proxyUrl(), "-s"};
    std::string expected;
    for (const size_t size : sizes) {
        args.push_back(originUrl(origin, "/big/" + std::to_string(size)));
        expected += bigBody(size);
    }
    const CurlResult result = runCurl(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out == expected) << result.out.size() << " bytes of " << expected.size();
    for (const size_t size : sizes) {
        const auto events = waitForFlow(originUrl(origin, "/big/" + std::to_string(size)), Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u) << size;
        EXPECT_TRUE(bodyText(events[2].response) == bigBody(size)) << size;
        EXPECT_TRUE(events[2].response->body->isComplete());
        EXPECT_FALSE(events[2].response->body->raw().isTruncated());
    }
}

TEST_F(ProxyForwardingTest, ABodyPastTheMemoryBudgetIsRecordedOnDiskExactlyAsTheClientGetsIt)
{
    ostra::http::BodyStore& store = ostra::runtime::Runtime::current().bodies();
    const size_t budget = store.memoryBudget();
    store.setMemoryBudget(store.memoryInUse() + 1024 * 1024);
    Origin origin(standardHandler);
    constexpr size_t kSize = 12u * 1024 * 1024 + 77;
    const std::string url = originUrl(origin, "/big/" + std::to_string(kSize));
    const CurlResult result = runCurl({"-x", proxyUrl(), "-s", url});
    store.setMemoryBudget(budget);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string expected = bigBody(kSize);
    EXPECT_TRUE(result.out == expected) << result.out.size() << " bytes";

    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[2].response->body->raw().isOnDisk());
    EXPECT_EQ(events[2].response->body->raw().length(), kSize);
    EXPECT_TRUE(bodyText(events[2].response) == expected);
}

TEST_F(ProxyForwardingTest, RecordsNothingWhileRecordingIsOffButForwards)
{
    Origin origin(standardHandler);
    ostra_set_recording_enabled(false);
    const std::string unrecorded = originUrl(origin, "/hello?unrecorded");
    CurlResult result = runCurl({"-x", proxyUrl(), unrecorded});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello, world");

    ostra_set_recording_enabled(true);
    const std::string recorded = originUrl(origin, "/hello?recorded");
    result = runCurl({"-x", proxyUrl(), recorded});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_FALSE(waitForFlow(recorded, Kind::responseEnd).empty());
    EXPECT_EQ(flowCount(), 1u);
}

TEST_F(ProxyForwardingTest, ReportsARefusedConnectionAsAFailedFlow)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/nowhere";
    const CurlResult result = runCurl({"-x", proxyUrl(), "-w", "\n%{http_code}", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("connection refused"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n502")) << result.out;

    const auto events = waitForFlow(url, Kind::connectFailExposed);
    ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
    EXPECT_NE(events[0].flow->error().value_or("").find("connection refused"), std::string::npos);
    ASSERT_TRUE(events[0].response);
    EXPECT_EQ(events[0].response->status, 502);
    EXPECT_EQ(events[0].request->method, "GET");
}

TEST_F(ProxyForwardingTest, RemovesAltSvcAndKeepsItOnTheFlow)
{
    Origin origin(standardHandler);
    RawClient client(port_);
    const std::string url = originUrl(origin, "/altsvc");
    ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "alt");
    EXPECT_EQ(ostra::http::findHeader(response->headers, "Alt-Svc"), nullptr);

    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].flow->originalAltSvc().value_or(""), "h3=\":443\"; ma=86400, h2=\":8443\"");
    // The recorded response is what the server sent.
    EXPECT_EQ(events[2].response->headerValues("Alt-Svc").size(), 2u);
}

TEST_F(ProxyForwardingTest, ForwardsEndToEndFieldsInOrderAndDropsHopByHopOnes)
{
    Origin origin(standardHandler);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    struct Case {
        const char* name;
        std::string fields;
        std::string forwarded;
    };
    const Case cases[] = {
        {"hop-by-hop",
         "Host: " + authority
             + "\r\nUser-Agent: raw\r\nConnection: keep-alive, X-Hop\r\nX-Hop: secret\r\n"
               "Keep-Alive: timeout=5\r\nProxy-Connection: keep-alive\r\nProxy-Authorization: Basic Zm9vOmJhcg==\r\n"
               "TE: trailers\r\nX-End: one\r\nx-end:   Two  \r\n",
         "Host: " + authority + "\r\nUser-Agent: raw\r\nX-End: one\r\nx-end: Two\r\n"},
        {"another host", "Host: elsewhere.example\r\nAccept: */*\r\n", "Host: " + authority + "\r\nAccept: */*\r\n"},
        {"no host", "Accept: */*\r\n", "Host: " + authority + "\r\nAccept: */*\r\n"},
        // The server is always named, whatever Connection lists.
        {"Connection lists Host", "Host: " + authority + "\r\nConnection: keep-alive, Host\r\nAccept: */*\r\n",
         "Host: " + authority + "\r\nAccept: */*\r\n"},
        {"Connection lists another Host", "Connection: host\r\nHost: elsewhere.example\r\nAccept: */*\r\n",
         "Host: " + authority + "\r\nAccept: */*\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET " + originUrl(origin, "/seen") + " HTTP/1.1\r\n" + c.fields + "\r\n"));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, "GET /seen HTTP/1.1\r\n" + c.forwarded + "\r\n");
    }
}

TEST_F(ProxyForwardingTest, RefusesRequestsThatCouldBeReadTwoWaysOrAreTooLarge)
{
    Origin origin(standardHandler);
    const std::string target = "POST " + originUrl(origin, "/echo") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        const char* name;
        std::string request;
        uint16_t status;
    };
    const Case cases[] = {
        {"conflicting lengths", target + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
        {"coding without chunked", target + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"chunked not last", target + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", 400},
        {"two hosts", target + "Host: other.example\r\nContent-Length: 0\r\n\r\n", 400},
        {"huge head", target + "X-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port_);
        ASSERT_TRUE(client.send(c.request));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(headerValue(response->headers, "Connection"), "close");
        EXPECT_TRUE(client.closedByPeer());
    }
    EXPECT_EQ(origin.accepted(), 0);
    EXPECT_EQ(flowCount(), 0u);
}

TEST_F(ProxyForwardingTest, AnswersARequestMeantForAServerWithAHint)
{
    RawClient client(port_);
    ASSERT_TRUE(client.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    EXPECT_NE(response->body.find("HTTP proxy"), std::string::npos);
    EXPECT_EQ(flowCount(), 0u);
}

TEST_F(ProxyForwardingTest, ServesTheRootCertificateWithoutRecordingIt)
{
    const auto pem = authorities().proxy->encode(ostra::tls::Encoding::pem);
    const std::string expected(pem.begin(), pem.end());
    // Through the proxy as a URL, and asked of the proxy directly.
    const CurlResult viaProxy = runCurl({"-x", proxyUrl(), "-D", "/dev/stderr", "http://vardun.cert/"});
    ASSERT_EQ(viaProxy.exitCode, 0);
    EXPECT_EQ(viaProxy.out, expected);
    EXPECT_NE(viaProxy.err.find("Content-Type: application/x-x509-ca-cert"), std::string::npos) << viaProxy.err;
    EXPECT_NE(viaProxy.err.find("Content-Disposition: attachment; filename=\"vardun-ca.pem\""), std::string::npos);

    RawClient direct(port_);
    ASSERT_TRUE(direct.send("GET / HTTP/1.1\r\nHost: Vardun.Cert\r\n\r\n"));
    auto response = direct.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, expected);

    // Without a CA there is nothing to give.
    auto current = ostra::tls::currentAuthority();
    ostra::tls::setCurrentAuthority(nullptr);
    ASSERT_TRUE(direct.send("GET http://vardun.cert/ HTTP/1.1\r\n\r\n"));
    response = direct.readResponse();
    ostra::tls::setCurrentAuthority(current);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(flowCount(), 0u);
}

// The three ways a server answers `Expect: 100-continue`.
TEST_F(ProxyForwardingTest, ExpectContinueFollowsTheServerOrStandsInForIt)
{
    enum class Server { continues, silent, refuses };
    auto handler = [](Server behaviour) -> OriginHandler {
        return [behaviour](OriginConnection& c) -> asio::awaitable<bool> {
            if (behaviour == Server::refuses) {
                co_await c.send("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 4\r\n\r\nnope");
                co_return false;
            }
            if (behaviour == Server::continues)
                co_await c.send("HTTP/1.1 100 Continue\r\n\r\n");
            const std::string body = co_await c.readBody();
            co_await c.send(okResponse("got " + body));
            co_return true;
        };
    };
    struct Case {
        const char* name;
        Server server;
    };
    for (const Case& c : {Case {"server continues", Server::continues}, Case {"server silent", Server::silent},
                          Case {"server refuses", Server::refuses}}) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        Origin origin(handler(c.server));
        RawClient client(port_);
        const std::string url = originUrl(origin, "/upload");
        ASSERT_TRUE(client.send("PUT " + url
                                + " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                                  "Content-Length: 5\r\n\r\n"));
        if (c.server == Server::refuses) {
            auto response = client.readResponse("PUT");
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 417);
            EXPECT_TRUE(response->interim.empty());
            EXPECT_EQ(headerValue(response->headers, "Connection"), "close");
            EXPECT_TRUE(client.closedByPeer());
            const auto events = waitForFlow(url, Kind::responseEnd);
            ASSERT_EQ(events.size(), 4u);
            EXPECT_EQ(events[2].response->status, 417);
            continue;
        }
        EXPECT_EQ(client.receiveExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(client.send("hello"));
        auto response = client.readResponse("PUT");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "got hello");
        EXPECT_TRUE(response->interim.empty()); // the one 100 was read above; no second one came
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(bodyText(events[0].request), "hello");
        EXPECT_EQ(events[2].response->status, 200);
    }
}

// A WebSocket echo server (Beast), one connection at a time.
class WebSocketOrigin {
public:
    WebSocketOrigin() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        thread_ = std::thread([this] {
            try {
                tcp::socket socket(io_);
                acceptor_.accept(socket);
                beast::websocket::stream<tcp::socket> ws(std::move(socket));
                ws.accept();
                for (;;) {
                    beast::flat_buffer buffer;
                    ws.read(buffer);
                    ws.text(ws.got_text());
                    ws.write(buffer.data());
                }
            } catch (const std::exception&) {
                // the client closed
            }
        });
    }
    ~WebSocketOrigin()
    {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

TEST_F(ProxyForwardingTest, CarriesAWebSocketAndEndsItsFlowAsATunnel)
{
    WebSocketOrigin origin;
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/ws";
    {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        beast::websocket::stream<tcp::socket> ws(std::move(socket));
        // An absolute-form target: the request goes to the proxy as such.
        ws.handshake("127.0.0.1:" + std::to_string(origin.port()), url);
        const std::vector<std::string> messages {"hello", "a second message", std::string(100000, 'w')};
        for (const std::string& message : messages) {
            ws.write(asio::buffer(message));
            beast::flat_buffer buffer;
            ws.read(buffer);
            EXPECT_EQ(beast::buffers_to_string(buffer.data()), message);
        }
        ws.close(beast::websocket::close_code::normal);
    }
    const auto events = waitForFlow(url, Kind::tunnelEnd);
    ASSERT_EQ(kinds(events), (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse,
                                                 Kind::responseEnd, Kind::tunnelEnd}));
    EXPECT_TRUE(events[0].flow->isUpgradeRequested());
    EXPECT_TRUE(events[0].request->isWebSocketHandshake());
    EXPECT_EQ(events[2].response->status, 101);
    EXPECT_GT(events[0].flow->uploaded(), 100000);
    EXPECT_GT(events[0].flow->downloaded(), 100000);
}

TEST_F(ProxyForwardingTest, EndsARefusedUpgradeAsATunnelToo)
{
    Origin origin(standardHandler);
    RawClient client(port_);
    const std::string url = originUrl(origin, "/seen");
    ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port())
                            + "\r\nConnection: Upgrade\r\nUpgrade: something/1\r\n\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    // Asked for an upgrade, the server hears of it.
    EXPECT_NE(response->body.find("Upgrade: something/1\r\n"), std::string::npos);
    EXPECT_NE(response->body.find("Connection: Upgrade\r\n"), std::string::npos);

    const auto events = waitForFlow(url, Kind::tunnelEnd);
    ASSERT_EQ(kinds(events), (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse,
                                                 Kind::responseEnd, Kind::tunnelEnd}));
    // The connection goes on.
    ASSERT_TRUE(client.send("GET " + originUrl(origin, "/hello") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "hello, world");
}

TEST_F(ProxyForwardingTest, ReplacesAKeptServerConnectionThatTheServerClosed)
{
    // Closes after each answer without saying so.
    Origin origin([](OriginConnection& c) -> asio::awaitable<bool> {
        co_await c.readBody();
        co_await c.send(okResponse("once"));
        co_return false;
    });
    RawClient client(port_);
    int asked = 0;
    // After a pause the kept connection is seen closed when taken; asked
    // at once, the server's close may not have arrived by then: the request
    // fails there and is sent again on a new connection.
    for (const int pauseMs : {50, 0}) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::to_string(pauseMs) + " ms, request " + std::to_string(i));
            ASSERT_TRUE(client.send("GET " + originUrl(origin, "/once") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            auto response = client.readResponse();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(response->body, "once");
            ++asked;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    EXPECT_EQ(origin.accepted(), asked);
}

// A kept client's later waits go unarmed when its last read left nothing
// behind: its end, alone or sent with its last request, must still end the
// connection once it is answered.
TEST_F(ProxyForwardingTest, AKeptClientsEndIsSeenAfterItsLastRequest)
{
    Origin origin(standardHandler);
    for (const bool withRequest : {true, false}) {
        SCOPED_TRACE(withRequest ? "the end with the last request" : "the end alone");
        RawClient client(port_);
        const std::string request = "GET " + originUrl(origin, "/hello") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(client.send(request));
            const auto response = client.readResponse();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->body, "hello, world");
        }
        if (withRequest) {
            ASSERT_TRUE(client.send(request));
            client.shutdownSend();
            const auto response = client.readResponse();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->body, "hello, world");
        } else {
            client.shutdownSend();
        }
        EXPECT_TRUE(client.closedByPeer(std::chrono::seconds(10)));
    }
}

// A kept connection the server closes after reading a request, without an
// answer: a request that may be repeated goes again on a new connection,
// one the server may have acted on does not (the client gets an error).
TEST_F(ProxyForwardingTest, OnlyARepeatableRequestIsSentAgainWhenAKeptConnectionDiesUnanswered)
{
    struct Case {
        const char* method;
        uint16_t status;
        int delivered;
    };
    const Case cases[] = {{"GET", 200, 2}, {"DELETE", 200, 2}, {"POST", 502, 1}, {"PATCH", 502, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::map<const OriginConnection*, int> served;
        std::atomic<int> delivered {0};
        // The first request of a connection is answered and the connection
        // kept; the next is read and left unanswered.
        Origin origin([&](OriginConnection& conn) -> asio::awaitable<bool> {
            co_await conn.readBody();
            if (conn.request().head.method == c.method)
                ++delivered;
            if (served[&conn]++ == 0) {
                co_await conn.send(okResponse("answered"));
                co_return true;
            }
            served.erase(&conn); // a later connection may live at its address
            co_return false;
        });
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET " + originUrl(origin, "/warm") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        auto warm = client.readResponse();
        ASSERT_TRUE(warm);
        EXPECT_EQ(warm->status, 200);
        delivered = 0;
        ASSERT_TRUE(client.send(std::string(c.method) + " " + originUrl(origin, "/act")
                                + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
        auto response = client.readResponse(c.method);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(delivered.load(), c.delivered);
    }
}

TEST_F(ProxyForwardingTest, SendsPlainRequestsThroughAnUpstreamHttpProxy)
{
    // The upstream proxy answers with the head it received.
    Origin upstream(standardHandler);
    Origin seenBy([](OriginConnection& c) -> asio::awaitable<bool> {
        co_await c.readBody();
        co_await c.send(okResponse(c.request().rawHead));
        co_return true;
    });
    stopProxies();
    ostra_upstream_proxy_config* config = ostra_upstream_proxy_config_new();
    ostra_upstream_proxy_config_set_http_proxy(config, "127.0.0.1", seenBy.port(), "user", "secret");
    ostra_proxy_config* listeners = ostra_proxy_config_new();
    ostra_proxy_config_set_upstream_proxy(listeners, config);
    ostra_upstream_proxy_config_free(config);
    ostra_error* err = nullptr;
    port_ = ostra_start_proxies(listeners, &err);
    ostra_proxy_config_free(listeners);
    ASSERT_NE(port_, 0);

    RawClient client(port_);
    const std::string url = "http://site.example/path?q=1";
    ASSERT_TRUE(client.send("GET " + url
                            + " HTTP/1.1\r\nHost: site.example\r\n"
                              "Proxy-Authorization: Basic b3duOmNsaWVudA==\r\n\r\n"));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "GET " + url
                                  + " HTTP/1.1\r\nHost: site.example\r\n"
                                    "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].flow->destinationAddr().value_or(""), "127.0.0.1:" + std::to_string(seenBy.port()));

    // The next start without an upstream proxy goes direct again.
    stopProxies();
    port_ = startProxies({});
    RawClient direct(port_);
    ASSERT_TRUE(direct.send("GET http://127.0.0.1:" + std::to_string(upstream.port()) + "/hello HTTP/1.1\r\n\r\n"));
    response = direct.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "hello, world");
}

TEST_F(ProxyForwardingTest, KeepsAnHttp10ClientOnlyWhenAsked)
{
    Origin origin(standardHandler);
    struct Case {
        const char* name;
        const char* fields;
        const char* connection; // in the answer
        bool closed;
    };
    const Case cases[] = {
        {"plain 1.0", "", "close", true},
        {"keep-alive", "Connection: keep-alive\r\n", "keep-alive", false},
        {"old proxy field", "Proxy-Connection: keep-alive\r\n", "keep-alive", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET " + originUrl(origin, "/seen") + " HTTP/1.0\r\n" + c.fields + "\r\n"));
        auto response = client.readResponse();
        ASSERT_TRUE(response);
        // The server hears HTTP/1.0 too, with a Host added.
        EXPECT_TRUE(response->body.starts_with("GET /seen HTTP/1.0\r\nHost: 127.0.0.1:")) << response->body;
        EXPECT_EQ(headerValue(response->headers, "Connection"), c.connection);
        EXPECT_EQ(client.closedByPeer(std::chrono::milliseconds(c.closed ? 20000 : 200)), c.closed);
    }
}

} // namespace
