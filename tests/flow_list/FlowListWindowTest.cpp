#include "sessions/SessionManager.h"
#include "core/flows/FlowEvent.h"
#include "flow_list/FlowListColumnManager.h"
#include "foundation/widgets/MenuItems.h"
#include "hosting/SessionWindowCommands.h"
#include "session_window/SessionWindowController.h"
#include "tests/flow_list/FlowListTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vardun::testing {
namespace {

// The flow list in a real session window, as the application makes it.
class FlowListWindowTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        services.setRecordingEnabled = [](bool) {};
        services.makeFlowListPane = [this](SessionWindowController&) -> FlowListPane* {
            return new FlowListController(alerts);
        };
        sessionManager = std::make_unique<SessionManager>(events.publisher(), scheduler);
    }
    void TearDown() override
    {
        window.reset();
        session.reset();
        flows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sessionManager.reset();
        SettingsTest::TearDown();
    }

    // A window over a new session of `count` admitted flows (not yet
    // listed), not shown; its flow list.
    FlowListController* makeWindow(int count)
    {
        session = sessionManager->newSession();
        for (int i = 0; i < count; ++i) {
            flows.push_back(makeFlow("/" + std::to_string(i + 1)));
            session->appendFlow(flows.back());
        }
        window = std::make_unique<SessionWindowController>(session, *sessionManager, services);
        return dynamic_cast<FlowListController*>(window->flowListPane());
    }

    ScriptedFlowListAlerts alerts;
    SessionWindowServices services {alerts};
    PassthroughSubject<FlowEvent> events;
    ManualScheduler scheduler;
    std::unique_ptr<SessionManager> sessionManager;
    std::unique_ptr<SessionWindowController> window;
    std::shared_ptr<Session> session;
    std::vector<std::shared_ptr<Flow>> flows;
};

TEST_F(FlowListWindowTest, TheWindowsCommandsReachTheFlowListOnceItIsShown)
{
    auto* list = makeWindow(6);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(window->flowsModel(), nullptr) << "no stand-in";
    QMenu columns;
    EXPECT_FALSE(window->populateMainMenuColumnsSubmenu(&columns)) << "not attached before it is shown";

    window->window()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->dispatcher().flowListHandler(), list);
    session->evaluateFlows(flows, FlowAdditionAction::supplement);
    ASSERT_TRUE(spinUntil([&] { return list->flowList()->count() == 6; }));

    // The main menu's Columns submenu appends, whatever the header menu did.
    list->columnManager()->setInsertionColumnIndex(1);
    EXPECT_TRUE(window->populateMainMenuColumnsSubmenu(&columns));
    EXPECT_EQ(list->columnManager()->insertionColumnIndex(), -1);
    EXPECT_GT(columns.actions().size(), 25);

    // Delete from the window: the session loses the flows, the list its
    // rows, and the row after them is selected.
    ASSERT_TRUE(list->selectFlow(flows[2]->flowID()));
    EXPECT_EQ(session->selectedFlows().value().size(), 1u);
    EXPECT_TRUE(window->dispatcher().removeFlows({flows[2]->flowID()}, true));
    EXPECT_EQ(list->flowList()->count(), 5);
    ASSERT_EQ(session->selectedFlows().value().size(), 1u);
    EXPECT_EQ(session->selectedFlows().value().front(), flows[3]);

    // Copy and Delete need a selection; of the find actions only Find (tag 1)
    // is answered, and it asks this window's search bar for the focus.
    struct Item {
        const char* action;
        int tag;
        bool selection;
        bool enabled;
    };
    const Item items[] = {{"copy:", 0, true, true},
                          {"copy:", 0, false, false},
                          {"delete:", 0, true, true},
                          {"delete:", 0, false, false},
                          {"performFindPanelAction:", 1, false, true},
                          {"performFindPanelAction:", 2, true, false},
                          {"selectAll:", 0, false, true}};
    for (const Item& item : items) {
        QAction action;
        action.setProperty(kMenuItemActionProperty, QString::fromLatin1(item.action));
        action.setProperty(kMenuItemTagProperty, item.tag);
        if (item.selection)
            list->selectFlow(flows[0]->flowID());
        else
            list->deselectAll();
        EXPECT_EQ(list->validateMenuItem(&action), item.enabled) << item.action << " tag " << item.tag;
    }
    std::vector<std::pair<QString, QObject*>> posted;
    const auto connection = QObject::connect(&SessionWindowNotificationCenter::shared(),
                                             &SessionWindowNotificationCenter::posted,
                                             [&](const QString& name, QObject* object) {
                                                 posted.push_back({name, object});
                                             });
    QAction find;
    find.setProperty(kMenuItemTagProperty, 2);
    list->performFindPanelAction(&find);
    EXPECT_TRUE(posted.empty());
    find.setProperty(kMenuItemTagProperty, 1);
    list->performFindPanelAction(&find);
    QObject::disconnect(connection);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, QStringLiteral("OSTFocusSearchBarRequested"));
    EXPECT_EQ(posted[0].second, window->window());

    // Clearing the list empties it and the selection.
    window->dispatcher().clearList();
    EXPECT_TRUE(list->flowList()->isEmpty());
    EXPECT_TRUE(session->selectedFlows().value().empty());
}

// Delete pressed in the list after scrolling away from the selected row:
// the row the selection moves on to is scrolled into view, up or down, and
// the columns stay where they were scrolled.
TEST_F(FlowListWindowTest, DeleteScrollsTheNewlySelectedRowIntoView)
{
    auto* list = makeWindow(60);
    ASSERT_NE(list, nullptr);
    window->window()->resize(700, 600);
    window->window()->show();
    session->evaluateFlows(flows, FlowAdditionAction::supplement);
    ASSERT_TRUE(spinUntil([&] { return list->flowList()->count() == 60; }));
    FlowListTableView& table = *list->tableView();
    QScrollBar* down = table.verticalScrollBar();
    QScrollBar* across = table.horizontalScrollBar();
    ASSERT_GT(down->maximum(), 0) << "more rows than the list shows";
    ASSERT_GT(across->maximum(), 0) << "the columns are wider than the view";
    const auto rowInView = [&](int row) {
        const int top = table.rowViewportPosition(row);
        return top >= 0 && top + table.rowHeight(row) <= table.viewport()->height();
    };
    const auto clickRow = [&](int row) {
        table.scrollTo(table.model()->index(row, table.columnAt(0)));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                          table.visualRect(table.model()->index(row, table.columnAt(0))).center());
    };
    const struct {
        const char* name;
        int clicked;
        bool scrollToEnd; // else to the top
        int selectedFlow; // index into `flows`
    } cases[] = {
        {"scrolled down past it", 1, true, 2},
        {"scrolled up past it", 57, false, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clickRow(c.clicked);
        const QUuid clickedID = list->flowList()->at(c.clicked)->flowID();
        ASSERT_EQ(session->selectedFlowIDs(), QSet<QUuid> {clickedID});
        down->setValue(c.scrollToEnd ? down->maximum() : 0);
        across->setValue(across->maximum() / 2);
        const int scrolledAcross = across->value();
        ASSERT_FALSE(rowInView(c.clicked));

        QTest::keyClick(&table, Qt::Key_Delete);
        ASSERT_TRUE(list->flowList()->rows({clickedID}).empty()) << "deleted";
        ASSERT_EQ(session->selectedFlowIDs(), QSet<QUuid> {flows[c.selectedFlow]->flowID()});
        const int selectedRow = list->flowList()->rows({flows[c.selectedFlow]->flowID()}).front();
        EXPECT_TRUE(rowInView(selectedRow)) << "the newly selected row is out of view";
        EXPECT_EQ(across->value(), scrolledAcross) << "scrolled sideways";
    }
}

TEST_F(FlowListWindowTest, TheStatusBarSaysSortingWhileALongSortRuns)
{
    auto* list = makeWindow(6);
    ASSERT_NE(list, nullptr);
    window->window()->show();
    session->evaluateFlows(flows, FlowAdditionAction::supplement);
    ASSERT_TRUE(spinUntil([&] { return list->flowList()->count() == 6; }));
    auto* label = window->window()->statusBar()->findChild<QLabel*>(QStringLiteral("flowListSortingLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());

    list->setSortSynchronousLimit(1);
    list->tableView()->setSortDescriptor(FlowSortDescriptor(FlowListColumn::Case::url, false));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Sorting…"));
    ASSERT_TRUE(spinUntil([&] { return !list->isSorting(); }));
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(list->flowList()->at(0)->number(), 6);
}

} // namespace
} // namespace vardun::testing
