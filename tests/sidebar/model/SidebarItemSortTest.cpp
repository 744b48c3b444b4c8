#include "sidebar/model/SidebarItemSort.h"

#include "sidebar/model/SidebarItem.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

std::shared_ptr<SidebarItem> rootHost(const QString& text, bool isIP = false)
{
    return SidebarItem::hostItem({text, isIP}, true, SidebarHostScope::hosts());
}

std::shared_ptr<SidebarItem> leafHost(const QString& text, bool isIP = false)
{
    return SidebarItem::hostItem({text, isIP}, false, SidebarHostScope::hosts());
}

Application app(const QString& name)
{
    return Application(name, QStringLiteral("/opt/") + name);
}

std::shared_ptr<SidebarItem> appItem(const QString& name)
{
    return std::make_shared<SidebarItem>(SidebarIcon(), name, SidebarItemEntry::application(app(name)));
}

std::shared_ptr<SidebarItem> clientItem(const QString& ip)
{
    return std::make_shared<SidebarItem>(SidebarIcon(), ip, SidebarItemEntry::client(ip));
}

std::shared_ptr<SidebarItem> groupItem(bool system)
{
    return system ? SidebarItem::macOSItem()
                  : std::make_shared<SidebarItem>(SidebarIcon(), QStringLiteral("Simulator"),
                                                  SidebarItemEntry::simulator());
}

// Inserts each row where the order puts it, as the traffic store does,
// after the rows already there.
QStringList placeAll(const std::vector<std::shared_ptr<SidebarItem>>& rows,
                     const std::function<size_t(const SidebarItem&, const SidebarItemMap&)>& index,
                     const std::vector<std::shared_ptr<SidebarItem>>& present = {})
{
    SidebarItemMap map;
    int n = 0;
    for (const auto& row : present)
        map.append(SidebarItemKey::host(QString::number(n++)), row);
    for (const auto& row : rows)
        map.insert(SidebarItemKey::host(QString::number(n++)), row, index(*row, map));
    QStringList titles;
    for (const auto& [key, item] : map)
        titles << item->title();
    return titles;
}

TEST(SidebarItemSortTest, RootHosts)
{
    struct Case {
        const char* name;
        QStringList arriving;
        QStringList ipAddresses;
        QStringList pinned;
        QStringList expected;
    };
    const Case cases[] = {
        {"IP literals first", {"alpha.example", "10.1.2.3"}, {"10.1.2.3"}, {}, {"10.1.2.3", "alpha.example"}},
        {"capitals before small letters",
         {"beta.test", "Zeta.test", "alpha.test"},
         {},
         {},
         {"Zeta.test", "alpha.test", "beta.test"}},
        {"pinned first, in arrival order among themselves",
         {"a.test", "z.test", "m.test", "b.test"},
         {},
         {"m.test", "z.test"},
         {"z.test", "m.test", "a.test", "b.test"}},
        {"a pinned IP literal is only pinned",
         {"b.test", "10.0.0.1", "a.test"},
         {"10.0.0.1"},
         {"b.test"},
         {"b.test", "10.0.0.1", "a.test"}},
        {"an equal text goes after its equal", {"same.test", "same.test"}, {}, {}, {"same.test", "same.test"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SidebarPins pins({}, {}, c.pinned);
        std::vector<std::shared_ptr<SidebarItem>> rows;
        for (const auto& text : c.arriving)
            rows.push_back(rootHost(text, c.ipAddresses.contains(text)));
        EXPECT_EQ(placeAll(rows,
                           [&](const SidebarItem& item, const SidebarItemMap& siblings) {
                               return SidebarItemSort::rootHostInsertionIndex(item, siblings, pins);
                           }),
                  c.expected);
    }
}

TEST(SidebarItemSortTest, LeafHostsIgnorePins)
{
    const QStringList expected {"10.0.0.2:8080", "Api.test", "api.test", "api.test:8443"};
    std::vector<std::shared_ptr<SidebarItem>> rows {leafHost("api.test:8443"), leafHost("api.test"),
                                                    leafHost("10.0.0.2:8080", true), leafHost("Api.test")};
    EXPECT_EQ(placeAll(rows,
                       [](const SidebarItem& item, const SidebarItemMap& siblings) {
                           return SidebarItemSort::leafHostInsertionIndex(item, siblings);
                       }),
              expected);
}

TEST(SidebarItemSortTest, Applications)
{
    const SidebarPins pins({app("zsh"), app("Vim")}, {}, {});
    std::vector<std::shared_ptr<SidebarItem>> rows {appItem("curl"), appItem("zsh"), appItem("Firefox"),
                                                    appItem("vim"),  appItem("Vim"), appItem("CURL")};
    // After the group rows: the pinned ones (by name among themselves), then
    // the others; names that differ only in case are equal, and the later
    // one goes after.
    EXPECT_EQ(placeAll(rows,
                       [&](const SidebarItem& item, const SidebarItemMap& siblings) {
                           return SidebarItemSort::applicationInsertionIndex(item, siblings, pins);
                       },
                       {groupItem(true), groupItem(false)}),
              (QStringList {"System", "Simulator", "Vim", "zsh", "curl", "CURL", "Firefox", "vim"}));

    EXPECT_TRUE(SidebarItemSort::applicationSortsBefore(*groupItem(true), *groupItem(false), pins));
    EXPECT_FALSE(SidebarItemSort::applicationSortsBefore(*appItem("a"), *groupItem(false), pins));
    EXPECT_FALSE(SidebarItemSort::applicationSortsBefore(*groupItem(true), *groupItem(true), pins));

    // Under a group row only the name counts.
    EXPECT_EQ(placeAll({appItem("zsh"), appItem("Bash"), appItem("ash")},
                       [](const SidebarItem& item, const SidebarItemMap& siblings) {
                           return SidebarItemSort::systemProcessInsertionIndex(item, siblings);
                       }),
              (QStringList {"ash", "Bash", "zsh"}));
}

TEST(SidebarItemSortTest, ClientsByTextWithPinsFirst)
{
    const auto place = [](const SidebarPins& pins, std::vector<std::shared_ptr<SidebarItem>> rows) {
        return placeAll(rows, [&](const SidebarItem& item, const SidebarItemMap& siblings) {
            return SidebarItemSort::clientInsertionIndex(item, siblings, pins);
        });
    };
    EXPECT_EQ(place({}, {clientItem("10.0.0.2"), clientItem("10.0.0.12")}), (QStringList {"10.0.0.12", "10.0.0.2"}));
    EXPECT_EQ(place(SidebarPins({}, {"::1", "10.0.0.9"}, {}),
                    {clientItem("10.0.0.1"), clientItem("10.0.0.9"), clientItem("::1"), clientItem("10.0.0.0")}),
              (QStringList {"10.0.0.9", "::1", "10.0.0.0", "10.0.0.1"}));
}

TEST(SidebarItemSortTest, AnEmptyListTakesTheRowFirst)
{
    const SidebarItemMap empty;
    const SidebarPins pins;
    EXPECT_EQ(SidebarItemSort::rootHostInsertionIndex(*rootHost("a"), empty, pins), 0u);
    EXPECT_EQ(SidebarItemSort::clientInsertionIndex(*clientItem("::1"), empty, pins), 0u);
    EXPECT_EQ(SidebarItemSort::applicationInsertionIndex(*appItem("a"), empty, pins), 0u);
}

} // namespace
} // namespace vardun
