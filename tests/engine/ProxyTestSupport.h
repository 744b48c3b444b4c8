#pragma once

// Real peers for the proxy tests, all on loopback: an HTTP/1.1 origin server
// (plain or TLS) whose handler each test chooses, a blocking raw client with
// time limits, curl, and the certificate authorities of the proxy and of the
// origins.

#include "http/Http1Parser.h"
#include "net/Stream.h"
#include "net/TlsClient.h"
#include "net/TlsStream.h"
#include "ostra.h"
#include "support/EngineRuntime.h"
#include "tls/CertificateAuthority.h"
#include "tls/LeafCertificate.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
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
#include <vector>

namespace proxytest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ostra::test::EngineEvent;
using ostra::test::EngineEvents;
using Kind = EngineEvent::Kind;

inline std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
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
inline uint16_t closedPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// A folder of this test program's own under the temporary folder, removed
// when the program ends.
inline std::filesystem::path scratchDirectory(const std::string& prefix)
{
    auto dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    static std::vector<std::filesystem::path>* made = [] {
        static struct Remove {
            std::vector<std::filesystem::path> paths;
            ~Remove()
            {
                std::error_code ignored;
                for (const auto& path : paths)
                    std::filesystem::remove_all(path, ignored);
            }
        } remove;
        return &remove.paths;
    }();
    made->push_back(dir);
    return dir;
}

inline std::shared_ptr<const ostra::tls::Certificate> makeAuthority(const std::string& name)
{
    ostra::tls::CaIssuer issuer;
    issuer.commonName = name;
    issuer.organization = "Vardun Tests";
    return std::make_shared<const ostra::tls::Certificate>(ostra::tls::generateCertificateAuthority(issuer));
}

// Made once per test program; the proxy CA is installed through the C entry
// point as the application does.
inline Authorities& authorities()
{
    static Authorities* made = [] {
        auto* a = new Authorities;
        a->proxy = makeAuthority("Vardun Test Proxy CA");
        a->origin = makeAuthority("Vardun Test Origin CA");
        a->stranger = makeAuthority("Untrusted Test CA");
        ostra::net::addTrustedCertificateForTesting(a->origin->x509());
        const auto dir = scratchDirectory("vardun-proxy-test");
        a->proxyPemPath = (dir / "proxy-ca.pem").string();
        auto pem = a->proxy->encode(ostra::tls::Encoding::pem);
        std::ofstream(a->proxyPemPath, std::ios::binary).write(reinterpret_cast<const char*>(pem.data()),
                                                                 static_cast<std::streamsize>(pem.size()));
        return a;
    }();
    return *made;
}

inline void installProxyAuthority()
{
    auto& a = authorities();
    auto der = a.proxy->encode(ostra::tls::Encoding::der);
    auto key = a.proxy->encodePrivateKey(ostra::tls::Encoding::der);
    ostra_error* err = nullptr;
    ASSERT_TRUE(ostra_ca_set_current(der.data(), der.size(), key->data(), key->size(), &err));
}

// A TLS server context whose certificate, signed by `authority`, names the
// host the client asked for (SNI), or 127.0.0.1 without one.
struct OriginTls {
    explicit OriginTls(std::shared_ptr<const ostra::tls::Certificate> authority) : authority(std::move(authority))
    {
        context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_cert_cb(context, &OriginTls::select, this);
    }
    ~OriginTls() { SSL_CTX_free(context); }

    static int select(SSL* ssl, void* arg)
    {
        auto* self = static_cast<OriginTls*>(arg);
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::string host = sni ? sni : "127.0.0.1";
        std::lock_guard lock(self->mutex);
        auto& leaf = self->leaves[host];
        if (!leaf)
            leaf = std::make_shared<ostra::tls::Certificate>(ostra::tls::makeLeafCertificate(host, *self->authority));
        SSL_use_certificate(ssl, leaf->x509());
        SSL_use_PrivateKey(ssl, leaf->privateKey());
        return 1;
    }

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
    bool wantsClose() const
    {
        return ostra::http::headerHasToken(request_.head.headers, "Connection", "close")
               || request_.head.versionMinor == 0;
    }

    // The next request's head; false when the client ended the connection.
    asio::awaitable<bool> readHead()
    {
        parser_.reset();
        sink_ = Sink {};
        request_ = OriginRequest {};
        std::string raw;
        while (!sink_.head) {
            if (pending_.empty()) {
                std::array<uint8_t, 16384> buffer;
                const size_t n = co_await stream_->readSome(buffer);
                if (n == 0)
                    co_return false;
                pending_.append(reinterpret_cast<const char*>(buffer.data()), n);
            }
            const size_t used = parser_.feed(bytesOf(pending_), sink_);
            raw += pending_.substr(0, used);
            pending_.erase(0, used);
            if (sink_.error)
                co_return false;
        }
        request_.head = *sink_.head;
        request_.rawHead = raw.substr(0, raw.find("\r\n\r\n") + 4);
        co_return true;
    }

    // The whole body of the current request.
    asio::awaitable<std::string> readBody()
    {
        while (!sink_.complete && !sink_.error) {
            if (pending_.empty()) {
                std::array<uint8_t, 65536> buffer;
                const size_t n = co_await stream_->readSome(buffer);
                if (n == 0)
                    break;
                pending_.append(reinterpret_cast<const char*>(buffer.data()), n);
            }
            const size_t used = parser_.feed(bytesOf(pending_), sink_);
            pending_.erase(0, used);
        }
        request_.body = sink_.body;
        co_return sink_.body;
    }

    asio::awaitable<void> send(std::string_view text) { co_await stream_->write(bytesOf(text)); }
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
    explicit Origin(OriginHandler handler, SSL_CTX* tls = nullptr)
        : handler_(std::move(handler)), tls_(tls), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        asio::co_spawn(io_, acceptLoop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Origin()
    {
        io_.stop();
        thread_.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    int accepted() const { return accepted_.load(); }
    // The requests answered so far. A handler writes its answer before its
    // request is logged, so this waits (a few seconds at most) for handlers
    // still running: a client that has its answer finds the request here.
    std::vector<OriginRequest> requests() const
    {
        std::unique_lock lock(mutex_);
        handled_.wait_for(lock, std::chrono::seconds(5), [&] { return inHandler_ == 0; });
        return requests_;
    }

private:
    asio::awaitable<void> acceptLoop()
    {
        for (;;) {
            tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
            ++accepted_;
            asio::co_spawn(io_, session(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> session(tcp::socket socket)
    {
        try {
            std::unique_ptr<ostra::net::Stream> stream;
            if (tls_) {
                auto tls = std::make_unique<ostra::net::TlsStream>(std::move(socket), tls_);
                co_await tls->handshakeAsServer();
                stream = std::move(tls);
            } else {
                stream = ostra::net::makeTcpStream(std::move(socket));
            }
            OriginConnection connection(std::move(stream));
            for (;;) {
                const bool more = co_await connection.readHead(); // never a co_await as the condition (GCC 12)
                if (!more)
                    break;
                {
                    std::lock_guard lock(mutex_);
                    ++inHandler_;
                }
                bool goOn = false;
                std::exception_ptr failure;
                try {
                    goOn = co_await handler_(connection);
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    std::lock_guard lock(mutex_);
                    if (!failure)
                        requests_.push_back(connection.request());
                    --inHandler_;
                }
                handled_.notify_all();
                if (failure)
                    std::rethrow_exception(failure);
                if (!goOn)
                    break;
            }
            co_await connection.stream().shutdownSend();
        } catch (const std::exception&) {
        }
    }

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

inline std::string okResponse(std::string_view body, std::string_view extraFields = {}, bool close = false)
{
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
                      + "\r\n" + std::string(extraFields) + (close ? "Connection: close\r\n" : "") + "\r\n";
    out += body;
    return out;
}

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
inline asio::awaitable<bool> standardHandler(OriginConnection& c)
{
    const std::string body = co_await c.readBody();
    const auto& head = c.request().head;
    const std::string& path = head.target;
    const bool isHead = head.method == "HEAD";
    const bool close = c.wantsClose();
    if (path == "/hello" || path.starts_with("/hello?")) {
        std::string response = okResponse("hello, world", "X-Origin: yes\r\n", close);
        if (isHead)
            response = response.substr(0, response.find("\r\n\r\n") + 4);
        co_await c.send(response);
    } else if (path == "/echo") {
        co_await c.send(okResponse(body, {}, close));
    } else if (path == "/seen") {
        co_await c.send(okResponse(c.request().rawHead, {}, close));
    } else if (path == "/chunked") {
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                        "Trailer: X-Checksum\r\n\r\n3\r\nabc\r\n");
        co_await c.send("4;ext=1\r\ndefg\r\n0\r\nX-Checksum: 7\r\n\r\n");
    } else if (path == "/close") {
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end");
        co_return false;
    } else if (path == "/altsvc") {
        co_await c.send(okResponse("alt", "Alt-Svc: h3=\":443\"; ma=86400\r\nAlt-Svc: h2=\":8443\"\r\n", close));
    } else if (path.starts_with("/big/")) {
        const size_t total = std::stoull(path.substr(5));
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                        + std::to_string(total) + "\r\n\r\n");
        std::string piece(64 * 1024, 'x');
        for (size_t sent = 0; sent < total;) {
            const size_t n = std::min(piece.size(), total - sent);
            piece[0] = static_cast<char>('a' + (sent / piece.size()) % 26);
            co_await c.stream().write(bytesOf(std::string_view(piece).substr(0, n)));
            sent += n;
        }
    } else if (path == "/nocontent") {
        co_await c.send("HTTP/1.1 204 No Content\r\nX-Empty: 1\r\n\r\n");
    } else if (path == "/notmodified") {
        co_await c.send("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n");
    } else if (path == "/truncated") {
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        co_return false;
    } else {
        co_await c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
    co_return !close;
}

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
    explicit RawClient(uint16_t port, const std::string& host = "127.0.0.1", const std::string& bindAddress = {})
    {
        const bool v6 = host.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!bindAddress.empty()) {
            sockaddr_in local {};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, bindAddress.c_str(), &local.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                return;
        }
        int rc = -1;
        if (v6) {
            sockaddr_in6 address {};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            inet_pton(AF_INET6, host.c_str(), &address.sin6_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            inet_pton(AF_INET, host.c_str(), &address.sin_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        ok_ = rc == 0;
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

    bool send(std::string_view data)
    {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    void shutdownSend() { ::shutdown(fd_, SHUT_WR); }

    // Bytes as they come; 0 at the end, -1 after `timeout` without any.
    ssize_t receive(std::string& into, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        if (!pending_.empty()) {
            into += std::exchange(pending_, {});
            return static_cast<ssize_t>(into.size());
        }
        pollfd p {fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return -1;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0)
            into.append(buffer, static_cast<size_t>(n));
        return n < 0 ? 0 : n;
    }

    // Exactly `count` bytes, fewer when the stream ends or time runs out.
    std::string receiveExactly(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::string out;
        while (out.size() < count) {
            std::string piece;
            if (receive(piece, timeout) <= 0)
                break;
            out += piece;
        }
        if (out.size() > count) {
            pending_ = out.substr(count) + pending_;
            out.resize(count);
        }
        return out;
    }

    // Whether the peer ends the connection within `timeout` (other bytes
    // are dropped).
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            std::string ignored;
            const ssize_t n = receive(ignored, left);
            if (n == 0)
                return true;
            if (n < 0)
                return false;
        }
    }

    // One response to a request of `method`; nothing when the connection
    // ended (or time ran out) before a final head.
    std::optional<ClientResponse> readResponse(std::string_view method = "GET",
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        ostra::http::Http1Parser parser(ostra::http::Http1Parser::Kind::Response);
        parser.setRequestMethod(method);
        struct Sink : ostra::http::Http1Parser::Sink {
            void onResponseHead(ostra::http::ResponseHead&& h) override
            {
                if (h.status < 200 && h.status != 101) {
                    interim.push_back(h.status);
                    return;
                }
                head = std::move(h);
            }
            void onBodyData(std::span<const uint8_t> data) override { body += toString(data); }
            void onMessageComplete() override { complete = true; }
            std::optional<ostra::http::ResponseHead> head;
            std::vector<uint16_t> interim;
            std::string body;
            bool complete = false;
        } sink;
        bool ended = false;
        while (!sink.complete) {
            if (pending_.empty()) {
                std::string piece;
                const ssize_t n = receive(piece, timeout);
                if (n < 0)
                    break;
                if (n == 0) {
                    parser.finish(sink);
                    ended = true;
                    break;
                }
                pending_ = piece;
            }
            const size_t used = parser.feed(bytesOf(pending_), sink);
            pending_.erase(0, used);
            if (parser.state() == ostra::http::Http1Parser::State::Failed)
                break;
        }
        (void)ended;
        if (!sink.head)
            return std::nullopt;
        ClientResponse response;
        response.status = sink.head->status;
        response.reason = sink.head->reason;
        response.headers = sink.head->headers;
        response.body = sink.body;
        response.complete = sink.complete;
        response.interim = sink.interim;
        return response;
    }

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
inline CurlResult runCurl(const std::vector<std::string>& args)
{
    static std::atomic<int> counter {0};
    const auto dir = std::filesystem::temp_directory_path();
    const std::string stem = "vardun-curl-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const auto outPath = dir / (stem + ".out");
    const auto errPath = dir / (stem + ".err");
    std::string command = "env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u ALL_PROXY -u all_proxy "
                          "-u NO_PROXY -u no_proxy timeout 60 curl --noproxy '' -sS";
    for (const auto& arg : args) {
        command += " '";
        for (char c : arg) {
            if (c == '\'')
                command += "'\\''";
            else
                command += c;
        }
        command += "'";
    }
    command += " >" + outPath.string() + " 2>" + errPath.string();
    const int status = std::system(command.c_str());
    CurlResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

// ---- Flows ------------------------------------------------------------------

// Events of the flow whose request URL is `url`, once one of kind `last`
// arrived for it; empty after the time limit.
inline std::vector<EngineEvent> waitForFlow(const std::string& url, Kind last,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    std::optional<ostra::flow::Uuid> id;
    auto find = [&](const std::vector<EngineEvent>& events) {
        for (const auto& e : events) {
            if ((e.kind == Kind::newRequest || e.kind == Kind::connectFailExposed) && e.request && e.request->uri
                && e.request->uri->string() == url) {
                id = e.id;
                break;
            }
        }
        if (!id)
            return false;
        for (const auto& e : events) {
            if (e.id == *id && e.kind == last)
                return true;
        }
        return false;
    };
    if (!EngineEvents::shared().waitUntil(find, timeout))
        return {};
    return EngineEvents::shared().forFlow(*id);
}

inline std::vector<Kind> kinds(const std::vector<EngineEvent>& events)
{
    std::vector<Kind> out;
    for (const auto& e : events)
        out.push_back(e.kind);
    return out;
}

inline size_t flowCount()
{
    size_t n = 0;
    for (const auto& e : EngineEvents::shared().snapshot())
        n += (e.kind == Kind::newRequest || e.kind == Kind::connectFailExposed) ? 1 : 0;
    return n;
}

// ---- The proxy ---------------------------------------------------------------

struct ListenerOptions {
    uint16_t port = 0;
    bool bindAll = false;
    bool ipv6 = true;
    uint64_t requestHeadTimeoutMs = 0;     // 0: the engine's default
    uint64_t clientHandshakeTimeoutMs = 0; // 0: the engine's default
};

// Starts the listeners through the C entry points; answers the port, 0 with
// the error text in `error`.
inline uint16_t startProxies(const ListenerOptions& options, std::string* error = nullptr)
{
    ostra_proxy_config* config = ostra_proxy_config_new();
    ostra_proxy_config_set_http_proxy_port(config, options.port);
    ostra_proxy_config_set_http_proxy_bind_all(config, options.bindAll);
    ostra_proxy_config_set_enable_ipv6(config, options.ipv6);
    ostra_proxy_config_set_request_head_timeout_ms(config, options.requestHeadTimeoutMs);
    ostra_proxy_config_set_client_handshake_timeout_ms(config, options.clientHandshakeTimeoutMs);
    ostra_error* err = nullptr;
    const uint16_t port = ostra_start_proxies(config, &err);
    ostra_proxy_config_free(config);
    if (err) {
        if (error) {
            ostra_boxed_str message = ostra_error_msg_chain(err);
            error->assign(message.ptr, message.len);
            ostra_boxed_str_free(message.ptr, message.len);
        }
        ostra_error_free(err);
    }
    return port;
}

// A new client gets the origin's "/hello" answer through the proxy on
// `proxyHost`:`proxyPort` (within `timeout`).
inline bool answersThroughProxy(uint16_t proxyPort, const Origin& origin, const std::string& proxyHost = "127.0.0.1",
                                std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    RawClient client(proxyPort, proxyHost);
    if (!client.ok())
        return false;
    client.send("GET http://127.0.0.1:" + std::to_string(origin.port()) + "/hello HTTP/1.1\r\nHost: x\r\n\r\n");
    auto response = client.readResponse("GET", timeout);
    return response && response->status == 200 && response->body == "hello, world";
}

inline void stopProxies()
{
    ostra_error* err = nullptr;
    EXPECT_TRUE(ostra_stop_proxies(&err));
    if (err)
        ostra_error_free(err);
}

// Stops the listeners and starts them again with these upstream proxies
// (the caller keeps `upstream`); answers the new port, 0 when they did not
// start.
inline uint16_t restartWithUpstream(ostra_upstream_proxy_config* upstream)
{
    stopProxies();
    ostra_proxy_config* config = ostra_proxy_config_new();
    ostra_proxy_config_set_upstream_proxy(config, upstream);
    ostra_error* err = nullptr;
    const uint16_t port = ostra_start_proxies(config, &err);
    ostra_proxy_config_free(config);
    if (err)
        ostra_error_free(err);
    return port;
}

// Stops the listeners and starts them again with every server reached
// through the SOCKS5 proxy on 127.0.0.1:`socksPort`; answers the new port.
inline uint16_t restartThroughSocks5(uint16_t socksPort)
{
    ostra_upstream_proxy_config* upstream = ostra_upstream_proxy_config_new();
    ostra_upstream_proxy_config_set_socks5_proxy(upstream, "127.0.0.1", socksPort, nullptr, nullptr);
    const uint16_t port = restartWithUpstream(upstream);
    ostra_upstream_proxy_config_free(upstream);
    return port;
}

// Each test: the runtime (once), a fresh event log, recording on, whole
// bodies, the proxy CA current, listeners on a free loopback port.
class ProxyTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ostra::test::startEngineRuntime();
        installProxyAuthority();
        ostra_set_recording_enabled(true);
        ostra_set_message_body_record_limit_bytes(0);
        EngineEvents::shared().clear();
        port_ = startProxies({});
        ASSERT_NE(port_, 0);
    }
    void TearDown() override
    {
        stopProxies();
        ostra_set_recording_enabled(true);
        ostra_set_message_body_record_limit_bytes(0);
        // Later tests (HTTP calls among them) connect directly again.
        ostra_upstream_proxy_config* none = ostra_upstream_proxy_config_new();
        EXPECT_TRUE(ostra_set_upstream_proxy_config(none, nullptr));
        ostra_upstream_proxy_config_free(none);
    }

    std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    uint16_t port_ = 0;
};

} // namespace proxytest
