#include "sessions/BuiltinSessionFlowFilters.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vardun {
namespace {

using testing::makeTestFlow;
using testing::TestFlow;

ostra::flow::ClientInfo localClient(std::string ip, std::optional<std::string> name, std::optional<std::string> path)
{
    ostra::flow::ClientInfo client;
    client.isLocal = true;
    client.sourceIp = ip;
    client.sourceAddr = (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":50000";
    client.pid = 4242;
    client.processName = std::move(name);
    client.processPath = std::move(path);
    return client;
}

ostra::flow::ClientInfo remoteClient(std::string ip)
{
    ostra::flow::ClientInfo client;
    client.isLocal = false;
    client.sourceIp = ip;
    client.sourceAddr = ip + ":50000";
    return client;
}

std::string get(const std::string& host)
{
    return "GET /p HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// A fixed set of flows from engine messages, named so that each filter case
// can list the ones it lets pass.
class BuiltinSessionFlowFiltersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        add("curl", get("api.example.com"), localClient("127.0.0.1", "curl", "/usr/bin/curl"));
        add("curlStarred", get("example.com"), localClient("127.0.0.1", "curl", "/usr/bin/curl"), true);
        add("curlTunnel", "CONNECT api.example.com:443 HTTP/1.1\r\nHost: api.example.com:443\r\n\r\n",
            localClient("127.0.0.1", "curl", "/usr/bin/curl"));
        add("daemon", get("www.example.com"), localClient("127.0.0.1", "geoclue", "/usr/libexec/geoclue"), true);
        add("wget6", get("127.0.0.1:8080"), localClient("::1", "wget", "/usr/bin/wget"));
        add("nameless", get("deep.sub.example.net"), localClient("127.0.0.1", std::nullopt, std::nullopt));
        add("remote", get("example.org:8080"), remoteClient("192.168.1.20"));
    }

    void add(const std::string& name, const std::string& wire, ostra::flow::ClientInfo client, bool starred = false)
    {
        TestFlow flow = makeTestFlow(wire, std::move(client));
        flow.flow->setStarred(starred);
        flows_.emplace(name, flow);
    }

    // The names of the flows the filter matches; every answer must be final.
    std::set<std::string> matches(const SessionFiltering& filter) const
    {
        std::set<std::string> names;
        for (const auto& [name, flow] : flows_) {
            const auto evaluation = filter.evaluate(*flow.flow);
            EXPECT_FALSE(evaluation.isPending()) << name;
            EXPECT_EQ(filter.isMatch(*flow.flow), evaluation.isMatch()) << name;
            if (evaluation.isMatch())
                names.insert(name);
        }
        return names;
    }

    std::map<std::string, TestFlow> flows_;
};

const Application curl(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"));

TEST_F(BuiltinSessionFlowFiltersTest, EachFilterMatchesExactlyItsFlows)
{
    struct Case {
        const char* label;
        std::function<std::unique_ptr<SessionFiltering>()> make;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"starred", [] { return std::make_unique<StarredFlow>(); }, {"curlStarred", "daemon"}},
        {"system processes", [] { return std::make_unique<BySystemProcess>(); }, {"daemon"}},
        {"simulator system processes", [] { return std::make_unique<BySimulatorSystemProcess>(); }, {}},
        {"application", [] { return std::make_unique<ByApplication>(curl); }, {"curl", "curlStarred", "curlTunnel"}},
        {"application equal by name and path",
         [] { return std::make_unique<ByApplication>(Application(QStringLiteral("curl"), std::nullopt)); },
         {}},
        {"nameless application",
         [] { return std::make_unique<ByApplication>(Application(QStringLiteral("Unknown"), std::nullopt)); },
         {"nameless"}},
        {"IPv4 loopback client is not the IPv6 one",
         [] { return std::make_unique<ByClient>(QStringLiteral("127.0.0.1")); },
         {"curl", "curlStarred", "curlTunnel", "daemon", "nameless"}},
        {"IPv6 loopback client", [] { return std::make_unique<ByClient>(QStringLiteral("::1")); }, {"wget6"}},
        {"remote client", [] { return std::make_unique<ByClient>(QStringLiteral("192.168.1.20")); }, {"remote"}},
        {"root host covers the domain and its hosts",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.com")); },
         {"curl", "curlStarred", "curlTunnel", "daemon"}},
        {"root host of a deep host",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.net")); },
         {"nameless"}},
        {"root host with a port in the URL",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.org")); },
         {"remote"}},
        {"root host of an IP address",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("127.0.0.1")); },
         {"wget6"}},
        {"root host is not a subdomain",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("api.example.com")); },
         {}},
        {"root host is case-sensitive", [] { return std::make_unique<ByRootHost>(QStringLiteral("Example.com")); }, {}},
        {"root host of an application",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.com"), HostBelonging::application(curl)); },
         {"curl", "curlStarred", "curlTunnel"}},
        {"root host of system processes",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.com"), HostBelonging::macOS()); },
         {"daemon"}},
        {"root host of starred flows",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.com"), HostBelonging::starred()); },
         {"curlStarred", "daemon"}},
        {"root host of a client",
         [] {
             return std::make_unique<ByRootHost>(QStringLiteral("example.com"),
                                                 HostBelonging::client(QStringLiteral("127.0.0.1")));
         },
         {"curl", "curlStarred", "curlTunnel", "daemon"}},
        {"remote flow has no application",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.org"), HostBelonging::application(curl)); },
         {}},
        {"remote flow is no system process",
         [] { return std::make_unique<ByRootHost>(QStringLiteral("example.org"), HostBelonging::macOS()); },
         {}},
        {"root host of a remote client",
         [] {
             return std::make_unique<ByRootHost>(QStringLiteral("example.org"),
                                                 HostBelonging::client(QStringLiteral("192.168.1.20")));
         },
         {"remote"}},
        {"host", [] { return std::make_unique<ByHost>(QStringLiteral("api.example.com")); }, {"curl"}},
        {"host of a tunnel keeps its port",
         [] { return std::make_unique<ByHost>(QStringLiteral("api.example.com:443")); },
         {"curlTunnel"}},
        {"host with port", [] { return std::make_unique<ByHost>(QStringLiteral("example.org:8080")); }, {"remote"}},
        {"host without the port", [] { return std::make_unique<ByHost>(QStringLiteral("example.org")); }, {}},
        {"host of the domain only",
         [] { return std::make_unique<ByHost>(QStringLiteral("example.com")); },
         {"curlStarred"}},
        {"host is case-sensitive", [] { return std::make_unique<ByHost>(QStringLiteral("API.example.com")); }, {}},
        {"host of an IP address", [] { return std::make_unique<ByHost>(QStringLiteral("127.0.0.1:8080")); }, {"wget6"}},
        {"host of a remote flow narrowed to an application",
         [] { return std::make_unique<ByHost>(QStringLiteral("example.org:8080"), HostBelonging::application(curl)); },
         {}},
        {"host of starred flows",
         [] { return std::make_unique<ByHost>(QStringLiteral("api.example.com"), HostBelonging::starred()); },
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(*c.make()), c.expected) << c.label;
}

TEST(BuiltinSessionFlowFilters, ApplicationsAndHostsAreDecidedAsTheFlowsOwnValuesRead)
{
    // The filters compare the engine's bytes without making the flow's
    // application and URL: every verdict must be the one the made values
    // give. Odd clients and hosts, each filter made from each flow's values.
    auto rooted = localClient("127.0.0.1", "curl", "/usr/bin/curl");
    rooted.rootProcessName = "bash";
    rooted.rootProcessPath = "/usr/lib/bash";
    auto rootNameOnly = localClient("127.0.0.1", "curl", "/usr/bin/curl");
    rootNameOnly.rootProcessName = "Kate";
    auto notUTF8 = localClient("127.0.0.1", "\xff\xfe", "/usr/sbin/\xff");
    notUTF8.rootProcessName = "\xc3";
    const std::vector<TestFlow> flows {
        makeTestFlow(get("API.Example.COM"), localClient("127.0.0.1", "curl", "/usr/bin/curl")),
        makeTestFlow(get("www.example.com"), rooted),
        makeTestFlow(get("example.com"), rootNameOnly),
        makeTestFlow(get("b\xc3\xbc"
                         "cher.example.de"),
                     localClient("127.0.0.1", "caf\xc3\xa9", "/opt/caf\xc3\xa9")),
        makeTestFlow(get("10.0.0.1:8080"), notUTF8),
        makeTestFlow(get("[2001:DB8::1]:443"), localClient("127.0.0.1", std::nullopt, "/usr/libexec/d")),
        makeTestFlow("GET /no-host HTTP/1.1\r\n\r\n", localClient("127.0.0.1", "", "")),
        makeTestFlow(get("Example.ORG"), remoteClient("192.168.1.20")),
    };
    for (const auto& filterSource : flows) {
        const auto& application = filterSource.flow->application();
        const auto& url = filterSource.flow->url();
        const std::optional<QString> rootHost = url ? url->rootHost() : std::nullopt;
        const std::optional<QString> hostPort = url ? url->hostPort() : std::nullopt;
        for (const auto& t : flows) {
            const Flow& flow = *t.flow;
            SCOPED_TRACE(flow.debugDescription().toStdString() + " against "
                         + filterSource.flow->debugDescription().toStdString());
            const auto& own = flow.application();
            EXPECT_EQ(BySystemProcess().isMatch(flow), own && own->isSystemProcess());
            if (application) {
                EXPECT_EQ(ByApplication(*application).isMatch(flow), own == application);
                if (hostPort) {
                    EXPECT_EQ(ByHost(*hostPort, HostBelonging::application(*application)).isMatch(flow),
                              own == application && flow.url()->hostPort() == hostPort);
                }
            }
            if (rootHost) {
                EXPECT_EQ(ByRootHost(*rootHost).isMatch(flow), flow.url()->rootHost() == rootHost);
            }
            if (hostPort) {
                EXPECT_EQ(ByHost(*hostPort, HostBelonging::macOS()).isMatch(flow),
                          own && own->isSystemProcess() && flow.url()->hostPort() == hostPort);
            }
        }
    }
}

TEST_F(BuiltinSessionFlowFiltersTest, StarredNarrowingFollowsTheFlowsMarkWhenAskedAgain)
{
    const ByHost filter(QStringLiteral("www.example.com"), HostBelonging::starred());
    Flow& daemon = *flows_.at("daemon").flow;
    EXPECT_EQ(filter.evaluate(daemon), SessionFilterEvaluation::match());

    daemon.setStarred(false);
    EXPECT_EQ(filter.evaluate(daemon), SessionFilterEvaluation::noMatch());
    EXPECT_EQ(StarredFlow().evaluate(daemon), SessionFilterEvaluation::noMatch());

    daemon.setStarred(true);
    EXPECT_EQ(filter.evaluate(daemon), SessionFilterEvaluation::match());
}

TEST_F(BuiltinSessionFlowFiltersTest, FiltersAreCopiableValues)
{
    const ByRootHost original(QStringLiteral("example.com"), HostBelonging::application(curl));
    const ByRootHost copy = original;
    EXPECT_EQ(copy.rootHost(), QStringLiteral("example.com"));
    ASSERT_TRUE(copy.belonging());
    EXPECT_EQ(*copy.belonging(), HostBelonging::application(curl));
    EXPECT_NE(*copy.belonging(), HostBelonging::application(Application(QStringLiteral("curl"), std::nullopt)));
    EXPECT_NE(HostBelonging::starred(), HostBelonging::macOS());
    EXPECT_EQ(matches(copy), matches(original));
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

// A session decides a million flows on several threads only with filters
// that never make a flow's application: that reads a cache one thread at a
// time may use. The sidebar's filters compare the engine's bytes instead.
TEST(BuiltinSessionFlowFiltersThreads, OnlyFiltersThatLeaveTheApplicationUnreadRunOnSeveralThreads)
{
    const Application app(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"));
    const QString host = QStringLiteral("example.com");
    struct Case {
        const char* label;
        std::shared_ptr<SessionFiltering> filter;
        bool concurrent;
    };
    const Case cases[] = {
        {"starred", std::make_shared<StarredFlow>(), true},
        {"client", std::make_shared<ByClient>(QStringLiteral("10.0.0.1")), true},
        {"root host", std::make_shared<ByRootHost>(host), true},
        {"host of a client", std::make_shared<ByHost>(host, HostBelonging::client(QStringLiteral("10.0.0.1"))), true},
        {"root host of the starred", std::make_shared<ByRootHost>(host, HostBelonging::starred()), true},
        {"root host of an application", std::make_shared<ByRootHost>(host, HostBelonging::application(app)), true},
        {"host of the system processes", std::make_shared<ByHost>(host, HostBelonging::macOS()), true},
        {"application", std::make_shared<ByApplication>(app), true},
        {"system processes", std::make_shared<BySystemProcess>(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter->evaluatesConcurrently(), c.concurrent) << c.label;
}

} // namespace
} // namespace vardun
