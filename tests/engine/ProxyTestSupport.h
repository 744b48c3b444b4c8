#pragma once

// Real peers for the proxy tests, all on loopback: an HTTP/1.1 origin server
// (plain or TLS) whose handler each test chooses, a blocking raw client with
// time limits, curl, and the certificate authorities of the proxy and of the
// origins.

#include "http/HeaderList.h"
#include "http/Http1Parser.h"
#include "net/Stream.h"
#include "net/TlsClient.h"
#include "net/TlsStream.h"
#include "ostra.h"
#include "rules/LiveRules.h"
#include "support/Bytes.h"
#include "support/EngineRuntime.h"
#include "tls/CertificateAuthority.h"
#include "tls/LeafCertificate.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace proxytest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ostra::test::EngineEvent;
using ostra::test::EngineEvents;
using Kind = EngineEvent::Kind;

using ostra::test::bytesOf;

// Two ends of a fresh TCP connection on the loopback: the connecting one
// first, then the accepted one.
inline asio::awaitable<std::pair<asio::ip::tcp::socket, asio::ip::tcp::socket>> connectedSockets()
{
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::acceptor acceptor(executor, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::ip::tcp::socket client(executor);
    co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
    asio::ip::tcp::socket server = co_await acceptor.async_accept(asio::use_awaitable);
    co_return std::pair {std::move(client), std::move(server)};
}

// Runs the task on `io` from this thread alone, until nothing is left to
// run: handlers run in the order they were queued. The task's exception is
// thrown here.
template <class T>
T runAlone(asio::io_context& io, asio::awaitable<T> task)
{
    std::exception_ptr error;
    std::optional<T> result;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        error = e;
        if (!e)
            result.emplace(std::move(value));
    });
    io.run();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline std::string toString(std::span<const uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::string bodyText(const std::shared_ptr<ostra::http::Message>& message)
{
    if (!message || !message->body)
        return {};
    return toString(message->body->raw().snapshot().bytes());
}

inline std::string headerValue(const std::vector<ostra::http::HeaderField>& fields, std::string_view name)
{
    const auto* field = ostra::http::findHeader(fields, name);
    return field ? field->value : std::string();
}

inline std::string headerValue(const ostra::http::HeaderList& fields, std::string_view name)
{
    const auto field = fields.find(name);
    return field ? std::string(field->value) : std::string();
}

// ---- Certificate authorities ------------------------------------------------

struct Authorities {
    // Signs the proxy's leaves; clients (curl) trust it.
    std::shared_ptr<const ostra::tls::Certificate> proxy;
    std::string proxyPemPath;
    // Signs the origins' certificates; the engine trusts it.
    std::shared_ptr<const ostra::tls::Certificate> origin;
    // Signs certificates nobody trusts.
    std::shared_ptr<const ostra::tls::Certificate> stranger;
};

// A port nothing listens on (the system just handed it out and took it back).
uint16_t closedPort();

// A folder of this test program's own under the temporary folder, removed
// when the program ends.
std::filesystem::path scratchDirectory(const std::string& prefix);

// A size line of /proc/<pid>/status ("VmRSS", "VmHWM"), in KiB; `pid` 0 is
// this process. None when the file or the line cannot be read.
std::optional<size_t> statusKib(pid_t pid, std::string_view field);

// A CA as the engine generates one, each with a key of its own: the first
// ones of a program take theirs from tests/engine/data/test-ca-keys.pem, as
// generating an RSA key took most of a proxy test program's CPU time.
std::shared_ptr<const ostra::tls::Certificate> makeAuthority(const std::string& name);

// Made once per test program; the proxy CA is installed through the C entry
// point as the application does.
Authorities& authorities();

void installProxyAuthority();

// A TLS server context whose certificate, signed by `authority`, names the
// host the client asked for (SNI), or 127.0.0.1 without one.
struct OriginTls {
    explicit OriginTls(std::shared_ptr<const ostra::tls::Certificate> authority);
    ~OriginTls();

    static int select(SSL* ssl, void* arg);

    std::shared_ptr<const ostra::tls::Certificate> authority;
    SSL_CTX* context = nullptr;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ostra::tls::Certificate>> leaves;
};

// ---- The origin server ------------------------------------------------------

struct OriginRequest {
    ostra::http::RequestHead head;
    std::string rawHead;
    std::string body;
};

// One connection of the origin, as its handler sees it.
class OriginConnection {
public:
    explicit OriginConnection(std::unique_ptr<ostra::net::Stream> stream) : stream_(std::move(stream)) {}

    ostra::net::Stream& stream() { return *stream_; }
    const OriginRequest& request() const { return request_; }
    bool wantsClose() const;

    // The next request's head; false when the client ended the connection.
    asio::awaitable<bool> readHead();
    // The whole body of the current request.
    asio::awaitable<std::string> readBody();
    asio::awaitable<void> send(std::string_view text);
    std::string takePending() { return std::exchange(pending_, {}); }

private:
    struct Sink : ostra::http::Http1Parser::Sink {
        void onRequestHead(ostra::http::RequestHead&& h) override { head = std::move(h); }
        void onBodyData(std::span<const uint8_t> data) override { body += toString(data); }
        void onMessageComplete() override { complete = true; }
        void onError(const ostra::http::ParseError&) override { error = true; }
        std::optional<ostra::http::RequestHead> head;
        std::string body;
        bool complete = false;
        bool error = false;
    };

    std::unique_ptr<ostra::net::Stream> stream_;
    ostra::http::Http1Parser parser_ {ostra::http::Http1Parser::Kind::Request};
    Sink sink_;
    std::string pending_;
    OriginRequest request_;
};

// Handles one request (its head read); answers whether the connection goes
// on.
using OriginHandler = std::function<asio::awaitable<bool>(OriginConnection&)>;

// An HTTP/1.1 server on 127.0.0.1 with its own thread.
class Origin {
public:
    explicit Origin(OriginHandler handler, SSL_CTX* tls = nullptr);
    ~Origin();

    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    int accepted() const { return accepted_.load(); }
    // The requests answered so far. A handler writes its answer before its
    // request is logged, so this waits (a few seconds at most) for handlers
    // still running: a client that has its answer finds the request here.
    std::vector<OriginRequest> requests() const;

private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> session(tcp::socket socket);

    OriginHandler handler_;
    SSL_CTX* tls_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<int> accepted_ {0};
    mutable std::mutex mutex_;
    mutable std::condition_variable handled_;
    int inHandler_ = 0;
    std::vector<OriginRequest> requests_;
};

std::string okResponse(std::string_view body, std::string_view extraFields = {}, bool close = false);

// The paths most tests use:
//   /hello          "hello, world"
//   /echo           the request body back, and the head the server received as X-Received-Head-Bytes
//   /seen           the request head as received, as the body
//   /chunked        a chunked body with a trailer
//   /close          a body without length, ended by closing
//   /altsvc         a response with Alt-Svc
//   /big/N          N bytes streamed in 64 KiB writes
//   /nocontent      204
//   /notmodified    304
//   /truncated      Content-Length 100, 10 bytes, then the connection closes
asio::awaitable<bool> standardHandler(OriginConnection& c);

// ---- A blocking client with time limits ------------------------------------

struct ClientResponse {
    uint16_t status = 0;
    std::string reason;
    std::vector<ostra::http::HeaderField> headers;
    std::string body;
    bool complete = false;
    std::vector<uint16_t> interim; // 1xx statuses seen before
};

class RawClient {
public:
    // Connects to host:port, from `bindAddress` when given; ok() is false
    // when that address cannot be bound.
    explicit RawClient(uint16_t port, const std::string& host = "127.0.0.1", const std::string& bindAddress = {});
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

    bool send(std::string_view data);
    void shutdownSend();

    // Bytes as they come; 0 at the end, -1 after `timeout` without any.
    ssize_t receive(std::string& into, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Exactly `count` bytes, fewer when the stream ends or time runs out.
    std::string receiveExactly(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Whether the peer ends the connection within `timeout` (other bytes
    // are dropped).
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // One response to a request of `method`; nothing when the connection
    // ended (or time ran out) before a final head.
    std::optional<ClientResponse> readResponse(std::string_view method = "GET",
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::string takePending() { return std::exchange(pending_, {}); }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string pending_;
};

// ---- curl -------------------------------------------------------------------

struct CurlResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs curl (at most 60 seconds) with the proxy environment cleared, so only
// the arguments decide where it goes.
CurlResult runCurl(const std::vector<std::string>& args);

// ---- Flows ------------------------------------------------------------------

// Events of the flow whose request URL is `url`, once one of kind `last`
// arrived for it; empty after the time limit.
std::vector<EngineEvent> waitForFlow(const std::string& url, Kind last,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::vector<Kind> kinds(const std::vector<EngineEvent>& events);

size_t flowCount();

// ---- The proxy ---------------------------------------------------------------

struct ListenerOptions {
    uint16_t port = 0;
    bool bindAll = false;
    bool ipv6 = true;
    uint64_t requestHeadTimeoutMs = 0;     // 0: the engine's default
    uint64_t clientHandshakeTimeoutMs = 0; // 0: the engine's default
    uint64_t http2ClientIdleMs = 0;        // 0: the engine's default
    uint64_t http2ServerIdleMs = 0;        // 0: the engine's default
    // The rules the connections follow; none: the runtime's.
    std::shared_ptr<const ostra::rules::LiveRules> rules;
};

// Starts the listeners through the C entry points; answers the port, 0 with
// the error text in `error`.
uint16_t startProxies(const ListenerOptions& options, std::string* error = nullptr);

// A new client gets the origin's "/hello" answer through the proxy on
// `proxyHost`:`proxyPort` (within `timeout`).
bool answersThroughProxy(uint16_t proxyPort, const Origin& origin, const std::string& proxyHost = "127.0.0.1",
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

void stopProxies();

// Stops the listeners and starts them again with these upstream proxies
// (the caller keeps `upstream`); answers the new port, 0 when they did not
// start.
uint16_t restartWithUpstream(ostra_upstream_proxy_config* upstream);

// Stops the listeners and starts them again with every server reached
// through the SOCKS5 proxy on 127.0.0.1:`socksPort`; answers the new port.
uint16_t restartThroughSocks5(uint16_t socksPort);

// Each test: the runtime (once), a fresh event log, recording on, whole
// bodies, the proxy CA current, listeners on a free loopback port.
class ProxyTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    uint16_t port_ = 0;
    // Given to the listeners SetUp starts (none: the runtime's rules).
    std::shared_ptr<const ostra::rules::LiveRules> rules_;
};

} // namespace proxytest
