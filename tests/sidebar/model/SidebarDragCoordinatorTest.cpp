#include "sidebar/model/SidebarDragCoordinator.h"

#include "core/handles/EngineWildcard.h"
#include "filtering/FilterRule.h"
#include "sidebar/model/SidebarLibrary.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "sidebar/model/SidebarTrafficStore.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"

#include <gtest/gtest.h>

#include <QMimeData>

namespace vardun {
namespace {

using testing::makeTestFlow;

std::shared_ptr<Flow> dragTestFlow(const std::string& url, const char* ip, const char* path = "/usr/bin/curl")
{
    return makeTestFlow("GET " + url + " HTTP/1.1\r\n\r\n", testing::localClient(path, ip, 7)).flow;
}

Application dragTestApp(const char* name)
{
    return Application(QString::fromLatin1(name), QStringLiteral("/usr/bin/") + QString::fromLatin1(name));
}

class SidebarDragCoordinatorTest : public ::testing::Test {
protected:
    SidebarLibrary library;
    SidebarCategories categories;
    SidebarPins pins;
    SidebarTrafficStore store {library, categories, [this] { return pins; }};
    SidebarOutlineModel model {library, categories, [this] { return pins; }};
    SidebarDragCoordinator drag {model, library, categories, [this] { return pins; }};

    void build(const std::vector<std::shared_ptr<FilterRule>>& filters, const std::vector<std::shared_ptr<Flow>>& flows)
    {
        library.setCustomFilters(filters);
        store.resetToPinnedItems();
        store.ingest(flows);
        model.reload();
    }
    void hideHosts(const QString& pattern)
    {
        SidebarTrafficStore::Wildcards wildcards {std::make_shared<EngineWildcard>(pattern)};
        store.setHostWildcards(wildcards);
        store.applyHostWildcards(wildcards);
        model.reload();
    }
    QModelIndex find(const QString& title, const QString& under = {}) const
    {
        bool inside = under.isEmpty();
        for (const QModelIndex& index : model.allIndexes()) {
            if (!inside && index.data().toString() == under)
                inside = true;
            else if (inside && index.data().toString() == title)
                return index;
        }
        return {};
    }
    QModelIndex category(const char* title) const { return find(QString::fromLatin1(title)); }
    void begin(const QStringList& titles, const QString& under = {})
    {
        QModelIndexList rows;
        for (const QString& title : titles)
            rows << find(title, under);
        drag.beginDragging(rows);
    }
    static SidebarDragCoordinator::UpperHalf half(bool upper)
    {
        return [upper](const QModelIndex&) { return upper; };
    }
    std::optional<SidebarDropTarget> onto(const QModelIndex& row, bool upper = false) const
    {
        return drag.validateDrop({row, -1}, half(upper));
    }
    QStringList filterNames(const std::optional<SidebarReorder>& reorder) const
    {
        QStringList out;
        if (reorder)
            for (const auto& rule : reorder->filters)
                out << rule->name();
        return out;
    }
    std::vector<std::shared_ptr<FilterRule>> rules(const QStringList& names) const
    {
        std::vector<std::shared_ptr<FilterRule>> out;
        for (const QString& name : names)
            out.push_back(std::make_shared<FilterRule>(name, FilterIcon()));
        return out;
    }
};

TEST_F(SidebarDragCoordinatorTest, OnlyCustomFiltersAndPinnedRowsOfTheirOwnCategoryCanBeDragged)
{
    pins = SidebarPins(OrderedSet<Application> {dragTestApp("curl")}, {QStringLiteral("10.0.0.1")},
                       {QStringLiteral("pinned.test")});
    build(rules({QStringLiteral("Mine")}), {dragTestFlow("http://a.pinned.test/", "10.0.0.1", "/usr/bin/curl"),
                                            dragTestFlow("http://other.test/", "10.0.0.2", "/usr/bin/wget"),
                                            dragTestFlow("http://r.test/", "10.0.0.2", "/usr/lib/systemd/resolved")});
    library.starredItem()->subitems().append(
        SidebarItemKey::host(QStringLiteral("pinned.test")),
        SidebarItem::hostItem({QStringLiteral("pinned.test"), false}, true, SidebarHostScope::starred()));
    model.reload();

    struct Case {
        const char* title;
        const char* under;
        bool draggable;
    };
    const Case cases[] = {
        {"Mine", "", true},
        {"curl", "Applications", true},
        {"10.0.0.1", "Clients", true},
        {"pinned.test", "Hosts", true},
        {"All Requests", "", false},
        {"Starred", "", false},
        {"System", "", false},
        {"resolved", "System", false},
        {"wget", "Applications", false},
        {"10.0.0.2", "Clients", false},
        {"other.test", "Hosts", false},
        {"a.pinned.test", "Hosts", false}, // a leaf host
        {"pinned.test", "curl", false},    // shown under an application
        {"pinned.test", "10.0.0.1", false},
        {"pinned.test", "Starred", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " under " + c.under);
        const QModelIndex row = find(QString::fromLatin1(c.title), QString::fromLatin1(c.under));
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(model.flags(row).testFlag(Qt::ItemIsDragEnabled), c.draggable);
        std::unique_ptr<QMimeData> data(drag.mimeData({row}));
        EXPECT_EQ(data != nullptr, c.draggable);
        if (data) {
            EXPECT_EQ(data->formats(), QStringList {SidebarDragCoordinator::mimeType()});
        }
    }
    EXPECT_TRUE(SidebarDragCoordinator::mimeType().endsWith(QLatin1String(".SessionSidebarItem")));
}

TEST_F(SidebarDragCoordinatorTest, ADragAcrossTwoGroupsOrFromElsewhereIsRefusedEverywhere)
{
    pins = SidebarPins(OrderedSet<Application> {dragTestApp("curl")}, {QStringLiteral("10.0.0.1")}, {});
    build(rules({QStringLiteral("A"), QStringLiteral("B")}), {dragTestFlow("http://a.test/", "10.0.0.1")});

    // Nothing dragged here: another window's drag carries the same type.
    EXPECT_FALSE(drag.validateDrop({{}, 2}, half(true)));

    drag.beginDragging({find(QStringLiteral("A")), find(QStringLiteral("10.0.0.1"))});
    EXPECT_FALSE(drag.isDragging());
    EXPECT_FALSE(drag.validateDrop({{}, 2}, half(true)));
    EXPECT_FALSE(drag.acceptDrop({{}, 3}));

    drag.beginDragging({find(QStringLiteral("curl")), find(QStringLiteral("10.0.0.1"))});
    EXPECT_FALSE(drag.validateDrop({category("Clients"), 0}, half(true)));
    EXPECT_FALSE(drag.validateDrop({category("Applications"), 1}, half(true)));

    // The next drag starts afresh.
    begin({QStringLiteral("B")});
    EXPECT_TRUE(drag.validateDrop({{}, 2}, half(true)));
    drag.endDragging();
    EXPECT_FALSE(drag.validateDrop({{}, 2}, half(true)));
}

TEST_F(SidebarDragCoordinatorTest, CustomFilterDropsLandAmongTheFiltersOnly)
{
    build(rules({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
          {dragTestFlow("http://s.test/", "10.0.0.1")});
    library.starredItem()->subitems().append(
        SidebarItemKey::host(QStringLiteral("s.test")),
        SidebarItem::hostItem({QStringLiteral("s.test"), false}, true, SidebarHostScope::starred()));
    model.reload();
    begin({QStringLiteral("C")});

    using Target = std::optional<SidebarDropTarget>;
    EXPECT_EQ(drag.validateDrop({{}, 0}, half(true)), Target()) << "above All Requests";
    EXPECT_EQ(drag.validateDrop({{}, 1}, half(true)), Target()) << "between All Requests and Starred";
    EXPECT_EQ(drag.validateDrop({{}, 5}, half(true)), Target(SidebarDropTarget {{}, 5})) << "after the last filter";
    EXPECT_EQ(drag.validateDrop({{}, 6}, half(true)), Target()) << "below the Applications category";
    EXPECT_EQ(onto(find(QStringLiteral("All Requests"))), Target(SidebarDropTarget {{}, 2}));
    EXPECT_EQ(onto(find(QStringLiteral("Starred"))), Target(SidebarDropTarget {{}, 2}));
    EXPECT_EQ(onto(find(QStringLiteral("s.test"), QStringLiteral("Starred"))), Target(SidebarDropTarget {{}, 2}));
    EXPECT_EQ(onto(find(QStringLiteral("B")), true), Target(SidebarDropTarget {{}, 3})) << "upper half";
    EXPECT_EQ(onto(find(QStringLiteral("B")), false), Target(SidebarDropTarget {{}, 4})) << "lower half";
    EXPECT_EQ(onto(category("Hosts")), Target());
    EXPECT_EQ(drag.validateDrop({category("Hosts"), 0}, half(true)), Target());
    EXPECT_EQ(onto(find(QStringLiteral("10.0.0.1"))), Target());
}

TEST_F(SidebarDragCoordinatorTest, MovedFiltersKeepTheirOrderAndANoOpWritesNothing)
{
    build(rules({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}), {});
    struct Case {
        QStringList dragged;
        int destination;
        QStringList expected; // empty: nothing to write
    };
    const Case cases[] = {
        {{"A", "C"}, 6, {"B", "D", "A", "C"}},
        {{"C", "A"}, 6, {"B", "D", "A", "C"}}, // picked in another order
        {{"C", "D"}, 3, {"A", "C", "D", "B"}},
        {{"D"}, 2, {"D", "A", "B", "C"}},
        {{"B"}, 3, {}}, // just before itself
        {{"B"}, 4, {}}, // just after itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragged.join(QLatin1Char(',')).toStdString() + " to " + std::to_string(c.destination));
        begin(c.dragged);
        const auto target = drag.validateDrop({{}, c.destination}, half(true));
        ASSERT_TRUE(target);
        const auto reorder = drag.acceptDrop(*target);
        EXPECT_EQ(reorder.has_value(), !c.expected.isEmpty());
        EXPECT_EQ(filterNames(reorder), c.expected);
    }
}

TEST_F(SidebarDragCoordinatorTest, ClientsMoveAmongThePinnedOnes)
{
    pins = SidebarPins({}, {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), QStringLiteral("10.9.9.9")}, {});
    build({}, {dragTestFlow("http://a.test/", "10.0.0.1"), dragTestFlow("http://a.test/", "10.0.0.2"),
               dragTestFlow("http://a.test/", "10.0.0.3")});
    // A pinned value with no row: the merge puts one in; dropping it from
    // the category makes the value go at the next reorder.
    categories.clients->items().remove(SidebarItemKey::client(QStringLiteral("10.9.9.9")));
    model.reload();
    ASSERT_EQ(model.rowCount(category("Clients")), 3);
    begin({QStringLiteral("10.0.0.1")});

    using Target = std::optional<SidebarDropTarget>;
    const QModelIndex clients = category("Clients");
    EXPECT_EQ(drag.validateDrop({clients, 2}, half(true)), Target(SidebarDropTarget {clients, 2}));
    EXPECT_EQ(drag.validateDrop({clients, 3}, half(true)), Target()) << "below an unpinned client";
    EXPECT_EQ(drag.validateDrop({clients, -1}, half(true)), Target()) << "onto the category";
    EXPECT_EQ(onto(find(QStringLiteral("10.0.0.3")), true), Target(SidebarDropTarget {clients, 2}));
    EXPECT_EQ(onto(find(QStringLiteral("a.test"), QStringLiteral("10.0.0.2")), true),
              Target(SidebarDropTarget {clients, 1}))
        << "a host row counts as its client's";
    EXPECT_EQ(drag.validateDrop({category("Hosts"), 0}, half(true)), Target());
    EXPECT_EQ(drag.validateDrop({{}, 2}, half(true)), Target());

    const auto reorder = drag.acceptDrop({clients, 2});
    ASSERT_TRUE(reorder);
    EXPECT_EQ(reorder->kind, SidebarReorder::Kind::clients);
    EXPECT_EQ(reorder->texts, (QStringList {"10.0.0.2", "10.0.0.1"}));
}

TEST_F(SidebarDragCoordinatorTest, ApplicationsLandAfterTheSystemRowAndNextToPinnedOnes)
{
    pins = SidebarPins(OrderedSet<Application> {dragTestApp("curl"), dragTestApp("wget")}, {}, {});
    build({}, {dragTestFlow("http://a.test/", "10.0.0.1", "/usr/bin/curl"),
               dragTestFlow("http://b.test/", "10.0.0.1", "/usr/bin/wget"),
               dragTestFlow("http://c.test/", "10.0.0.1", "/usr/bin/zsh"),
               dragTestFlow("http://r.test/", "10.0.0.1", "/usr/lib/systemd/resolved")});
    const QModelIndex applications = category("Applications");
    ASSERT_EQ(model.index(0, 0, applications).data().toString(), QStringLiteral("System"));
    begin({QStringLiteral("wget")});

    using Target = std::optional<SidebarDropTarget>;
    EXPECT_EQ(onto(find(QStringLiteral("System"))), Target(SidebarDropTarget {applications, 1}));
    EXPECT_EQ(onto(find(QStringLiteral("resolved"))), Target(SidebarDropTarget {applications, 1}));
    EXPECT_EQ(onto(find(QStringLiteral("zsh")), true), Target(SidebarDropTarget {applications, 3}))
        << "an unpinned application: after the last pinned one";
    EXPECT_EQ(drag.validateDrop({applications, 0}, half(true)), Target()) << "above System";
    EXPECT_EQ(drag.validateDrop({applications, 3}, half(true)), Target(SidebarDropTarget {applications, 3}));
    EXPECT_EQ(drag.validateDrop({applications, 4}, half(true)), Target());

    // A host below curl is judged by curl's row, below which it lies.
    QModelIndex anchor;
    const auto target = drag.validateDrop({find(QStringLiteral("a.test"), QStringLiteral("curl")), -1},
                                          [&](const QModelIndex& row) {
                                              anchor = row;
                                              return false;
                                          });
    EXPECT_EQ(anchor, find(QStringLiteral("curl")));
    EXPECT_EQ(target, Target(SidebarDropTarget {applications, 2}));

    const auto reorder = drag.acceptDrop({applications, 1});
    ASSERT_TRUE(reorder);
    EXPECT_EQ(reorder->applications, (OrderedSet<Application> {dragTestApp("wget"), dragTestApp("curl")}));
}

TEST_F(SidebarDragCoordinatorTest, HostDropsCountOnlyTheVisibleHosts)
{
    pins = SidebarPins({}, {},
                       {QStringLiteral("a.test"), QStringLiteral("hidden.org"), QStringLiteral("b.test"),
                        QStringLiteral("gone.test")});
    build({}, {dragTestFlow("http://a.test/", "10.0.0.1"), dragTestFlow("http://hidden.org/", "10.0.0.1"),
               dragTestFlow("http://b.test/", "10.0.0.1"), dragTestFlow("http://u.test/", "10.0.0.1")});
    categories.hosts->items().remove(SidebarItemKey::host(QStringLiteral("gone.test")));
    hideHosts(QStringLiteral("*.test"));
    const QModelIndex hosts = category("Hosts");
    ASSERT_EQ(model.rowCount(hosts), 3); // a.test, b.test, u.test
    begin({QStringLiteral("a.test")}, QStringLiteral("Hosts"));

    using Target = std::optional<SidebarDropTarget>;
    EXPECT_EQ(drag.validateDrop({hosts, 2}, half(true)), Target(SidebarDropTarget {hosts, 2}));
    EXPECT_EQ(drag.validateDrop({hosts, 3}, half(true)), Target()) << "below an unpinned host";
    EXPECT_EQ(onto(find(QStringLiteral("b.test"), QStringLiteral("Hosts")), false),
              Target(SidebarDropTarget {hosts, 2}))
        << "child indices skip the hidden host";
    EXPECT_EQ(onto(find(QStringLiteral("u.test"), QStringLiteral("Hosts")), true),
              Target(SidebarDropTarget {hosts, 2}));

    // Child index k lands before the host shown at k; the end lands right
    // after the last visible host, so the hidden ones behind it stay there.
    EXPECT_EQ(SidebarDragCoordinator::itemIndex(1, *categories.hosts), 2u);
    EXPECT_EQ(SidebarDragCoordinator::itemIndex(3, *categories.hosts), 4u);
    EXPECT_EQ(SidebarDragCoordinator::itemIndex(4, *categories.hosts), std::nullopt);
    EXPECT_EQ(SidebarDragCoordinator::itemIndex(-1, *categories.hosts), std::nullopt);

    const auto reorder = drag.acceptDrop({hosts, 2});
    ASSERT_TRUE(reorder);
    EXPECT_EQ(reorder->kind, SidebarReorder::Kind::rootHosts);
    EXPECT_EQ(reorder->texts, (QStringList {"hidden.org", "b.test", "a.test"})) << "gone.test has no row: dropped";
}

} // namespace
} // namespace vardun
