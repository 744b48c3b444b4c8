// CONNECT through the proxy: TLS decrypted with leaves of the proxy's CA,
// tunnels relayed as they are, and the leaf cache behind the interception.

#include "ProxyTestSupport.h"

#include "support/Socks5Server.h"

#include "proxy/Interception.h"
#include "tls/CertificateAuthority.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sched.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace proxytest;

class ProxyTlsTest : public ProxyTestBase {};

std::string httpsUrl(uint16_t port, const std::string& host, std::string_view path)
{
    return "https://" + host + ":" + std::to_string(port) + std::string(path);
}

TEST_F(ProxyTlsTest, DecryptsHttpsAndRecordsTheExchanges)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    struct Case {
        const char* host; // curl sends no server name for an IP address
    };
    for (const Case c : {Case {"127.0.0.1"}, Case {"localhost"}}) {
        SCOPED_TRACE(c.host);
        EngineEvents::shared().clear();
        const std::string first = httpsUrl(origin.port(), c.host, "/hello");
        const std::string second = httpsUrl(origin.port(), c.host, "/echo");
        // Two requests on one decrypted connection.
        const CurlResult result = runCurl(
            {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, first, "-d", "posted", second});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "hello, worldposted");

        auto events = waitForFlow(first, Kind::responseEnd);
        ASSERT_EQ(kinds(events),
                  (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
        EXPECT_EQ(events[2].response->status, 200);
        EXPECT_EQ(bodyText(events[2].response), "hello, world");
        const uint32_t version = events[0].flow->serverTlsVersion();
        EXPECT_TRUE(version == 2 || version == 3) << version;
        EXPECT_EQ(events[0].flow->destinationIp().value_or(""), "127.0.0.1");

        events = waitForFlow(second, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].request->method, "POST");
        EXPECT_EQ(bodyText(events[0].request), "posted");
    }
    // The server connection of the first request served the second.
    EXPECT_LE(origin.accepted(), 2);
}

// Tunnels one after another to one server: once each worker keeps a
// connection to it, a new tunnel's first request goes over a kept one
// instead of a new TLS handshake with the server, and every answer is right.
// A client that closes its own connection after each request (Connection:
// close, as a load generator does) leaves the server's open: the field is
// not forwarded.
TEST_F(ProxyTlsTest, NewTunnelsToOneServerTakeItsKeptConnections)
{
    OriginTls tls(authorities().origin);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    // More than twice the workers (one per CPU, at least two).
    const int tunnels = 2 * std::max(2, CPU_COUNT(&cpus)) + 2;
    for (const bool clientCloses : {false, true}) {
        SCOPED_TRACE(clientCloses ? "Connection: close" : "kept-alive client");
        Origin origin(standardHandler, tls.context);
        const long handshakesBefore = SSL_CTX_sess_accept_good(tls.context);
        // With a server name the handshake asks the server first; curl
        // sends none for an IP address.
        for (const char* host : {"localhost", "127.0.0.1"}) {
            SCOPED_TRACE(host);
            EngineEvents::shared().clear();
            const std::string url = httpsUrl(origin.port(), host, "/hello");
            std::vector<std::string> args {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "--http1.1"};
            if (clientCloses)
                args.insert(args.end(), {"-H", "Connection: close"});
            args.push_back(url);
            for (int i = 0; i < tunnels; ++i) {
                const CurlResult result = runCurl(args);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                EXPECT_EQ(result.out, "hello, world");
            }
            const auto events = waitForFlow(url, Kind::responseEnd);
            ASSERT_EQ(events.size(), 4u);
            EXPECT_EQ(events[2].response->status, 200);
            EXPECT_EQ(events[0].flow->destinationIp().value_or(""), "127.0.0.1");
            EXPECT_FALSE(events[0].flow->error());
        }
        EXPECT_EQ(origin.requests().size(), static_cast<size_t>(2 * tunnels));
        for (const auto& request : origin.requests())
            EXPECT_EQ(ostra::http::findHeader(request.head.headers, "Connection"), nullptr) << request.rawHead;
        // A CONNECT that takes a kept connection opens none of its own: one
        // a tunnel would be a connection per CONNECT.
        EXPECT_LE(origin.accepted(), tunnels);
        EXPECT_LE(SSL_CTX_sess_accept_good(tls.context) - handshakesBefore, tunnels);
    }
}

TEST_F(ProxyTlsTest, AServerThatFailsVerificationIsAFailedFlowNotAPassThrough)
{
    OriginTls tls(authorities().stranger);
    // With a server name the client's handshake asks the server first.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        Origin origin(standardHandler, tls.context);
        const std::string url = httpsUrl(origin.port(), host, "/hello");
        const CurlResult result = runCurl(
            {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "-w", "\n%{http_code}", url});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("certificate verify failed"), std::string::npos) << result.out;
        EXPECT_TRUE(result.out.ends_with("\n502")) << result.out;

        const auto events = waitForFlow(url, Kind::connectFailExposed);
        ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
        EXPECT_NE(events[0].flow->error().value_or("").find("certificate verify failed"), std::string::npos);
        EXPECT_EQ(events[0].response->status, 502);
        EXPECT_EQ(origin.requests().size(), 0u);
        // The connection the CONNECT made is the only one: a refused
        // certificate is not tried again.
        EXPECT_EQ(origin.accepted(), 1);
    }
}

// Says "hello", echoes, and ends when the client does.
class EchoServer {
public:
    EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        asio::co_spawn(io_, serve(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~EchoServer()
    {
        io_.stop();
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::awaitable<void> serve()
    {
        for (;;) {
            tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
            asio::co_spawn(io_, session(ostra::net::makeTcpStream(std::move(socket))), asio::detached);
        }
    }
    static asio::awaitable<void> session(std::unique_ptr<ostra::net::Stream> stream)
    {
        try {
            co_await stream->write(bytesOf("hello"));
            std::array<uint8_t, 4096> buffer;
            for (;;) {
                const size_t n = co_await stream->readSome(buffer);
                if (n == 0)
                    break;
                co_await stream->write({buffer.data(), n});
            }
            co_await stream->shutdownSend();
        } catch (const std::exception&) {
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// A client of a decrypted tunnel that writes a whole request before it reads
// anything, as a simple client does: TLS through memory buffers over a raw
// client, so that a failed send is an answer rather than a SIGPIPE.
class TunnelClient {
public:
    TunnelClient(uint16_t proxyPort, uint16_t originPort) : client_(proxyPort)
    {
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
        ssl_ = SSL_new(context_);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_connect_state(ssl_);
        SSL_set_tlsext_host_name(ssl_, "localhost");
        const std::string authority = "127.0.0.1:" + std::to_string(originPort);
        if (!client_.send("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"))
            return;
        const auto established = client_.readResponse("CONNECT");
        if (!established || established->status != 200)
            return;
        for (;;) {
            const int done = SSL_do_handshake(ssl_);
            if (!flush())
                return;
            if (done == 1)
                break;
            if (SSL_get_error(ssl_, done) != SSL_ERROR_WANT_READ || !fill())
                return;
        }
        ready_ = true;
    }
    ~TunnelClient()
    {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }
    TunnelClient(const TunnelClient&) = delete;
    TunnelClient& operator=(const TunnelClient&) = delete;

    bool ready() const { return ready_; }

    // False when the connection failed before every byte went out.
    bool send(std::string_view data)
    {
        while (!data.empty()) {
            const size_t piece = std::min<size_t>(data.size(), 16 * 1024);
            if (SSL_write(ssl_, data.data(), static_cast<int>(piece)) <= 0 || !flush())
                return false;
            data.remove_prefix(piece);
        }
        return true;
    }

    // The status of the response's head; 0 when none came whole.
    uint16_t readStatus()
    {
        std::string text;
        while (text.find("\r\n\r\n") == std::string::npos) {
            char buffer[4096];
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ || !fill())
                return 0;
        }
        if (!text.starts_with("HTTP/1.1 ") || text.size() < 12)
            return 0;
        return static_cast<uint16_t>(std::stoi(text.substr(9, 3)));
    }

private:
    bool flush()
    {
        std::string pending(static_cast<size_t>(BIO_pending(out_)), '\0');
        if (!pending.empty())
            BIO_read(out_, pending.data(), static_cast<int>(pending.size()));
        return pending.empty() || client_.send(pending);
    }
    bool fill()
    {
        std::string piece;
        if (client_.receive(piece) <= 0)
            return false;
        BIO_write(in_, piece.data(), static_cast<int>(piece.size()));
        return true;
    }

    RawClient client_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;  // Owned by ssl_.
    BIO* out_ = nullptr; // Owned by ssl_.
    bool ready_ = false;
};

// A request the proxy refuses by its head, sent whole by a client that reads
// only then: the proxy answers while megabytes of body are still on their
// way. The answer must reach the client all the same, in a decrypted tunnel
// as on a plain connection; a close with unread bytes would reset the
// connection and take the answer with it.
TEST_F(ProxyTlsTest, ARefusedOversizedRequestGetsItsAnswerPlainOrDecrypted)
{
    OriginTls tls(authorities().origin);
    Origin secure(standardHandler, tls.context);
    Origin plain(standardHandler);
    const std::string body(4 * 1024 * 1024, 'b');
    const auto request = [&](const std::string& target, const std::string& authority, const std::string& fields) {
        return "POST " + target + " HTTP/1.1\r\nHost: " + authority + "\r\n" + fields
               + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string longPath = "/" + std::string(64 * 1024, 'p');
    const std::string bigField = "X-Big: " + std::string(1000 * 1000, 'a') + "\r\n";
    const std::string plainAuthority = "127.0.0.1:" + std::to_string(plain.port());
    const std::string secureAuthority = "127.0.0.1:" + std::to_string(secure.port());
    const struct {
        const char* name;
        bool decrypted;
        std::string request;
        uint16_t status;
    } cases[] = {
        {"plain, long request line", false, request("http://" + plainAuthority + longPath, plainAuthority, ""), 414},
        {"plain, huge header", false, request("http://" + plainAuthority + "/echo", plainAuthority, bigField), 431},
        {"decrypted, long request line", true, request(longPath, secureAuthority, ""), 414},
        {"decrypted, huge header", true, request("/echo", secureAuthority, bigField), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decrypted) {
            TunnelClient client(port_, secure.port());
            ASSERT_TRUE(client.ready());
            EXPECT_TRUE(client.send(c.request)) << "the proxy reset the connection";
            EXPECT_EQ(client.readStatus(), c.status);
        } else {
            RawClient client(port_);
            EXPECT_TRUE(client.send(c.request)) << "the proxy reset the connection";
            const auto response = client.readResponse();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, c.status);
            EXPECT_TRUE(client.closedByPeer());
        }
    }
    EXPECT_EQ(secure.requests().size() + plain.requests().size(), 0u);
}

TEST_F(ProxyTlsTest, RelaysATunnelThatIsNotTlsAndRecordsItAsOneFlow)
{
    EchoServer echo;
    const std::string authority = "127.0.0.1:" + std::to_string(echo.port());
    const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    {
        RawClient client(port_);
        ASSERT_TRUE(client.send(connect));
        EXPECT_EQ(client.receiveExactly(established.size()), established);
        ASSERT_TRUE(client.send("ping"));
        EXPECT_EQ(client.receiveExactly(9), "helloping");
        client.shutdownSend();
        EXPECT_TRUE(client.closedByPeer());
    }
    const auto events = waitForFlow(authority, Kind::tunnelEnd);
    ASSERT_EQ(kinds(events), (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse,
                                                 Kind::responseEnd, Kind::tunnelEnd}));
    const auto& flow = events[0].flow;
    EXPECT_TRUE(flow->isUpgradeRequested());
    EXPECT_EQ(events[0].request->method, "CONNECT");
    EXPECT_EQ(events[2].response->status, 200);
    EXPECT_EQ(flow->uploaded(), static_cast<int64_t>(connect.size() + 4));
    EXPECT_EQ(flow->downloaded(), static_cast<int64_t>(established.size() + 9));
    EXPECT_FALSE(flow->error());
}

TEST_F(ProxyTlsTest, ServesTheRootCertificateInsideATunnelToo)
{
    const auto pem = authorities().proxy->encode(ostra::tls::Encoding::pem);
    const CurlResult result = runCurl(
        {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "https://vardun.cert/"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string(pem.begin(), pem.end()));
    EXPECT_EQ(flowCount(), 0u);
}

// A TLS client of our own over a CONNECT tunnel, to see what the proxy's
// server side offers.
struct SessionFree {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;

struct Handshake {
    bool ok = false;
    std::string alpn;
    ostra::tls::X509Ptr peer {nullptr};
    bool resumed = false;
    SessionPtr session; // with a ticket to resume from, when one came
};

// `offer`: a session to resume; `version`: the only TLS version spoken (0:
// any).
Handshake handshakeThroughProxy(uint16_t proxyPort, const std::string& authority, const char* sni,
                                SSL_SESSION* offer = nullptr, int version = 0)
{
    Handshake out;
    RawClient client(proxyPort);
    if (!client.send("CONNECT " + authority + " HTTP/1.1\r\n\r\n"))
        return out;
    client.receiveExactly(39);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    static constexpr unsigned char kAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_CTX_set_alpn_protos(context, kAlpn, sizeof kAlpn);
    if (version != 0) {
        SSL_CTX_set_min_proto_version(context, version);
        SSL_CTX_set_max_proto_version(context, version);
    }
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, client.fd());
    if (sni)
        SSL_set_tlsext_host_name(ssl, sni);
    if (offer)
        SSL_set_session(ssl, offer);
    out.ok = SSL_connect(ssl) == 1;
    if (out.ok) {
        const unsigned char* data = nullptr;
        unsigned int len = 0;
        SSL_get0_alpn_selected(ssl, &data, &len);
        out.alpn.assign(reinterpret_cast<const char*>(data), len);
        out.peer.reset(SSL_get1_peer_certificate(ssl));
        out.resumed = SSL_session_reused(ssl) == 1;
        if (SSL_version(ssl) >= TLS1_3_VERSION) {
            // A TLS 1.3 ticket follows the handshake: read until it came
            // (the proxy sends nothing else) or the wait ran out.
            ::fcntl(client.fd(), F_SETFL, ::fcntl(client.fd(), F_GETFL) | O_NONBLOCK);
            for (int i = 0; i < 50 && !SSL_SESSION_is_resumable(SSL_get0_session(ssl)); ++i) {
                pollfd readable {client.fd(), POLLIN, 0};
                ::poll(&readable, 1, 100);
                char byte = 0;
                SSL_read(ssl, &byte, 1);
            }
        }
        SSL_SESSION* session = SSL_get1_session(ssl);
        if (session && SSL_SESSION_is_resumable(session))
            out.session.reset(session);
        else
            SSL_SESSION_free(session);
        // Freed without these, OpenSSL marks the session not resumable.
        SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ERR_clear_error();
    return out;
}

TEST_F(ProxyTlsTest, PrefersHttp2AndNamesTheLeafAfterTheServerName)
{
    // The proxy reaches a CONNECT's server before it answers: here every
    // one goes through a SOCKS5 proxy that sends it to one origin, whatever
    // host it names.
    Origin origin(standardHandler);
    ostra::test::SocksOptions options;
    options.redirectPort = origin.port();
    ostra::test::Socks5Server socks(options);
    port_ = restartThroughSocks5(socks.port());
    ASSERT_NE(port_, 0);

    struct Case {
        const char* authority;
        const char* sni;
        const char* certifiedHost; // a DNS name, or an IP address
    };
    const Case cases[] = {
        {"connect-host.test:443", "sni-host.test", "sni-host.test"},
        {"connect-host.test:443", nullptr, "connect-host.test"},
        {"127.0.0.9:8443", nullptr, "127.0.0.9"},
        {"[::1]:443", nullptr, "::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authority);
        const Handshake h = handshakeThroughProxy(port_, c.authority, c.sni);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.alpn, "h2");
        ASSERT_TRUE(h.peer);
        const std::string host = c.certifiedHost;
        if (host.find_first_not_of("0123456789.:") == std::string::npos)
            EXPECT_EQ(X509_check_ip_asc(h.peer.get(), host.c_str(), 0), 1);
        else
            EXPECT_EQ(X509_check_host(h.peer.get(), host.c_str(), host.size(), 0, nullptr), 1);
        EXPECT_EQ(X509_check_issued(authorities().proxy->x509(), h.peer.get()), X509_V_OK);
    }
    // Nothing was asked of any server.
    EXPECT_EQ(flowCount(), 0u);
    EXPECT_TRUE(origin.requests().empty());
}

// A TLS 1.3 client coming back resumes from its ticket and skips the
// certificate; the ticket is good only for the host its leaf was for and
// under the CA that signed it: offered for another host, or after the CA
// changed, it gets a full handshake with the right leaf. TLS 1.2 clients
// always get a full handshake.
TEST_F(ProxyTlsTest, ResumesSessionsFromTicketsOnlyForTheSameHostAndAuthority)
{
    Origin origin(standardHandler);
    ostra::test::SocksOptions options;
    options.redirectPort = origin.port();
    ostra::test::Socks5Server socks(options);
    port_ = restartThroughSocks5(socks.port());
    ASSERT_NE(port_, 0);

    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
        const Handshake first = handshakeThroughProxy(port_, "a.test:443", "a.test", nullptr, version);
        ASSERT_TRUE(first.ok);
        EXPECT_FALSE(first.resumed);
        if (version == TLS1_2_VERSION) {
            // Its ticket could not be checked against the host: none is sent.
            EXPECT_FALSE(first.session);
            const Handshake again = handshakeThroughProxy(port_, "a.test:443", "a.test", first.session.get(), version);
            ASSERT_TRUE(again.ok);
            EXPECT_FALSE(again.resumed);
            continue;
        }
        ASSERT_TRUE(first.session);

        const Handshake again = handshakeThroughProxy(port_, "a.test:443", "a.test", first.session.get(), version);
        ASSERT_TRUE(again.ok);
        EXPECT_TRUE(again.resumed);

        const Handshake elsewhere = handshakeThroughProxy(port_, "b.test:443", "b.test", first.session.get(), version);
        ASSERT_TRUE(elsewhere.ok);
        EXPECT_FALSE(elsewhere.resumed);
        ASSERT_TRUE(elsewhere.peer);
        EXPECT_EQ(X509_check_host(elsewhere.peer.get(), "b.test", 6, 0, nullptr), 1);
    }

    const Handshake before = handshakeThroughProxy(port_, "a.test:443", "a.test", nullptr, TLS1_3_VERSION);
    ASSERT_TRUE(before.session);
    const auto previous = ostra::tls::currentAuthority();
    ostra::tls::setCurrentAuthority(authorities().stranger);
    const Handshake after = handshakeThroughProxy(port_, "a.test:443", "a.test", before.session.get(), TLS1_3_VERSION);
    ostra::tls::setCurrentAuthority(previous);
    ASSERT_TRUE(after.ok);
    EXPECT_FALSE(after.resumed);
    ASSERT_TRUE(after.peer);
    EXPECT_EQ(X509_check_issued(authorities().stranger->x509(), after.peer.get()), X509_V_OK);
    EXPECT_TRUE(origin.requests().empty());
}

TEST(ProxyLeafCacheTest, MintsEachHostOnceAndFollowsTheAuthority)
{
    auto first = makeAuthority("Leaf Cache CA 1");
    auto second = makeAuthority("Leaf Cache CA 2");
    ostra::proxy::LeafCache cache(2);

    // Many handshakes for one new host at once: one leaf.
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const ostra::tls::Certificate>> leaves(8);
    for (size_t i = 0; i < leaves.size(); ++i)
        threads.emplace_back([&, i] { leaves[i] = cache.leafFor("Same.Example", first); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(cache.mintCount(), 1u);
    EXPECT_EQ(std::set(leaves.begin(), leaves.end()).size(), 1u);
    EXPECT_EQ(cache.leafFor("same.example.", first), leaves[0]);

    // Bounded: the least recently used host goes.
    cache.leafFor("b.example", first);
    cache.leafFor("same.example", first);
    cache.leafFor("c.example", first);
    EXPECT_EQ(cache.size(), 2u);
    const size_t minted = cache.mintCount();
    cache.leafFor("same.example", first);
    EXPECT_EQ(cache.mintCount(), minted);
    cache.leafFor("b.example", first);
    EXPECT_EQ(cache.mintCount(), minted + 1);

    // Another CA: new leaves, signed by it.
    auto other = cache.leafFor("same.example", second);
    EXPECT_NE(other, leaves[0]);
    EXPECT_EQ(X509_check_issued(second->x509(), other->x509()), X509_V_OK);

    // A host that cannot be certified is an error, and is not kept.
    EXPECT_THROW(cache.leafFor("bad host", second), std::exception);
    EXPECT_THROW(cache.leafFor("bad host", second), std::exception);
}

} // namespace
