#include "sidebar/SidebarController.h"

#include "core/flows/FlowEvent.h"
#include "filter_editor/FilterIconControls.h"
#include "filtering/FilterRule.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowDispatcher.h"
#include "sessions/BuiltinSessionFlowFilters.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "sidebar/CustomFilterEditors.h"
#include "sidebar/SidebarItemDelegate.h"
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
#include "tests/support/Pixels.h"
#include "tests/support/TestSupport.h"
#include "ui_common/NamedViewColors.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QApplication>
#include <QDialog>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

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
    EXPECT_EQ(field->windowStateOpacity(), 1.0) << "in no window yet";
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(field->windowStateOpacity(), 0.5);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(field->windowStateOpacity(), 1.0);
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

// The sidebar shown, its menus opened as a user opens them: a right press
// on the row in the outline's viewport and the request for a menu that
// follows it, the item then picked in the shown menu with the keyboard.
class SidebarShownMenusTest : public SidebarCommandsTest {
protected:
    void TearDown() override
    {
        closeEditors();
        SidebarCommandsTest::TearDown();
    }

    // A new session (the active one) with the traffic below, a sidebar over
    // it shown, and All Requests selected.
    void openWorld()
    {
        closeEditors();
        sidebar.reset();
        session = manager->newSession();
        dispatcher = std::make_unique<SessionWindowDispatcher>(session);
        openAttached();
        sidebar->resize(260, 700);
        sidebar->show();
        capture({{"http://api.example.com:8443/", "/usr/bin/curl"},
                 {"http://b.test/", "/usr/bin/wget"},
                 {"http://r.test/", "/usr/lib/systemd/resolved"}});
        sidebar->outlineView()->expandAll();
        select({find(QStringLiteral("All Requests"))});
    }

    struct Shown {
        bool opened = false;
        QStringList titles;
        std::vector<SidebarItemEntry> selectedWhileShown;
        Session::FilterList filtersWhileShown;
        QModelIndex ringed;
        QModelIndex ringedAfter; // after `whileShown`
        bool picked = false;
        QStringList disabled; // the titles of the items shown disabled
    };
    // Right-clicks `row`; runs `whileShown` with the menu open; picks `item`
    // in the menu (nothing when empty).
    Shown rightClickAndPick(const QModelIndex& row, const QString& item, const std::function<void()>& whileShown = {})
    {
        Shown shown;
        SidebarOutlineView& outline = *sidebar->outlineView();
        outline.scrollTo(row);
        QWidget* viewport = outline.viewport();
        const QPoint at = outline.visualRect(row).center();
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
            return shown;
        }
        // The release goes to the menu that opened under the pointer.
        QTest::mouseRelease(menu, Qt::RightButton, {}, menu->mapFromGlobal(viewport->mapToGlobal(at)));
        shown.opened = menu->isVisible();
        shown.titles = menuTitlesShown(*menu);
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->isEnabled())
                shown.disabled << action->text();
        shown.selectedWhileShown = sidebar->selectedItemEntries();
        shown.filtersWhileShown = session->customFilters();
        shown.ringed = outline.menuRow();
        if (whileShown) {
            whileShown();
            shown.ringedAfter = outline.menuRow();
        }
        QAction* wanted = nullptr;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->text() == item)
                wanted = action;
        if (wanted) {
            for (int i = 0; i <= menu->actions().size() && menu->activeAction() != wanted; ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() == wanted) {
                QTest::keyClick(menu, Qt::Key_Return);
                shown.picked = true;
            }
        }
        while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            QTest::keyClick(open, Qt::Key_Escape);
        QCoreApplication::processEvents();
        return shown;
    }
    static QStringList menuTitlesShown(const QMenu& menu)
    {
        QStringList out;
        for (QAction* action : menu.actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    std::vector<QPointer<FilterEditorWindow>> editorsOpen() const
    {
        std::vector<QPointer<FilterEditorWindow>> out;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<FilterEditorWindow*>(widget); editor && editor->isVisible())
                out.emplace_back(editor);
        return out;
    }
    void closeEditors()
    {
        for (const auto& editor : editorsOpen())
            if (editor)
                editor->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool pinned(const QString& category, int at)
    {
        return model().index(at, 0, find(category)).data(SidebarOutlineModel::kBadgeRole).toBool();
    }

    std::shared_ptr<FilterRule> mine = std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon());
    std::shared_ptr<FilterRule> other = std::make_shared<FilterRule>(QStringLiteral("Other"), FilterIcon());
};

// Every item of every kind of row's menu, picked in the shown menu, does
// what it says. Opening a menu selects nothing (the session stays filtered
// as it was) and rings the row it belongs to.
TEST_F(SidebarShownMenusTest, EveryItemOfEveryRowsMenuDoesWhatItSays)
{
    const Application wget(QStringLiteral("wget"), QStringLiteral("/usr/bin/wget"));
    const auto hostsPinned = [](std::initializer_list<QString> hosts) {
        SessionWindowKeys::pinnedRootHosts().set(OrderedSet<QString>(hosts));
    };
    struct Case {
        const char* name;
        std::function<void()> before; // pins, selection: after the world is open
        QString row;
        QString under;
        QString item;
        QStringList menu;
        std::function<void()> check;
    };
    const QString api = QStringLiteral("api.example.com:8443");
    const std::vector<Case> cases = {
        {"host: Pin Host moves it up with its pin",
         {},
         "example.com",
         "Hosts",
         "Pin Host",
         {"Pin Host", "-", "Copy", "Delete"},
         [&] {
             EXPECT_EQ(SessionWindowKeys::pinnedRootHosts().get(), OrderedSet<QString> {QStringLiteral("example.com")});
             EXPECT_EQ(rows(QStringLiteral("Hosts")), (QStringList {"example.com", "b.test", "r.test"}));
             EXPECT_TRUE(pinned(QStringLiteral("Hosts"), 0));
         }},
        {"host: Copy",
         {},
         "example.com",
         "Hosts",
         "Copy",
         {"Pin Host", "-", "Copy", "Delete"},
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("example.com")); }},
        {"host: Delete deletes its flows",
         {},
         "b.test",
         "Hosts",
         "Delete",
         {"Pin Host", "-", "Copy", "Delete"},
         [&] {
             EXPECT_EQ(session->allFlows().size(), 2u);
             EXPECT_EQ(rows(QStringLiteral("Hosts")), (QStringList {"example.com", "r.test"}));
         }},
        {"pinned host: Unpin Host puts it back in its place",
         [&] { hostsPinned({QStringLiteral("r.test")}); },
         "r.test",
         "Hosts",
         "Unpin Host",
         {"Unpin Host", "-", "Copy", "Delete"},
         [&] {
             EXPECT_TRUE(SessionWindowKeys::pinnedRootHosts().get().empty());
             EXPECT_EQ(rows(QStringLiteral("Hosts")), (QStringList {"b.test", "example.com", "r.test"}));
         }},
        {"pinned host: Delete deletes its flows and unpins it",
         [&] { hostsPinned({QStringLiteral("r.test")}); },
         "r.test",
         "Hosts",
         "Delete",
         {"Unpin Host", "-", "Copy", "Delete"},
         [&] {
             EXPECT_TRUE(SessionWindowKeys::pinnedRootHosts().get().empty());
             EXPECT_EQ(rows(QStringLiteral("Hosts")), (QStringList {"b.test", "example.com"}));
         }},
        {"leaf host: Copy takes the port",
         {},
         api,
         "Hosts",
         "Copy",
         {"Copy", "Delete"},
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), api); }},
        {"leaf host: Delete",
         {},
         api,
         "Hosts",
         "Delete",
         {"Copy", "Delete"},
         [&] { EXPECT_FALSE(find(QStringLiteral("example.com"), QStringLiteral("Hosts")).isValid()); }},
        {"host of an application: Copy",
         {},
         "example.com",
         "curl",
         "Copy",
         {"Copy", "Delete"},
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("example.com")); }},
        {"application: Pin Application moves it up with its pin",
         {},
         "wget",
         "",
         "Pin Application",
         {"Pin Application", "-", "Delete"},
         [&] {
             EXPECT_TRUE(SessionWindowKeys::pinnedApplications().get().contains(wget));
             EXPECT_EQ(rows(QStringLiteral("Applications")), (QStringList {"System", "wget", "curl"}));
             EXPECT_TRUE(pinned(QStringLiteral("Applications"), 1));
         }},
        {"application: Delete",
         {},
         "wget",
         "",
         "Delete",
         {"Pin Application", "-", "Delete"},
         [&] {
             EXPECT_EQ(rows(QStringLiteral("Applications")), (QStringList {"System", "curl"}));
             EXPECT_EQ(session->allFlows().size(), 2u);
         }},
        {"pinned application: Unpin Application",
         [&] { SessionWindowKeys::pinnedApplications().set(OrderedSet<Application> {wget}); },
         "wget",
         "",
         "Unpin Application",
         {"Unpin Application", "-", "Delete"},
         [&] {
             EXPECT_TRUE(SessionWindowKeys::pinnedApplications().get().empty());
             EXPECT_EQ(rows(QStringLiteral("Applications")), (QStringList {"System", "curl", "wget"}));
         }},
        {"system process: Delete",
         {},
         "resolved",
         "",
         "Delete",
         {"Delete"},
         [&] { EXPECT_FALSE(find(QStringLiteral("r.test"), QStringLiteral("Hosts")).isValid()); }},
        {"System: Delete", {}, "System", "", "Delete", {"Delete"}, [&] { EXPECT_EQ(session->allFlows().size(), 2u); }},
        {"client: Pin Client",
         {},
         "127.0.0.1",
         "Clients",
         "Pin Client",
         {"Pin Client", "-", "Delete"},
         [&] {
             EXPECT_EQ(SessionWindowKeys::pinnedClients().get(), OrderedSet<QString> {QStringLiteral("127.0.0.1")});
             EXPECT_TRUE(pinned(QStringLiteral("Clients"), 0));
         }},
        {"pinned client: Unpin Client",
         [&] { SessionWindowKeys::pinnedClients().set(OrderedSet<QString> {QStringLiteral("127.0.0.1")}); },
         "127.0.0.1",
         "Clients",
         "Unpin Client",
         {"Unpin Client", "-", "Delete"},
         [&] { EXPECT_TRUE(SessionWindowKeys::pinnedClients().get().empty()); }},
        {"client: Delete, all flows",
         {},
         "127.0.0.1",
         "Clients",
         "Delete",
         {"Pin Client", "-", "Delete"},
         [&] { EXPECT_TRUE(session->allFlows().empty()); }},
        {"two hosts selected, one clicked: Delete deletes both",
         [&] {
             select({find(QStringLiteral("b.test"), QStringLiteral("Hosts")),
                     find(QStringLiteral("r.test"), QStringLiteral("Hosts"))});
         },
         "r.test",
         "Hosts",
         "Delete 2 Items",
         {"Pin Host", "-", "Copy", "Delete 2 Items"},
         [&] { EXPECT_EQ(rows(QStringLiteral("Hosts")), QStringList {"example.com"}); }},
        {"custom filter: New Filter\u2026",
         {},
         "Mine",
         "",
         "New Filter\u2026",
         {"New Filter\u2026", "Edit\u2026", "Duplicate\u2026", "Delete"},
         [&] {
             ASSERT_EQ(editorsOpen().size(), 1u);
             EXPECT_EQ(editorsOpen()[0]->nameField()->text(), QStringLiteral("New Filter"));
         }},
        {"custom filter: Edit\u2026",
         {},
         "Mine",
         "",
         "Edit\u2026",
         {"New Filter\u2026", "Edit\u2026", "Duplicate\u2026", "Delete"},
         [&] {
             ASSERT_EQ(editorsOpen().size(), 1u);
             EXPECT_EQ(CustomFilterEditors::editorFor(mine->id()), editorsOpen()[0].data());
         }},
        {"custom filter: Duplicate\u2026",
         {},
         "Mine",
         "",
         "Duplicate\u2026",
         {"New Filter\u2026", "Edit\u2026", "Duplicate\u2026", "Delete"},
         [&] {
             ASSERT_EQ(editorsOpen().size(), 1u);
             EXPECT_EQ(editorsOpen()[0]->nameField()->text(), QStringLiteral("Mine"));
             EXPECT_FALSE(CustomFilterEditors::editorFor(mine->id())) << "a copy, under an id of its own";
         }},
        {"custom filter: Delete",
         {},
         "Mine",
         "",
         "Delete",
         {"New Filter\u2026", "Edit\u2026", "Duplicate\u2026", "Delete"},
         [&] { EXPECT_EQ(filterNames(filters), QStringList {"Other"}); }},
        {"All Requests: no menu", {}, "All Requests", "", "", {}, [] {}},
        {"Starred: no menu", {}, "Starred", "", "", {}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWindowKeys::pinnedApplications().set({});
        SessionWindowKeys::pinnedClients().set({});
        SessionWindowKeys::pinnedRootHosts().set({});
        filters.filtersSubject().send({mine, other});
        QGuiApplication::clipboard()->clear();
        openWorld();
        if (c.before)
            c.before();
        const auto selectedBefore = sidebar->selectedItemEntries();
        const auto filtersBefore = session->customFilters();
        const QModelIndex row = find(c.row, c.under);
        ASSERT_TRUE(row.isValid());

        const Shown shown = rightClickAndPick(row, c.item);
        EXPECT_EQ(shown.opened, !c.menu.isEmpty());
        EXPECT_EQ(shown.titles, c.menu);
        if (!shown.opened)
            continue;
        EXPECT_EQ(shown.selectedWhileShown, selectedBefore) << "opening the menu selected its row";
        EXPECT_EQ(shown.filtersWhileShown, filtersBefore) << "nor filtered the session to it";
        EXPECT_EQ(shown.ringed, row);
        EXPECT_TRUE(shown.picked) << "cannot pick " << c.item.toStdString();
        EXPECT_FALSE(sidebar->outlineView()->menuRow().isValid()) << "the ring goes with the menu";
        c.check();
    }
}

// Flows from another tool's HAR file have no client address: their row in
// Clients ("Unknown") offers Pin Client disabled, since pins keep
// addresses and an empty one is never kept; picking it does nothing, and
// Delete still acts.
TEST_F(SidebarShownMenusTest, TheClientRowWithoutAnAddressCannotBePinned)
{
    SessionWindowKeys::pinnedClients().set({});
    openWorld();
    auto imported = makeTestFlow("GET http://har.test/ HTTP/1.1\r\n\r\n");
    std::thread worker([&] { events.send(FlowEvent::newRequest(imported.flow)); });
    worker.join();
    scheduler.advance(SessionManager::kBatchInterval);
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    sidebar->outlineView()->expandAll();
    const QModelIndex row = find(QStringLiteral("Unknown"), QStringLiteral("Clients"));
    ASSERT_TRUE(row.isValid());

    const Shown shown = rightClickAndPick(row, QStringLiteral("Pin Client"));
    ASSERT_TRUE(shown.opened);
    EXPECT_EQ(shown.titles, (QStringList {"Pin Client", "-", "Delete"}));
    EXPECT_EQ(shown.disabled, QStringList {"Pin Client"}) << "an item that would do nothing is offered";
    EXPECT_FALSE(shown.picked);
    EXPECT_TRUE(SessionWindowKeys::pinnedClients().get().empty());
    // A client with an address still pins, and the row's other item acts.
    EXPECT_TRUE(rightClickAndPick(find(QStringLiteral("127.0.0.1"), QStringLiteral("Clients")), "Pin Client").picked);
    EXPECT_EQ(SessionWindowKeys::pinnedClients().get(), OrderedSet<QString> {QStringLiteral("127.0.0.1")});
    EXPECT_TRUE(rightClickAndPick(find(QStringLiteral("Unknown"), QStringLiteral("Clients")), "Delete").picked);
    EXPECT_FALSE(find(QStringLiteral("Unknown"), QStringLiteral("Clients")).isValid());
    EXPECT_EQ(session->allFlows().size(), 3u);
}

// Live capture brings a new host every few seconds, and the batch that
// makes its row reloads the whole outline: an item picked in a menu that
// was open meanwhile still acts on the row the menu was opened on.
TEST_F(SidebarShownMenusTest, AnItemPickedAfterTrafficReloadedTheOutlineActsOnItsRow)
{
    const Application wget(QStringLiteral("wget"), QStringLiteral("/usr/bin/wget"));
    struct Case {
        const char* name;
        std::function<void()> before;
        QString row;
        QString under;
        QString item;
        std::function<void()> check;
    };
    const QString api = QStringLiteral("api.example.com:8443");
    const std::vector<Case> cases = {
        {"Pin Host",
         {},
         "example.com",
         "Hosts",
         "Pin Host",
         [&] {
             EXPECT_EQ(SessionWindowKeys::pinnedRootHosts().get(), OrderedSet<QString> {QStringLiteral("example.com")});
             EXPECT_EQ(rows(QStringLiteral("Hosts")).first(), QStringLiteral("example.com"));
         }},
        {"Unpin Host", [] { SessionWindowKeys::pinnedRootHosts().set(OrderedSet<QString> {QStringLiteral("r.test")}); },
         "r.test", "Hosts", "Unpin Host", [&] { EXPECT_TRUE(SessionWindowKeys::pinnedRootHosts().get().empty()); }},
        {"Copy of a root host",
         {},
         "b.test",
         "Hosts",
         "Copy",
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("b.test")); }},
        {"Copy of a leaf host",
         {},
         api,
         "Hosts",
         "Copy",
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), api); }},
        {"Pin Application",
         {},
         "wget",
         "",
         "Pin Application",
         [&] { EXPECT_TRUE(SessionWindowKeys::pinnedApplications().get().contains(wget)); }},
        {"Pin Client",
         {},
         "127.0.0.1",
         "Clients",
         "Pin Client",
         [&] {
             EXPECT_EQ(SessionWindowKeys::pinnedClients().get(), OrderedSet<QString> {QStringLiteral("127.0.0.1")});
         }},
        {"Delete",
         {},
         "b.test",
         "Hosts",
         "Delete",
         [&] {
             EXPECT_FALSE(find(QStringLiteral("b.test"), QStringLiteral("Hosts")).isValid());
             EXPECT_EQ(session->allFlows().size(), 3u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionWindowKeys::pinnedApplications().set({});
        SessionWindowKeys::pinnedClients().set({});
        SessionWindowKeys::pinnedRootHosts().set({});
        QGuiApplication::clipboard()->clear();
        openWorld();
        if (c.before)
            c.before();
        const QModelIndex row = find(c.row, c.under);
        ASSERT_TRUE(row.isValid());

        QModelIndex rowAfterTheBatch;
        const Shown shown = rightClickAndPick(row, c.item, [&] {
            capture({{"http://arrived.test/", "/usr/bin/curl"}});
            EXPECT_TRUE(find(QStringLiteral("arrived.test"), QStringLiteral("Hosts")).isValid())
                << "the batch did not make its row";
            rowAfterTheBatch = find(c.row, c.under);
        });
        ASSERT_TRUE(shown.opened);
        EXPECT_TRUE(shown.picked) << "cannot pick " << c.item.toStdString();
        ASSERT_TRUE(rowAfterTheBatch.isValid());
        EXPECT_EQ(shown.ringedAfter, rowAfterTheBatch) << "the ring stays on the row through the reload";
        c.check();
    }
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

// Traffic arriving while the user looks further down the sidebar: the
// batch reloads the rows, and the outline stays where it was scrolled to,
// with its selection and its open rows.
TEST_F(SidebarControllerTest, ABatchOfTrafficKeepsTheScrollPositionSelectionAndExpansion)
{
    open();
    sidebar->resize(260, 400);
    sidebar->show();
    std::vector<std::pair<std::string, const char*>> hosts;
    for (int i = 0; i < 60; ++i)
        hosts.emplace_back("http://host" + std::to_string(100 + i) + ".test/", "/usr/bin/curl");
    capture(hosts);
    auto* view = sidebar->outlineView();
    view->expand(find(QStringLiteral("curl")));
    select({find(QStringLiteral("127.0.0.1"))});
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "more rows than the outline shows";
    bar->setValue(bar->maximum());
    const QString topRow = view->indexAt(QPoint(0, 0)).data().toString();
    const auto selected = sidebar->selectedItemEntries();

    // The host goes under curl's row too, above the rows shown.
    capture({{"http://host999.test/", "/usr/bin/curl"}});
    ASSERT_TRUE(find(QStringLiteral("host999.test"), QStringLiteral("Hosts")).isValid());
    EXPECT_EQ(view->indexAt(QPoint(0, 0)).data().toString(), topRow);
    EXPECT_EQ(sidebar->selectedItemEntries(), selected);
    EXPECT_TRUE(view->isSelected(find(QStringLiteral("127.0.0.1"))));
    EXPECT_TRUE(view->isExpanded(find(QStringLiteral("curl"))));
    EXPECT_FALSE(view->isExpanded(find(QStringLiteral("127.0.0.1"))));
}

// A burst of new hosts sorting above the rows the user scrolled to: the
// row at the top of the view stays there (and so every row under the
// pointer), scrolled by rows or by pixels, part of it hidden.
TEST_F(SidebarControllerTest, NewRowsSortingAboveTheViewLeaveTheRowsShownWhereTheyAre)
{
    const struct {
        const char* name;
        QAbstractItemView::ScrollMode mode;
        int pastTheRow; // pixels of the top row scrolled out of sight
    } cases[] = {{"by rows", QAbstractItemView::ScrollPerItem, 0}, {"by pixels", QAbstractItemView::ScrollPerPixel, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session = manager->newSession();
        open();
        sidebar->resize(260, 400);
        sidebar->show();
        std::vector<std::pair<std::string, const char*>> hosts;
        for (int i = 0; i < 60; ++i)
            hosts.emplace_back("http://host" + std::to_string(100 + i) + ".test/", "/usr/bin/curl");
        capture(hosts);
        auto* view = sidebar->outlineView();
        view->setVerticalScrollMode(c.mode);
        QScrollBar* bar = view->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "more rows than the outline shows";
        // Dragged down to the middle of the hosts.
        bar->setValue(bar->maximum() / 2);
        if (c.pastTheRow)
            bar->setValue(bar->value() + view->visualRect(view->indexAt(QPoint(0, 0))).top() + c.pastTheRow);
        const QModelIndex top = view->indexAt(QPoint(0, 0));
        ASSERT_TRUE(top.data().toString().startsWith(QStringLiteral("host1"))) << top.data().toString().toStdString();
        const QString topTitle = top.data().toString();
        const int topY = view->visualRect(top).top();
        ASSERT_EQ(topY, -c.pastTheRow);
        const QModelIndex lower = view->indexAt(QPoint(0, view->viewport()->height() / 2));
        const QString lowerTitle = lower.data().toString();

        std::vector<std::pair<std::string, const char*>> burst;
        for (int i = 0; i < 16; ++i)
            burst.emplace_back("http://host0" + std::to_string(10 + i) + ".test/", "/usr/bin/curl");
        capture(burst);
        ASSERT_TRUE(find(QStringLiteral("host010.test"), QStringLiteral("Hosts")).isValid());
        const QModelIndex topAfter = view->indexAt(QPoint(0, 0));
        EXPECT_EQ(topAfter.data().toString(), topTitle) << "the row at the top of the view";
        EXPECT_EQ(view->visualRect(topAfter).top(), topY);
        EXPECT_EQ(view->indexAt(QPoint(0, view->viewport()->height() / 2)).data().toString(), lowerTitle)
            << "the row under the pointer";
        sidebar.reset();
    }
}

// The contrast ratio of two colours as WCAG 2 defines it.
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(SidebarSelectionColoursTest, ASelectedRowsTitleReadsAtFourAndAHalfToOne)
{
    const std::pair<const char*, QPalette> palettes[] {{"light", lightPalette()}, {"dark", darkPalette()}};
    for (const auto& [name, palette] : palettes) {
        for (const bool active : {true, false}) {
            SCOPED_TRACE(std::string(name) + (active ? " active" : " inactive"));
            const auto colors = SidebarItemDelegate::selectionColors(palette, active);
            EXPECT_EQ(colors.background.alpha(), 255) << "drawn over whatever is behind: opaque";
            EXPECT_GE(contrastRatio(colors.text, colors.background), 4.5);
        }
    }
}

// The selected row is drawn by the sidebar in its own rect: the branch
// area beside it looks as it does beside a row not selected.
TEST_F(SidebarControllerTest, TheBranchAreaOfASelectedRowIsLeftAsItIs)
{
    open();
    sidebar->setPalette(lightPalette());
    sidebar->resize(260, 500);
    sidebar->show();
    capture({{"http://a.test/", "/usr/bin/curl"}, {"http://b.test/", "/usr/bin/curl"}});
    const QModelIndex a = find(QStringLiteral("a.test"), QStringLiteral("Hosts"));
    const QModelIndex b = find(QStringLiteral("b.test"), QStringLiteral("Hosts"));
    select({a});
    auto* view = sidebar->outlineView();
    const QImage picture = view->viewport()->grab().toImage();
    const auto branchArea = [&](const QModelIndex& row) {
        const QRect rect = view->visualRect(row);
        return picture.copy(QRect(0, rect.top(), rect.left(), rect.height()));
    };
    ASSERT_GT(view->visualRect(a).left(), 0);
    EXPECT_EQ(branchArea(a), branchArea(b));
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

// Custom filters that cannot be read are told of once, in the first window
// that shows them missing, with where the damaged file is kept.
TEST_F(SidebarControllerTest, UnreadableCustomFiltersAreToldOfOnceWithWhereTheFileIsKept)
{
    const std::string good =
        encodeFilterRules({std::make_shared<FilterRule>(QStringLiteral("Good"), FilterIcon())}).toStdString();
    const std::string element = good.substr(good.find('{'), good.rfind('}') - good.find('{') + 1);
    struct Case {
        const char* name;
        std::string contents;
        QString message;
        QStringList rows;
    };
    const Case cases[] = {
        {"not JSON", "{[", "The custom filters could not be read", {}},
        {"two bad filters among good ones",
         "[" + element + ", 42, {\"name\": 7}]",
         "2 custom filters could not be read",
         {"Good"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory home;
        const std::filesystem::path file = home.path() / "Filters.json";
        std::ofstream(file, std::ios::binary) << c.contents;
        CustomFilterManager damaged(file);
        const auto shownIn = [&](QWidget& window) {
            auto opened = std::make_unique<SidebarController>(
                session, SidebarServices {filterEditors, &damaged, &scheduler, [this] { return pins; }}, &window);
            window.resize(300, 600);
            window.show();
            QMessageBox* alert = nullptr;
            testing::spinUntil([&] { return (alert = window.findChild<QMessageBox*>()) != nullptr; },
                               std::chrono::milliseconds(300));
            return std::pair {std::move(opened), alert};
        };

        QWidget first;
        auto [sidebarInFirst, alert] = shownIn(first);
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), c.message);
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(home.path()))
            if (entry.path().filename().string().starts_with("Filters.json.broken-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << "kept aside as soon as it was read";
        EXPECT_TRUE(alert->informativeText().contains(QFile::decodeName(aside[0].c_str())))
            << alert->informativeText().toStdString();
        std::ifstream kept(aside[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.contents);
        QStringList shown;
        for (const auto& rule : damaged.filters())
            shown << rule->name();
        EXPECT_EQ(shown, c.rows);
        alert->close();

        QWidget second;
        auto [sidebarInSecond, again] = shownIn(second);
        EXPECT_FALSE(again) << "told once";
        sidebarInSecond.reset();
        sidebarInFirst.reset();
    }
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

using testing::colorDistance;
using testing::composited;
using testing::drawnAtHalfOpacity;
using testing::picturesOf;
using testing::spinUntil;

void makeActive(QWidget& window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Rows of a window in the background are drawn at half their opacity, as
// the header and the host filter field are: each pixel halfway between
// what the front window draws and the sidebar's own background.
TEST_F(SidebarControllerTest, AnInactiveWindowsRowsAreDrawnAtHalfOpacity)
{
    open();
    capture({{"http://api.example.com/", "/usr/bin/curl"}});
    sidebar->show();
    makeActive(*sidebar);
    SidebarOutlineView* outline = sidebar->outlineView();
    // An unselected item row and a group row, in the sidebar's picture.
    std::vector<QRect> rows;
    for (const QString& title : {QStringLiteral("curl"), QStringLiteral("Applications")}) {
        const QRect row = outline->visualRect(find(title));
        ASSERT_TRUE(row.isValid()) << title.toStdString();
        rows.emplace_back(outline->viewport()->mapTo(sidebar.get(), QPoint(0, row.top())),
                          QSize(outline->viewport()->width(), row.height()));
    }
    const auto picture = [this] { return sidebar->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage front = picture();

    QWidget other;
    other.resize(100, 100);
    other.show();
    makeActive(other);
    ASSERT_FALSE(sidebar->isActiveWindow());
    QImage back;
    ASSERT_TRUE(spinUntil([&] { return (back = picture()) != front; }));
    EXPECT_TRUE(drawnAtHalfOpacity(front, back, rows));

    makeActive(*sidebar);
    EXPECT_TRUE(spinUntil([&] { return picturesOf(picture(), rows) == picturesOf(front, rows); }))
        << "whole again in front";
}

// A pinned row's badge takes its disabled look while the window is not the
// main one, on top of the row's half opacity: a quarter of its colour over
// the background where the row's title keeps half. The window's own dialog
// taking the keys leaves the window main, and the badge whole.
TEST_F(SidebarControllerTest, APinnedRowsBadgeRecedesFurtherThanItsRowOutsideTheMainWindow)
{
    pins = SidebarPins({}, {}, {QStringLiteral("pinned.test")});
    open();
    capture({{"http://pinned.test/", "/usr/bin/curl"}});
    sidebar->show();
    makeActive(*sidebar);
    SidebarOutlineView* outline = sidebar->outlineView();
    const QModelIndex pinned = find(QStringLiteral("pinned.test"), QStringLiteral("Hosts"));
    ASSERT_TRUE(pinned.data(SidebarOutlineModel::kBadgeRole).toBool());
    const QRect row(outline->viewport()->mapTo(sidebar.get(), outline->visualRect(pinned).topLeft()),
                    outline->visualRect(pinned).size());
    // The badge's middle, the background just beyond it, the row's title.
    const QPoint badge(row.right() - 11, row.center().y());
    const QPoint beyond(row.right() - 2, row.center().y());
    const QRect title(row.left() + 30, row.top() + 4, 60, row.height() - 8);
    const auto picture = [this] { return sidebar->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // How far from the background: the badge's middle, the title's strongest pixel.
    const auto strength = [&](const QImage& image) {
        const QColor background = image.pixelColor(beyond);
        double strongest = 0;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x)
                strongest = std::max(strongest, colorDistance(image.pixelColor(x, y), background));
        }
        return std::pair {colorDistance(image.pixelColor(badge), background), strongest};
    };
    const QImage front = picture();
    const auto [badgeInFront, titleInFront] = strength(front);
    ASSERT_GT(badgeInFront, 40) << "a badge is drawn";
    ASSERT_GT(titleInFront, 60) << "a title is drawn";

    auto* dialog = new QDialog(sidebar.get());
    dialog->resize(100, 100);
    dialog->show();
    makeActive(*dialog);
    EXPECT_EQ(picture().pixelColor(badge), front.pixelColor(badge)) << "its window's dialog has the keys";
    dialog->close();

    QWidget other;
    other.resize(100, 100);
    other.show();
    makeActive(other);
    QImage back;
    ASSERT_TRUE(spinUntil([&] { return (back = picture()) != front; }));
    const auto [badgeBehind, titleBehind] = strength(back);
    EXPECT_NEAR(titleBehind / titleInFront, 0.5, 0.1) << "the row at half opacity";
    EXPECT_NEAR(badgeBehind / badgeInFront, 0.25, 0.1) << "the badge at half of that";

    makeActive(*sidebar);
    EXPECT_TRUE(spinUntil([&] { return picture().pixelColor(badge) == front.pixelColor(badge); }))
        << "whole again in front";
}

// The host filter field is a capsule: filled with its named background
// colour, ringed with its named border colour, and round at its ends, where
// the strip under it shows through.
// While the field holds a filter, its magnifier is filled in the detail
// accent, light and dark.
TEST_F(SidebarControllerTest, TheOnMagnifierTakesTheDetailAccent)
{
    open();
    sidebar->show();
    makeActive(*sidebar);
    SidebarSearchField* field = sidebar->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("api*"));
    ASSERT_TRUE(field->isSearchButtonOn());
    sidebar->outlineView()->setFocus(); // the field's ring then takes no accent
    for (const auto& [name, palette] : {std::pair("light", lightPalette()), std::pair("dark", darkPalette())}) {
        SCOPED_TRACE(name);
        sidebar->setPalette(palette);
        const QImage picture = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The magnifier's most saturated pixel, left of the text.
        QColor strongest;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < 34; ++x) {
                if (picture.pixelColor(x, y).hsvSaturation() > strongest.hsvSaturation())
                    strongest = picture.pixelColor(x, y);
            }
        }
        const QColor accent = detailAccentColor(field->palette());
        EXPECT_LE(colorDistance(strongest, accent), 8)
            << strongest.name().toStdString() << " for " << accent.name().toStdString();
    }
}

TEST_F(SidebarControllerTest, TheHostFilterFieldIsACapsuleInItsNamedColours)
{
    open();
    sidebar->show();
    makeActive(*sidebar);
    SidebarSearchField* field = sidebar->searchField();
    sidebar->outlineView()->setFocus(); // the field's ring then takes the accent
    ASSERT_FALSE(field->hasFocus());
    for (const auto& [name, palette] : {std::pair("light", lightPalette()), std::pair("dark", darkPalette())}) {
        SCOPED_TRACE(name);
        sidebar->setPalette(palette);
        const std::optional<QColor> fill = namedViewColor(QStringLiteral("SidebarSearchFieldBackground"), palette);
        const std::optional<QColor> border = namedViewColor(QStringLiteral("SidebarSearchFieldBorder"), palette);
        ASSERT_TRUE(fill && border) << "both named colours, light and dark";
        const QImage picture = sidebar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect at(field->mapTo(sidebar.get(), QPoint(0, 0)), field->size());
        const int middle = at.center().y();
        const QColor strip = picture.pixelColor(at.left() - 3, middle);
        EXPECT_EQ(picture.pixelColor(at.topLeft()), strip) << "a round end, not a corner";
        EXPECT_EQ(picture.pixelColor(at.bottomRight()), strip);
        // Right of the placeholder, left of where the clear button shows.
        const QColor inside = composited(*fill, strip);
        EXPECT_LE(colorDistance(picture.pixelColor(at.right() - 30, middle), inside), 2)
            << picture.pixelColor(at.right() - 30, middle).name().toStdString();
        EXPECT_LE(colorDistance(picture.pixelColor(at.right() - 30, at.top()), composited(*border, inside)), 3)
            << "the ring along the top";
        EXPECT_LE(colorDistance(picture.pixelColor(at.left(), middle), composited(*border, inside)), 3)
            << "and at the round end";
    }
}

} // namespace
} // namespace vardun
