#include "net/Idna.h"
#include "net/Upstream.h"
#include "ostra.h"
#include "X509TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ostra::net::HostPattern;
using ostra::net::UpstreamProxy;
using ostra::net::UpstreamProxyConfig;
using ProxyKind = UpstreamProxyConfig::Kind;
using x509test::takeError;

struct PatternCase {
    const char* pattern;
    const char* host;
    bool matches;
};

TEST(UpstreamTest, ExceptionPatterns)
{
    const PatternCase cases[] = {
        // host names: whole, any case, trailing dot ignored
        {"example.com", "example.com", true},
        {"example.com", "EXAMPLE.Com", true},
        {"Example.COM.", "example.com", true},
        {"example.com", "example.com.", true},
        {"example.com", "www.example.com", false},
        {"example.com", "badexample.com", false},
        {"  example.com \n", "example.com", true},
        // wildcards; "*.x" also covers x itself
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "a.b.example.com", true},
        {"*.example.com", "example.com", true},
        {"*.example.com", "badexample.com", false},
        {"*.example.com", "example.com.evil.test", false},
        {"*example.com", "badexample.com", true},
        {"api-?.test", "API-1.test", true},
        {"api-?.test", "api-12.test", false},
        {"192.168.*", "192.168.1.20", true},
        {"*", "anything.test", true},
        // leading dot: the domain and everything below it
        {".example.com", "example.com", true},
        {".example.com", "deep.www.example.com", true},
        {".example.com", "notexample.com", false},
        // addresses and subnets, IP literal hosts only
        {"10.0.0.0/8", "10.20.30.40", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"10.0.0.0/8", "::ffff:10.1.1.1", true},
        {"10.0.0.0/8", "[::ffff:10.1.1.1]", true},
        {"fd00::/8", "fd12::1", true},
        {"fd00::/8", "[fd12::1]", true},
        {"fd00::/8", "fe80::1", false},
        {"::1", "0:0:0:0:0:0:0:1", true},
        {"[::1]", "::1", true},
        {"127.0.0.0/8", "localhost", false}, // names are never resolved
        {"0.0.0.0/0", "example.com", false},
        // localhost: the name and every loopback address
        {"localhost", "localhost", true},
        {"localhost", "LOCALHOST.", true},
        {"localhost", "127.0.0.1", true},
        {"localhost", "127.3.2.1", true},
        {"localhost", "::1", true},
        {"localhost", "[::1]", true},
        {"localhost", "10.0.0.1", false},
        {"localhost", "localhost.example.com", false},
        // <local>: names without a dot
        {"<local>", "intranet", true},
        {"<local>", "INTRANET", true},
        {"<local>", "intranet.corp", false},
        {"<local>", "::1", false},
        {"<local>", "10.0.0.1", false},
        // international names compare in their ASCII form, either side
        {"bücher.example", "xn--bcher-kva.example", true},
        {"xn--bcher-kva.example", "BÜCHER.example", true},
        {".bücher.example", "www.xn--bcher-kva.example", true},
        {"bücher.example", "bucher.example", false},
        // unusable entries match nothing
        {"", "example.com", false},
        {"   ", "example.com", false},
        {"*\xff.test", "a\xff.test", false},
        {"example.com", "", false},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(HostPattern(c.pattern).matches(c.host), c.matches)
            << "pattern \"" << c.pattern << "\" host \"" << c.host << "\"";
    }
    EXPECT_FALSE(HostPattern(std::string(5000, '*')).matches("example.com")); // over-long wildcard
    EXPECT_EQ(HostPattern("  *.example.com ").text(), "*.example.com");
}

TEST(UpstreamTest, ExcludingSimpleHostNamesSendsNamesWithoutADotDirect)
{
    const UpstreamProxy socks {"socks.proxy", 1080, {}, {}};
    struct Case {
        const char* host;
        bool simple;
    };
    const Case cases[] = {
        {"intranet", true},       {"INTRANET.", true},
        {"localhost", true},      {"bücher", true},
        {"intranet.corp", false}, {"10.0.0.1", false},
        {"::1", false},           {"[fd00::1]", false},
        {"example.com", false},   {"xn--bcher-kva.example", false},
    };
    for (const bool exclude : {false, true}) {
        UpstreamProxyConfig config;
        config.socks5 = socks;
        config.excludeSimpleHostnames = exclude;
        for (const Case& c : cases) {
            const bool direct = exclude && c.simple;
            EXPECT_EQ(config.isException(c.host), direct) << c.host << " exclude " << exclude;
            EXPECT_EQ(config.route(c.host, false) == nullptr, direct) << c.host << " exclude " << exclude;
        }
    }
}

TEST(UpstreamTest, HostNamesInTheirAsciiForm)
{
    struct Case {
        const char* host;
        const char* ascii; // null: refused
        const char* error; // part of the reason when refused
    };
    const Case cases[] = {
        {"bücher.example", "xn--bcher-kva.example", nullptr},
        {"Bücher.EXAMPLE", "xn--bcher-kva.example", nullptr}, // the mapping lowers the case
        {"BÜCHER.example.", "xn--bcher-kva.example.", nullptr},
        {"b%C3%BCcher.example", "xn--bcher-kva.example", nullptr}, // percent-encoded, as in a URL
        {"faß.de", "xn--fa-hia.de", nullptr},                      // non-transitional: ß stays
        {"例え.テスト", "xn--r8jz45g.xn--zckzah", nullptr},
        // ASCII names and IP literals pass as they are
        {"xn--bcher-kva.example", "xn--bcher-kva.example", nullptr},
        {"Example.COM", "Example.COM", nullptr},
        {"127.0.0.1", "127.0.0.1", nullptr},
        {"[::1]", "[::1]", nullptr},
        {"[fe80::1%25eth0]", "[fe80::1%25eth0]", nullptr},
        // refused with the reason
        {"b\xff"
         "cher.example",
         nullptr, "not UTF-8"},
        {"b%FFcher.example", nullptr, "not UTF-8"},
        {"b%zzcher.example", nullptr, "percent escape"},
        {"a%2Fb.example", nullptr, "characters a host name cannot have"},
        {"bü cher.example", nullptr, ""},
        {"b\u00fccher\u2603.example", nullptr, "disallowed"}, // a snowman is no letter
        {"\u0301b\u00fccher.example", nullptr, ""},           // a label may not start with a combining mark
    };
    for (const Case& c : cases) {
        const ostra::net::AsciiHost result = ostra::net::toAsciiHost(c.host);
        if (c.ascii) {
            EXPECT_TRUE(result.ok()) << c.host << ": " << result.error;
            EXPECT_EQ(result.host, c.ascii) << c.host;
        } else {
            EXPECT_FALSE(result.ok()) << c.host << " became " << result.host;
            EXPECT_NE(result.error.find(c.error), std::string::npos) << c.host << ": " << result.error;
        }
    }
    EXPECT_EQ(ostra::net::asciiAuthority("bücher.example:8080"), "xn--bcher-kva.example:8080");
    EXPECT_EQ(ostra::net::asciiAuthority("bücher.example"), "xn--bcher-kva.example");
    EXPECT_EQ(ostra::net::asciiAuthority("example.com:80"), std::nullopt) << "nothing to convert";
    EXPECT_EQ(ostra::net::asciiAuthority("[::1]:80"), std::nullopt);
    EXPECT_EQ(ostra::net::asciiAuthority("b\xff.example"), std::nullopt) << "cannot be converted";
}

TEST(UpstreamTest, RoutesByTrafficAndFallsBackToSocks)
{
    const UpstreamProxy http {"http.proxy", 3128, {}, {}};
    const UpstreamProxy https {"https.proxy", 3129, {}, {}};
    const UpstreamProxy socks {"socks.proxy", 1080, {}, {}};
    struct RouteCase {
        bool withHttp, withHttps, withSocks;
        bool encrypted;
        ProxyKind expected;
    };
    const RouteCase cases[] = {
        {false, false, false, false, ProxyKind::direct}, {false, false, false, true, ProxyKind::direct},
        {true, true, true, false, ProxyKind::http},      {true, true, true, true, ProxyKind::https},
        {true, false, false, true, ProxyKind::direct},   {false, true, false, false, ProxyKind::direct},
        {true, false, true, true, ProxyKind::socks5},    {false, true, true, false, ProxyKind::socks5},
        {false, false, true, false, ProxyKind::socks5},  {false, false, true, true, ProxyKind::socks5},
    };
    for (const RouteCase& c : cases) {
        UpstreamProxyConfig config;
        if (c.withHttp)
            config.http = http;
        if (c.withHttps)
            config.https = https;
        if (c.withSocks)
            config.socks5 = socks;
        ProxyKind kind = ProxyKind::http;
        const UpstreamProxy* chosen = config.route("example.com", c.encrypted, &kind);
        EXPECT_EQ(kind, c.expected) << c.withHttp << c.withHttps << c.withSocks << c.encrypted;
        switch (c.expected) {
        case ProxyKind::direct:
            EXPECT_EQ(chosen, nullptr);
            break;
        case ProxyKind::http:
            EXPECT_EQ(*chosen, http);
            break;
        case ProxyKind::https:
            EXPECT_EQ(*chosen, https);
            break;
        case ProxyKind::socks5:
            EXPECT_EQ(*chosen, socks);
            break;
        }
    }

    UpstreamProxyConfig config;
    config.https = https;
    config.socks5 = socks;
    config.exceptions.emplace_back("*.internal.test");
    config.exceptions.emplace_back("10.0.0.0/8");
    ProxyKind kind = ProxyKind::http;
    EXPECT_EQ(config.route("db.internal.test", true, &kind), nullptr);
    EXPECT_EQ(kind, ProxyKind::direct);
    EXPECT_EQ(config.route("10.9.8.7", false, &kind), nullptr);
    EXPECT_EQ(config.route("example.com", false, &kind), &*config.socks5);
    EXPECT_EQ(kind, ProxyKind::socks5);
}

struct ConfigFree {
    void operator()(ostra_upstream_proxy_config* c) const { ostra_upstream_proxy_config_free(c); }
};
using ConfigHandle = std::unique_ptr<ostra_upstream_proxy_config, ConfigFree>;

class UpstreamFfiTest : public ::testing::Test {
protected:
    void TearDown() override { ostra::net::setCurrentUpstreamConfig(nullptr); }
};

TEST_F(UpstreamFfiTest, SetsTheCurrentConfigurationAsACopy)
{
    ConfigHandle config(ostra_upstream_proxy_config_new());
    ASSERT_TRUE(config);
    ostra_upstream_proxy_config_set_http_proxy(config.get(), "127.0.0.1", 3128, nullptr, nullptr);
    ostra_upstream_proxy_config_set_https_proxy(config.get(), "proxy.test", 3129, "user", "");
    ostra_upstream_proxy_config_set_socks5_proxy(config.get(), "::1", 1080, "u", nullptr);
    ostra_upstream_proxy_config_add_exception(config.get(), "*.example.com");
    ostra_upstream_proxy_config_add_exception(config.get(), "10.0.0.0/8");
    ostra_upstream_proxy_config_add_exception(config.get(), nullptr);
    ostra_error* err = nullptr;
    ASSERT_TRUE(ostra_set_upstream_proxy_config(config.get(), &err));
    EXPECT_EQ(takeError(err), "");
    config.reset(); // the engine keeps its own copy

    const auto current = ostra::net::currentUpstreamConfig();
    ASSERT_TRUE(current->http && current->https && current->socks5);
    EXPECT_EQ(current->http->displayName(), "127.0.0.1:3128");
    EXPECT_FALSE(current->http->hasCredentials());
    EXPECT_EQ(current->https->username, "user");
    EXPECT_EQ(current->https->password, "");
    EXPECT_EQ(current->socks5->displayName(), "[::1]:1080");
    EXPECT_EQ(current->socks5->password, ""); // a missing half of the credentials reads empty
    ASSERT_EQ(current->exceptions.size(), 2u);
    EXPECT_EQ(current->exceptions[0].text(), "*.example.com");
    EXPECT_TRUE(current->isException("www.example.com"));
    EXPECT_TRUE(current->isException("10.1.1.1"));

    // An empty configuration goes back to direct connections.
    ConfigHandle empty(ostra_upstream_proxy_config_new());
    ASSERT_TRUE(ostra_set_upstream_proxy_config(empty.get(), &err));
    EXPECT_FALSE(ostra::net::currentUpstreamConfig()->hasProxies());
}

TEST_F(UpstreamFfiTest, RefusesUnusableProxiesAndKeepsTheCurrentOne)
{
    using Setter = void (*)(ostra_upstream_proxy_config*, const char*, uint16_t, const char*, const char*);
    struct Case {
        Setter set;
        const char* host;
        uint16_t port;
        const char* username;
        const char* password;
        const char* message;
    };
    const std::string longName(256, 'u');
    const Case cases[] = {
        {ostra_upstream_proxy_config_set_http_proxy, "", 3128, nullptr, nullptr,
         "invalid upstream proxy (HTTP): the host is empty"},
        {ostra_upstream_proxy_config_set_https_proxy, nullptr, 3128, nullptr, nullptr,
         "invalid upstream proxy (HTTPS): the host is empty"},
        {ostra_upstream_proxy_config_set_socks5_proxy, "proxy.test", 0, nullptr, nullptr,
         "invalid upstream proxy (SOCKS5): the port is 0"},
        {ostra_upstream_proxy_config_set_http_proxy, "proxy test", 3128, nullptr, nullptr,
         "invalid upstream proxy (HTTP): the host is not a host name or IP address"},
        {ostra_upstream_proxy_config_set_http_proxy, "proxy.test:80", 3128, nullptr, nullptr,
         "invalid upstream proxy (HTTP): the host is not a host name or IP address"},
        {ostra_upstream_proxy_config_set_http_proxy, "[proxy.test]", 3128, nullptr, nullptr,
         "invalid upstream proxy (HTTP): the host is not a host name or IP address"},
        {ostra_upstream_proxy_config_set_https_proxy, "proxy.test", 3128, "a:b", "c",
         "invalid upstream proxy (HTTPS): the user name contains ':'"},
        {ostra_upstream_proxy_config_set_socks5_proxy, "proxy.test", 1080, longName.c_str(), "c",
         "invalid upstream proxy (SOCKS5): the user name is longer than 255 bytes"},
    };

    ConfigHandle good(ostra_upstream_proxy_config_new());
    ostra_upstream_proxy_config_set_socks5_proxy(good.get(), "127.0.0.1", 1080, nullptr, nullptr);
    ostra_error* err = nullptr;
    ASSERT_TRUE(ostra_set_upstream_proxy_config(good.get(), &err));

    for (const Case& c : cases) {
        ConfigHandle config(ostra_upstream_proxy_config_new());
        c.set(config.get(), c.host, c.port, c.username, c.password);
        EXPECT_FALSE(ostra_set_upstream_proxy_config(config.get(), &err));
        EXPECT_EQ(takeError(err), c.message);
    }
    EXPECT_FALSE(ostra_set_upstream_proxy_config(nullptr, &err));
    EXPECT_NE(takeError(err), "");
    EXPECT_EQ(ostra::net::currentUpstreamConfig()->socks5->displayName(), "127.0.0.1:1080");
    // A user name with ':' is fine for SOCKS5, which sends it as it is.
    ConfigHandle socks(ostra_upstream_proxy_config_new());
    ostra_upstream_proxy_config_set_socks5_proxy(socks.get(), "127.0.0.2", 1080, "a:b", "c");
    ostra_upstream_proxy_config_set_socks5_proxy(socks.get(), "127.0.0.2", 1081, "a:b", "c"); // replaces
    EXPECT_TRUE(ostra_set_upstream_proxy_config(socks.get(), &err));
    EXPECT_EQ(takeError(err), "");
    EXPECT_EQ(ostra::net::currentUpstreamConfig()->socks5->port, 1081);

    // Null handles are ignored.
    ostra_upstream_proxy_config_set_http_proxy(nullptr, "127.0.0.1", 1, nullptr, nullptr);
    ostra_upstream_proxy_config_add_exception(nullptr, "x");
    ostra_upstream_proxy_config_set_exclude_simple_host_names(nullptr, true);
    ostra_upstream_proxy_config_free(nullptr);
}

// Where setting refuses the whole configuration, applying leaves out only
// the proxies that cannot be used, and says why.
TEST_F(UpstreamFfiTest, ApplyingLeavesOutUnusableProxiesAndSaysWhy)
{
    ostra_error* err = nullptr;
    ConfigHandle mixed(ostra_upstream_proxy_config_new());
    ostra_upstream_proxy_config_set_http_proxy(mixed.get(), "proxy.test:80", 3128, nullptr, nullptr);
    ostra_upstream_proxy_config_set_https_proxy(mixed.get(), "b\xc3\xbc\xe2\x98\x83.test", 3128, nullptr, nullptr);
    ostra_upstream_proxy_config_set_socks5_proxy(mixed.get(), "127.0.0.3", 1080, nullptr, nullptr);
    ostra_upstream_proxy_config_set_exclude_simple_host_names(mixed.get(), true);
    EXPECT_FALSE(ostra_apply_upstream_proxy_config(mixed.get(), &err));
    const std::string applied = takeError(err);
    EXPECT_TRUE(applied.starts_with("invalid upstream proxy (HTTP): the host is not a host name or IP address; "
                                    "invalid upstream proxy (HTTPS): the host is not a valid international name: "))
        << applied;
    const auto current = ostra::net::currentUpstreamConfig();
    EXPECT_FALSE(current->http || current->https);
    ASSERT_TRUE(current->socks5);
    EXPECT_EQ(current->socks5->displayName(), "127.0.0.3:1080");
    EXPECT_TRUE(current->excludeSimpleHostnames);
    ConfigHandle socks(ostra_upstream_proxy_config_new());
    ostra_upstream_proxy_config_set_socks5_proxy(socks.get(), "127.0.0.2", 1081, nullptr, nullptr);
    EXPECT_TRUE(ostra_apply_upstream_proxy_config(socks.get(), &err));
    EXPECT_EQ(takeError(err), "");
    EXPECT_EQ(ostra::net::currentUpstreamConfig()->socks5->port, 1081);
    EXPECT_FALSE(ostra_apply_upstream_proxy_config(nullptr, &err));
    EXPECT_NE(takeError(err), "");
    EXPECT_FALSE(ostra::net::currentUpstreamConfig()->hasProxies()) << "none given: direct";
}

} // namespace
