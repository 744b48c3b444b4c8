// The engine's outgoing connections against real peers on loopback: origin
// servers (plain and TLS), an HTTP CONNECT proxy and a SOCKS5 proxy, all
// written here with Boost.Asio.

#include "ProxyTestSupport.h"
#include "net/Connector.h"
#include "net/TlsClient.h"
#include "net/TlsStream.h"
#include "support/Bytes.h"
#include "support/Socks5Server.h"
#include "tls/CertificateAuthority.h"
#include "tls/LeafCertificate.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using ostra::net::Connection;
using ostra::net::ConnectError;
using ostra::net::ConnectErrorKind;
using ostra::net::ConnectRequest;
using ostra::net::Stream;
using ostra::net::TlsStream;
using ostra::net::UpstreamProxy;
using ostra::net::UpstreamProxyConfig;
using ostra::test::relay;
using ostra::test::replying;
using ostra::test::requiringCredentials;
using ostra::test::SocksLog;
using ostra::test::SocksOptions;
using ostra::test::socksSession;
using ostra::tls::Certificate;

using ostra::test::bytesOf;

tcp::endpoint loopback(uint16_t port)
{
    return {asio::ip::make_address("127.0.0.1"), port};
}

asio::awaitable<std::string> readExactly(Stream& stream, size_t count)
{
    std::string text;
    std::array<uint8_t, 256> buffer;
    while (text.size() < count) {
        const size_t n = co_await stream.readSome(
            std::span(buffer.data(), std::min(buffer.size(), count - text.size())));
        if (n == 0)
            break;
        text.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    co_return text;
}

asio::awaitable<std::string> readToEnd(Stream& stream)
{
    std::string text;
    std::array<uint8_t, 256> buffer;
    for (;;) {
        const size_t n = co_await stream.readSome(buffer);
        if (n == 0)
            break;
        text.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    co_return text;
}

// Every origin here says "hello\n", echoes until the client ends its side,
// then says "bye\n" and ends its own: a half-close must work both ways.
asio::awaitable<void> greetAndEcho(Stream& stream)
{
    co_await stream.write(bytesOf("hello\n"));
    std::array<uint8_t, 1024> buffer;
    for (;;) {
        const size_t n = co_await stream.readSome(buffer);
        if (n == 0)
            break;
        co_await stream.write(std::span(buffer.data(), n));
    }
    co_await stream.write(bytesOf("bye\n"));
    co_await stream.shutdownSend();
}

// The client's half; answers all it heard.
asio::awaitable<std::string> converse(Stream& stream)
{
    std::string heard = co_await readExactly(stream, 6);
    co_await stream.write(bytesOf("ping"));
    heard += co_await readExactly(stream, 4);
    co_await stream.shutdownSend();
    heard += co_await readToEnd(stream);
    co_return heard;
}

constexpr std::string_view kConversation = "hello\npingbye\n";

asio::awaitable<void> plainOriginSession(tcp::socket socket)
{
    auto stream = ostra::net::makeTcpStream(std::move(socket));
    co_await greetAndEcho(*stream);
}

struct TlsOriginLog {
    std::mutex mutex;
    std::vector<std::string> sni; // "(none)" when the client sent none
    std::vector<std::string> alpn;
};

asio::awaitable<void> tlsOriginSession(tcp::socket socket, SSL_CTX* context, bool readHeaderFirst,
                                       std::shared_ptr<TlsOriginLog> log)
{
    std::string initial;
    if (readHeaderFirst) {
        // As an intercepting listener does: look at the record header, then
        // hand the bytes to TLS.
        initial.resize(5);
        co_await asio::async_read(socket, asio::buffer(initial), asio::use_awaitable);
        if (initial[0] != 0x16)
            co_return;
    }
    TlsStream stream(std::move(socket), context, std::move(initial));
    try {
        co_await stream.handshakeAsServer();
    } catch (const std::exception&) {
        co_return;
    }
    {
        std::lock_guard lock(log->mutex);
        log->sni.push_back(stream.sniHost().value_or("(none)"));
        log->alpn.push_back(stream.alpnProtocol());
    }
    co_await greetAndEcho(stream);
}

// Holds every connection open and never says a word.
asio::awaitable<void> silentSession(tcp::socket socket)
{
    std::array<char, 1024> buffer;
    error_code ec;
    while (!ec)
        co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
}

struct ConnectProxyOptions {
    std::optional<std::string> requiredAuthorization; // the Proxy-Authorization value
    bool greetingWithAnswer = false;                  // the origin's first bytes in the same write as the 200
    std::string answer;                               // answered instead of a tunnel when set
};

ConnectProxyOptions requiringAuthorization(std::string value, bool greetingWithAnswer = false)
{
    ConnectProxyOptions options;
    options.requiredAuthorization = std::move(value);
    options.greetingWithAnswer = greetingWithAnswer;
    return options;
}

ConnectProxyOptions answering(std::string answer)
{
    ConnectProxyOptions options;
    options.answer = std::move(answer);
    return options;
}

struct ProxyLog {
    std::vector<std::string> heads; // CONNECT request heads
    int connections = 0;
};

// An HTTP proxy that tunnels every CONNECT to the test's origin, whatever
// the target says.
asio::awaitable<void> connectProxySession(tcp::socket client, uint16_t originPort, ConnectProxyOptions options,
                                          std::shared_ptr<ProxyLog> log)
{
    ++log->connections;
    std::string head;
    std::array<char, 1024> buffer;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const size_t n = co_await client.async_read_some(asio::buffer(buffer), asio::use_awaitable);
        head.append(buffer.data(), n);
    }
    log->heads.push_back(head);
    if (!options.answer.empty()) {
        co_await asio::async_write(client, asio::buffer(options.answer), asio::use_awaitable);
        co_return;
    }
    if (options.requiredAuthorization
        && head.find("\r\nProxy-Authorization: " + *options.requiredAuthorization + "\r\n") == std::string::npos) {
        const std::string refusal = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                    "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n";
        co_await asio::async_write(client, asio::buffer(refusal), asio::use_awaitable);
        co_return;
    }
    tcp::socket origin(client.get_executor());
    co_await origin.async_connect(loopback(originPort), asio::use_awaitable);
    std::string answer = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (options.greetingWithAnswer) {
        std::array<char, 6> greeting;
        co_await asio::async_read(origin, asio::buffer(greeting), asio::use_awaitable);
        answer.append(greeting.data(), greeting.size());
    }
    co_await asio::async_write(client, asio::buffer(answer), asio::use_awaitable);
    co_await relay(std::move(client), std::move(origin));
}

int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                 unsigned int inLength, void*)
{
    static const unsigned char kProtocols[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, outLength, kProtocols, sizeof kProtocols, in, inLength)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

class ConnectorTest : public ::testing::Test {
protected:
    // The program's CAs: generating a key of its own took seconds on a
    // loaded machine. The engine trusts the origin one.
    static void SetUpTestSuite()
    {
        ca_ = proxytest::authorities().origin.get();
        untrustedCa_ = proxytest::authorities().stranger.get();
    }

    void TearDown() override
    {
        for (auto& acceptor : acceptors_)
            acceptor->close();
        for (SSL_CTX* context : contexts_)
            SSL_CTX_free(context);
    }

    template <class MakeSession>
    uint16_t serve(MakeSession makeSession)
    {
        auto& acceptor = *acceptors_.emplace_back(std::make_unique<tcp::acceptor>(io_, loopback(0)));
        asio::co_spawn(
            io_,
            [&acceptor, makeSession]() -> asio::awaitable<void> {
                for (;;) {
                    tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
                    asio::co_spawn(acceptor.get_executor(), makeSession(std::move(socket)), asio::detached);
                }
            },
            asio::detached);
        return acceptor.local_endpoint().port();
    }

    uint16_t startPlainOrigin()
    {
        return serve([](tcp::socket s) { return plainOriginSession(std::move(s)); });
    }

    uint16_t startTlsOrigin(const Certificate& certificate, int maxVersion = 0, bool readHeaderFirst = false)
    {
        SSL_CTX* context = contexts_.emplace_back(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(context, certificate.x509());
        SSL_CTX_use_PrivateKey(context, certificate.privateKey());
        if (maxVersion)
            SSL_CTX_set_max_proto_version(context, maxVersion);
        SSL_CTX_set_alpn_select_cb(context, selectHttp11, nullptr);
        return serve([context, readHeaderFirst, log = tlsLog_](tcp::socket s) {
            return tlsOriginSession(std::move(s), context, readHeaderFirst, log);
        });
    }

    uint16_t startSilentServer()
    {
        return serve([](tcp::socket s) { return silentSession(std::move(s)); });
    }

    uint16_t startConnectProxy(uint16_t originPort, ConnectProxyOptions options = {})
    {
        return serve([originPort, options, log = proxyLog_](tcp::socket s) {
            return connectProxySession(std::move(s), originPort, options, log);
        });
    }

    uint16_t startSocksProxy(uint16_t originPort, SocksOptions options = {})
    {
        return serve([originPort, options, log = socksLog_](tcp::socket s) {
            return socksSession(std::move(s), originPort, options, log);
        });
    }

    uint16_t closedPort()
    {
        tcp::acceptor acceptor(io_, loopback(0));
        return acceptor.local_endpoint().port();
    }

    // Runs the io_context until the task ends.
    template <class T>
    T run(asio::awaitable<T> task)
    {
        std::exception_ptr error;
        std::optional<T> result;
        asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T value) {
            error = e;
            if (!e)
                result.emplace(std::move(value));
            io_.stop();
        });
        io_.restart();
        io_.run();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

    static ConnectRequest request(std::string host, uint16_t port, bool tls = false,
                                  std::shared_ptr<const UpstreamProxyConfig> upstream = nullptr)
    {
        ConnectRequest r;
        r.host = std::move(host);
        r.port = port;
        r.tls = tls;
        r.timeout = std::chrono::seconds(20); // bounds a failing test only
        r.upstream = upstream ? std::move(upstream) : std::make_shared<const UpstreamProxyConfig>();
        return r;
    }

    Connection connectTo(ConnectRequest r) { return run(ostra::net::connect(std::move(r))); }

    std::string converseOver(Connection& connection) { return run(converse(*connection.stream)); }

    ConnectError failure(ConnectRequest r)
    {
        try {
            run(ostra::net::connect(std::move(r)));
        } catch (const ConnectError& e) {
            return e;
        }
        ADD_FAILURE() << "the connection was made";
        return ConnectError(ConnectErrorKind::other, "");
    }

    static std::shared_ptr<UpstreamProxyConfig> via(std::optional<UpstreamProxy> http,
                                                    std::optional<UpstreamProxy> https,
                                                    std::optional<UpstreamProxy> socks5)
    {
        auto config = std::make_shared<UpstreamProxyConfig>();
        config->http = std::move(http);
        config->https = std::move(https);
        config->socks5 = std::move(socks5);
        return config;
    }

    static UpstreamProxy proxyAt(uint16_t port, std::optional<std::string> user = {},
                                 std::optional<std::string> password = {})
    {
        return UpstreamProxy {"127.0.0.1", port, std::move(user), std::move(password)};
    }

    static inline const Certificate* ca_ = nullptr;
    static inline const Certificate* untrustedCa_ = nullptr;

    asio::io_context io_;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
    std::vector<SSL_CTX*> contexts_;
    std::shared_ptr<TlsOriginLog> tlsLog_ = std::make_shared<TlsOriginLog>();
    std::shared_ptr<ProxyLog> proxyLog_ = std::make_shared<ProxyLog>();
    std::shared_ptr<SocksLog> socksLog_ = std::make_shared<SocksLog>();
};

TEST_F(ConnectorTest, ConnectsDirectlyToAddressesAndNames)
{
    const uint16_t port = startPlainOrigin();
    for (const char* host : {"127.0.0.1", "localhost", "LOCALHOST"}) {
        Connection connection = connectTo(request(host, port));
        EXPECT_EQ(connection.remoteAddress, "127.0.0.1:" + std::to_string(port)) << host;
        EXPECT_EQ(connection.remoteIp, "127.0.0.1");
        EXPECT_EQ(connection.tlsVersion, 0u);
        EXPECT_FALSE(connection.viaHttpProxy);
        EXPECT_EQ(converseOver(connection), kConversation) << host;
    }
}

TEST_F(ConnectorTest, ReportsRefusalsNamesThatDoNotResolveAndBadHosts)
{
    const uint16_t port = closedPort();
    const std::string p = std::to_string(port);

    ConnectError refused = failure(request("127.0.0.1", port));
    EXPECT_EQ(refused.kind, ConnectErrorKind::refused);
    EXPECT_STREQ(refused.what(), ("connection refused by 127.0.0.1:" + p).c_str());

    // Every address of the name is tried and named.
    refused = failure(request("localhost", port));
    EXPECT_EQ(refused.kind, ConnectErrorKind::refused);
    EXPECT_TRUE(std::string(refused.what()).starts_with("connection refused by localhost:" + p + " ("))
        << refused.what();
    EXPECT_NE(std::string(refused.what()).find("127.0.0.1"), std::string::npos) << refused.what();

    const ConnectError dns = failure(request("no-such-host.invalid", 80));
    EXPECT_EQ(dns.kind, ConnectErrorKind::dns);
    EXPECT_STREQ(dns.what(), "could not resolve host no-such-host.invalid");

    for (const char* host : {"", "bad host", "a/b", "host:80", "evil\r\nX-Injected: 1", "[example.com]"}) {
        const ConnectError bad = failure(request(host, 80));
        EXPECT_EQ(bad.kind, ConnectErrorKind::other) << host;
        EXPECT_EQ(std::string(bad.what()).find('\n'), std::string::npos) << bad.what();
    }
    EXPECT_EQ(failure(request("127.0.0.1", 0)).kind, ConnectErrorKind::other);
}

TEST_F(ConnectorTest, VerifiesServerCertificates)
{
    const Certificate localhostLeaf = ostra::tls::makeLeafCertificate("localhost", *ca_);
    const Certificate addressLeaf = ostra::tls::makeLeafCertificate("127.0.0.1", *ca_);
    const Certificate otherLeaf = ostra::tls::makeLeafCertificate("other.test", *ca_);
    const Certificate untrustedLeaf = ostra::tls::makeLeafCertificate("localhost", *untrustedCa_);

    struct Case {
        const Certificate* certificate;
        const char* host;
        const char* expectedSni;   // null: the handshake fails
        const char* failureReason; // the end of the message
    };
    const Case cases[] = {
        {&localhostLeaf, "localhost", "localhost", nullptr},
        {&localhostLeaf, "LocalHost", "LocalHost", nullptr},
        {&addressLeaf, "127.0.0.1", "(none)", nullptr},
        {&untrustedLeaf, "localhost", nullptr, "certificate verify failed (unable to get local issuer certificate)"},
        {untrustedCa_, "localhost", nullptr, "certificate verify failed (self-signed certificate)"},
        {&otherLeaf, "localhost", nullptr, "certificate verify failed (hostname mismatch)"},
        {&localhostLeaf, "127.0.0.1", nullptr, "certificate verify failed (IP address mismatch)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const uint16_t port = startTlsOrigin(*c.certificate);
        if (c.expectedSni) {
            Connection connection = connectTo(request(c.host, port, true));
            EXPECT_EQ(connection.tlsVersion, 3u);
            EXPECT_EQ(converseOver(connection), kConversation);
            std::lock_guard lock(tlsLog_->mutex);
            ASSERT_FALSE(tlsLog_->sni.empty());
            EXPECT_EQ(tlsLog_->sni.back(), c.expectedSni);
            EXPECT_EQ(tlsLog_->alpn.back(), "http/1.1");
        } else {
            const ConnectError error = failure(request(c.host, port, true));
            EXPECT_EQ(error.kind, ConnectErrorKind::tls);
            const std::string host = c.host;
            EXPECT_EQ(error.what(), "TLS handshake with " + host + " failed: " + c.failureReason);
        }
    }

    // An explicit server name is sent and checked in place of the host.
    const uint16_t port = startTlsOrigin(otherLeaf);
    ConnectRequest named = request("127.0.0.1", port, true);
    named.sni = "other.test";
    Connection connection = connectTo(std::move(named));
    EXPECT_EQ(converseOver(connection), kConversation);

    // A server that does not speak TLS.
    const ConnectError plain = failure(request("127.0.0.1", startPlainOrigin(), true));
    EXPECT_EQ(plain.kind, ConnectErrorKind::tls);
    EXPECT_TRUE(std::string(plain.what()).starts_with("TLS handshake with 127.0.0.1 failed: ")) << plain.what();
}

TEST_F(ConnectorTest, ReportsTheNegotiatedVersionAndAcceptsBufferedClientHelloBytes)
{
    const Certificate leaf = ostra::tls::makeLeafCertificate("localhost", *ca_);
    Connection tls12 = connectTo(request("localhost", startTlsOrigin(leaf, TLS1_2_VERSION), true));
    EXPECT_EQ(tls12.tlsVersion, 2u);
    EXPECT_EQ(tls12.stream->tlsVersion(), 2u);
    EXPECT_EQ(converseOver(tls12), kConversation);

    Connection buffered = connectTo(request("localhost", startTlsOrigin(leaf, 0, true), true));
    EXPECT_EQ(converseOver(buffered), kConversation);
}

TEST_F(ConnectorTest, ResumesTheSessionOfTheSameServerOnly)
{
    const Certificate leaf = ostra::tls::makeLeafCertificate("localhost", *ca_);
    auto resumed = [](const Connection& c) {
        return SSL_session_reused(dynamic_cast<TlsStream&>(*c.stream).nativeHandle()) == 1;
    };
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        const uint16_t port = startTlsOrigin(leaf, version);
        Connection first = connectTo(request("localhost", port, true));
        EXPECT_FALSE(resumed(first));
        // TLS 1.3 tickets come after the handshake, with the first bytes read.
        EXPECT_EQ(converseOver(first), kConversation);
        Connection second = connectTo(request("localhost", port, true));
        EXPECT_TRUE(resumed(second));
        EXPECT_EQ(converseOver(second), kConversation);
        // Another server (here: another port) never gets the session.
        Connection other = connectTo(request("localhost", startTlsOrigin(leaf, version), true));
        EXPECT_FALSE(resumed(other));
        EXPECT_EQ(converseOver(other), kConversation);
    }
    // A certificate that fails for the name still fails: no session is kept
    // for a name that was never verified.
    const ConnectError refused = failure(request("127.0.0.1", startTlsOrigin(leaf), true));
    EXPECT_EQ(refused.kind, ConnectErrorKind::tls);
}

TEST_F(ConnectorTest, TunnelsThroughAnHttpsProxy)
{
    const uint16_t origin = startPlainOrigin();
    const uint16_t proxyPort = startConnectProxy(origin, requiringAuthorization("Basic dXNlcjpww6Vzcw==", true));
    ConnectRequest r = request("origin.test", 443, false, via({}, proxyAt(proxyPort, "user", "p\xc3\xa5ss"), {}));
    r.encryptedTraffic = true;
    Connection connection = connectTo(std::move(r));
    EXPECT_EQ(connection.remoteAddress, "127.0.0.1:" + std::to_string(proxyPort));
    EXPECT_FALSE(connection.viaHttpProxy);
    // The greeting came in the proxy's answer packet and is not lost.
    EXPECT_EQ(converseOver(connection), kConversation);
    ASSERT_EQ(proxyLog_->heads.size(), 1u);
    EXPECT_EQ(proxyLog_->heads[0], "CONNECT origin.test:443 HTTP/1.1\r\nHost: origin.test:443\r\n"
                                   "Proxy-Authorization: Basic dXNlcjpww6Vzcw==\r\n\r\n");

    // An IPv6 target is written in brackets.
    ConnectRequest v6 = request("::1", 8443, false, via({}, proxyAt(proxyPort, "user", "p\xc3\xa5ss"), {}));
    v6.encryptedTraffic = true;
    Connection second = connectTo(std::move(v6));
    EXPECT_TRUE(proxyLog_->heads.back().starts_with("CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n"));
}

TEST_F(ConnectorTest, TlsThroughProxies)
{
    const Certificate leaf = ostra::tls::makeLeafCertificate("localhost", *ca_);
    const uint16_t origin = startTlsOrigin(leaf);
    const uint16_t connectProxy = startConnectProxy(origin);
    const uint16_t socksProxy = startSocksProxy(origin);
    // The name resolves at the proxy, so it may end with a dot; SNI never does.
    for (const auto& upstream : {via({}, proxyAt(connectProxy), {}), via({}, {}, proxyAt(socksProxy))}) {
        Connection connection = connectTo(request("localhost.", 443, true, upstream));
        EXPECT_EQ(connection.tlsVersion, 3u);
        EXPECT_EQ(converseOver(connection), kConversation);
    }
    EXPECT_TRUE(proxyLog_->heads.at(0).starts_with("CONNECT localhost.:443 HTTP/1.1\r\n"));
    EXPECT_EQ(proxyLog_->heads[0].find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(socksLog_->addressType, 3);
    EXPECT_EQ(socksLog_->address, "localhost.");
    EXPECT_EQ(socksLog_->port, 443);
    std::lock_guard lock(tlsLog_->mutex);
    EXPECT_EQ(tlsLog_->sni, (std::vector<std::string> {"localhost", "localhost"}));
}

TEST_F(ConnectorTest, ReportsWhatTheHttpsProxyAnswered)
{
    const uint16_t origin = startPlainOrigin();
    struct Case {
        ConnectProxyOptions options;
        std::string message; // after "upstream proxy 127.0.0.1:PORT "
    };
    const Case cases[] = {
        {requiringAuthorization("Basic dXNlcjpwYXNz"), "refused the tunnel: 407 Proxy Authentication Required"},
        {answering("HTTP/1.1 502 Bad\xffGateway\r\nContent-Length: 0\r\n\r\n"), "refused the tunnel: 502 Bad?Gateway"},
        {answering("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403\r\n\r\n"), "refused the tunnel: 403"},
        {answering("SSH-2.0-OpenSSH\r\n\r\n"), "sent an invalid answer to CONNECT: "},
        {answering("HTTP/1.1 200 OK"), "closed the connection before answering CONNECT"},
    };
    for (const Case& c : cases) {
        const uint16_t proxyPort = startConnectProxy(origin, c.options);
        ConnectRequest r = request("origin.test", 443, false, via({}, proxyAt(proxyPort), {}));
        r.encryptedTraffic = true;
        const ConnectError error = failure(std::move(r));
        EXPECT_EQ(error.kind, ConnectErrorKind::proxy);
        const std::string expected = "upstream proxy 127.0.0.1:" + std::to_string(proxyPort) + " " + c.message;
        EXPECT_TRUE(std::string(error.what()).starts_with(expected)) << error.what();
    }

    const ConnectError unreachable = failure(request("origin.test", 443, true, via({}, proxyAt(closedPort()), {})));
    EXPECT_EQ(unreachable.kind, ConnectErrorKind::proxy);
    EXPECT_TRUE(std::string(unreachable.what()).starts_with("connection refused by upstream proxy 127.0.0.1:"));

    const ConnectError unresolved = failure(
        request("origin.test", 443, true, via({}, UpstreamProxy {"proxy.invalid", 3128, {}, {}}, {})));
    EXPECT_EQ(unresolved.kind, ConnectErrorKind::proxy);
    EXPECT_STREQ(unresolved.what(), "could not resolve upstream proxy host proxy.invalid");
}

TEST_F(ConnectorTest, HandsPlainHttpToTheHttpProxy)
{
    const uint16_t proxyPort = startPlainOrigin(); // stands in for the proxy: nothing is sent first
    Connection withCredentials = connectTo(
        request("origin.test", 80, false, via(proxyAt(proxyPort, "user", "pass"), {}, {})));
    EXPECT_TRUE(withCredentials.viaHttpProxy);
    EXPECT_EQ(withCredentials.proxyAuthorization, "Basic dXNlcjpwYXNz");
    EXPECT_EQ(withCredentials.remoteAddress, "127.0.0.1:" + std::to_string(proxyPort));
    EXPECT_EQ(converseOver(withCredentials), kConversation);

    Connection without = connectTo(request("origin.test", 80, false, via(proxyAt(proxyPort), {}, {})));
    EXPECT_TRUE(without.viaHttpProxy);
    EXPECT_FALSE(without.proxyAuthorization);
}

TEST_F(ConnectorTest, TunnelsThroughASocks5Proxy)
{
    const uint16_t origin = startPlainOrigin();
    struct Case {
        const char* host;
        SocksOptions options;
        std::optional<std::string> user, password;
        uint8_t addressType;
        const char* address;
        std::vector<uint8_t> methods;
    };
    const Case cases[] = {
        {"127.0.0.1", {}, {}, {}, 1, "127.0.0.1", {0}},
        {"::1", {}, {}, {}, 4, "::1", {0}},
        {"[::ffff:10.0.0.1]", {}, {}, {}, 4, "::ffff:10.0.0.1", {0}},
        // A name goes to the proxy unresolved: origin.test resolves nowhere.
        {"origin.test", requiringCredentials("user", "secret"), "user", "secret", 3, "origin.test", {0, 2}},
        // Credentials offered to a proxy that wants none.
        {"origin.test", {}, "user", "secret", 3, "origin.test", {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const uint16_t proxyPort = startSocksProxy(origin, c.options);
        Connection connection = connectTo(
            request(c.host, 8080, false, via({}, {}, proxyAt(proxyPort, c.user, c.password))));
        EXPECT_EQ(connection.remoteAddress, "127.0.0.1:" + std::to_string(proxyPort));
        EXPECT_EQ(converseOver(connection), kConversation);
        EXPECT_EQ(socksLog_->addressType, c.addressType);
        EXPECT_EQ(socksLog_->address, c.address);
        EXPECT_EQ(socksLog_->port, 8080);
        EXPECT_EQ(socksLog_->methods, c.methods);
        if (c.options.credentials) {
            EXPECT_EQ(socksLog_->username, "user");
            EXPECT_EQ(socksLog_->password, "secret");
        }
    }
}

TEST_F(ConnectorTest, ReportsSocks5Refusals)
{
    const uint16_t origin = startPlainOrigin();
    struct Case {
        SocksOptions options;
        std::optional<std::string> user, password;
        std::string message; // after "upstream SOCKS5 proxy 127.0.0.1:PORT "
    };
    const Case cases[] = {
        {requiringCredentials("user", "secret"), "user", "wrong", "rejected the user name and password"},
        {requiringCredentials("user", "secret"), {}, {}, "requires a user name and password"},
        {replying(5), {}, {}, "could not connect to origin.test:80: connection refused"},
        {replying(2), {}, {}, "could not connect to origin.test:80: connection not allowed by ruleset"},
        {replying(0x42), {}, {}, "could not connect to origin.test:80: reply code 66"},
    };
    for (const Case& c : cases) {
        const uint16_t proxyPort = startSocksProxy(origin, c.options);
        const ConnectError error = failure(
            request("origin.test", 80, false, via({}, {}, proxyAt(proxyPort, c.user, c.password))));
        EXPECT_EQ(error.kind, ConnectErrorKind::proxy);
        EXPECT_EQ(error.what(), "upstream SOCKS5 proxy 127.0.0.1:" + std::to_string(proxyPort) + " " + c.message);
    }

    // Not a SOCKS server at all: it greets first with text.
    const uint16_t notSocks = startPlainOrigin();
    const ConnectError error = failure(request("origin.test", 80, false, via({}, {}, proxyAt(notSocks))));
    EXPECT_EQ(error.kind, ConnectErrorKind::proxy);
    EXPECT_EQ(error.what(), "upstream SOCKS5 proxy 127.0.0.1:" + std::to_string(notSocks) + " is not a SOCKS5 proxy");
}

TEST_F(ConnectorTest, ExceptionsAndTheCurrentConfiguration)
{
    const uint16_t origin = startPlainOrigin();
    const uint16_t socksPort = startSocksProxy(origin);

    // Proxies that would refuse everything, bypassed for the excepted host.
    auto config = via(proxyAt(closedPort()), proxyAt(closedPort()), proxyAt(closedPort()));
    config->exceptions.emplace_back("localhost");
    for (bool tls : {false, true}) {
        ConnectRequest r = request("localhost", origin, false, config);
        r.encryptedTraffic = tls;
        Connection connection = connectTo(std::move(r));
        EXPECT_EQ(connection.remoteAddress, "127.0.0.1:" + std::to_string(origin));
        EXPECT_FALSE(connection.viaHttpProxy);
    }

    // Without a configuration of its own, a request follows the current one.
    auto current = via({}, {}, proxyAt(socksPort));
    ostra::net::setCurrentUpstreamConfig(current);
    ConnectRequest r = request("origin.test", 81);
    r.upstream = nullptr;
    Connection connection = connectTo(std::move(r));
    ostra::net::setCurrentUpstreamConfig(nullptr);
    EXPECT_EQ(converseOver(connection), kConversation);
    EXPECT_EQ(socksLog_->address, "origin.test");
    EXPECT_EQ(socksLog_->port, 81);
}

TEST_F(ConnectorTest, InternationalNamesGoOutInTheirAsciiForm)
{
    const std::string ascii = "xn--bcher-kva.example";
    const Certificate leaf = ostra::tls::makeLeafCertificate(ascii, *ca_);
    const uint16_t origin = startTlsOrigin(leaf);
    const uint16_t connectProxy = startConnectProxy(origin);
    const uint16_t socksProxy = startSocksProxy(origin);
    // SNI, the certificate check, the CONNECT line and the SOCKS5 name.
    for (const auto& upstream : {via({}, proxyAt(connectProxy), {}), via({}, {}, proxyAt(socksProxy))}) {
        Connection connection = connectTo(request("B\u00fcCHER.example", 443, true, upstream));
        EXPECT_EQ(converseOver(connection), kConversation);
    }
    ASSERT_EQ(proxyLog_->heads.size(), 1u);
    EXPECT_TRUE(proxyLog_->heads[0].starts_with("CONNECT " + ascii + ":443 HTTP/1.1\r\nHost: " + ascii + ":443\r\n"))
        << proxyLog_->heads[0];
    EXPECT_EQ(socksLog_->addressType, 3);
    EXPECT_EQ(socksLog_->address, ascii);
    {
        std::lock_guard lock(tlsLog_->mutex);
        EXPECT_EQ(tlsLog_->sni, (std::vector<std::string> {ascii, ascii}));
    }

    // What the resolver is asked for (".invalid" is answered without asking
    // anyone), written percent-encoded too; an exception written as a
    // U-label matches, so the proxies that would refuse are bypassed.
    auto excepted = via(proxyAt(closedPort()), proxyAt(closedPort()), proxyAt(closedPort()));
    excepted->exceptions.emplace_back("b\u00fccher.invalid");
    for (const char* host : {"b\u00fccher.invalid", "b%C3%BCcher.invalid"}) {
        const ConnectError unresolved = failure(request(host, 80, false, excepted));
        EXPECT_EQ(unresolved.kind, ConnectErrorKind::dns) << host;
        EXPECT_STREQ(unresolved.what(), "could not resolve host xn--bcher-kva.invalid");
    }
    const ConnectError proxyName = failure(
        request("origin.test", 443, true, via({}, UpstreamProxy {"pr\u00f6xy.invalid", 3128, {}, {}}, {})));
    EXPECT_EQ(proxyName.kind, ConnectErrorKind::proxy);
    EXPECT_STREQ(proxyName.what(), "could not resolve upstream proxy host xn--prxy-6qa.invalid");

    // A name IDNA refuses is not looked up.
    const ConnectError refused = failure(request("b\u00fccher\u2603.example", 80));
    EXPECT_EQ(refused.kind, ConnectErrorKind::other);
    EXPECT_TRUE(std::string(refused.what()).starts_with("invalid host name \"b??cher???.example\": "))
        << refused.what();
}

TEST_F(ConnectorTest, GivesUpWhenTheTimeRunsOut)
{
    const uint16_t silent = startSilentServer();
    const std::string p = std::to_string(silent);
    struct Case {
        ConnectRequest request;
        std::string message;
    };
    ConnectRequest viaProxy = request("origin.test", 443, true, via({}, proxyAt(silent), {}));
    ConnectRequest viaSocks = request("origin.test", 443, true, via({}, {}, proxyAt(silent)));
    const Case cases[] = {
        {request("127.0.0.1", silent, true), "timed out connecting to 127.0.0.1:" + p + " (during the TLS handshake)"},
        {viaProxy, "timed out connecting to origin.test:443 through upstream proxy 127.0.0.1:" + p
                       + " (while waiting for the upstream proxy)"},
        {viaSocks, "timed out connecting to origin.test:443 through upstream proxy 127.0.0.1:" + p
                       + " (while waiting for the upstream proxy)"},
    };
    for (Case c : cases) {
        c.request.timeout = std::chrono::milliseconds(100);
        const ConnectError error = failure(std::move(c.request));
        EXPECT_EQ(error.kind, ConnectErrorKind::timeout);
        EXPECT_EQ(error.what(), c.message);
    }
}

TEST_F(ConnectorTest, ACancelledConnectEndsAtOnce)
{
    using namespace asio::experimental::awaitable_operators;
    const uint16_t silent = startSilentServer();
    for (ConnectRequest r :
         {request("127.0.0.1", silent, true), request("origin.test", 80, false, via({}, {}, proxyAt(silent)))}) {
        r.timeout = std::chrono::milliseconds(0); // no deadline: only the cancellation ends it
        const size_t winner = run([](ConnectRequest r) -> asio::awaitable<size_t> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
            const auto result = co_await (ostra::net::connect(std::move(r)) || timer.async_wait(asio::use_awaitable));
            co_return result.index();
        }(std::move(r)));
        EXPECT_EQ(winner, 1u);
    }
}

TEST_F(ConnectorTest, ConnectsFromSeveralThreadsAtOnce)
{
    const Certificate leaf = ostra::tls::makeLeafCertificate("localhost", *ca_);
    const uint16_t tlsPort = startTlsOrigin(leaf);
    const uint16_t plainPort = startPlainOrigin();
    constexpr int kConnections = 24;
    std::atomic<int> finished {0};
    std::atomic<int> conversed {0};
    for (int i = 0; i < kConnections; ++i) {
        const bool tls = i % 2 == 0;
        asio::co_spawn(
            io_,
            [](ConnectRequest r) -> asio::awaitable<bool> {
                Connection connection = co_await ostra::net::connect(std::move(r));
                co_return co_await converse(*connection.stream) == kConversation;
            }(request("localhost", tls ? tlsPort : plainPort, tls)),
            [&](std::exception_ptr error, bool ok) {
                if (!error && ok)
                    ++conversed;
                if (++finished == kConnections)
                    io_.stop();
            });
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this] { io_.run(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(conversed.load(), kConnections);
}

// Workers may still make and free TLS connections while the process exits,
// so OpenSSL must not clean itself up at exit. A handler registered before
// the engine's first TLS connection runs after any exit handler OpenSSL
// registers then, and uses OpenSSL on a thread of its own, as a worker would.
TEST(TlsClientDeathTest, OpenSslStaysUsableWhileTheProcessExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                bool usable = false;
                std::thread worker([&usable] {
                    SSL* ssl = SSL_new(ostra::net::clientContext());
                    unsigned char digest[EVP_MAX_MD_SIZE];
                    size_t length = 0;
                    usable = ssl && EVP_Q_digest(nullptr, "SHA256", nullptr, "abc", 3, digest, &length) == 1
                             && length == 32;
                    SSL_free(ssl);
                });
                worker.join();
                std::_Exit(usable ? 0 : 2);
            });
            SSL_free(SSL_new(ostra::net::clientContext()));
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
