#include "app/AppDelegate.h"
#include "app/services/ApplicationServices.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionWindowCommands.h"
#include "session_window/WindowSplitViewController.h"
#include "tests/app/ShellTestSupport.h"

#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// Commands whose windows or functions do not exist yet: they are in the
// menus, answered by nobody, and disabled.
const QStringList kUnansweredMenuSelectors = {
    QStringLiteral("newRequest:"),        // the composer
    QStringLiteral("openSettings:"),      // the settings window
    QStringLiteral("openRuleManager:"),   // the rules window
    QStringLiteral("toggleSystemProxy:"), // the system proxy writer
    QStringLiteral("showGetReady:"),      // the get-ready window
};

// Every item of `menu` and its submenus that sends a command.
void collectCommandItems(const QList<QAction*>& actions, QList<QAction*>& items)
{
    for (QAction* action : actions) {
        if (QMenu* submenu = action->menu())
            collectCommandItems(submenu->actions(), items);
        else if (!menuItemSelector(*action).isEmpty())
            items.append(action);
    }
}

QList<QAction*> commandItems(const QList<QAction*>& actions)
{
    QList<QAction*> items;
    collectCommandItems(actions, items);
    return items;
}

// A session window as the application makes it: the delegate's main menu,
// the application's services (flow list, search bar, inspectors, info bar).
class MenuSelectorsTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        appServices.sessionWindows.setRecordingEnabled = services.setRecordingEnabled;
        appServices.sessionWindows.chooseSavePath = services.chooseSavePath;
        delegate = std::make_unique<AppDelegate>(*sessionManager, appServices.sessionWindows);
        appServices.complete(*delegate);
        controller = delegate->sessionWindowManager().openNewSession(nullptr);
        delegate->services().keyWindow = [this] { return controller->window(); };
        settle();
    }
    void TearDown() override
    {
        delegate.reset();
        settle();
        ShellWindowTest::TearDown();
    }

    // Whether the command the main menu sends for `selector` reaches someone
    // who answers it, the way the menu routes it: the key session window's
    // commands (and its split view's), else the delegate.
    bool mainMenuAnswers(const QString& selector) const
    {
        const QByteArray slot = slotForSelector(selector);
        if (SessionWindowController::handlesMenuCommand(selector))
            return respondsToSelector(controller->commands(), slot.constData())
                   || respondsToSelector(controller->splitViewController(), slot.constData());
        return respondsToSelector(delegate.get(), slot.constData());
    }

    // The flow list with `count` listed flows.
    FlowListController& listedFlows(int count)
    {
        auto* list = dynamic_cast<FlowListController*>(controller->flowListPane());
        EXPECT_NE(list, nullptr);
        std::vector<std::shared_ptr<Flow>> flows;
        for (int i = 0; i < count; ++i) {
            flows.push_back(testing::makeTestFlow().flow);
            controller->session()->appendFlow(flows.back());
        }
        controller->session()->evaluateFlows(flows, FlowAdditionAction::supplement);
        EXPECT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == count; }));
        return *list;
    }

    ApplicationServices appServices {alerts};
    std::unique_ptr<AppDelegate> delegate;
    SessionWindowController* controller = nullptr;
};

TEST_F(MenuSelectorsTest, EveryMainMenuCommandIsAnsweredOrKnownToHaveNoWindowYet)
{
    auto* bar = qobject_cast<QMenuBar*>(controller->window()->menuWidget());
    ASSERT_NE(bar, nullptr);
    const QList<QAction*> items = commandItems(bar->actions());
    ASSERT_GT(items.size(), 40);

    QStringList unanswered;
    for (QAction* item : items) {
        const QString selector = menuItemSelector(*item);
        if (mainMenuAnswers(selector))
            continue;
        unanswered.append(selector);
        EXPECT_FALSE(delegate->validateMenuItem(selector, item)) << selector.toStdString() << " is offered";
    }
    unanswered.sort();
    QStringList known = kUnansweredMenuSelectors;
    known.sort();
    EXPECT_EQ(unanswered.join(QStringLiteral(" ")).toStdString(), known.join(QStringLiteral(" ")).toStdString());
}

// The rows' context menu, for one flow and for several: every item's command
// is answered along the table's responder chain. (The header's items call
// the column manager directly and carry no command.)
TEST_F(MenuSelectorsTest, EveryFlowListContextMenuCommandIsAnsweredAlongTheTablesChain)
{
    FlowListController& list = listedFlows(3);
    FlowListTableView& table = *list.tableView();
    struct Case {
        const char* name;
        std::vector<int> selected;
        int minimumItems;
    };
    const Case cases[] = {{"one flow", {1}, 20}, {"several flows", {0, 2}, 7}};
    for (const Case& c : cases) {
        table.clearSelection();
        for (int row : c.selected)
            table.selectionModel()->select(table.model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table.setClickedRow(c.selected.front());
        list.requestCommandResponder()->menuWillOpen(table.contextMenu());
        const QList<QAction*> items = commandItems(table.contextMenu()->actions());
        EXPECT_GE(items.size(), c.minimumItems) << c.name;
        for (QAction* item : items) {
            const QByteArray slot = slotForSelector(menuItemSelector(*item));
            EXPECT_NE(ResponderChain::targetForAction(slot.constData(), &table), nullptr)
                << c.name << ": " << slot.constData();
        }
    }
}

} // namespace
} // namespace vardun
