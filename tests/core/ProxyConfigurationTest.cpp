#include "core/services/ProxyConfiguration.h"
#include "foundation/settings_keys/Keys.h"
#include "net/Upstream.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/foundation/utils/ManualScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace vardun {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;

class ProxySettingsTest : public testing::SettingsTest {};

TEST_F(ProxySettingsTest, CurrentConfigurationFromTheListenerSettings)
{
    struct Case {
        bool autoAssign;
        qint64 port;
        quint16 expected;
        bool logged;
    };
    for (const Case& c : {Case {false, 8888, 8888, false}, Case {true, 8888, 0, false}, Case {true, -1, 0, false},
                          Case {false, 1, 1, false}, Case {false, 65535, 65535, false}, Case {false, 0, 0, true},
                          Case {false, -5, 0, true}, Case {false, 65536, 0, true}}) {
        SCOPED_TRACE(::testing::Message() << "auto " << c.autoAssign << " port " << c.port);
        Keys::httpProxyAutoAssignPort().set(c.autoAssign);
        Keys::httpProxyPort().set(c.port);
        testing::ScopedLogCapture log;
        EXPECT_EQ(ProxyConfiguration::current().httpProxyPort, c.expected);
        EXPECT_EQ(log.sink().count(LogLevel::error), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(log.sink().records()[0].message,
                      "Invalid http proxy port: " + std::to_string(c.port) + "; auto-assigning");
        }
    }
    EXPECT_TRUE(ProxyConfiguration::current().httpProxyListenOnAllInterfaces) << "the default";
    Keys::httpProxyListenOnAllInterfaces().set(false);
    EXPECT_FALSE(ProxyConfiguration::current().httpProxyListenOnAllInterfaces);
}

TEST_F(ProxySettingsTest, EditsCloserThanTheDebounceRestartOnceWithTheLastValue)
{
    testing::ManualScheduler scheduler;
    ProxyConfigurationWatcher watcher(scheduler);
    std::vector<ProxyConfiguration> seen;
    auto sub = watcher.publisher().sink([&](const ProxyConfiguration& c) { seen.push_back(c); });
    Keys::httpProxyPort().set(9000);
    scheduler.advance(1s);
    EXPECT_TRUE(seen.empty()) << "not started: not watching";

    watcher.start();
    for (qint64 port : {9, 90, 909}) {
        Keys::httpProxyPort().set(port);
        scheduler.advance(150ms);
    }
    EXPECT_TRUE(seen.empty());
    scheduler.advance(50ms);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].httpProxyPort, 909);

    // A change that ends where it began passes nothing new.
    Keys::httpProxyListenOnAllInterfaces().set(false);
    Keys::httpProxyListenOnAllInterfaces().set(true);
    scheduler.advance(1s);
    EXPECT_EQ(seen.size(), 1u);
    Keys::httpProxyAutoAssignPort().set(true);
    scheduler.advance(1s);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].httpProxyPort, 0);

    watcher.stop();
    Keys::httpProxyPort().set(1234);
    Keys::httpProxyAutoAssignPort().set(false);
    scheduler.advance(1s);
    EXPECT_EQ(seen.size(), 2u);
}

// Settings with the HTTP proxy enabled, as the settings window writes them.
std::shared_ptr<ExternalProxySettings> upstreamSettings()
{
    auto s = ExternalProxySettings::make();
    s->httpProxy()->setEnabled(true);
    s->httpProxy()->setHost(QStringLiteral("proxy.test"));
    s->httpProxy()->setPort(3128);
    return s;
}

TEST_F(ProxySettingsTest, UpstreamWatcherSendsTheSettingsInForce)
{
    UpstreamProxyWatcher watcher;
    std::vector<UpstreamProxyWatcher::Value> seen;
    auto sub = watcher.publisher().sink([&](const UpstreamProxyWatcher::Value& v) { seen.push_back(v); });
    watcher.start();
    Keys::externalProxySettings().set(upstreamSettings());
    Keys::useExternalProxy().set(true);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], nullptr) << "forwarding still off";
    ASSERT_NE(seen[1], nullptr);
    EXPECT_EQ(seen[1]->httpProxy()->host(), QStringLiteral("proxy.test"));
    EXPECT_TRUE(sameUpstreamProxySettings(nullptr, nullptr));
    EXPECT_FALSE(sameUpstreamProxySettings(seen[1], nullptr));
    EXPECT_TRUE(sameUpstreamProxySettings(seen[1], Keys::externalProxySettings().get()));
    watcher.stop();
    Keys::useExternalProxy().set(false);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ProxySettingsTest, UpstreamWatcherSendsSettingsThatCannotBeUsedToo)
{
    UpstreamProxyWatcher watcher;
    std::vector<UpstreamProxyWatcher::Value> seen;
    auto sub = watcher.publisher().sink([&](const UpstreamProxyWatcher::Value& v) { seen.push_back(v); });
    Keys::useExternalProxy().set(true);
    watcher.start();
    for (const char* host : {"proxy test", "proxy.test:80"}) {
        auto s = upstreamSettings();
        s->httpProxy()->setHost(QString::fromUtf8(host));
        Keys::externalProxySettings().set(s);
    }
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[0] && seen[1]) << "each change is sent, to be reported";
    EXPECT_FALSE(sameUpstreamProxySettings(seen[0], seen[1]));
    EXPECT_EQ(seen[1]->httpProxy()->host(), QStringLiteral("proxy.test:80"));
    EXPECT_EQ(currentUpstreamProxySettings(), nullptr) << "none of them can be used";
}

class UpstreamConfigurationTest : public testing::SettingsTest {
protected:
    // The engine's record of what makeUpstreamProxyConfiguration() passed.
    ostra::net::UpstreamProxyConfig build()
    {
        ostra_upstream_proxy_config* raw = makeUpstreamProxyConfiguration();
        auto config = raw->config;
        ostra_upstream_proxy_config_free(raw);
        return config;
    }
    static std::vector<std::string> exceptions(const ostra::net::UpstreamProxyConfig& c)
    {
        std::vector<std::string> out;
        for (const auto& e : c.exceptions)
            out.push_back(e.text());
        return out;
    }
};

TEST_F(UpstreamConfigurationTest, OnlyEnabledValidProxiesWhenForwardingIsOn)
{
    auto s = upstreamSettings();
    s->setExceptions(QStringLiteral("a.test"));
    s->httpsProxy()->setHost(QStringLiteral("tls.test")); // valid but disabled
    s->httpsProxy()->setPort(443);
    s->socksProxy()->setEnabled(true); // enabled but invalid: no host
    s->socksProxy()->setPort(1080);
    Keys::externalProxySettings().set(s);

    auto off = build();
    EXPECT_FALSE(off.hasProxies()) << "forwarding off";
    EXPECT_TRUE(off.exceptions.empty());

    Keys::useExternalProxy().set(true);
    auto on = build();
    ASSERT_TRUE(on.http.has_value());
    EXPECT_EQ(on.http->host, "proxy.test");
    EXPECT_EQ(on.http->port, 3128);
    EXPECT_FALSE(on.http->hasCredentials()) << "no authentication: both null";
    EXPECT_FALSE(on.https || on.socks5);
    EXPECT_EQ(exceptions(on), std::vector<std::string> {"a.test"});

    // Nothing usable: no proxy and no exceptions either.
    s->httpProxy()->setEnabled(false);
    Keys::externalProxySettings().set(s);
    EXPECT_EQ(currentUpstreamProxySettings(), nullptr);
    auto none = build();
    EXPECT_FALSE(none.hasProxies());
    EXPECT_TRUE(none.exceptions.empty());
}

TEST_F(UpstreamConfigurationTest, CredentialsOnlyWhenAuthenticationIsRequired)
{
    auto s = upstreamSettings();
    s->httpProxy()->setRequiresAuthentication(true);
    s->httpProxy()->setUsername(QStringLiteral("u\u00e9"));
    s->socksProxy()->setEnabled(true);
    s->socksProxy()->setHost(QStringLiteral("socks.test"));
    s->socksProxy()->setPort(1080);
    s->socksProxy()->setRequiresAuthentication(true);
    s->socksProxy()->setUsername(QStringLiteral("s"));
    s->socksProxy()->setPassword(QStringLiteral("pw"));
    s->persistPasswordsToKeychain();
    Keys::externalProxySettings().set(s);
    Keys::useExternalProxy().set(true);

    auto c = build();
    ASSERT_TRUE(c.http && c.socks5);
    EXPECT_EQ(c.http->username, std::optional<std::string>("u\xc3\xa9"));
    EXPECT_EQ(c.http->password, std::optional<std::string>("")) << "an empty password is passed as empty";
    EXPECT_EQ(c.socks5->host, "socks.test");
    EXPECT_EQ(c.socks5->password, std::optional<std::string>("pw")) << "from the secret store";
}

TEST_F(UpstreamConfigurationTest, ExceptionsAreSplitAtCommasAndTrimmed)
{
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case {" *.a.test , ,\n\tb.test ,,", {"*.a.test", "b.test"}},
                          Case {"10.0.0.0/8,localhost", {"10.0.0.0/8", "localhost"}}, Case {" , \n ,", {}},
                          Case {"", {}}, Case {"one two", {"one two"}}}) {
        SCOPED_TRACE(c.text);
        auto s = upstreamSettings();
        s->setExceptions(QString::fromUtf8(c.text));
        Keys::externalProxySettings().set(s);
        Keys::useExternalProxy().set(true);
        EXPECT_EQ(exceptions(build()), c.expected);
    }
}

TEST_F(UpstreamConfigurationTest, SimpleHostNamesAndProxiesThatAreLeftOut)
{
    for (const bool exclude : {false, true}) {
        auto s = upstreamSettings();
        s->setExcludeSimpleHostnames(exclude);
        Keys::externalProxySettings().set(s);
        Keys::useExternalProxy().set(true);
        EXPECT_EQ(build().excludeSimpleHostnames, exclude);
    }

    // Enabled proxies that are not valid are left out and named; disabled
    // ones are not looked at.
    auto s = upstreamSettings();
    s->httpsProxy()->setEnabled(true);
    s->httpsProxy()->setHost(QStringLiteral("proxy test"));
    s->httpsProxy()->setPort(3128);
    s->socksProxy()->setEnabled(true);
    s->socksProxy()->setHost(QStringLiteral("socks.test:1080"));
    s->socksProxy()->setPort(1080);
    Keys::externalProxySettings().set(s);
    QStringList problems;
    ostra_upstream_proxy_config* raw = makeUpstreamProxyConfiguration(&problems);
    const auto config = raw->config;
    ostra_upstream_proxy_config_free(raw);
    EXPECT_TRUE(config.http.has_value());
    EXPECT_FALSE(config.https || config.socks5);
    EXPECT_EQ(problems,
              (QStringList {
                  QStringLiteral("invalid upstream proxy (HTTPS): the host is not a host name or IP address"),
                  QStringLiteral("invalid upstream proxy (SOCKS5): the host is not a host name or IP address"),
              }));

    s->httpsProxy()->setEnabled(false);
    s->socksProxy()->setEnabled(false);
    Keys::externalProxySettings().set(s);
    problems.clear();
    ostra_upstream_proxy_config_free(makeUpstreamProxyConfiguration(&problems));
    EXPECT_TRUE(problems.isEmpty());
}

} // namespace
} // namespace vardun
