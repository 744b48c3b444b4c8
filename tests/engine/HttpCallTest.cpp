#include "H2Peers.h"

#include "call/CallRequest.h"
#include "call/ReferenceResolution.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "net/TlsClient.h"
#include "runtime/Runtime.h"
#include "support/EngineRuntime.h"
#include "tls/CertificateAuthority.h"
#include "tls/LeafCertificate.h"
#include "tests/support/Skips.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace ostra;
using Kind = test::EngineEvent::Kind;

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// ---- An origin server on 127.0.0.1 -------------------------------------------

struct Reply {
    std::string bytes; // written, then the connection is closed
    bool hang = false; // nothing is written; the connection stays open
};

// Reads one request per connection (head and Content-Length body), answers
// what the responder says. Plain or TLS.
class OriginServer {
public:
    using Responder = std::function<Reply(const std::string& request)>;

    explicit OriginServer(Responder responder, std::shared_ptr<asio::ssl::context> tls = nullptr)
        : responder_(std::move(responder))
        , tls_(std::move(tls))
        , acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        asio::co_spawn(io_, acceptLoop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~OriginServer()
    {
        io_.stop();
        thread_.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::string origin() const { return "127.0.0.1:" + std::to_string(port()); }

    std::vector<std::string> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int connections()
    {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    // Hung connections that the client closed.
    int clientCloses()
    {
        std::lock_guard lock(mutex_);
        return clientCloses_;
    }
    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            lock.unlock();
            const bool result = done();
            lock.lock();
            return result;
        });
    }

private:
    void note(const std::function<void()>& change)
    {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    asio::awaitable<void> acceptLoop()
    {
        for (;;) {
            tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
            note([&] { ++connections_; });
            asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket)
    {
        try {
            if (!tls_) {
                co_await session(socket);
                boost::system::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            }
            asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls_);
            co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
            co_await session(stream);
        } catch (const std::exception&) {
            // A client that gave up or refused our certificate.
        }
    }

    template <class S>
    asio::awaitable<void> session(S& stream)
    {
        std::string data;
        const size_t headEnd = co_await asio::async_read_until(stream, asio::dynamic_buffer(data), "\r\n\r\n",
                                                               asio::use_awaitable);
        const size_t total = headEnd + contentLength(data.substr(0, headEnd));
        if (data.size() < total)
            co_await asio::async_read(stream, asio::dynamic_buffer(data), asio::transfer_exactly(total - data.size()),
                                      asio::use_awaitable);
        const std::string request = data.substr(0, total);
        note([&] { requests_.push_back(request); });
        const Reply reply = responder_(request);
        if (reply.hang) {
            char byte;
            boost::system::error_code ec;
            co_await stream.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(asio::use_awaitable, ec));
            note([&] { ++clientCloses_; });
            co_return;
        }
        co_await asio::async_write(stream, asio::buffer(reply.bytes), asio::use_awaitable);
    }

    static size_t contentLength(const std::string& head)
    {
        std::string lower = head;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    Responder responder_;
    std::shared_ptr<asio::ssl::context> tls_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    int connections_ = 0;
    int clientCloses_ = 0;
};

Reply answer(std::string bytes)
{
    return Reply {std::move(bytes)};
}
const Reply kNoContent = answer("HTTP/1.1 204 No Content\r\n\r\n");

std::string requestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}
std::string bodyOf(const std::string& request)
{
    return request.substr(request.find("\r\n\r\n") + 4);
}

// ---- Calls and what the engine reports about them ---------------------------------

std::span<const uint8_t> span(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class Call {
public:
    Call() : call_(ostra_http_call_new()) {}
    ~Call() { ostra_http_call_free(call_); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Call& method(std::string_view m) { return apply(ostra_http_call_set_method, m); }
    Call& url(std::string_view u) { return apply(ostra_http_call_set_url, u); }
    Call& param(std::string_view name, std::string_view value)
    {
        ostra_http_call_add_url_param(call_, span(name).data(), name.size(), span(value).data(), value.size());
        return *this;
    }
    Call& header(std::string_view name, std::string_view value)
    {
        ostra_http_call_add_header(call_, span(name).data(), name.size(), span(value).data(), value.size());
        return *this;
    }
    Call& formField(std::string_view name, std::string_view value)
    {
        ostra_http_call_add_form_field(call_, span(name).data(), name.size(), span(value).data(), value.size());
        return *this;
    }
    Call& text(std::string_view body, uint32_t resourceType)
    {
        ostra_http_call_set_text_payload(call_, span(body).data(), body.size(), resourceType);
        return *this;
    }
    Call& file(std::string_view path) { return apply(ostra_http_call_set_file_payload, path); }
    Call& binary(std::string_view bytes)
    {
        Bytes record = ostra_bytes_from_data(span(bytes).data(), bytes.size());
        ostra_http_call_set_binary_payload(call_, &record);
        return *this;
    }
    Call& defaultUserAgent(bool on)
    {
        ostra_http_call_add_default_user_agent(call_, on);
        return *this;
    }
    Call& followRedirects(bool on)
    {
        ostra_http_call_set_follow_redirects(call_, on);
        return *this;
    }
    Call& validateTls(bool on)
    {
        ostra_http_call_set_validate_tls(call_, on);
        return *this;
    }
    Call& timeout(uint64_t seconds)
    {
        ostra_http_call_set_timeout_secs(call_, seconds);
        return *this;
    }
    Call& version(uint32_t v)
    {
        ostra_http_call_set_version(call_, v);
        return *this;
    }

    // The id, or the error message of a refused send.
    struct Sent {
        std::optional<flow::Uuid> id;
        std::string error;
    };
    Sent send()
    {
        ostra_error* err = nullptr;
        const ostra_uuid id = ostra_http_call_send(call_, &err);
        if (!err)
            return {flow::fromFfi(id), {}};
        ostra_boxed_str message = ostra_error_msg(err);
        std::string text(message.ptr, message.len);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
        return {std::nullopt, text};
    }
    flow::Uuid sendOrFail()
    {
        Sent sent = send();
        EXPECT_TRUE(sent.id) << sent.error;
        return sent.id.value_or(flow::Uuid {});
    }

private:
    Call& apply(void (*set)(ostra_http_call*, const uint8_t*, size_t), std::string_view text)
    {
        set(call_, span(text).data(), text.size());
        return *this;
    }
    ostra_http_call* call_;
};

bool isOutcome(const test::EngineEvent& e)
{
    return e.kind == Kind::callSuccess || e.kind == Kind::callFailure;
}

std::vector<test::EngineEvent> outcomesOf(const flow::Uuid& id)
{
    std::vector<test::EngineEvent> out;
    for (auto& e : test::EngineEvents::shared().snapshot())
        if (isOutcome(e) && e.id == id)
            out.push_back(e);
    return out;
}

// The call's one report (waits for it).
test::EngineEvent outcomeOf(const flow::Uuid& id)
{
    const bool arrived = test::EngineEvents::shared().waitUntil([&](const std::vector<test::EngineEvent>& events) {
        return std::any_of(events.begin(), events.end(), [&](auto& e) { return isOutcome(e) && e.id == id; });
    });
    EXPECT_TRUE(arrived) << "no report of the call";
    auto outcomes = outcomesOf(id);
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? test::EngineEvent {Kind::callFailure} : outcomes.front();
}

// The flows recorded for a call, in the order they began.
std::vector<std::shared_ptr<flow::Flow>> flowsOf(const flow::Uuid& callId)
{
    std::vector<std::shared_ptr<flow::Flow>> flows;
    for (auto& e : test::EngineEvents::shared().snapshot()) {
        if ((e.kind == Kind::newRequest || e.kind == Kind::connectFailExposed) && e.flow->callId() == callId)
            flows.push_back(e.flow);
    }
    return flows;
}

std::vector<Kind> stepsOf(const flow::Flow& flow)
{
    std::vector<Kind> kinds;
    for (auto& e : test::EngineEvents::shared().forFlow(flow.id()))
        kinds.push_back(e.kind);
    return kinds;
}

const std::vector<Kind> kCompleteFlow {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd};

std::string decodedBodyText(const std::shared_ptr<http::Message>& message)
{
    return message ? std::string(message->body->decoded().bytes) : std::string("<no message>");
}

// The recorded request must be what the server received, field by field
// and byte by byte.
void expectRecordedAsReceived(const flow::Flow& flow, const std::string& received)
{
    auto recorded = flow.request();
    ASSERT_TRUE(recorded);
    auto parsed = http::parseMessage(http::Message::Kind::request, received).message;
    EXPECT_EQ(recorded->method, parsed->method);
    EXPECT_EQ(recorded->headers, parsed->headers);
    EXPECT_EQ(decodedBodyText(recorded), decodedBodyText(parsed));
    EXPECT_TRUE(recorded->body->isComplete());
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class HttpCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::startEngineRuntime();
        ostra_set_recording_enabled(true);
    }
};

} // namespace

// ---- Sending -----------------------------------------------------------------

TEST_F(HttpCallTest, GetWithParamsAndHeadersIsSentInOrderAndRecordedAsOneFlowOfTheCall)
{
    OriginServer server([](const std::string&) {
        return answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    });
    Call call;
    call.method("GET")
        .url("http://" + server.origin() + "/search?q=a")
        .param("x", "1 2")
        .param("q", "b&c")
        .header("Accept", "*/*")
        .header("X-Trace", "one")
        .header("X-Trace", "two");
    const flow::Uuid id = call.sendOrFail();

    const auto outcome = outcomeOf(id);
    EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
    EXPECT_EQ(outcome.status, 200);

    ASSERT_EQ(server.requests().size(), 1u);
    const std::string sent = server.requests()[0];
    EXPECT_EQ(sent, "GET /search?q=a&x=1%202&q=b%26c HTTP/1.1\r\nHost: " + server.origin()
                        + "\r\nAccept: */*\r\nX-Trace: one\r\nX-Trace: two\r\n\r\n");

    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 1u);
    const flow::Flow& flow = *flows[0];
    EXPECT_EQ(stepsOf(flow), kCompleteFlow);
    EXPECT_EQ(flow.callId(), id);
    expectRecordedAsReceived(flow, sent);
    EXPECT_EQ(flow.request()->uri->string(), "http://" + server.origin() + "/search?q=a&x=1%202&q=b%26c");
    ASSERT_TRUE(flow.response());
    EXPECT_EQ(flow.response()->status, 200);
    EXPECT_EQ(decodedBodyText(flow.response()), "hello world");
    EXPECT_TRUE(flow.response()->body->isComplete());
    EXPECT_FALSE(flow.error());
    EXPECT_EQ(flow.destinationAddr(), server.origin());
    EXPECT_EQ(flow.client().sourceIp, "127.0.0.1");
    EXPECT_EQ(flow.client().pid, static_cast<int32_t>(getpid()));
    EXPECT_EQ(flow.uploaded(), static_cast<int64_t>(sent.size()));
    EXPECT_GT(flow.downloaded(), 0);

    // A call goes once.
    const auto again = call.send();
    EXPECT_FALSE(again.id);
    EXPECT_EQ(again.error, "the call was sent already");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpCallTest, PayloadsHeadersAndUrlsReachTheServerAsExpected)
{
    OriginServer server([](const std::string&) { return kNoContent; });
    struct Case {
        const char* name;
        std::function<void(Call&, const std::string& base)> build;
        std::string expected; // {host} stands for the server's host:port
    };
    const std::string ua = call::defaultUserAgent();
    const std::vector<Case> cases {
        {"json text",
         [](Call& c, auto& base) {
             c.method("POST").url(base + "/items").text(R"({"a":1})", OSTRA_RESOURCE_TYPE_JSON);
         },
         "POST /items HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}"},
        {"plain text says its charset",
         [](Call& c, auto& base) { c.method("PUT").url(base + "/t").text("hi", OSTRA_RESOURCE_TYPE_PLAINTEXT); },
         "PUT /t HTTP/1.1\r\nHost: {host}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n\r\nhi"},
        {"xml text",
         [](Call& c, auto& base) { c.method("POST").url(base + "/x").text("<a/>", OSTRA_RESOURCE_TYPE_XML); },
         "POST /x HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/xml\r\nContent-Length: 4\r\n\r\n<a/>"},
        {"the caller's Content-Type wins, framing is the engine's",
         [](Call& c, auto& base) {
             c.method("POST")
                 .url(base + "/")
                 .header("Content-Type", "application/vnd.test")
                 .header("Content-Length", "99")
                 .header("Transfer-Encoding", "chunked")
                 .text("abc", OSTRA_RESOURCE_TYPE_JSON);
         },
         "POST / HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/vnd.test\r\nContent-Length: 3\r\n\r\nabc"},
        {"a repeated HTTP/2 request's pseudo-fields are said by the method and URL",
         [](Call& c, auto& base) {
             c.method("GET")
                 .url(base + "/p")
                 .header(":method", "GET")
                 .header(":path", "/elsewhere")
                 .header(":authority", "other.test")
                 .header(":scheme", "https")
                 .header("accept", "*/*");
         },
         "GET /p HTTP/1.1\r\nHost: {host}\r\naccept: */*\r\n\r\n"},
        {"form fields",
         [](Call& c, auto& base) {
             c.method("POST")
                 .url(base + "/f")
                 .formField("name", "J Doe")
                 .formField("tags", "a&b")
                 .formField("name", "x=y");
         },
         "POST /f HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 32\r\n\r\n"
         "name=J+Doe&tags=a%26b&name=x%3Dy"},
        {"binary bytes",
         [](Call& c, auto& base) { c.method("PUT").url(base + "/b").binary(std::string("\0\1\xff\r\n", 5)); },
         "PUT /b HTTP/1.1\r\nHost: {host}\r\nContent-Length: 5\r\n\r\n" + std::string("\0\1\xff\r\n", 5)},
        {"a later payload replaces an earlier one",
         [](Call& c, auto& base) {
             c.method("POST").url(base + "/").text("text", OSTRA_RESOURCE_TYPE_JSON).binary("bin");
         },
         "POST / HTTP/1.1\r\nHost: {host}\r\nContent-Length: 3\r\n\r\nbin"},
        {"POST without body announces an empty one", [](Call& c, auto& base) { c.method("POST").url(base + "/e"); },
         "POST /e HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n\r\n"},
        {"default User-Agent", [](Call& c, auto& base) { c.method("GET").url(base).defaultUserAgent(true); },
         "GET / HTTP/1.1\r\nHost: {host}\r\nUser-Agent: " + ua + "\r\n\r\n"},
        {"the caller's User-Agent wins",
         [](Call& c, auto& base) { c.method("GET").url(base).header("User-Agent", "probe/1").defaultUserAgent(true); },
         "GET / HTTP/1.1\r\nHost: {host}\r\nUser-Agent: probe/1\r\n\r\n"},
        {"the caller's Host wins",
         [](Call& c, auto& base) { c.method("GET").url(base + "/h").header("Host", "example.test"); },
         "GET /h HTTP/1.1\r\nHost: example.test\r\n\r\n"},
        {"values are trimmed", [](Call& c, auto& base) { c.method("GET").url(base).header("X-A", "  padded \t"); },
         "GET / HTTP/1.1\r\nHost: {host}\r\nX-A: padded\r\n\r\n"},
        {"HTTP/1.0", [](Call& c, auto& base) { c.method("GET").url(base + "/old").version(0); },
         "GET /old HTTP/1.0\r\nHost: {host}\r\n\r\n"},
        {"URL: spaces and UTF-8 escaped, fragment dropped, user info as Basic credentials",
         [](Call& c, auto& base) {
             c.method("GET").url("  http://user:p%40ss@" + base.substr(7) + "/a b/\xC3\xA9?q=1 2#frag ");
         },
         "GET /a%20b/%C3%A9?q=1%202 HTTP/1.1\r\nHost: {host}\r\nAuthorization: Basic dXNlcjpwQHNz\r\n\r\n"},
        {"parameters join an existing query",
         [](Call& c, auto& base) { c.method("GET").url(base + "/p?a=1&").param("b", "+/?").param("", "e"); },
         "GET /p?a=1&b=%2B/?&=e HTTP/1.1\r\nHost: {host}\r\n\r\n"},
    };
    const std::string base = "http://" + server.origin();
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        c.build(call, base);
        const flow::Uuid id = call.sendOrFail();
        const auto outcome = outcomeOf(id);
        EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
        EXPECT_EQ(outcome.status, 204);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), ++seen);
        EXPECT_EQ(requests.back(), replaceAll(c.expected, "{host}", server.origin()));
        auto flows = flowsOf(id);
        ASSERT_EQ(flows.size(), 1u);
        expectRecordedAsReceived(*flows[0], requests.back());
    }
    EXPECT_TRUE(ua.starts_with("Vardun/")) << ua;
}

TEST_F(HttpCallTest, FileBodyIsStreamedAndSentAgainAfterA307)
{
    const auto path = std::filesystem::temp_directory_path() / ("vardun-call-" + std::to_string(getpid()) + ".bin");
    std::string contents;
    for (int i = 0; contents.size() < 200 * 1024 + 7; ++i)
        contents += "line " + std::to_string(i) + "\n";
    std::ofstream(path, std::ios::binary) << contents;

    OriginServer server([](const std::string& request) {
        if (requestLine(request) == "PUT /upload HTTP/1.1")
            return answer("HTTP/1.1 307 Temporary Redirect\r\nLocation: /stored\r\nContent-Length: 0\r\n\r\n");
        return answer("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    });
    Call call;
    call.method("PUT").url("http://" + server.origin() + "/upload").file(path.string()).followRedirects(true);
    const flow::Uuid id = call.sendOrFail();
    const auto outcome = outcomeOf(id);
    std::filesystem::remove(path);

    EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
    EXPECT_EQ(outcome.status, 201);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requestLine(requests[1]), "PUT /stored HTTP/1.1");
    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(bodyOf(requests[i]), contents) << i;
        EXPECT_NE(requests[i].find("\r\nContent-Length: " + std::to_string(contents.size()) + "\r\n"),
                  std::string::npos);
        expectRecordedAsReceived(*flows[i], requests[i]);
    }
}

TEST_F(HttpCallTest, CallsThatCannotBeSentAreRefusedAndSendNothing)
{
    OriginServer server([](const std::string&) { return kNoContent; });
    const std::string url = "http://" + server.origin() + "/";
    const auto folder = std::filesystem::temp_directory_path();
    struct Case {
        const char* name;
        std::function<void(Call&)> build;
        std::string error; // the message, or a part of it
    };
    const std::vector<Case> cases {
        {"header value with CR LF", [&](Call& c) { c.method("GET").url(url).header("X-A", "a\r\nInjected: 1"); },
         "the value of the header X-A contains a line break"},
        {"header value with LF", [&](Call& c) { c.method("GET").url(url).header("X-A", "a\nb"); },
         "contains a line break"},
        {"header value with NUL", [&](Call& c) { c.method("GET").url(url).header("X-A", std::string("a\0b", 3)); },
         "contains a NUL byte"},
        {"header name with a space", [&](Call& c) { c.method("GET").url(url).header("X A", "1"); },
         "the header name X A is not a valid HTTP token"},
        {"header name with a line break", [&](Call& c) { c.method("GET").url(url).header("X\r\nB", "1"); },
         "the header name X\\x0D\\x0AB is not a valid HTTP token"},
        {"empty header name", [&](Call& c) { c.method("GET").url(url).header("", "1"); }, "is not a valid HTTP token"},
        {"no method", [&](Call& c) { c.url(url); }, "the call has no method"},
        {"empty method", [&](Call& c) { c.method("").url(url); }, "the call has no method"},
        {"method with a space", [&](Call& c) { c.method("GET /x").url(url); }, "is not a valid HTTP method"},
        {"no URL", [&](Call& c) { c.method("GET"); }, "the call has no URL"},
        {"URL without scheme", [&](Call& c) { c.method("GET").url(server.origin() + "/"); },
         "the URL must start with http:// or https://"},
        {"ftp URL", [&](Call& c) { c.method("GET").url("ftp://127.0.0.1/"); },
         "only http and https URLs can be called"},
        {"URL without host", [&](Call& c) { c.method("GET").url("http:///path"); }, "the URL has no host"},
        {"URL with a line break", [&](Call& c) { c.method("GET").url(url + "a\r\nX-Injected: 1"); },
         "the URL contains a control character"},
        {"URL with a bad port", [&](Call& c) { c.method("GET").url("http://127.0.0.1:99999/"); },
         "the URL's host or port is not valid"},
        {"unknown version", [&](Call& c) { c.method("GET").url(url).version(9); }, "unknown HTTP version 9"},
        {"missing file", [&](Call& c) { c.method("PUT").url(url).file("/nonexistent-vardun/f.bin"); },
         "cannot read the file /nonexistent-vardun/f.bin: No such file or directory"},
        {"folder as file", [&](Call& c) { c.method("PUT").url(url).file(folder.string()); }, "it is a folder"},
        {"head too large", [&](Call& c) { c.method("GET").url(url).header("X-Big", std::string(70 * 1024, 'a')); },
         "the request head cannot be sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        c.build(call);
        const auto sent = call.send();
        EXPECT_FALSE(sent.id);
        EXPECT_NE(sent.error.find(c.error), std::string::npos) << sent.error;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpCallWithoutRuntime, SendFailsBeforeTheRuntimeStarts)
{
    // The runtime starts once per process; when another test of this program
    // started it already, there is nothing to see here.
    if (runtime::Runtime::instance())
        VARDUN_SKIP_BY_DESIGN() << "the runtime runs already";
    Call call;
    call.method("GET").url("http://127.0.0.1:9/");
    const auto sent = call.send();
    EXPECT_FALSE(sent.id);
    EXPECT_EQ(sent.error, "the engine runtime is not started");
}

// ---- Responses -----------------------------------------------------------------

TEST_F(HttpCallTest, ResponsesEndTheCallAsTheyDeserve)
{
    struct Case {
        const char* name;
        std::string response; // written, then the connection closes
        uint16_t status;      // success with this status, or
        std::string error;    // failure with this message
        std::string body;     // recorded response body
    };
    const std::vector<Case> cases {
        {"interim 100 before the answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         200, "", "ok"},
        {"body until close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", 200, "", "until the end"},
        {"404 is an answer", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", 404, "", "nope"},
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0,
         "the server closed the connection before the response was complete", "abc"},
        {"no answer", "", 0, "the server closed the connection without answering", ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", 0, "is not valid HTTP/1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server([&](const std::string&) { return answer(c.response); });
        Call call;
        call.method("GET").url("http://" + server.origin() + "/");
        const flow::Uuid id = call.sendOrFail();
        const auto outcome = outcomeOf(id);
        auto flows = flowsOf(id);
        ASSERT_EQ(flows.size(), 1u);
        EXPECT_EQ(stepsOf(*flows[0]), kCompleteFlow);
        if (c.status) {
            EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(flows[0]->response()->status, c.status);
            EXPECT_EQ(decodedBodyText(flows[0]->response()), c.body);
            EXPECT_FALSE(flows[0]->error());
        } else {
            EXPECT_EQ(outcome.kind, Kind::callFailure);
            EXPECT_NE(outcome.text.find(c.error), std::string::npos) << outcome.text;
            EXPECT_EQ(flows[0]->error(), outcome.text);
        }
    }
}

// ---- Redirects -----------------------------------------------------------------

TEST_F(HttpCallTest, RedirectsAreFollowedHopByHopEachAFlowOfTheCall)
{
    OriginServer server([](const std::string& request) {
        const std::string line = requestLine(request);
        if (line == "POST /start HTTP/1.1")
            return answer("HTTP/1.1 307 Temporary Redirect\r\nLocation: kept\r\nContent-Length: 0\r\n\r\n");
        if (line == "POST /kept HTTP/1.1")
            return answer("HTTP/1.1 303 See Other\r\nLocation: /seen?x=1\r\nContent-Length: 0\r\n\r\n");
        return answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    });
    Call call;
    call.method("POST")
        .url("http://" + server.origin() + "/start")
        .header("Authorization", "Bearer t")
        .text("payload", OSTRA_RESOURCE_TYPE_JSON)
        .followRedirects(true);
    const flow::Uuid id = call.sendOrFail();
    const auto outcome = outcomeOf(id);
    EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
    EXPECT_EQ(outcome.status, 200);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string host = server.origin();
    const std::string post =
        " HTTP/1.1\r\nHost: " + host
        + "\r\nAuthorization: Bearer t\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\npayload";
    EXPECT_EQ(requests[0], "POST /start" + post);
    EXPECT_EQ(requests[1], "POST /kept" + post); // 307: method and body kept
    EXPECT_EQ(requests[2], "GET /seen?x=1 HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer t\r\n\r\n");

    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 3u);
    const uint16_t statuses[] {307, 303, 200};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stepsOf(*flows[i]), kCompleteFlow) << i;
        EXPECT_EQ(flows[i]->response()->status, statuses[i]);
        expectRecordedAsReceived(*flows[i], requests[i]);
    }
}

TEST_F(HttpCallTest, RedirectToAnotherOriginLeavesCredentialsBehind)
{
    OriginServer other([](const std::string&) { return kNoContent; });
    OriginServer server([&](const std::string&) {
        return answer("HTTP/1.1 302 Found\r\nLocation: http://" + other.origin()
                      + "/there\r\nContent-Length: 0\r\n\r\n");
    });
    Call call;
    call.method("GET")
        .url("http://" + server.origin() + "/away")
        .header("Authorization", "Bearer secret")
        .header("Cookie", "session=1")
        .header("X-Kept", "yes")
        .followRedirects(true);
    const auto outcome = outcomeOf(call.sendOrFail());
    EXPECT_EQ(outcome.status, 204) << outcome.text;
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0], "GET /there HTTP/1.1\r\nHost: " + other.origin() + "\r\nX-Kept: yes\r\n\r\n");
}

TEST_F(HttpCallTest, RedirectsNotFollowedOrEndless)
{
    OriginServer server([](const std::string&) {
        return answer("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
    });
    {
        Call call;
        call.method("GET").url("http://" + server.origin() + "/");
        const flow::Uuid id = call.sendOrFail();
        const auto outcome = outcomeOf(id);
        EXPECT_EQ(outcome.kind, Kind::callSuccess);
        EXPECT_EQ(outcome.status, 302);
        EXPECT_EQ(flowsOf(id).size(), 1u);
    }
    {
        Call call;
        call.method("GET").url("http://" + server.origin() + "/").followRedirects(true);
        const flow::Uuid id = call.sendOrFail();
        const auto outcome = outcomeOf(id);
        EXPECT_EQ(outcome.kind, Kind::callFailure);
        EXPECT_EQ(outcome.text, "too many redirects: stopped after 10");
        EXPECT_EQ(flowsOf(id).size(), 11u);
    }
}

TEST(HttpCallReferenceResolution, Rfc3986Examples)
{
    const std::string base = "http://a/b/c/d;p?q";
    const std::vector<std::pair<std::string, std::string>> cases {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"http:g", "http:g"},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(call::resolveReference(base, reference), expected) << reference;
    EXPECT_EQ(call::resolveReference("http://h", "x"), "http://h/x");
}

// ---- Ending early ----------------------------------------------------------------

TEST_F(HttpCallTest, TimeoutEndsTheCallOnceWithItsFlow)
{
    OriginServer server([](const std::string&) { return Reply {"", true}; });
    Call call;
    call.method("GET").url("http://" + server.origin() + "/slow").timeout(1);
    const flow::Uuid id = call.sendOrFail();
    const auto outcome = outcomeOf(id);
    EXPECT_EQ(outcome.kind, Kind::callFailure);
    EXPECT_EQ(outcome.text, "the request timed out after 1 s");

    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0]->error(), outcome.text);
    EXPECT_EQ(stepsOf(*flows[0]), kCompleteFlow);
    // The connection is given up, and nothing more is reported.
    EXPECT_TRUE(server.waitFor([&] { return server.clientCloses() == 1; }));
    ostra_http_call_cancel(flow::toFfi(id));
    EXPECT_EQ(outcomesOf(id).size(), 1u);
}

// The engine's connections go through this configuration until the scope ends.
class ScopedUpstream {
public:
    explicit ScopedUpstream(ostra_upstream_proxy_config* config) { install(config); }
    ~ScopedUpstream() { install(ostra_upstream_proxy_config_new()); }
    ScopedUpstream(const ScopedUpstream&) = delete;
    ScopedUpstream& operator=(const ScopedUpstream&) = delete;

private:
    static void install(ostra_upstream_proxy_config* config)
    {
        ostra_error* err = nullptr;
        EXPECT_TRUE(ostra_set_upstream_proxy_config(config, &err));
        ostra_error_free(err);
        ostra_upstream_proxy_config_free(config);
    }
};

TEST_F(HttpCallTest, TheTimeoutAlsoEndsTheConnectAttempt)
{
    // An upstream proxy that takes the CONNECT and never answers, as a
    // black-holed address never answers the SYN.
    OriginServer blackHole([](const std::string&) { return Reply {"", true}; });
    ostra_upstream_proxy_config* config = ostra_upstream_proxy_config_new();
    ostra_upstream_proxy_config_set_https_proxy(config, "127.0.0.1", blackHole.port(), nullptr, nullptr);
    ScopedUpstream upstream(config);

    Call call;
    call.method("GET").url("https://origin.test/").timeout(1);
    const flow::Uuid id = call.sendOrFail();
    const auto outcome = outcomeOf(id);
    EXPECT_EQ(outcome.kind, Kind::callFailure);
    EXPECT_EQ(outcome.text, "the request timed out after 1 s");
    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0]->error(), outcome.text);
    // The attempt ends with the call. Left to the connector's own 30 s
    // limit, it would outlast this wait's guard.
    EXPECT_TRUE(blackHole.waitFor([&] { return blackHole.clientCloses() == 1; }));
    EXPECT_EQ(outcomesOf(id).size(), 1u);
}

TEST_F(HttpCallTest, InternationalHostNamesAreCalledByTheirAsciiForm)
{
    OriginServer proxy([](const std::string&) { return answer("HTTP/1.1 204 No Content\r\n\r\n"); });
    ostra_upstream_proxy_config* config = ostra_upstream_proxy_config_new();
    ostra_upstream_proxy_config_set_http_proxy(config, "127.0.0.1", proxy.port(), nullptr, nullptr);
    ScopedUpstream upstream(config);

    struct Case {
        const char* url;
        const char* head; // what the upstream proxy gets
    };
    const Case cases[] = {
        {"http://B\u00fccher.example/x",
         "GET http://xn--bcher-kva.example/x HTTP/1.1\r\nHost: xn--bcher-kva.example\r\n"},
        {"http://b%C3%BCcher.example:8080/y",
         "GET http://xn--bcher-kva.example:8080/y HTTP/1.1\r\nHost: xn--bcher-kva.example:8080\r\n"},
    };
    for (const Case& c : cases) {
        Call call;
        call.method("GET").url(c.url);
        const auto outcome = outcomeOf(call.sendOrFail());
        EXPECT_EQ(outcome.kind, Kind::callSuccess) << c.url << ": " << outcome.text;
        ASSERT_FALSE(proxy.requests().empty());
        EXPECT_TRUE(proxy.requests().back().starts_with(c.head)) << proxy.requests().back();
    }

    Call refused;
    refused.method("GET").url("http://b\u00fccher\u2603.example/");
    const auto sent = refused.send();
    EXPECT_FALSE(sent.id);
    EXPECT_TRUE(sent.error.starts_with("the URL's host")) << sent.error;
    EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(HttpCallTest, CancelEndsARunningCallOnce)
{
    OriginServer server([](const std::string&) { return Reply {"", true}; });
    Call call;
    call.method("POST").url("http://" + server.origin() + "/wait").text("x", OSTRA_RESOURCE_TYPE_PLAINTEXT);
    const flow::Uuid id = call.sendOrFail();
    ASSERT_TRUE(server.waitFor([&] { return server.requests().size() == 1; }));

    ostra_http_call_cancel(flow::toFfi(id));
    const auto outcome = outcomeOf(id);
    EXPECT_EQ(outcome.kind, Kind::callFailure);
    EXPECT_EQ(outcome.text, "the call was cancelled");
    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0]->error(), "the call was cancelled");
    EXPECT_EQ(stepsOf(*flows[0]), kCompleteFlow);
    EXPECT_TRUE(server.waitFor([&] { return server.clientCloses() == 1; }));

    // Cancelling again, or an id the engine never gave, changes nothing.
    ostra_http_call_cancel(flow::toFfi(id));
    ostra_http_call_cancel(flow::toFfi(flow::makeUuid()));
    EXPECT_EQ(outcomesOf(id).size(), 1u);
}

TEST_F(HttpCallTest, CancelAfterTheEndReportsNothingMore)
{
    OriginServer server([](const std::string&) { return kNoContent; });
    Call call;
    call.method("GET").url("http://" + server.origin() + "/");
    const flow::Uuid id = call.sendOrFail();
    EXPECT_EQ(outcomeOf(id).status, 204);
    ostra_http_call_cancel(flow::toFfi(id));
    // A call made after the cancel completes after anything the cancel could
    // have caused on the engine's threads.
    Call later;
    later.method("GET").url("http://" + server.origin() + "/later");
    EXPECT_EQ(outcomeOf(later.sendOrFail()).status, 204);
    EXPECT_EQ(outcomesOf(id).size(), 1u);
}

TEST_F(HttpCallTest, RefusedConnectionFailsWithAConnectFailFlow)
{
    uint16_t port = 0;
    {
        asio::io_context io;
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    Call call;
    call.method("POST")
        .url("http://127.0.0.1:" + std::to_string(port) + "/x")
        .text("body", OSTRA_RESOURCE_TYPE_PLAINTEXT);
    const flow::Uuid id = call.sendOrFail();
    const auto outcome = outcomeOf(id);
    EXPECT_EQ(outcome.kind, Kind::callFailure);
    EXPECT_NE(outcome.text.find("refused"), std::string::npos) << outcome.text;

    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(stepsOf(*flows[0]), std::vector<Kind> {Kind::connectFailExposed});
    EXPECT_EQ(flows[0]->error(), outcome.text);
    ASSERT_TRUE(flows[0]->request());
    EXPECT_EQ(flows[0]->request()->method, "POST");
    EXPECT_EQ(flows[0]->request()->uri->string(), "http://127.0.0.1:" + std::to_string(port) + "/x");
    EXPECT_EQ(decodedBodyText(flows[0]->request()), "body");
}

TEST_F(HttpCallTest, AnUpstreamHttpProxyCarriesTheCallWithoutItsCredentialsInTheRecord)
{
    // The in-test server plays the proxy: it answers the absolute-form request.
    OriginServer proxy([](const std::string&) { return answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
    const auto setUpstream = [](ostra_upstream_proxy_config* config) {
        ostra_error* err = nullptr;
        EXPECT_TRUE(ostra_set_upstream_proxy_config(config, &err));
        ostra_error_free(err);
        ostra_upstream_proxy_config_free(config);
    };
    ostra_upstream_proxy_config* config = ostra_upstream_proxy_config_new();
    ostra_upstream_proxy_config_set_http_proxy(config, "127.0.0.1", proxy.port(), "user", "pw");
    setUpstream(config);

    Call call;
    // Port 9 is closed: reaching it directly would fail.
    call.method("GET").url("http://127.0.0.1:9/via?x=1").header("Accept", "*/*");
    const flow::Uuid id = call.sendOrFail();
    const auto outcome = outcomeOf(id);
    setUpstream(ostra_upstream_proxy_config_new());

    EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0], "GET http://127.0.0.1:9/via?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nAccept: */*\r\n"
                                   "Proxy-Authorization: Basic dXNlcjpwdw==\r\n\r\n");
    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 1u);
    const auto& recorded = *flows[0]->request();
    EXPECT_EQ(recorded.uri->string(), "http://127.0.0.1:9/via?x=1");
    EXPECT_FALSE(recorded.header("Proxy-Authorization"));
    EXPECT_EQ(flows[0]->destinationAddr(), proxy.origin());
}

// ---- HTTPS -------------------------------------------------------------------------

TEST_F(HttpCallTest, HttpsToATrustedServerAndRefusalOfAnUntrustedOne)
{
    const auto serverContext = [](const tls::Certificate& ca) {
        const tls::Certificate leaf = tls::makeLeafCertificate("127.0.0.1", ca);
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        SSL_CTX_use_certificate(context->native_handle(), leaf.x509());
        SSL_CTX_use_PrivateKey(context->native_handle(), leaf.privateKey());
        return context;
    };
    // The program's CAs, their keys read from a file; the engine trusts the origin one.
    const tls::Certificate& trustedCa = *proxytest::authorities().origin;
    const tls::Certificate& strangerCa = *proxytest::authorities().stranger;

    OriginServer trusted(
        [](const std::string&) { return answer("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret"); },
        serverContext(trustedCa));
    Call call;
    call.method("GET").url("https://" + trusted.origin() + "/secure");
    const flow::Uuid id = call.sendOrFail();
    const auto outcome = outcomeOf(id);
    EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
    EXPECT_EQ(outcome.status, 200);
    auto flows = flowsOf(id);
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_GE(flows[0]->serverTlsVersion(), 2u);
    EXPECT_EQ(flows[0]->request()->uri->string(), "https://" + trusted.origin() + "/secure");
    EXPECT_EQ(decodedBodyText(flows[0]->response()), "secret");

    OriginServer stranger([](const std::string&) { return kNoContent; }, serverContext(strangerCa));
    Call refused;
    refused.method("GET").url("https://" + stranger.origin() + "/");
    const flow::Uuid refusedId = refused.sendOrFail();
    const auto failure = outcomeOf(refusedId);
    EXPECT_EQ(failure.kind, Kind::callFailure);
    EXPECT_NE(failure.text.find("certificate verify failed"), std::string::npos) << failure.text;
    ASSERT_EQ(flowsOf(refusedId).size(), 1u);
    EXPECT_EQ(stepsOf(*flowsOf(refusedId)[0]), std::vector<Kind> {Kind::connectFailExposed});
    EXPECT_TRUE(stranger.requests().empty());

    // Without validation the same server is called, and the call says so on
    // every hop: a redirect to another untrusted origin is followed too.
    OriginServer strangerToo(
        [](const std::string&) { return answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); },
        serverContext(strangerCa));
    OriginServer redirecting(
        [&](const std::string&) {
            return answer("HTTP/1.1 302 Found\r\nLocation: https://" + strangerToo.origin()
                          + "/next\r\nContent-Length: 0\r\n\r\n");
        },
        serverContext(strangerCa));
    Call unchecked;
    unchecked.method("GET").url("https://" + redirecting.origin() + "/first").validateTls(false).followRedirects(true);
    const flow::Uuid uncheckedId = unchecked.sendOrFail();
    const auto accepted = outcomeOf(uncheckedId);
    EXPECT_EQ(accepted.kind, Kind::callSuccess) << accepted.text;
    EXPECT_EQ(accepted.status, 200);
    ASSERT_EQ(flowsOf(uncheckedId).size(), 2u);
    EXPECT_EQ(decodedBodyText(flowsOf(uncheckedId)[1]->response()), "ok");
}

// A server that speaks only HTTP/2 refuses an offer of HTTP/1.1 alone (the
// TLS alert no_application_protocol): a call asked for HTTP/1.1 asks it
// again offering both and speaks HTTP/2 to it; a body coded by the server
// is recorded with its coding, so that it reads plain.
TEST_F(HttpCallTest, AServerThatSpeaksOnlyHttp2IsCalledOverHttp2WhateverVersionWasAsked)
{
    proxytest::H2Origin origin({"--h2-only"});
    ASSERT_NE(origin.port(), 0);
    struct Case {
        uint32_t version;
        const char* path;
        const char* body; // decoded
        int refused;      // ClientHellos the server refused, this call's
    };
    const std::vector<Case> cases {
        {1, "/hello", "hello over h2", 1},           {1, "/gzip", "plain behind gzip", 1},
        {1, "/gzip?length", "plain behind gzip", 1}, {2, "/hello", "hello over h2", 0},
        {2, "/gzip", "plain behind gzip", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.path);
        const int refusedBefore = origin.ask("/refused-hellos").get<int>();
        Call call;
        call.method("GET").url(proxytest::httpsUrlOf("localhost", origin.port(), c.path)).version(c.version);
        const flow::Uuid id = call.sendOrFail();
        const auto outcome = outcomeOf(id);
        EXPECT_EQ(outcome.kind, Kind::callSuccess) << outcome.text;
        EXPECT_EQ(outcome.status, 200);
        const auto flows = flowsOf(id);
        ASSERT_EQ(flows.size(), 1u);
        EXPECT_EQ(stepsOf(*flows[0]), kCompleteFlow);
        ASSERT_TRUE(flows[0]->response());
        EXPECT_EQ(flows[0]->response()->version, http::HttpVersion::http2);
        EXPECT_EQ(decodedBodyText(flows[0]->response()), c.body);
        EXPECT_EQ(origin.ask("/refused-hellos").get<int>() - refusedBefore, c.refused);
    }
}

TEST(HttpCallBytes, BytesFromDataOwnACopy)
{
    std::string source = "original";
    Bytes bytes = ostra_bytes_from_data(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    source.assign("changed!");
    ASSERT_TRUE(bytes.start);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.start), bytes.len), "original");
    ostra_bytes_free(&bytes);

    Bytes empty = ostra_bytes_from_data(nullptr, 0);
    EXPECT_TRUE(empty.start);
    EXPECT_EQ(empty.len, 0u);
    ostra_bytes_free(&empty);
}
