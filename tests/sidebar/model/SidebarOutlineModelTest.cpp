#include "sidebar/model/SidebarOutlineModel.h"

#include "filtering/FilterRule.h"
#include "sessions/BuiltinSessionFlowFilters.h"
#include "sidebar/model/SidebarLibrary.h"
#include "sidebar/model/SidebarSessionFilters.h"
#include "sidebar/model/SidebarTrafficStore.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::makeTestFlow;

std::shared_ptr<Flow> localFlow(const std::string& url, const char* path)
{
    return makeTestFlow("GET " + url + " HTTP/1.1\r\n\r\n", testing::localClient(path, "127.0.0.1", 7)).flow;
}

class SidebarOutlineModelTest : public ::testing::Test {
protected:
    SidebarLibrary library;
    SidebarCategories categories;
    SidebarPins pins;
    SidebarTrafficStore store {library, categories, [this] { return pins; }};
    SidebarOutlineModel model {library, categories, [this] { return pins; }};

    void SetUp() override
    {
        store.resetToPinnedItems();
        model.reload();
    }

    QStringList titles(const QModelIndex& parent = {}) const
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(parent); ++row)
            out << model.index(row, 0, parent).data().toString();
        return out;
    }
    QModelIndex find(const QString& title) const
    {
        for (const QModelIndex& index : model.allIndexes())
            if (index.data().toString() == title)
                return index;
        return {};
    }
};

TEST_F(SidebarOutlineModelTest, TheRootHoldsTheLibraryThenTheThreeCategories)
{
    EXPECT_EQ(titles(), (QStringList {"All Requests", "Starred", "Applications", "Clients", "Hosts"}));
    library.setCustomFilters(
        {std::make_shared<FilterRule>(), std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon())});
    model.reload();
    EXPECT_EQ(model.rowCount(), 7);
    const QModelIndex hosts = model.index(6, 0);
    EXPECT_TRUE(model.category(hosts));
    EXPECT_TRUE(hosts.data(SidebarOutlineModel::kGroupRole).toBool());
    EXPECT_FALSE(model.flags(hosts).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(titles(hosts), QStringList {});
    EXPECT_TRUE(model.hasChildren(hosts));
}

TEST_F(SidebarOutlineModelTest, HiddenRowsAreLeftOutAndExpandabilityFollowsTheEntry)
{
    store.ingest({localFlow("http://api.example.com/", "/usr/bin/curl")});
    store.setHostWildcards(SidebarTrafficStore::Wildcards {});
    store.applyHostWildcards({});
    model.reload();
    const QModelIndex hosts = find(QStringLiteral("Hosts"));
    EXPECT_EQ(model.rowCount(hosts), 0) << "every host hidden";
    const QModelIndex curl = find(QStringLiteral("curl"));
    ASSERT_TRUE(curl.isValid());
    EXPECT_EQ(model.rowCount(curl), 0);
    EXPECT_TRUE(model.hasChildren(curl)) << "an application can expand without hosts";
    EXPECT_EQ(model.categoryContaining(curl), categories.applications.get());
    EXPECT_FALSE(model.hasChildren(find(QStringLiteral("All Requests"))));
    EXPECT_TRUE(model.hasChildren(find(QStringLiteral("Starred"))));

    store.unhideAllHosts();
    model.reload();
    const QModelIndex root = model.index(0, 0, find(QStringLiteral("Hosts")));
    EXPECT_EQ(root.data().toString(), QStringLiteral("example.com"));
    EXPECT_TRUE(model.hasChildren(root));
    EXPECT_FALSE(model.hasChildren(model.index(0, 0, root))) << "a leaf host never expands";
    EXPECT_EQ(model.parent(model.index(0, 0, root)), root);
}

TEST_F(SidebarOutlineModelTest, PinBadgesShowOnlyWherePinsAreMeant)
{
    pins = SidebarPins(
        {Application(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl")),
         Application(QStringLiteral("systemd-resolved"), QStringLiteral("/usr/lib/systemd/systemd-resolved"))},
        {"127.0.0.1"}, {"example.com"});
    store.ingest({localFlow("http://api.example.com/", "/usr/bin/curl"),
                  localFlow("http://api.example.com/", "/usr/lib/systemd/systemd-resolved")});
    model.reload();
    const auto badge = [&](const QModelIndex& index) { return index.data(SidebarOutlineModel::kBadgeRole).toBool(); };
    const QModelIndex curl = find(QStringLiteral("curl"));
    EXPECT_TRUE(badge(curl));
    EXPECT_TRUE(badge(find(QStringLiteral("127.0.0.1"))));
    EXPECT_TRUE(badge(model.index(0, 0, find(QStringLiteral("Hosts")))));
    EXPECT_FALSE(badge(model.index(0, 0, curl))) << "a root host under an application";
    const QModelIndex system = find(QStringLiteral("systemd-resolved"));
    EXPECT_FALSE(badge(system)) << "a system process shows no pin";
    EXPECT_EQ(system.data(Qt::ToolTipRole).toString(), QStringLiteral("/usr/lib/systemd/systemd-resolved"));
}

TEST_F(SidebarOutlineModelTest, AReloadPicturesTheTopLevelAndRowsAreFoundByEntry)
{
    auto rule = std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon());
    library.setCustomFilters({rule});
    store.ingest({localFlow("http://api.example.com:8443/", "/usr/bin/curl"),
                  localFlow("http://r.test/", "/usr/lib/systemd/systemd-resolved")});
    library.starredItem()->subitems().append(
        SidebarItemKey::host(QStringLiteral("example.com")),
        SidebarItem::hostItem({QStringLiteral("example.com"), false}, true, SidebarHostScope::starred()));
    model.reload();
    EXPECT_EQ(model.picturedIndexes().size(), 6) << "the library's rows and the categories only";

    const Application curl(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"));
    const Application resolved(QStringLiteral("systemd-resolved"), QStringLiteral("/usr/lib/systemd/systemd-resolved"));
    const SidebarHost root {QStringLiteral("example.com"), false};
    const SidebarHost leaf {QStringLiteral("api.example.com:8443"), false};
    const SidebarItemEntry found[] = {
        SidebarItemEntry::all(),
        SidebarItemEntry::starred(),
        SidebarItemEntry::custom(rule->id()),
        SidebarItemEntry::macOS(),
        SidebarItemEntry::application(curl),
        SidebarItemEntry::application(resolved), // under System
        SidebarItemEntry::client(QStringLiteral("127.0.0.1")),
        SidebarItemEntry::rootHost(root, SidebarHostScope::hosts()),
        SidebarItemEntry::rootHost(root, SidebarHostScope::starred()),
        SidebarItemEntry::rootHost(root, SidebarHostScope::application(curl)),
        SidebarItemEntry::leafHost(leaf, SidebarHostScope::client(QStringLiteral("127.0.0.1"))),
        SidebarItemEntry::leafHost(leaf, SidebarHostScope::hosts()),
    };
    for (const auto& entry : found) {
        const QModelIndex index = model.indexOfEntry(entry);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(model.item(index)->entry(), entry);
    }
    const auto pictured = model.picturedIndexes().size();
    EXPECT_LT(pictured, model.allIndexes().size()) << "the rows below those looked into are not pictured";

    EXPECT_FALSE(
        model.indexOfEntry(SidebarItemEntry::rootHost(root, SidebarHostScope::application(resolved))).isValid())
        << "no such row";
    EXPECT_FALSE(model.indexOfEntry(SidebarItemEntry::client(QStringLiteral("10.0.0.1"))).isValid());
    store.setHostWildcards(SidebarTrafficStore::Wildcards {});
    store.applyHostWildcards({});
    model.reload();
    EXPECT_FALSE(model.indexOfEntry(SidebarItemEntry::rootHost(root, SidebarHostScope::hosts())).isValid()) << "hidden";
    EXPECT_TRUE(model.indexOfEntry(SidebarItemEntry::application(curl)).isValid());
}

TEST(SidebarSessionFiltersTest, EachEntryGivesItsFilter)
{
    SidebarLibrary library;
    auto rule = std::make_shared<FilterRule>();
    library.setCustomFilters({rule});
    const Application curl(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"));
    const auto row = [](SidebarItemEntry entry) { return SidebarItem(SidebarIcon(), QString(), std::move(entry)); };
    const SidebarHost host {QStringLiteral("example.com"), false};

    EXPECT_TRUE(dynamic_cast<const AnyFlow*>(sidebarSessionFilter(row(SidebarItemEntry::all()), library, false).get()));
    EXPECT_TRUE(
        dynamic_cast<const StarredFlow*>(sidebarSessionFilter(row(SidebarItemEntry::starred()), library, false).get()));
    EXPECT_TRUE(dynamic_cast<const BySystemProcess*>(
        sidebarSessionFilter(row(SidebarItemEntry::macOS()), library, false).get()));
    EXPECT_TRUE(sidebarSessionFilter(row(SidebarItemEntry::custom(rule->id())), library, false));
    EXPECT_FALSE(sidebarSessionFilter(row(SidebarItemEntry::custom(QUuid::createUuid())), library, false));

    auto byApp = sidebarSessionFilter(row(SidebarItemEntry::application(curl)), library, false);
    EXPECT_EQ(dynamic_cast<const ByApplication&>(*byApp).application(), curl);
    auto byClient = sidebarSessionFilter(row(SidebarItemEntry::client(QStringLiteral("::1"))), library, false);
    EXPECT_EQ(dynamic_cast<const ByClient&>(*byClient).client(), QStringLiteral("::1"));

    struct Case {
        SidebarHostScope scope;
        std::optional<HostBelonging> belonging;
    };
    const Case cases[] = {
        {SidebarHostScope::hosts(), std::nullopt},
        {SidebarHostScope::application(curl), HostBelonging::application(curl)},
        {SidebarHostScope::client(QStringLiteral("10.0.0.1")), HostBelonging::client(QStringLiteral("10.0.0.1"))},
        {SidebarHostScope::starred(), HostBelonging::starred()},
    };
    for (const auto& c : cases) {
        auto root = sidebarSessionFilter(row(SidebarItemEntry::rootHost(host, c.scope)), library, false);
        const auto& byRoot = dynamic_cast<const ByRootHost&>(*root);
        EXPECT_EQ(byRoot.rootHost(), host.host);
        EXPECT_EQ(byRoot.belonging(), c.belonging);
        auto leaf = sidebarSessionFilter(row(SidebarItemEntry::leafHost(host, c.scope)), library, false);
        EXPECT_EQ(dynamic_cast<const ByHost&>(*leaf).belonging(), c.belonging);
        EXPECT_FALSE(sidebarSessionFilter(row(SidebarItemEntry::leafHost(host, c.scope)), library, true))
            << "the selected root covers its leaf";
    }
}

} // namespace
} // namespace vardun
