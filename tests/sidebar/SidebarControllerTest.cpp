#include "sidebar/SidebarController.h"

#include "core/flows/FlowEvent.h"
#include "filtering/FilterRule.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowDispatcher.h"
#include "sessions/BuiltinSessionFlowFilters.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarSearchField.h"
#include "sidebar/model/CustomFilterManager.h"
#include "sidebar/model/SidebarDragCoordinator.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "sidebar/model/SidebarTrafficFeed.h"
#include "sidebar/model/SidebarTrafficStore.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>

#include <filesystem>

#include <thread>

namespace vardun {
namespace {

using testing::localClient;

using testing::makeTestFlow;
using testing::ManualScheduler;

void pressEscape(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// A sidebar over a live session: flow events from a worker thread through
// the session manager's intake, on a scheduler the test drives.
class SidebarControllerTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        manager = std::make_unique<SessionManager>(events.publisher(), scheduler);
        session = manager->newSession();
        filters.filtersSubject().send({});
        filters.load();
    }
    void TearDown() override
    {
        sidebar.reset();
        session.reset();
        manager.reset();
        SettingsTest::TearDown();
    }

    void open()
    {
        sidebar = std::make_unique<SidebarController>(
            session, SidebarServices {filterEditors, &filters, &scheduler, [this] { return pins; }});
        sidebar->resize(260, 600);
        scheduler.advance(SidebarTrafficFeed::kSliceGap);
    }

    void capture(const std::vector<std::pair<std::string, const char*>>& flows, bool starred = false)
    {
        std::vector<FlowEvent> batch;
        for (const auto& [url, path] : flows) {
            auto t = makeTestFlow("GET " + url + " HTTP/1.1\r\n\r\n", localClient(path));
            t.flow->setStarred(starred);
            batch.push_back(FlowEvent::newRequest(t.flow));
        }
        std::thread worker([&] {
            for (const auto& e : batch)
                events.send(e);
        });
        worker.join();
        scheduler.advance(SessionManager::kBatchInterval);
        scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    }

    SidebarOutlineModel& model() { return *sidebar->outlineModel(); }
    QModelIndex find(const QString& title, const QString& under = {})
    {
        bool inside = under.isEmpty();
        for (const QModelIndex& index : model().allIndexes()) {
            if (!inside && index.data().toString() == under)
                inside = true;
            else if (inside && index.data().toString() == title)
                return index;
        }
        return {};
    }
    void select(const QList<QModelIndex>& rows)
    {
        QItemSelection selection;
        for (const auto& row : rows)
            selection.select(row, row);
        sidebar->outlineView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    template <class F>
    const F* onlyFilter(size_t at = 0, size_t count = 1)
    {
        const auto& list = session->customFilters();
        EXPECT_EQ(list.size(), count);
        return list.size() > at ? dynamic_cast<const F*>(list[at].get()) : nullptr;
    }

    PassthroughSubject<FlowEvent> events;
    ManualScheduler scheduler;
    std::unique_ptr<SessionManager> manager;
    std::shared_ptr<Session> session;
    testing::TemporaryDirectory folder;
    CustomFilterManager filters {folder.path() / "Filters.json"};
    SidebarPins pins;
    ConsoleAlertPresenter alerts;
    // What the filter editors opened here get: the alerts alone.
    WindowServices filterEditors {alerts};
    std::unique_ptr<SidebarController> sidebar;
};

TEST_F(SidebarControllerTest, OpensOnAllRequestsWithoutTouchingTheSessionsFilters)
{
    capture({{"http://a.test/", "/usr/bin/curl"}});
    open();
    EXPECT_EQ(sidebar->outlineView()->selectedItems().size(), 1u);
    EXPECT_EQ(sidebar->outlineView()->selectedItems()[0]->entry(), SidebarItemEntry::all());
    EXPECT_EQ(sidebar->selectedItemEntries(), std::vector<SidebarItemEntry> {SidebarItemEntry::all()});
    EXPECT_TRUE(dynamic_cast<const AnyFlow*>(session->customFilters().at(0).get())) << "untouched: the default";
    EXPECT_TRUE(find(QStringLiteral("curl")).isValid()) << "the session's flows at opening";
    EXPECT_TRUE(sidebar->outlineView()->isExpanded(find(QStringLiteral("Applications"))));
}

TEST_F(SidebarControllerTest, SelectedRowsBecomeTheSessionsFilters)
{
    open();
    capture({{"http://api.example.com/", "/usr/bin/curl"}, {"http://b.test/", "/usr/bin/wget"}}, true);

    select({find(QStringLiteral("example.com"), QStringLiteral("Hosts"))});
    const auto* root = onlyFilter<ByRootHost>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->rootHost(), QStringLiteral("example.com"));
    EXPECT_FALSE(root->belonging());

    const QModelIndex underCurl = find(QStringLiteral("example.com"), QStringLiteral("curl"));
    select({underCurl});
    ASSERT_TRUE(onlyFilter<ByRootHost>());
    EXPECT_EQ(onlyFilter<ByRootHost>()->belonging(),
              HostBelonging::application(Application(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"))));

    // A root with its own leaf: the root's filter alone.
    sidebar->outlineView()->expand(underCurl);
    select({underCurl, model().index(0, 0, underCurl)});
    EXPECT_TRUE(onlyFilter<ByRootHost>());

    select({find(QStringLiteral("Starred")), find(QStringLiteral("b.test"), QStringLiteral("Hosts"))});
    EXPECT_TRUE(onlyFilter<StarredFlow>(0, 2));
    EXPECT_TRUE(onlyFilter<ByRootHost>(1, 2));

    // Nothing selected keeps the last filters.
    sidebar->outlineView()->selectionModel()->clearSelection();
    EXPECT_EQ(session->customFilters().size(), 2u);
}

TEST_F(SidebarControllerTest, ASelectedRowStaysSelectedWhenTrafficAddsRowsAboveIt)
{
    open();
    capture({{"http://zz.test/", "/usr/bin/zsh"}});
    select({find(QStringLiteral("zsh"))});
    const int before = sidebar->outlineView()->visualRect(find(QStringLiteral("zsh"))).top();
    const auto filter = session->customFilters().at(0);

    capture({{"http://aa.test/", "/usr/bin/awk"}, {"http://ab.test/", "/usr/bin/bash"}});
    const QModelIndex zsh = find(QStringLiteral("zsh"));
    EXPECT_GT(sidebar->outlineView()->visualRect(zsh).top(), before);
    EXPECT_TRUE(sidebar->outlineView()->isSelected(zsh));
    EXPECT_EQ(session->customFilters().at(0), filter) << "an equal entry does not filter again";
}

TEST_F(SidebarControllerTest, TheHostFilterHidesRowsWordByWordAndFallsBackToTheFirstRow)
{
    open();
    capture({{"http://api.example.com/", "/usr/bin/curl"}, {"http://www.other.test/", "/usr/bin/curl"}});
    select({find(QStringLiteral("other.test"), QStringLiteral("Hosts"))});

    sidebar->searchField()->setText(QStringLiteral("  API   nothing "));
    EXPECT_TRUE(sidebar->searchField()->isSearchButtonOn());
    ASSERT_TRUE(sidebar->trafficStore().hostWildcards());
    EXPECT_EQ(sidebar->trafficStore().hostWildcards()->size(), 2u);
    EXPECT_TRUE(find(QStringLiteral("example.com"), QStringLiteral("Hosts")).isValid());
    EXPECT_FALSE(find(QStringLiteral("other.test"), QStringLiteral("Hosts")).isValid());
    EXPECT_EQ(sidebar->outlineView()->selectedItems().at(0)->entry(), SidebarItemEntry::all())
        << "the selected row went: the first row instead";
    EXPECT_TRUE(dynamic_cast<const AnyFlow*>(session->customFilters().at(0).get()));

    sidebar->searchField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sidebar->searchField()->isSearchButtonOn());
    EXPECT_FALSE(sidebar->trafficStore().hostWildcards());
    EXPECT_TRUE(find(QStringLiteral("other.test"), QStringLiteral("Hosts")).isValid());
}

TEST_F(SidebarControllerTest, EditingTheSelectedCustomFilterFiltersAgainAndOthersOnlyReload)
{
    auto selectedRule = std::make_shared<FilterRule>(QStringLiteral("Selected"), FilterIcon());
    auto otherRule = std::make_shared<FilterRule>(QStringLiteral("Other"), FilterIcon());
    filters.filtersSubject().send({selectedRule, otherRule});
    open();
    select({find(QStringLiteral("Selected"))});
    const auto applied = session->customFilters().at(0);

    auto renamed = otherRule->clone();
    renamed->setID(otherRule->id());
    renamed->setName(QStringLiteral("Renamed"));
    filters.filtersSubject().send({selectedRule, renamed});
    EXPECT_TRUE(find(QStringLiteral("Renamed")).isValid());
    EXPECT_EQ(session->customFilters().at(0), applied);

    auto edited = selectedRule->clone();
    edited->setID(selectedRule->id());
    edited->setModifier(FilterRuleModifier::none);
    filters.filtersSubject().send({edited, renamed});
    EXPECT_NE(session->customFilters().at(0), applied);
    EXPECT_EQ(sidebar->outlineView()->selectedItems().at(0)->entry(), SidebarItemEntry::custom(selectedRule->id()));

    // The selected filter deleted: the first row, and its filter.
    filters.filtersSubject().send({renamed});
    EXPECT_EQ(sidebar->selectedItemEntries(), std::vector<SidebarItemEntry> {SidebarItemEntry::all()});
}

TEST_F(SidebarControllerTest, EscapeInTheEmptyFieldAsksForTheFlowList)
{
    open();
    QStringList posted;
    QObject::connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted,
                     sidebar.get(), [&](const QString& name, QObject* object) {
                         if (object == sidebar->window())
                             posted << name;
                     });
    sidebar->searchField()->setText(QStringLiteral("x"));
    pressEscape(sidebar->searchField());
    EXPECT_TRUE(sidebar->searchField()->text().isEmpty());
    EXPECT_TRUE(posted.isEmpty());
    pressEscape(sidebar->searchField());
    EXPECT_EQ(posted, QStringList {QString::fromLatin1(SessionWindowNotification::focusFlowListRequested)});
}

TEST_F(SidebarControllerTest, ResettingTrafficKeepsApplicationsAndDropsBatchesCapturedBefore)
{
    open();
    capture({{"http://a.test/", "/usr/bin/curl"}});
    select({find(QStringLiteral("a.test"), QStringLiteral("Hosts"))});

    // Captured, still collecting, then the reset.
    std::thread worker([&] {
        events.send(FlowEvent::newRequest(
            makeTestFlow("GET http://late.test/ HTTP/1.1\r\n\r\n", localClient("/usr/bin/late")).flow));
    });
    worker.join();
    scheduler.advance(SessionManager::kBatchInterval);
    sidebar->advanceTrafficBatchGeneration();
    sidebar->resetTrafficItems();
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);

    EXPECT_TRUE(find(QStringLiteral("curl")).isValid());
    EXPECT_FALSE(find(QStringLiteral("late")).isValid());
    EXPECT_FALSE(find(QStringLiteral("a.test"), QStringLiteral("Hosts")).isValid());
    EXPECT_EQ(sidebar->outlineView()->selectedItems().at(0)->entry(), SidebarItemEntry::all());
}

TEST_F(SidebarControllerTest, TheDispatchersStarredReloadAndEntryKinds)
{
    open();
    capture({{"http://s.test/", "/usr/bin/curl"}}, true);
    select({find(QStringLiteral("Starred")), find(QStringLiteral("s.test"), QStringLiteral("Starred"))});
    EXPECT_EQ(sidebar->selectedEntries(),
              (QList<SidebarHandling::EntryKind> {SidebarHandling::EntryKind::starred,
                                                  SidebarHandling::EntryKind::starredHost}));
    session->allFlows().front()->setStarred(false);
    sidebar->rebuildStarredHosts(session->allFlows());
    sidebar->reloadStarredItem();
    EXPECT_EQ(model().rowCount(find(QStringLiteral("Starred"))), 0);
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

QStringList menuTitles(QMenu* menu)
{
    QStringList out;
    if (!menu)
        return out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    delete menu;
    return out;
}

void trigger(QMenu* menu, const QString& title)
{
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions())
        if (action->text() == title) {
            action->trigger();
            delete menu;
            return;
        }
    delete menu;
    FAIL() << "no item " << title.toStdString();
}

class SidebarCommandsTest : public SidebarControllerTest {
protected:
    void SetUp() override
    {
        SidebarControllerTest::SetUp();
        dispatcher = std::make_unique<SessionWindowDispatcher>(session);
    }
    // Over the settings' pinned lists.
    void openAttached()
    {
        sidebar = std::make_unique<SidebarController>(session,
                                                      SidebarServices {filterEditors, &filters, &scheduler, {}});
        scheduler.advance(SidebarTrafficFeed::kSliceGap);
        sidebar->attach(*dispatcher);
    }
    QStringList rows(const QString& category)
    {
        QStringList out;
        const QModelIndex parent = find(category);
        for (int row = 0; row < model().rowCount(parent); ++row)
            out << model().index(row, 0, parent).data().toString();
        return out;
    }
    std::unique_ptr<SessionWindowDispatcher> dispatcher;
};

TEST_F(SidebarCommandsTest, EachKindOfRowHasItsMenu)
{
    auto rule = std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon());
    filters.filtersSubject().send({rule});
    openAttached();
    capture({{"http://api.example.com:8443/", "/usr/bin/curl"}, {"http://r.test/", "/usr/lib/systemd/resolved"}});

    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("All Requests")))), QStringList {});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("Starred")))), QStringList {});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("Mine")))),
              (QStringList {"New Filter\u2026", "Edit\u2026", "Duplicate\u2026", "Delete"}));
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("curl")))),
              (QStringList {"Pin Application", "-", "Delete"}));
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("resolved")))), QStringList {"Delete"})
        << "a system process is not pinned, and the menu does not begin with a separator";
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("System")))), QStringList {"Delete"});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("127.0.0.1")))),
              (QStringList {"Pin Client", "-", "Delete"}));
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("example.com"), QStringLiteral("Hosts")))),
              (QStringList {"Pin Host", "-", "Copy", "Delete"}));
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("example.com"), QStringLiteral("curl")))),
              (QStringList {"Copy", "Delete"}));

    // Two hosts selected, the menu of one of them names both.
    select({find(QStringLiteral("example.com"), QStringLiteral("Hosts")),
            find(QStringLiteral("r.test"), QStringLiteral("Hosts"))});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("r.test"), QStringLiteral("Hosts")))),
              (QStringList {"Pin Host", "-", "Copy", "Delete 2 Items"}));
    // A custom filter with a traffic row: nothing to delete.
    select({find(QStringLiteral("Mine")), find(QStringLiteral("curl"))});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("Mine")))),
              (QStringList {"New Filter\u2026", "Edit\u2026", "Duplicate\u2026"}));
}

TEST_F(SidebarCommandsTest, PinningReordersTheRowsOfEveryCategory)
{
    openAttached();
    capture({{"http://b.test/", "/usr/bin/awk"}, {"http://a.test/", "/usr/bin/zsh"}});
    EXPECT_EQ(rows(QStringLiteral("Applications")), (QStringList {"System", "awk", "zsh"}));

    trigger(sidebar->makeContextMenu(find(QStringLiteral("zsh"))), QStringLiteral("Pin Application"));
    EXPECT_EQ(rows(QStringLiteral("Applications")), (QStringList {"System", "zsh", "awk"}));
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("zsh")))).first(),
              QStringLiteral("Unpin Application"));
    EXPECT_TRUE(
        model().index(1, 0, find(QStringLiteral("Applications"))).data(SidebarOutlineModel::kBadgeRole).toBool());

    trigger(sidebar->makeContextMenu(find(QStringLiteral("b.test"), QStringLiteral("Hosts"))),
            QStringLiteral("Pin Host"));
    EXPECT_EQ(rows(QStringLiteral("Hosts")), (QStringList {"b.test", "a.test"}));

    // A client pinned in the settings (with blanks) before it sent anything.
    SessionWindowKeys::pinnedClients().set(OrderedSet<QString> {QStringLiteral(" 10.9.9.9 ")});
    EXPECT_EQ(rows(QStringLiteral("Clients")), (QStringList {"10.9.9.9", "127.0.0.1"}));

    trigger(sidebar->makeContextMenu(find(QStringLiteral("zsh"))), QStringLiteral("Unpin Application"));
    EXPECT_EQ(rows(QStringLiteral("Applications")), (QStringList {"System", "awk", "zsh"}));
}

TEST_F(SidebarCommandsTest, CopyPutsTheHostWithItsPortOnTheClipboard)
{
    openAttached();
    capture({{"http://api.example.com:8443/", "/usr/bin/curl"}});
    const QModelIndex root = find(QStringLiteral("example.com"), QStringLiteral("Hosts"));
    sidebar->outlineView()->expand(root);
    trigger(sidebar->makeContextMenu(model().index(0, 0, root)), QStringLiteral("Copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("api.example.com:8443"));
    trigger(sidebar->makeContextMenu(root), QStringLiteral("Copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("example.com"));
}

TEST_F(SidebarCommandsTest, DeletingTrafficRowsDeletesTheirFlowsAndUnpinsThem)
{
    SessionWindowKeys::pinnedApplications().set(
        OrderedSet<Application> {Application(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"))});
    openAttached();
    capture({{"http://a.test/", "/usr/bin/curl"},
             {"http://b.test/", "/usr/bin/wget"},
             {"http://b.test/x", "/usr/bin/curl"}});
    // Hidden flows go too.
    session->setSearchBarFilter(std::make_shared<StarredFlow>());

    sidebar->setClickedIndex(find(QStringLiteral("b.test"), QStringLiteral("wget")));
    sidebar->deleteRows(sidebar->selectedAndClickedIndexes());
    EXPECT_EQ(session->allFlows().size(), 2u);
    EXPECT_FALSE(find(QStringLiteral("b.test"), QStringLiteral("wget")).isValid());
    EXPECT_TRUE(find(QStringLiteral("b.test"), QStringLiteral("Hosts")).isValid()) << "curl's flow is left";

    sidebar->setClickedIndex(find(QStringLiteral("curl")));
    sidebar->deleteRows(sidebar->selectedAndClickedIndexes());
    EXPECT_TRUE(session->allFlows().empty()) << "all of the session's flows: cleared";
    EXPECT_TRUE(SessionWindowKeys::pinnedApplications().get().empty());
    EXPECT_FALSE(find(QStringLiteral("curl")).isValid());
}

TEST_F(SidebarCommandsTest, DeletingCustomFilterRowsDeletesTheFilters)
{
    auto a = std::make_shared<FilterRule>(QStringLiteral("A"), FilterIcon());
    auto b = std::make_shared<FilterRule>(QStringLiteral("B"), FilterIcon());
    filters.filtersSubject().send({a, b});
    openAttached();
    select({find(QStringLiteral("A")), find(QStringLiteral("B"))});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(find(QStringLiteral("A")))).last(), "Delete 2 Filters");
    sidebar->deleteSelection();
    EXPECT_TRUE(filters.filters().empty());
    EXPECT_EQ(rows(QStringLiteral("Applications")), QStringList {"System"});
    EXPECT_EQ(sidebar->selectedItemEntries(), std::vector<SidebarItemEntry> {SidebarItemEntry::all()});
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

TEST_F(SidebarControllerTest, ExpansionIsToggledWithOrWithoutChildrenAndSurvivesReloads)
{
    open();
    capture({{"http://api.example.com/", "/usr/bin/curl"}, {"http://www.example.com/", "/usr/bin/curl"}});
    auto* view = sidebar->outlineView();
    const QModelIndex curl = find(QStringLiteral("curl"));
    view->toggleExpansion(curl, true);
    EXPECT_TRUE(view->isExpanded(curl));
    const QModelIndex root = model().index(0, 0, curl);
    EXPECT_TRUE(view->isExpanded(root)) << "with its children";

    const QModelIndex leaf = model().index(0, 0, root);
    const bool leafState = view->isExpanded(leaf);
    view->toggleExpansion(leaf, false);
    EXPECT_EQ(view->isExpanded(leaf), leafState) << "a leaf host is left alone";

    // New traffic reloads the outline; what was open stays open.
    capture({{"http://other.test/", "/usr/bin/awk"}});
    EXPECT_TRUE(view->isExpanded(find(QStringLiteral("curl"))));
    EXPECT_TRUE(view->isExpanded(model().index(0, 0, find(QStringLiteral("curl")))));

    view->toggleExpansion(find(QStringLiteral("curl")), true);
    EXPECT_FALSE(view->isExpanded(find(QStringLiteral("curl"))));
    view->toggleExpansion(find(QStringLiteral("curl")), false);
    EXPECT_FALSE(view->isExpanded(model().index(0, 0, find(QStringLiteral("curl")))))
        << "collapsed with it before, so it opens closed";
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

// The rows' and the field's images are the application's own: an X server
// without a desktop has no icon theme to fall back on.
TEST(SidebarImagesTest, EveryImageTheSidebarNamesIsBundled)
{
    const QString systemImage = QString::fromLatin1(kSidebarSystemImage);
    ASSERT_EQ(SidebarItem::macOSItem()->icon().image, ApplicationIcon::named(systemImage));
    for (const QString& name : {systemImage, RemoteClient::deviceIcon().name, QStringLiteral("SidebarSearchPopup"),
                                QStringLiteral("SidebarSearchPopupFill")}) {
        SCOPED_TRACE(name.toStdString());
        const auto image = namedImage(name, {});
        ASSERT_TRUE(image);
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/images/%1.svg").arg(name)));
        EXPECT_FALSE(image->icon.pixmap(16, 16).isNull());
    }
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

QStringList filterNames(const CustomFilterManager& manager)
{
    QStringList out;
    for (const auto& rule : manager.filters())
        out << rule->name();
    return out;
}

// Drops go through the outline's own drag events, over its real rows.
class SidebarDragTest : public SidebarCommandsTest {
protected:
    void openShown()
    {
        openAttached();
        sidebar->resize(260, 600);
        sidebar->show();
    }
    void drag(const QList<QModelIndex>& rows) { sidebar->dragCoordinator().beginDragging(rows); }
    QPoint pointIn(const QModelIndex& row, double fraction)
    {
        const QRect rect = sidebar->outlineView()->visualRect(row);
        return QPoint(rect.center().x(), rect.top() + static_cast<int>(rect.height() * fraction));
    }
    // Moves over `row` at `fraction` of its height; answers the indicator.
    std::optional<SidebarDropTarget> moveOver(const QModelIndex& row, double fraction)
    {
        QMimeData data;
        data.setData(SidebarDragCoordinator::mimeType(), "1");
        // The application hands moves and drops to the widget that took the
        // drag when it entered.
        QDragEnterEvent enter(pointIn(row, fraction), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(sidebar->outlineView()->viewport(), &enter);
        QDragMoveEvent move(pointIn(row, fraction), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(sidebar->outlineView()->viewport(), &move);
        return sidebar->outlineView()->dropTarget();
    }
    bool dropOn(const QModelIndex& row, double fraction)
    {
        const QPoint at = pointIn(row, fraction);
        moveOver(row, fraction);
        QMimeData data;
        data.setData(SidebarDragCoordinator::mimeType(), "1");
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(sidebar->outlineView()->viewport(), &drop);
        return drop.isAccepted();
    }
    QStringList libraryRows()
    {
        QStringList out;
        for (int row = 0; row < model().rowCount(); ++row)
            if (!model().category(model().index(row, 0)))
                out << model().index(row, 0).data().toString();
        return out;
    }
};

TEST_F(SidebarDragTest, CustomFiltersMoveByTheHalfOfTheRowTheyAreDroppedOn)
{
    filters.filtersSubject().send({std::make_shared<FilterRule>(QStringLiteral("A"), FilterIcon()),
                                   std::make_shared<FilterRule>(QStringLiteral("B"), FilterIcon()),
                                   std::make_shared<FilterRule>(QStringLiteral("C"), FilterIcon())});
    openShown();

    drag({find(QStringLiteral("C"))});
    const QModelIndex a = find(QStringLiteral("A"));
    EXPECT_EQ(sidebar->outlineView()->proposedDrop(pointIn(a, 0.1)), (SidebarDropTarget {{}, 2})) << "near the edge";
    EXPECT_EQ(sidebar->outlineView()->proposedDrop(pointIn(a, 0.4)), (SidebarDropTarget {a, -1})) << "in the middle";
    EXPECT_EQ(moveOver(a, 0.4), (SidebarDropTarget {{}, 2})) << "onto A's upper half: before A";
    EXPECT_EQ(moveOver(find(QStringLiteral("B")), 0.4), (SidebarDropTarget {{}, 3}));
    // New traffic reloads the rows under the pointer: the target goes with
    // them, and the next move finds it again.
    capture({{"http://a.test/", "/usr/bin/curl"}});
    EXPECT_FALSE(sidebar->outlineView()->dropTarget());
    sidebar->outlineView()->repaint();
    EXPECT_FALSE(moveOver(find(QStringLiteral("All Requests")), 0.1)) << "above All Requests";
    EXPECT_FALSE(dropOn(find(QStringLiteral("All Requests")), 0.1));

    EXPECT_TRUE(dropOn(find(QStringLiteral("A")), 0.4));
    EXPECT_EQ(filterNames(filters), (QStringList {"C", "A", "B"}));
    EXPECT_EQ(libraryRows(), (QStringList {"All Requests", "Starred", "C", "A", "B"}));
    EXPECT_FALSE(sidebar->outlineView()->dropTarget());

    drag({find(QStringLiteral("B"))});
    EXPECT_TRUE(dropOn(find(QStringLiteral("C")), 0.6)) << "onto C's lower half: after C";
    EXPECT_EQ(filterNames(filters), (QStringList {"C", "B", "A"}));
    // Just after itself: nothing to store.
    drag({find(QStringLiteral("B"))});
    EXPECT_FALSE(dropOn(find(QStringLiteral("C")), 0.6));
}

TEST_F(SidebarDragTest, PinnedRowsMoveInTheirSetting)
{
    SessionWindowKeys::pinnedRootHosts().set(OrderedSet<QString> {QStringLiteral("a.test"), QStringLiteral("b.test")});
    openShown();
    capture({{"http://a.test/", "/usr/bin/curl"},
             {"http://b.test/", "/usr/bin/curl"},
             {"http://c.test/", "/usr/bin/curl"}});
    ASSERT_EQ(rows(QStringLiteral("Hosts")), (QStringList {"a.test", "b.test", "c.test"}));

    drag({find(QStringLiteral("b.test"), QStringLiteral("Hosts"))});
    EXPECT_FALSE(dropOn(find(QStringLiteral("c.test"), QStringLiteral("Hosts")), 0.9)) << "below an unpinned host";
    EXPECT_TRUE(dropOn(find(QStringLiteral("a.test"), QStringLiteral("Hosts")), 0.1));
    EXPECT_EQ(SessionWindowKeys::pinnedRootHosts().get(),
              (OrderedSet<QString> {QStringLiteral("b.test"), QStringLiteral("a.test")}));
    EXPECT_EQ(rows(QStringLiteral("Hosts")), (QStringList {"b.test", "a.test", "c.test"}));
}

TEST_F(SidebarDragTest, AFilterOrderThatCannotBeWrittenIsPutBackWithAnAlert)
{
    filters.filtersSubject().send({std::make_shared<FilterRule>(QStringLiteral("A"), FilterIcon()),
                                   std::make_shared<FilterRule>(QStringLiteral("B"), FilterIcon())});
    openShown();
    // A folder where the file goes: the write cannot replace it.
    std::filesystem::create_directories(filters.fileURL());

    drag({find(QStringLiteral("B"))});
    EXPECT_FALSE(dropOn(find(QStringLiteral("A")), 0.4));
    EXPECT_EQ(filterNames(filters), (QStringList {"A", "B"}));
    EXPECT_EQ(libraryRows(), (QStringList {"All Requests", "Starred", "A", "B"}));
    auto* alert = sidebar->findChild<QMessageBox*>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Failed to reorder custom filters"));
    EXPECT_FALSE(alert->informativeText().isEmpty());
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

// The window's "Delete Selected Requests" has the Delete key too; in the
// sidebar the key deletes the sidebar's rows, through the responder chain.
TEST_F(SidebarCommandsTest, DeleteInTheOutlineGoesToTheSidebarNotToTheWindowsShortcut)
{
    filters.filtersSubject().send({std::make_shared<FilterRule>(QStringLiteral("A"), FilterIcon()),
                                   std::make_shared<FilterRule>(QStringLiteral("B"), FilterIcon())});
    QWidget window;
    int windowDeletes = 0;
    QAction windowDelete(QStringLiteral("Delete Selected Requests"), &window);
    windowDelete.setShortcut(QKeySequence::Delete);
    window.addAction(&windowDelete);
    QObject::connect(&windowDelete, &QAction::triggered, [&] { ++windowDeletes; });
    sidebar = std::make_unique<SidebarController>(session, SidebarServices {filterEditors, &filters, &scheduler, {}},
                                                  &window);
    sidebar->attach(*dispatcher);
    window.resize(260, 600);
    window.show();
    QApplication::setActiveWindow(&window);

    QAction menuDelete(QStringLiteral("Delete"));
    menuDelete.setProperty(kMenuItemSelectorProperty, QStringLiteral("delete:"));
    select({find(QStringLiteral("All Requests"))});
    EXPECT_FALSE(sidebar->validateMenuItem(&menuDelete));
    select({find(QStringLiteral("A"))});
    EXPECT_TRUE(sidebar->validateMenuItem(&menuDelete));
    EXPECT_EQ(ResponderChain::targetForAction(kSidebarDeleteAction, sidebar->outlineView()), sidebar.get());

    sidebar->focusOutline();
    QTest::keyClick(sidebar->outlineView(), Qt::Key_Delete);
    EXPECT_EQ(windowDeletes, 0);
    EXPECT_EQ(filterNames(filters), QStringList {"B"});

    select({find(QStringLiteral("B"))});
    QTest::keyClick(sidebar->outlineView(), Qt::Key_Backspace);
    EXPECT_TRUE(filters.filters().empty());
    sidebar.reset(); // before the window that holds it
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

TEST_F(SidebarControllerTest, FiltersAreRememberedAndOfferedAgainFromTheMagnifier)
{
    open();
    capture({{"http://api.test/", "/usr/bin/curl"}, {"http://b.test/", "/usr/bin/curl"}});
    SidebarSearchField* field = sidebar->searchField();
    EXPECT_EQ(field->recentsAutosaveName(), QStringLiteral("SidebarRecentSearches"));
    EXPECT_EQ(menuTitles(field->makeSearchMenu()), QStringList {"No Recents"});

    for (const char* typed : {"   ", " api ", "b.test"}) {
        field->setText(QString::fromLatin1(typed));
        emit field->editingFinished();
    }
    EXPECT_EQ(menuTitles(field->makeSearchMenu()),
              (QStringList {"Recent Filters", "b.test", "api", "-", "Clear Recents"}))
        << "blanks are not kept, and a filter is kept without them";

    trigger(field->makeSearchMenu(), QStringLiteral("api"));
    EXPECT_EQ(field->text(), QStringLiteral("api"));
    EXPECT_TRUE(field->isSearchButtonOn());
    EXPECT_FALSE(find(QStringLiteral("b.test"), QStringLiteral("Hosts")).isValid()) << "and filters the hosts";

    trigger(field->makeSearchMenu(), QStringLiteral("Clear Recents"));
    EXPECT_TRUE(field->recentSearches().isEmpty());
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

TEST(SidebarSearchFieldTest, AnInactiveWindowsFieldIsDrawnAtHalfOpacity)
{
    QWidget window;
    auto* field = new SidebarSearchField(&window);
    // Told of a change while its window is not the active one.
    QEvent change(QEvent::ActivationChange);
    QApplication::sendEvent(field, &change);
    EXPECT_EQ(field->windowStateOpacity(), 0.5);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    EXPECT_EQ(field->windowStateOpacity(), 1.0);
}

} // namespace
} // namespace vardun
