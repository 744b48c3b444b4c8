// Compiled once for every test program that uses the proxy test peers: the
// origin's coroutines are costly to build in each test file.

#include "tests/engine/ProxyTestSupport.h"

#include "proxy/ProxyServer.h"
#include "runtime/Runtime.h"

#include "tests/support/TestSupport.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace proxytest {

uint16_t closedPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

std::filesystem::path scratchDirectory(const std::string& prefix)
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

std::optional<size_t> statusKib(pid_t pid, std::string_view field)
{
    std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(prefix)) {
            try {
                return std::stoul(line.substr(prefix.size()));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

std::shared_ptr<const ostra::tls::Certificate> makeAuthority(const std::string& name)
{
    static std::mutex mutex;
    static std::vector<ostra::tls::EvpPkeyPtr> keys = [] {
        std::vector<ostra::tls::EvpPkeyPtr> read;
        const auto path = vardun::testing::sourceRoot() / "tests/engine/data/test-ca-keys.pem";
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            while (EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr))
                read.emplace_back(key);
            std::fclose(file);
        }
        ERR_clear_error(); // the end of the file reads as an error
        EXPECT_FALSE(read.empty()) << path;
        std::reverse(read.begin(), read.end());
        return read;
    }();
    ostra::tls::EvpPkeyPtr key;
    {
        std::lock_guard lock(mutex);
        if (!keys.empty()) {
            key = std::move(keys.back());
            keys.pop_back();
        }
    }
    ostra::tls::CaIssuer issuer;
    issuer.commonName = name;
    issuer.organization = "Vardun Tests";
    return std::make_shared<const ostra::tls::Certificate>(
        ostra::tls::generateCertificateAuthority(issuer, std::move(key)));
}

Authorities& authorities()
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
        std::ofstream(a->proxyPemPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(pem.data()), static_cast<std::streamsize>(pem.size()));
        return a;
    }();
    return *made;
}

void installProxyAuthority()
{
    auto& a = authorities();
    auto der = a.proxy->encode(ostra::tls::Encoding::der);
    auto key = a.proxy->encodePrivateKey(ostra::tls::Encoding::der);
    ostra_error* err = nullptr;
    ASSERT_TRUE(ostra_ca_set_current(der.data(), der.size(), key->data(), key->size(), &err));
}

OriginTls::OriginTls(std::shared_ptr<const ostra::tls::Certificate> authority) : authority(std::move(authority))
{
    context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_cert_cb(context, &OriginTls::select, this);
}

OriginTls::~OriginTls()
{
    SSL_CTX_free(context);
}

int OriginTls::select(SSL* ssl, void* arg)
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

bool OriginConnection::wantsClose() const
{
    return ostra::http::headerHasToken(request_.head.headers, "Connection", "close") || request_.head.versionMinor == 0;
}

asio::awaitable<bool> OriginConnection::readHead()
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

asio::awaitable<std::string> OriginConnection::readBody()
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

asio::awaitable<void> OriginConnection::send(std::string_view text)
{
    co_await stream_->write(bytesOf(text));
}

Origin::Origin(OriginHandler handler, SSL_CTX* tls)
    : handler_(std::move(handler)), tls_(tls), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
{
    asio::co_spawn(io_, acceptLoop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

Origin::~Origin()
{
    io_.stop();
    thread_.join();
}

std::vector<OriginRequest> Origin::requests() const
{
    std::unique_lock lock(mutex_);
    handled_.wait_for(lock, std::chrono::seconds(5), [&] { return inHandler_ == 0; });
    return requests_;
}

asio::awaitable<void> Origin::acceptLoop()
{
    for (;;) {
        tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
        ++accepted_;
        asio::co_spawn(io_, session(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> Origin::session(tcp::socket socket)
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

std::string okResponse(std::string_view body, std::string_view extraFields, bool close)
{
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
                      + "\r\n" + std::string(extraFields) + (close ? "Connection: close\r\n" : "") + "\r\n";
    out += body;
    return out;
}

asio::awaitable<bool> standardHandler(OriginConnection& c)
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
    } else if (path == "/seen" || path.starts_with("/seen?")) {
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

RawClient::RawClient(uint16_t port, const std::string& host, const std::string& bindAddress)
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
RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}
bool RawClient::send(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
void RawClient::shutdownSend()
{
    ::shutdown(fd_, SHUT_WR);
}

ssize_t RawClient::receive(std::string& into, std::chrono::milliseconds timeout)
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

std::string RawClient::receiveExactly(size_t count, std::chrono::milliseconds timeout)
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

bool RawClient::closedByPeer(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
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

std::optional<ClientResponse> RawClient::readResponse(std::string_view method, std::chrono::milliseconds timeout)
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

CurlResult runCurl(const std::vector<std::string>& args)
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

std::vector<EngineEvent> waitForFlow(const std::string& url, Kind last, std::chrono::milliseconds timeout)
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

std::vector<Kind> kinds(const std::vector<EngineEvent>& events)
{
    std::vector<Kind> out;
    for (const auto& e : events)
        out.push_back(e.kind);
    return out;
}

size_t flowCount()
{
    size_t n = 0;
    for (const auto& e : EngineEvents::shared().snapshot())
        n += (e.kind == Kind::newRequest || e.kind == Kind::connectFailExposed) ? 1 : 0;
    return n;
}

uint16_t startProxies(const ListenerOptions& options, std::string* error)
{
    if (options.rules) {
        // Rules of the test's own are no setting of the C entry points.
        ostra::proxy::ListenerConfig config;
        config.port = options.port;
        config.bindAll = options.bindAll;
        config.enableIpv6 = options.ipv6;
        const auto given = [](uint64_t milliseconds,
                              ostra::proxy::Clock::duration fallback) -> ostra::proxy::Clock::duration {
            if (milliseconds == 0)
                return fallback;
            return std::chrono::milliseconds(milliseconds);
        };
        config.requestHeadDeadline = given(options.requestHeadTimeoutMs, config.requestHeadDeadline);
        config.clientHandshakeDeadline = given(options.clientHandshakeTimeoutMs, config.clientHandshakeDeadline);
        config.http2ClientIdle = given(options.http2ClientIdleMs, config.http2ClientIdle);
        config.http2ServerIdle = given(options.http2ServerIdleMs, config.http2ServerIdle);
        config.rules = options.rules;
        try {
            return ostra::runtime::Runtime::current().proxyServer().start(config);
        } catch (const std::exception& e) {
            if (error)
                *error = e.what();
            return 0;
        }
    }
    ostra_proxy_config* config = ostra_proxy_config_new();
    ostra_proxy_config_set_http_proxy_port(config, options.port);
    ostra_proxy_config_set_http_proxy_bind_all(config, options.bindAll);
    ostra_proxy_config_set_enable_ipv6(config, options.ipv6);
    ostra_proxy_config_set_request_head_timeout_ms(config, options.requestHeadTimeoutMs);
    ostra_proxy_config_set_client_handshake_timeout_ms(config, options.clientHandshakeTimeoutMs);
    ostra_proxy_config_set_http2_client_idle_timeout_ms(config, options.http2ClientIdleMs);
    ostra_proxy_config_set_http2_server_idle_timeout_ms(config, options.http2ServerIdleMs);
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

bool answersThroughProxy(uint16_t proxyPort, const Origin& origin, const std::string& proxyHost,
                         std::chrono::milliseconds timeout)
{
    RawClient client(proxyPort, proxyHost);
    if (!client.ok())
        return false;
    client.send("GET http://127.0.0.1:" + std::to_string(origin.port()) + "/hello HTTP/1.1\r\nHost: x\r\n\r\n");
    auto response = client.readResponse("GET", timeout);
    return response && response->status == 200 && response->body == "hello, world";
}

void stopProxies()
{
    ostra_error* err = nullptr;
    EXPECT_TRUE(ostra_stop_proxies(&err));
    if (err)
        ostra_error_free(err);
}

uint16_t restartWithUpstream(ostra_upstream_proxy_config* upstream)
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

uint16_t restartThroughSocks5(uint16_t socksPort)
{
    ostra_upstream_proxy_config* upstream = ostra_upstream_proxy_config_new();
    ostra_upstream_proxy_config_set_socks5_proxy(upstream, "127.0.0.1", socksPort, nullptr, nullptr);
    const uint16_t port = restartWithUpstream(upstream);
    ostra_upstream_proxy_config_free(upstream);
    return port;
}

void ProxyTestBase::SetUp()
{
    ostra::test::startEngineRuntime();
    installProxyAuthority();
    ostra_set_recording_enabled(true);
    ostra_set_message_body_record_limit_bytes(0);
    EngineEvents::shared().clear();
    ListenerOptions options;
    options.rules = rules_;
    port_ = startProxies(options);
    ASSERT_NE(port_, 0);
}
void ProxyTestBase::TearDown()
{
    stopProxies();
    ostra_set_recording_enabled(true);
    ostra_set_message_body_record_limit_bytes(0);
    // Later tests (HTTP calls among them) connect directly again.
    ostra_upstream_proxy_config* none = ostra_upstream_proxy_config_new();
    EXPECT_TRUE(ostra_set_upstream_proxy_config(none, nullptr));
    ostra_upstream_proxy_config_free(none);
}

} // namespace proxytest
