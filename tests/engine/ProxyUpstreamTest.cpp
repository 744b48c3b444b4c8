// The proxy behind upstream proxies, end to end: a second proxy of ours in
// a child process (ostra_test_proxy) as the upstream HTTP and HTTPS proxy,
// decrypting too, and a SOCKS5 proxy written for the tests.

#include "ProxyTestSupport.h"
#include "X509TestSupport.h"

#include "support/ChildProxy.h"
#include "support/Socks5Server.h"

#include <condition_variable>
#include <algorithm>

namespace {

using namespace proxytest;
using x509test::takeError;

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The child proxy's CA (which the engine here trusts, as it trusts the
// origins' CA), and the PEM files the child is started with.
struct ChildFiles {
    std::shared_ptr<const ostra::tls::Certificate> ca;
    std::string caPath, keyPath, originCaPath;
};

const ChildFiles& childFiles()
{
    static const ChildFiles* files = [] {
        auto* f = new ChildFiles;
        f->ca = makeAuthority("Vardun Test Upstream CA");
        ostra::net::addTrustedCertificateForTesting(f->ca->x509());
        const auto dir = scratchDirectory("vardun-upstream-test");
        f->caPath = (dir / "upstream-ca.pem").string();
        f->keyPath = (dir / "upstream-ca-key.pem").string();
        f->originCaPath = (dir / "origin-ca.pem").string();
        writeFile(f->caPath, f->ca->encode(ostra::tls::Encoding::pem));
        writeFile(f->keyPath, *f->ca->encodePrivateKey(ostra::tls::Encoding::pem));
        writeFile(f->originCaPath, authorities().origin->encode(ostra::tls::Encoding::pem));
        return f;
    }();
    return *files;
}

// The child proxy, trusting the origins' CA and decrypting with its own.
std::vector<std::string> childOptions()
{
    const ChildFiles& files = childFiles();
    return {"--ca-cert", files.caPath, "--ca-key", files.keyPath, "--trust", files.originCaPath};
}

// Waits (at most 30 s, or until the child ends) for this line of the child.
bool waitForLine(ChildProxy& child, const std::string& line)
{
    return child.output()
        .waitForLine([&](const std::string& l) { return l == line; }, std::chrono::seconds(30))
        .has_value();
}

bool hasLine(ChildProxy& child, const std::string& line)
{
    const auto all = child.output().lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

struct ProxyAt {
    uint16_t port = 0;
    const char* username = nullptr;
    const char* password = nullptr;
};

struct Upstream {
    std::optional<ProxyAt> http {};
    std::optional<ProxyAt> https {};
    std::optional<ProxyAt> socks5 {};
    std::vector<std::string> exceptions {};
    bool excludeSimpleHostnames = false;
};

class ProxyUpstreamTest : public ProxyTestBase {
protected:
    // Restarts the listeners with these upstream proxies.
    void restartWith(const Upstream& upstream)
    {
        ostra_upstream_proxy_config* config = ostra_upstream_proxy_config_new();
        if (upstream.http)
            ostra_upstream_proxy_config_set_http_proxy(config, "127.0.0.1", upstream.http->port,
                                                       upstream.http->username, upstream.http->password);
        if (upstream.https)
            ostra_upstream_proxy_config_set_https_proxy(config, "127.0.0.1", upstream.https->port,
                                                        upstream.https->username, upstream.https->password);
        if (upstream.socks5)
            ostra_upstream_proxy_config_set_socks5_proxy(config, "127.0.0.1", upstream.socks5->port,
                                                         upstream.socks5->username, upstream.socks5->password);
        for (const auto& exception : upstream.exceptions)
            ostra_upstream_proxy_config_add_exception(config, exception.c_str());
        ostra_upstream_proxy_config_set_exclude_simple_host_names(config, upstream.excludeSimpleHostnames);
        port_ = restartWithUpstream(config);
        ostra_upstream_proxy_config_free(config);
        ASSERT_NE(port_, 0);
    }

    CurlResult curl(const std::string& url, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args {"-x", proxyUrl(), "--cacert", authorities().proxyPemPath};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        return runCurl(args);
    }
};

std::string urlOf(const char* scheme, const char* host, uint16_t port, const char* path)
{
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
}

TEST_F(ProxyUpstreamTest, PlainHttpGoesThroughTheUpstreamHttpProxy)
{
    Origin origin(standardHandler);
    ChildProxy child(childOptions());
    ASSERT_NE(child.port(), 0);
    restartWith({.http = ProxyAt {child.port()}});

    const std::string url = urlOf("http", "127.0.0.1", origin.port(), "/seen");
    const CurlResult result = curl(url);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The origin got an ordinary request from the second proxy.
    EXPECT_TRUE(result.out.starts_with("GET /seen HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port())))
        << result.out;
    EXPECT_TRUE(waitForLine(child, "flow GET " + url));

    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(kinds(events),
              (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
    EXPECT_EQ(events[0].flow->destinationAddr().value_or(""), child.address());
    EXPECT_EQ(events[2].response->status, 200);
    EXPECT_EQ(origin.requests().size(), 1u);
}

TEST_F(ProxyUpstreamTest, HttpsIsDecryptedByBothProxiesInTurn)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    ChildProxy child(childOptions());
    ASSERT_NE(child.port(), 0);
    restartWith({.https = ProxyAt {child.port()}});

    const std::string hello = urlOf("https", "localhost", origin.port(), "/hello");
    const std::string echo = urlOf("https", "localhost", origin.port(), "/echo");
    // Two requests on one connection of curl's.
    const CurlResult result = runCurl({"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, hello, "--next", "-x",
                                       proxyUrl(), "--cacert", authorities().proxyPemPath, "-d", "posted", echo});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello, worldposted");
    EXPECT_TRUE(waitForLine(child, "flow GET " + hello));
    EXPECT_TRUE(waitForLine(child, "flow POST " + echo));

    for (const auto& url : {hello, echo}) {
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u) << url;
        // The engine here talked TLS with the second proxy, which showed a
        // leaf of its own CA.
        EXPECT_EQ(events[0].flow->destinationAddr().value_or(""), child.address());
        EXPECT_NE(events[0].flow->serverTlsVersion(), 0u);
        EXPECT_EQ(events[2].response->status, 200);
    }
    EXPECT_EQ(bodyText(waitForFlow(echo, Kind::responseEnd)[0].request), "posted");
}

TEST_F(ProxyUpstreamTest, ExceptedHostsAreReachedDirectly)
{
    Origin plain(standardHandler);
    OriginTls tls(authorities().origin);
    Origin secure(standardHandler, tls.context);
    ChildProxy child(childOptions());
    ASSERT_NE(child.port(), 0);
    restartWith({.http = ProxyAt {child.port()}, .https = ProxyAt {child.port()}, .exceptions = {"127.0.0.1"}});

    struct Case {
        std::string url;
        uint16_t originPort;
        bool viaChild;
    };
    // The last case goes through the child: once its line is in, the lines
    // of every earlier request would be too.
    const Case cases[] = {
        {urlOf("http", "127.0.0.1", plain.port(), "/hello"), plain.port(), false},
        {urlOf("https", "127.0.0.1", secure.port(), "/hello"), secure.port(), false},
        {urlOf("http", "localhost", plain.port(), "/hello"), plain.port(), true},
        {urlOf("https", "localhost", secure.port(), "/hello"), secure.port(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const CurlResult result = curl(c.url);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "hello, world");
        const auto events = waitForFlow(c.url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        const std::string expected = c.viaChild ? child.address() : "127.0.0.1:" + std::to_string(c.originPort);
        EXPECT_EQ(events[0].flow->destinationAddr().value_or(""), expected);
        if (c.viaChild) {
            EXPECT_TRUE(waitForLine(child, "flow GET " + c.url));
        }
    }
    for (const Case& c : cases)
        EXPECT_EQ(hasLine(child, "flow GET " + c.url), c.viaChild) << c.url;
}

TEST_F(ProxyUpstreamTest, AnUpstreamProxyThatIsNotRunningFailsTheFlowAndSaysWhy)
{
    Origin plain(standardHandler);
    OriginTls tls(authorities().origin);
    Origin secure(standardHandler, tls.context);
    const uint16_t gone = closedPort();
    restartWith({.http = ProxyAt {gone}, .https = ProxyAt {gone}});

    const std::string reason = "connection refused by upstream proxy 127.0.0.1:" + std::to_string(gone);
    // Plain HTTP is answered 502 with the reason; for HTTPS the CONNECT is.
    const std::string plainUrl = urlOf("http", "127.0.0.1", plain.port(), "/hello");
    const std::string secureUrl = urlOf("https", "localhost", secure.port(), "/hello");
    const std::string secureAuthority = "localhost:" + std::to_string(secure.port());
    for (const std::string& url : {plainUrl, secureUrl}) {
        SCOPED_TRACE(url);
        const CurlResult result = curl(url, {"-w", "\n%{http_code} %{http_connect}"});
        if (url == plainUrl) {
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_NE(result.out.find(reason), std::string::npos) << result.out;
            EXPECT_TRUE(result.out.ends_with("\n502 000")) << result.out;
        } else {
            EXPECT_NE(result.exitCode, 0);
            EXPECT_TRUE(result.out.ends_with(" 502")) << result.out;
        }

        const auto events = waitForFlow(url == plainUrl ? url : secureAuthority, Kind::connectFailExposed);
        ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
        EXPECT_NE(events[0].flow->error().value_or("").find(reason), std::string::npos)
            << events[0].flow->error().value_or("");
        EXPECT_EQ(events[0].response->status, 502);
        EXPECT_NE(bodyText(events[0].response).find(reason), std::string::npos);
    }
    EXPECT_EQ(plain.accepted() + secure.accepted(), 0);
}

TEST_F(ProxyUpstreamTest, Socks5CarriesPlainAndEncryptedTrafficWithCredentials)
{
    Origin plain(standardHandler);
    OriginTls tls(authorities().origin);
    Origin secure(standardHandler, tls.context);
    ostra::test::Socks5Server socks(ostra::test::requiringCredentials("user", "p@ss word"));
    restartWith({.socks5 = ProxyAt {socks.port(), "user", "p@ss word"}});

    struct Case {
        std::string url;
        uint16_t port;
    };
    const Case cases[] = {
        {urlOf("http", "localhost", plain.port(), "/hello"), plain.port()},
        {urlOf("https", "localhost", secure.port(), "/hello"), secure.port()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const CurlResult result = curl(c.url);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "hello, world");
        const auto events = waitForFlow(c.url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].flow->destinationAddr().value_or(""), "127.0.0.1:" + std::to_string(socks.port()));
        const auto logs = socks.logs();
        ASSERT_FALSE(logs.empty());
        const auto& log = logs.back();
        EXPECT_EQ(log.methods, (std::vector<uint8_t> {0, 2}));
        EXPECT_EQ(log.username, "user");
        EXPECT_EQ(log.password, "p@ss word");
        EXPECT_EQ(log.addressType, 3) << "the name goes to the proxy unresolved";
        EXPECT_EQ(log.address, "localhost");
        EXPECT_EQ(log.port, c.port);
    }
    EXPECT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(secure.requests().size(), 1u);

    // Refused credentials fail the flow with the proxy's answer.
    restartWith({.socks5 = ProxyAt {socks.port(), "user", "wrong"}});
    const std::string url = urlOf("http", "localhost", plain.port(), "/hello?again");
    const CurlResult result = curl(url, {"-w", "\n%{http_code}"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string reason = "upstream SOCKS5 proxy 127.0.0.1:" + std::to_string(socks.port())
                               + " rejected the user name and password";
    EXPECT_NE(result.out.find(reason), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n502")) << result.out;
    const auto events = waitForFlow(url, Kind::connectFailExposed);
    ASSERT_EQ(kinds(events), std::vector<Kind> {Kind::connectFailExposed});
    EXPECT_EQ(events[0].flow->error().value_or(""), reason);
    EXPECT_EQ(plain.requests().size(), 1u);
}

TEST_F(ProxyUpstreamTest, AnUnusableUpstreamProxyNeverKeepsTheListenersFromStarting)
{
    Origin origin(standardHandler);
    ostra_upstream_proxy_config* config = ostra_upstream_proxy_config_new();
    ostra_upstream_proxy_config_set_http_proxy(config, "proxy.test:80", 3128, nullptr, nullptr);
    ostra_upstream_proxy_config_set_https_proxy(config, "proxy test", 3128, nullptr, nullptr);
    ostra_proxy_config* listeners = ostra_proxy_config_new();
    ostra_proxy_config_set_upstream_proxy(listeners, config);
    ostra_upstream_proxy_config_free(config);

    // Without a report, as before; then with one, which the caller can log.
    stopProxies();
    ostra_error* err = nullptr;
    port_ = ostra_start_proxies(listeners, &err);
    EXPECT_EQ(takeError(err), "");
    ASSERT_NE(port_, 0);
    ostra_error* upstreamErr = nullptr;
    port_ = ostra_start_proxies_reporting_upstream(listeners, &upstreamErr, &err);
    ostra_proxy_config_free(listeners);
    EXPECT_EQ(takeError(err), "");
    ASSERT_NE(port_, 0);
    EXPECT_EQ(takeError(upstreamErr), "invalid upstream proxy (HTTP): the host is not a host name or IP address; "
                                      "invalid upstream proxy (HTTPS): the host is not a host name or IP address");

    // Traffic goes direct meanwhile.
    const std::string url = urlOf("http", "127.0.0.1", origin.port(), "/hello");
    const CurlResult result = curl(url);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello, world");
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].flow->destinationAddr().value_or(""), "127.0.0.1:" + std::to_string(origin.port()));

    // A usable configuration reports nothing.
    listeners = ostra_proxy_config_new();
    upstreamErr = nullptr;
    port_ = ostra_start_proxies_reporting_upstream(listeners, &upstreamErr, &err);
    ostra_proxy_config_free(listeners);
    ASSERT_NE(port_, 0);
    EXPECT_EQ(upstreamErr, nullptr);
}

TEST_F(ProxyUpstreamTest, SimpleHostNamesGoDirectWhenExcluded)
{
    Origin origin(standardHandler);
    // Relays every name to the origin: "origin.test" needs no DNS.
    ostra::test::Socks5Server socks({.redirectPort = origin.port()});
    const std::string viaSocks = "127.0.0.1:" + std::to_string(socks.port());
    for (const bool exclude : {true, false}) {
        restartWith({.socks5 = ProxyAt {socks.port()}, .excludeSimpleHostnames = exclude});
        for (const char* host : {"localhost", "origin.test"}) {
            const std::string url = urlOf("http", host, origin.port(), exclude ? "/hello?excluded" : "/hello?included");
            SCOPED_TRACE(url);
            const CurlResult result = curl(url);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, "hello, world");
            const auto events = waitForFlow(url, Kind::responseEnd);
            ASSERT_EQ(events.size(), 4u);
            const std::string destination = events[0].flow->destinationAddr().value_or("");
            if (exclude && std::string_view(host) == "localhost") {
                EXPECT_TRUE(destination.ends_with(":" + std::to_string(origin.port()))) << destination;
            } else {
                EXPECT_EQ(destination, viaSocks);
            }
        }
    }
}

TEST_F(ProxyUpstreamTest, InternationalNamesGoOnInTheirAsciiForm)
{
    // The upstream proxy answers with the head it received.
    Origin seenBy([](OriginConnection& c) -> asio::awaitable<bool> {
        co_await c.readBody();
        co_await c.send(okResponse(c.request().rawHead));
        co_return true;
    });
    restartWith({.http = ProxyAt {seenBy.port()}});
    struct Case {
        std::string target;
        std::string host;
        std::string seen;
    };
    const Case cases[] = {
        {"http://b%C3%BCcher.example/path", "b\u00fccher.example",
         "GET http://xn--bcher-kva.example/path HTTP/1.1\r\nHost: xn--bcher-kva.example\r\n\r\n"},
        {"http://B\u00fccher.example:8080/p?q", "B\u00fccher.example:8080",
         "GET http://xn--bcher-kva.example:8080/p?q HTTP/1.1\r\nHost: xn--bcher-kva.example:8080\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET " + c.target + " HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n"));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, c.seen);
    }

    // A name IDNA refuses goes nowhere.
    RawClient client(port_);
    ASSERT_TRUE(client.send("GET http://b%E2%98%83.example/ HTTP/1.1\r\nHost: b%E2%98%83.example\r\n\r\n"));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(seenBy.accepted(), 2);
}

} // namespace
