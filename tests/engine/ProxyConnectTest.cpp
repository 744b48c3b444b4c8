// CONNECT against servers that cannot be reached and clients that refuse
// the proxy's certificate: the client learns the real reason, and the flow
// records it.

#include "ProxyTestSupport.h"

#include "support/Socks5Server.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <sched.h>

#include <thread>

#include <algorithm>

namespace {

using namespace proxytest;

class ProxyConnectTest : public ProxyTestBase {};

// Runs a shell command (60 seconds at most) with its input empty; answers
// its exit code.
int runCommand(const std::string& command)
{
    const int status = std::system(("timeout 60 " + command + " </dev/null >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Enough tunnels for every worker (one per CPU the proxy may use) to keep
// a connection of its own.
int tunnelsForEveryWorker()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                          ? CPU_COUNT(&cpus)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return 2 * std::max(2, count);
}

TEST_F(ProxyConnectTest, AServerThatCannotBeReachedIsTheAnswerToTheConnect)
{
    const std::string closed = "127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        const char* name;
        std::string authority;
        bool curl; // else a tunnel that is not TLS, opened by hand
        std::string reason;
    };
    const Case cases[] = {
        {"a closed port", closed, true, "connection refused by " + closed},
        {"a name that does not resolve", "nowhere.invalid:443", true, "could not resolve host nowhere.invalid"},
        {"a relayed tunnel to a closed port", closed, false, "connection refused by " + closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        if (c.curl) {
            const CurlResult result = runCurl({"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "-w",
                                               "%{http_connect}", "https://" + c.authority + "/"});
            EXPECT_NE(result.exitCode, 0);
            EXPECT_NE(result.err.find("502"), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "502");
        } else {
            RawClient client(port_);
            ASSERT_TRUE(client.send("CONNECT " + c.authority + " HTTP/1.1\r\nHost: " + c.authority + "\r\n\r\n"));
            const auto response = client.readResponse("CONNECT");
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 502);
            EXPECT_NE(response->body.find(c.reason), std::string::npos) << response->body;
            EXPECT_EQ(headerValue(response->headers, "Connection"), "close");
            EXPECT_TRUE(client.closedByPeer());
        }

        const auto events = waitForFlow(c.authority, Kind::connectFailExposed);
        ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
        EXPECT_EQ(events[0].request->method, "CONNECT");
        EXPECT_NE(events[0].flow->error().value_or("").find(c.reason), std::string::npos)
            << events[0].flow->error().value_or("");
        ASSERT_TRUE(events[0].response);
        EXPECT_EQ(events[0].response->status, 502);
        EXPECT_NE(bodyText(events[0].response).find(c.reason), std::string::npos);
        EXPECT_EQ(flowCount(), 1u);
    }
}

// A kept connection to the server spares a new tunnel its own connection;
// once the server is gone (its kept connection closed with it), the CONNECT
// is answered as for any server that cannot be reached.
TEST_F(ProxyConnectTest, AServerGoneSinceItsConnectionWasKeptIsTheAnswerToTheConnect)
{
    OriginTls tls(authorities().origin);
    std::string authority;
    std::string url;
    {
        Origin origin(standardHandler, tls.context);
        authority = "127.0.0.1:" + std::to_string(origin.port());
        url = "https://" + authority + "/hello";
        const int tunnels = tunnelsForEveryWorker();
        for (int i = 0; i < tunnels; ++i) {
            const CurlResult result = runCurl(
                {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "--http1.1", url});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, "hello, world");
        }
        EXPECT_LT(origin.accepted(), tunnels);
    }
    EngineEvents::shared().clear();
    const CurlResult result = runCurl(
        {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "-w", "%{http_connect}", url});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "502");
    const auto events = waitForFlow(authority, Kind::connectFailExposed);
    ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
    EXPECT_NE(events[0].flow->error().value_or("").find("connection refused by " + authority), std::string::npos)
        << events[0].flow->error().value_or("");
    EXPECT_EQ(flowCount(), 1u);
}

// A client that speaks no TLS after all, where the CONNECT took a kept
// secured connection: the relay gets a connection of its own.
TEST_F(ProxyConnectTest, PlainBytesAfterAConnectThatTookAKeptConnectionGoOverANewOne)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    const int tunnels = tunnelsForEveryWorker();
    for (int i = 0; i < tunnels; ++i) {
        const CurlResult result = runCurl(
            {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, "--http1.1", "https://" + authority + "/hello"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    const int before = origin.accepted();
    EngineEvents::shared().clear();
    {
        RawClient client(port_);
        ASSERT_TRUE(client.send("CONNECT " + authority + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(client.receiveExactly(39), "HTTP/1.1 200 Connection established\r\n\r\n");
        ASSERT_TRUE(client.send("not TLS\r\n"));
        client.shutdownSend();
        EXPECT_TRUE(client.closedByPeer());
    }
    const auto events = waitForFlow(authority, Kind::tunnelEnd);
    ASSERT_EQ(kinds(events), (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse,
                                                 Kind::responseEnd, Kind::tunnelEnd}));
    EXPECT_FALSE(events[0].flow->error());
    EXPECT_EQ(origin.accepted(), before + 1);
}

TEST_F(ProxyConnectTest, ADecryptedTunnelSendsItsRequestsOverTheConnectionItsConnectMade)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    const std::string base = "https://localhost:" + std::to_string(origin.port());
    const CurlResult result = runCurl(
        {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, base + "/hello", "-d", "posted", base + "/echo"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello, worldposted");
    EXPECT_EQ(waitForFlow(base + "/echo", Kind::responseEnd).size(), 4u);
    EXPECT_EQ(origin.requests().size(), 2u);
    EXPECT_EQ(origin.accepted(), 1);
}

// Closes the first connection it accepts at once and relays later ones to
// a port on 127.0.0.1.
class ClosesTheFirstConnection {
public:
    explicit ClosesTheFirstConnection(uint16_t target)
        : target_(target), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        asio::co_spawn(io_, serve(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~ClosesTheFirstConnection()
    {
        io_.stop();
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::awaitable<void> serve()
    {
        tcp::socket first = co_await acceptor_.async_accept(asio::use_awaitable);
        first.close();
        for (;;) {
            tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
            asio::co_spawn(io_, forward(std::move(socket)), asio::detached);
        }
    }
    asio::awaitable<void> forward(tcp::socket socket)
    {
        tcp::socket target(io_);
        co_await target.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), target_), asio::use_awaitable);
        co_await ostra::test::relay(std::move(socket), std::move(target));
    }

    uint16_t target_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

TEST_F(ProxyConnectTest, ATunnelWhoseServerConnectionEndedMeanwhileGetsANewOne)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    ClosesTheFirstConnection front(origin.port());
    const std::string url = "https://localhost:" + std::to_string(front.port()) + "/hello";
    const CurlResult result = runCurl({"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello, world");
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(kinds(events),
              (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
    EXPECT_FALSE(events[0].flow->error());
    EXPECT_EQ(origin.accepted(), 1);
}

// A TLS client over a CONNECT tunnel that gives up during the handshake.
class RefusingClient {
public:
    RefusingClient(uint16_t proxyPort, const std::string& authority) : client_(proxyPort)
    {
        opened_ = client_.send("CONNECT " + authority + " HTTP/1.1\r\n\r\n")
                  && client_.receiveExactly(39) == "HTTP/1.1 200 Connection established\r\n\r\n";
        context_ = SSL_CTX_new(TLS_client_method());
    }
    ~RefusingClient()
    {
        SSL_CTX_free(context_);
        ERR_clear_error();
    }

    bool opened() const { return opened_; }

    // Verifies the proxy's certificate and finds it has expired: OpenSSL
    // sends the alert certificate_expired.
    void refuseAsExpired()
    {
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX* store) {
            X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_HAS_EXPIRED);
            return 0;
        });
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, client_.fd());
        SSL_set_tlsext_host_name(ssl, "localhost");
        EXPECT_NE(SSL_connect(ssl), 1);
        SSL_free(ssl);
    }

    // Sends a ClientHello, then ends the connection without a word.
    void closeAfterClientHello()
    {
        SSL* ssl = SSL_new(context_);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_set_connect_state(ssl);
        SSL_set_tlsext_host_name(ssl, "localhost");
        SSL_do_handshake(ssl);
        std::string hello(static_cast<size_t>(BIO_pending(out)), '\0');
        BIO_read(out, hello.data(), static_cast<int>(hello.size()));
        SSL_free(ssl);
        ASSERT_FALSE(hello.empty());
        ASSERT_TRUE(client_.send(hello));
        // Ended, and what the proxy answered read, so that the close is an
        // orderly one rather than a reset.
        client_.shutdownSend();
        EXPECT_TRUE(client_.closedByPeer());
    }

    // Sends nothing at all and ends the connection.
    void closeAtOnce()
    {
        client_.shutdownSend();
        EXPECT_TRUE(client_.closedByPeer());
    }

private:
    RawClient client_;
    bool opened_ = false;
    SSL_CTX* context_ = nullptr;
};

TEST_F(ProxyConnectTest, AClientThatRefusesTheCertificateLeavesAFailedFlowThatSaysWhy)
{
    Origin origin(standardHandler);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    const std::string distrust = "the client does not trust the Vardun root CA";

    // Ending the tunnel before a byte of TLS is no flow.
    {
        RefusingClient client(port_, authority);
        ASSERT_TRUE(client.opened());
        client.closeAtOnce();
    }
    EXPECT_EQ(flowCount(), 0u);

    struct Case {
        const char* name;
        std::function<void()> client;
        std::string error;
    };
    const std::string proxy = "127.0.0.1:" + std::to_string(port_);
    const std::vector<Case> cases {
        {"curl without our CA (unknown_ca)",
         [&] {
             const CurlResult result = runCurl({"-x", proxyUrl(), "https://" + authority + "/hello"});
             EXPECT_EQ(result.exitCode, 60) << result.err;
         },
         distrust},
        {"openssl s_client verifying the chain (unknown_ca)",
         [&] {
             EXPECT_NE(runCommand("openssl s_client -connect " + authority + " -proxy " + proxy
                                  + " -servername localhost -verify_return_error"),
                       0);
         },
         distrust},
        {"a client that finds the certificate expired",
         [&] {
             RefusingClient client(port_, authority);
             ASSERT_TRUE(client.opened());
             client.refuseAsExpired();
         },
         "the client ended the TLS handshake: certificate expired"},
        {"a client that closes after its ClientHello",
         [&] {
             RefusingClient client(port_, authority);
             ASSERT_TRUE(client.opened());
             client.closeAfterClientHello();
         },
         "the client closed the connection during the TLS handshake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        c.client();
        const auto events = waitForFlow(authority, Kind::connectFailExposed);
        ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
        const auto& flow = events[0].flow;
        EXPECT_EQ(flow->error().value_or(""), c.error);
        EXPECT_EQ(events[0].request->method, "CONNECT");
        ASSERT_TRUE(events[0].response);
        EXPECT_EQ(events[0].response->status, 200);
        EXPECT_EQ(flow->destinationAddr().value_or(""), authority);
        EXPECT_EQ(flowCount(), 1u);
    }
    // The server was reached, and asked nothing.
    EXPECT_GE(origin.accepted(), static_cast<int>(cases.size()));
    EXPECT_TRUE(origin.requests().empty());
}

} // namespace
