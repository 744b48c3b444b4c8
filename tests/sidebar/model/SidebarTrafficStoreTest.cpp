#include "sidebar/model/SidebarTrafficStore.h"

#include "core/handles/EngineWildcard.h"
#include "sidebar/model/SidebarLibrary.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::makeTestFlow;
using FlowList = std::vector<std::shared_ptr<Flow>>;

ostra::flow::ClientInfo local(const char* path, const char* ip = "127.0.0.1")
{
    ostra::flow::ClientInfo info;
    info.sourceIp = ip;
    info.sourceAddr = std::string(ip) + ":50000";
    info.pid = 42;
    const std::string p = path;
    info.processName = p.substr(p.rfind('/') + 1);
    info.processPath = p;
    return info;
}

ostra::flow::ClientInfo remote(const char* ip)
{
    ostra::flow::ClientInfo info;
    info.isLocal = false;
    info.sourceIp = ip;
    info.sourceAddr = std::string(ip) + ":50000";
    return info;
}

std::shared_ptr<Flow> flowTo(const std::string& url, ostra::flow::ClientInfo client, bool starred = false)
{
    auto t = makeTestFlow("GET " + url + " HTTP/1.1\r\n\r\n", std::move(client));
    t.flow->setStarred(starred);
    return t.flow;
}

// The visible tree under a node as indented titles; hidden rows in brackets.
void describe(const SidebarItemMap& node, int depth, QStringList& out)
{
    for (const auto& [key, item] : node) {
        const QString title = item->isHidden() ? "[" + item->title() + "]" : item->title();
        out << QString(depth * 2, ' ') + title;
        describe(item->subitems(), depth + 1, out);
    }
}

QStringList tree(const SidebarItemMap& node)
{
    QStringList out;
    describe(node, 0, out);
    return out;
}

class SidebarTrafficStoreTest : public ::testing::Test {
protected:
    SidebarLibrary library;
    SidebarPins pins;
    SidebarTrafficStore store {library, SidebarCategories {}, [this] { return pins; }};

    const SidebarItemMap& applications() const { return store.categories().applications->items(); }
    const SidebarItemMap& clients() const { return store.categories().clients->items(); }
    const SidebarItemMap& hosts() const { return store.categories().hosts->items(); }
    const SidebarItemMap& starred() const { return library.starredItem()->subitems(); }

    void SetUp() override { store.resetToPinnedItems(); }

    static SidebarTrafficStore::Wildcards patterns(const QStringList& texts)
    {
        SidebarTrafficStore::Wildcards out;
        for (const auto& text : texts)
            out.push_back(std::make_shared<EngineWildcard>(text));
        return out;
    }
};

TEST_F(SidebarTrafficStoreTest, FlowsMakeApplicationClientAndHostRows)
{
    const FlowList flows {
        flowTo("http://api.example.com/a", local("/usr/bin/curl")),
        flowTo("http://www.example.com:8080/b", local("/usr/bin/curl"), true),
        flowTo("http://10.0.0.5/c", remote("192.168.1.20")),
        flowTo("http://resolver.test/d", local("/usr/lib/systemd/systemd-resolved")),
        flowTo("http://api.example.com/e", local("/opt/other/curl")),
    };
    EXPECT_TRUE(store.ingest(flows));

    EXPECT_EQ(tree(applications()), (QStringList {
                                        "System",
                                        "  systemd-resolved",
                                        "    resolver.test",
                                        "      resolver.test",
                                        "curl",
                                        "  example.com",
                                        "    api.example.com",
                                        "    www.example.com:8080",
                                        "curl",
                                        "  example.com",
                                        "    api.example.com",
                                    }));
    EXPECT_EQ(tree(clients()), (QStringList {
                                   "127.0.0.1",
                                   "  example.com",
                                   "    api.example.com",
                                   "    www.example.com:8080",
                                   "  resolver.test",
                                   "    resolver.test",
                                   "192.168.1.20",
                                   "  10.0.0.5",
                                   "    10.0.0.5",
                               }));
    EXPECT_EQ(tree(hosts()), (QStringList {"10.0.0.5", "  10.0.0.5", "example.com", "  api.example.com",
                                           "  www.example.com:8080", "resolver.test", "  resolver.test"}));
    EXPECT_EQ(tree(starred()), (QStringList {"example.com", "  www.example.com:8080"}));

    const auto& ipRow = *hosts().at(0).second;
    EXPECT_EQ(ipRow.entry(), SidebarItemEntry::rootHost({"10.0.0.5", true}, SidebarHostScope::hosts()));
    EXPECT_EQ(ipRow.icon().text, QStringLiteral("#"));
    const auto& client = *clients().at(1).second;
    EXPECT_EQ(client.subitems().at(0).second->entry(),
              SidebarItemEntry::rootHost({"10.0.0.5", true}, SidebarHostScope::client("192.168.1.20")));

    // The same flows again make nothing new.
    EXPECT_FALSE(store.ingest(flows));
    EXPECT_FALSE(store.ingest({}));
}

TEST_F(SidebarTrafficStoreTest, AFlowMakesRowsUnlessOneBeforeItHadTheSameClientAndHost)
{
    // Each case ingests a first flow, then a second alone: whether the
    // second made a row. A flow's placement is remembered by its client's
    // and host's texts: any one that differs must be looked at again.
    ostra::flow::ClientInfo rooted = local("/usr/bin/curl");
    rooted.rootProcessName = "bash";
    rooted.rootProcessPath = "/usr/bin/bash";
    ostra::flow::ClientInfo nameless;
    nameless.sourceIp = "127.0.0.1";
    struct Case {
        const char* name;
        std::shared_ptr<Flow> first;
        std::shared_ptr<Flow> second;
        bool madeRows;
    };
    const std::vector<Case> cases {
        {"the same application and host", flowTo("http://a.test/1", local("/usr/bin/curl")),
         flowTo("http://a.test/2", local("/usr/bin/curl")), false},
        {"the host in other letter case", flowTo("http://a.test/1", local("/usr/bin/curl")),
         flowTo("http://A.Test/2", local("/usr/bin/curl")), false},
        {"another port", flowTo("http://a.test/", local("/usr/bin/curl")),
         flowTo("http://a.test:8080/", local("/usr/bin/curl")), true},
        {"another executable of the same name", flowTo("http://a.test/", local("/usr/bin/curl")),
         flowTo("http://a.test/", local("/opt/curl")), true},
        {"a root process", flowTo("http://a.test/", local("/usr/bin/curl")), flowTo("http://a.test/", rooted), true},
        {"a nameless process", flowTo("http://a.test/", local("/usr/bin/curl")), flowTo("http://a.test/", nameless),
         true},
        {"another remote client", flowTo("http://a.test/", remote("10.0.0.1")),
         flowTo("http://a.test/", remote("10.0.0.2")), true},
        {"a remote client of a local one's address", flowTo("http://a.test/", local("/usr/bin/curl", "10.0.0.1")),
         flowTo("http://a.test/", remote("10.0.0.1")), false},
        {"a URL without host after one with", flowTo("http://a.test/", remote("10.0.0.1")),
         makeTestFlow("GET /path-only HTTP/1.1\r\n\r\n", remote("10.0.0.1")).flow, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.resetToPinnedItems();
        ASSERT_TRUE(store.ingest({c.first}));
        EXPECT_EQ(store.ingest({c.second}), c.madeRows);
        // Rows as if both came together in one batch.
        const QStringList together = tree(applications()) + tree(clients()) + tree(hosts());
        store.resetToPinnedItems();
        store.ingest({c.first, c.second});
        EXPECT_EQ(tree(applications()) + tree(clients()) + tree(hosts()), together);
    }
}

TEST_F(SidebarTrafficStoreTest, AURLWithoutHostMakesRowsWithEmptyTitles)
{
    auto t = makeTestFlow("GET /path-only HTTP/1.1\r\n\r\n", remote("10.1.1.1"));
    EXPECT_TRUE(store.ingest({t.flow}));
    EXPECT_EQ(tree(hosts()), (QStringList {"", "  "}));
}

TEST_F(SidebarTrafficStoreTest, PinnedRowsComeFirstAndStayThroughResets)
{
    pins = SidebarPins({Application("pinned", QStringLiteral("/opt/pinned"))}, {"10.9.9.9"}, {"zz.test", "10.0.0.1"});
    store.resetToPinnedItems();
    EXPECT_EQ(tree(applications()), (QStringList {"System", "pinned"}));
    EXPECT_EQ(tree(clients()), (QStringList {"10.9.9.9"}));
    EXPECT_EQ(tree(hosts()), (QStringList {"zz.test", "10.0.0.1"}));
    EXPECT_EQ(hosts().at(1).second->entry(), SidebarItemEntry::rootHost({"10.0.0.1", true}, SidebarHostScope::hosts()));

    store.ingest({flowTo("http://aa.test/", local("/usr/bin/zsh", "10.0.0.7")),
                  flowTo("http://zz.test/", local("/opt/pinned", "10.9.9.9"))});
    EXPECT_EQ(tree(hosts()), (QStringList {"zz.test", "  zz.test", "10.0.0.1", "aa.test", "  aa.test"}));
    EXPECT_EQ(tree(clients()).first(), QStringLiteral("10.9.9.9"));

    store.resetTrafficItems();
    EXPECT_EQ(tree(hosts()), (QStringList {"zz.test", "10.0.0.1"}));
    EXPECT_EQ(tree(applications()), (QStringList {"System", "pinned", "zsh"}));
    EXPECT_EQ(tree(clients()), (QStringList {"10.9.9.9", "10.0.0.7"}));
    EXPECT_TRUE(starred().empty());
}

TEST_F(SidebarTrafficStoreTest, TheHostFilterHidesRowsAndShowsARootForAMatchingLeaf)
{
    store.setHostWildcards(patterns({"*api*"}));
    EXPECT_TRUE(store.ingest({flowTo("http://www.example.com/", remote("10.0.0.2"))}));
    EXPECT_EQ(tree(hosts()), (QStringList {"[example.com]", "  [www.example.com]"}));

    store.ingest({flowTo("http://api.example.com/", remote("10.0.0.2"))});
    EXPECT_EQ(tree(hosts()), (QStringList {"example.com", "  api.example.com", "  [www.example.com]"}));

    // A pattern on the root alone shows the root and hides its leaves.
    store.setHostWildcards(patterns({"example.co?"}));
    store.applyHostWildcards(*store.hostWildcards());
    EXPECT_EQ(tree(hosts()), (QStringList {"example.com", "  [api.example.com]", "  [www.example.com]"}));
    EXPECT_EQ(tree(clients()),
              (QStringList {"10.0.0.2", "  example.com", "    [api.example.com]", "    [www.example.com]"}));

    store.setHostWildcards(std::nullopt);
    store.unhideAllHosts();
    EXPECT_EQ(tree(hosts()), (QStringList {"example.com", "  api.example.com", "  www.example.com"}));
}

TEST_F(SidebarTrafficStoreTest, StarredHostsAreRebuiltFromTheStarredFlows)
{
    auto first = flowTo("http://a.test/", remote("10.0.0.3"), true);
    auto second = flowTo("http://b.test/", remote("10.0.0.3"));
    store.ingest({first, second});
    EXPECT_EQ(tree(starred()), (QStringList {"a.test", "  a.test"}));

    first->setStarred(false);
    second->setStarred(true);
    store.rebuildStarredHosts({first, second});
    EXPECT_EQ(tree(starred()), (QStringList {"b.test", "  b.test"}));
    EXPECT_FALSE(store.ingest({first, second})) << "a rebuild reports no rows as added";

    second->setStarred(false);
    store.rebuildStarredHosts({first, second});
    EXPECT_TRUE(starred().empty());
}

} // namespace
} // namespace vardun
