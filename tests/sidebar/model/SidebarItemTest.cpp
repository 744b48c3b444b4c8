#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarLibrary.h"

#include "filtering/FilterRule.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::makeTestFlow;

Application app(const char* name, std::optional<QString> path = std::nullopt)
{
    return Application(QString::fromUtf8(name), std::move(path));
}

TEST(SidebarCategoryKeyTest, OnlyTheExactTextsName)
{
    EXPECT_EQ(sidebarCategoryKey(QStringLiteral("Hosts")), SidebarCategoryKey::hosts);
    EXPECT_EQ(sidebarCategoryKey(QStringLiteral("Applications")), SidebarCategoryKey::applications);
    EXPECT_EQ(sidebarCategoryKey(QStringLiteral("applications")), std::nullopt);
    EXPECT_EQ(sidebarCategoryKey(QString()), std::nullopt);
}

TEST(SidebarItemKeyTest, EqualityAndHashFollowThePayload)
{
    const QString curl = QStringLiteral("/usr/bin/curl");
    struct Case {
        const char* name;
        SidebarItemKey a;
        SidebarItemKey b;
        bool equal;
    };
    const QUuid id = QUuid::createUuid();
    const Case cases[] = {
        {"same name, other paths", SidebarItemKey::application(app("curl", curl)),
         SidebarItemKey::application(app("curl", QStringLiteral("/opt/curl"))), false},
        {"a path and none", SidebarItemKey::application(app("curl", curl)), SidebarItemKey::application(app("curl")),
         false},
        {"no paths, same name", SidebarItemKey::application(app("curl")), SidebarItemKey::application(app("curl")),
         true},
        {"same application", SidebarItemKey::application(app("curl", curl)),
         SidebarItemKey::application(app("curl", curl)), true},
        {"host text", SidebarItemKey::host(QStringLiteral("a.test")), SidebarItemKey::host(QStringLiteral("a.test")),
         true},
        {"host and client of one text", SidebarItemKey::host(QStringLiteral("10.0.0.1")),
         SidebarItemKey::client(QStringLiteral("10.0.0.1")), false},
        {"custom ids", SidebarItemKey::custom(id), SidebarItemKey::custom(id), true},
        {"other custom ids", SidebarItemKey::custom(id), SidebarItemKey::custom(QUuid::createUuid()), false},
        {"all and starred", SidebarItemKey::all(), SidebarItemKey::starred(), false},
        {"macOS", SidebarItemKey::macOS(), SidebarItemKey::macOS(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        if (c.equal) {
            EXPECT_EQ(c.a.hashValue(), c.b.hashValue());
        }
    }
}

TEST(SidebarItemEntryTest, HostEntriesCompareKindTextAddressAndScope)
{
    const SidebarHost host {QStringLiteral("a.test"), false};
    EXPECT_NE(SidebarItemEntry::rootHost(host, SidebarHostScope::hosts()),
              SidebarItemEntry::leafHost(host, SidebarHostScope::hosts()));
    EXPECT_NE(SidebarItemEntry::rootHost(host, SidebarHostScope::hosts()),
              SidebarItemEntry::rootHost(host, SidebarHostScope::starred()));
    EXPECT_EQ(SidebarItemEntry::rootHost(host, SidebarHostScope::client(QStringLiteral("::1"))),
              SidebarItemEntry::rootHost(host, SidebarHostScope::client(QStringLiteral("::1"))));
    EXPECT_NE(SidebarItemEntry::rootHost(host, SidebarHostScope::application(app("curl"))),
              SidebarItemEntry::rootHost(host, SidebarHostScope::application(app("wget"))));
    EXPECT_NE((SidebarHost {QStringLiteral("a.test"), false}), (SidebarHost {QStringLiteral("a.test"), true}));
}

TEST(SidebarItemTest, ItemsAreEqualByIdentityNotByEntry)
{
    SidebarItem a(SidebarIcon(), QStringLiteral("Starred"), SidebarItemEntry::starred());
    SidebarItem b(SidebarIcon(), QStringLiteral("Starred"), SidebarItemEntry::starred());
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.entry(), b.entry());
    EXPECT_EQ(a.debugDescription(), QStringLiteral("SidebarItem: \"Starred\""));

    SidebarCategory hosts(QStringLiteral("Hosts"));
    EXPECT_EQ(hosts.debugDescription(), QStringLiteral("SidebarCategory: Hosts"));
}

TEST(SidebarItemTest, HostItemsTakeTheirTextAndLetterFromTheURL)
{
    struct Case {
        const char* request;
        QString root;
        QString leaf;
        QString letter;
        bool isIP;
    };
    const Case cases[] = {
        {"GET http://api.example.com:8080/ HTTP/1.1\r\nHost: api.example.com:8080\r\n\r\n",
         QStringLiteral("example.com"), QStringLiteral("api.example.com:8080"), QStringLiteral("E"), false},
        {"GET http://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", QStringLiteral("127.0.0.1"),
         QStringLiteral("127.0.0.1"), QStringLiteral("#"), true},
        {"GET http://[::1]:81/ HTTP/1.1\r\nHost: [::1]:81\r\n\r\n", QStringLiteral("::1"), QString(),
         QStringLiteral("#"), true},
        {"GET /only-a-path HTTP/1.1\r\n\r\n", QString(), QString(), QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto t = makeTestFlow(c.request);
        auto url = t.flow->request()->url();
        ASSERT_TRUE(url);
        auto root = SidebarItem::rootHostItem(*url, SidebarHostScope::hosts());
        auto leaf = SidebarItem::leafHostItem(*url, SidebarHostScope::starred());
        EXPECT_EQ(root->title(), c.root);
        if (!c.leaf.isEmpty() || c.root.isEmpty()) {
            EXPECT_EQ(leaf->title(), c.leaf);
        }
        EXPECT_EQ(root->icon().kind, SidebarIcon::Kind::letter);
        EXPECT_EQ(root->icon().text, c.letter);
        EXPECT_EQ(root->icon().color, SidebarIconColor::named(kSidebarGrayBezel));
        EXPECT_EQ(root->entry(), SidebarItemEntry::rootHost({c.root, c.isIP}, SidebarHostScope::hosts()));
        EXPECT_EQ(leaf->entry().kind(), SidebarItemEntry::Kind::leafHost);
        EXPECT_EQ(leaf->entry().host()->isIPAddress, c.isIP);
    }
}

TEST(SidebarItemTest, TheSystemRow)
{
    auto item = SidebarItem::macOSItem();
    EXPECT_EQ(item->title(), QStringLiteral("System"));
    EXPECT_EQ(item->entry(), SidebarItemEntry::macOS());
    EXPECT_EQ(item->icon().kind, SidebarIcon::Kind::image);
}

TEST(SidebarItemMapTest, InsertsInPlaceReplacesAndRemovesByKey)
{
    SidebarItemMap map;
    auto row = [](const char* title) {
        return std::make_shared<SidebarItem>(SidebarIcon(), QString::fromUtf8(title), SidebarItemEntry::all());
    };
    map.append(SidebarItemKey::host(QStringLiteral("b")), row("b"));
    map.insert(SidebarItemKey::host(QStringLiteral("a")), row("a"), 0);
    map.insert(SidebarItemKey::host(QStringLiteral("c")), row("c"), 99);
    map.insert(SidebarItemKey::host(QStringLiteral("a")), row("a2"), 2);
    auto titles = [&] {
        QStringList out;
        for (const auto& [key, item] : map)
            out << item->title();
        return out;
    };
    EXPECT_EQ(titles(), (QStringList {"a2", "b", "c"}));
    EXPECT_EQ(map.find(SidebarItemKey::host(QStringLiteral("a")))->title(), QStringLiteral("a2"));
    EXPECT_TRUE(map.remove(SidebarItemKey::host(QStringLiteral("b"))));
    EXPECT_FALSE(map.remove(SidebarItemKey::host(QStringLiteral("b"))));
    EXPECT_EQ(map.find(SidebarItemKey::host(QStringLiteral("b"))), nullptr);
    map.retain([](const SidebarItemMap::Element& e) { return e.first.text() != QStringLiteral("c"); });
    EXPECT_EQ(titles(), (QStringList {"a2"}));
    EXPECT_FALSE(map.contains(SidebarItemKey::host(QStringLiteral("c"))));
}

std::shared_ptr<FilterRule> rule(const char* name, FilterIconColor color = FilterIconColor::blue)
{
    return std::make_shared<FilterRule>(QString::fromUtf8(name), FilterIcon(color, QStringLiteral("bolt")));
}

QStringList libraryTitles(const SidebarLibrary& library)
{
    QStringList out;
    for (const auto& [key, item] : library.items())
        out << item->title();
    return out;
}

TEST(SidebarLibraryTest, FixedRowsStayAndCustomRowsFollowTheList)
{
    SidebarLibrary library;
    EXPECT_EQ(libraryTitles(library), (QStringList {"All Requests", "Starred"}));
    EXPECT_EQ(library.customFilter(QUuid::createUuid()), nullptr);

    const auto all = library.allFlowsItem();
    const auto starred = library.starredItem();
    starred->subitems().append(
        SidebarItemKey::host(QStringLiteral("a.test")),
        SidebarItem::hostItem({QStringLiteral("a.test"), false}, true, SidebarHostScope::starred()));
    auto a = rule("A", FilterIconColor::teal);
    auto b = rule("B");
    library.setCustomFilters({a, b});
    const auto firstB = library.items().value(SidebarItemKey::custom(b->id()));
    library.setCustomFilters({b, a});
    EXPECT_EQ(libraryTitles(library), (QStringList {"All Requests", "Starred", "B", "A"}));
    EXPECT_NE(library.items().value(SidebarItemKey::custom(b->id())), firstB);
    EXPECT_EQ(library.items().value(SidebarItemKey::all()), all);
    EXPECT_EQ(library.items().value(SidebarItemKey::starred()), starred);

    const auto& aRow = *library.items().find(SidebarItemKey::custom(a->id()));
    EXPECT_EQ(aRow.icon(),
              SidebarIcon::symbol(QStringLiteral("bolt"), SidebarIconColor::filter(FilterIconColor::teal)));
    EXPECT_EQ(aRow.entry(), SidebarItemEntry::custom(a->id()));

    library.setCustomFilters({});
    EXPECT_EQ(libraryTitles(library), (QStringList {"All Requests", "Starred"}));
    EXPECT_EQ(starred->subitems().size(), 1u);
}

TEST(SidebarLibraryTest, ARepeatedIdKeepsTheFirstPlaceAndShowsTheLaterRule)
{
    SidebarLibrary library;
    auto first = rule("First");
    auto other = rule("Other");
    auto again = rule("Again");
    again->setID(first->id());
    library.setCustomFilters({first, other, again});
    EXPECT_EQ(libraryTitles(library), (QStringList {"All Requests", "Starred", "Again", "Other"}));
    EXPECT_EQ(library.customFilter(first->id()), again);
}

} // namespace
} // namespace vardun
