#include "app/AppDelegate.h"
#include "app/services/ApplicationServices.h"
#include "composer/ComposerController.h"
#include "composer/RequestLineController.h"
#include "core/services/ProxiesController.h"
#include "core/services/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/RulesWindowController.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "session_window/WindowSplitViewController.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "settings/model/SettingsChoices.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/app/ShellTestSupport.h"

#include <QClipboard>
#include <QKeySequence>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// Commands whose windows or functions do not exist yet: they are in the
// menus, answered by nobody, and disabled.
const QStringList kUnansweredMenuSelectors = {};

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
        // The rules folder is in the program's home, shared by the tests
        // that run after this one.
        std::filesystem::remove_all(RulesStorageLocation::rulesRootDirectory());
        ShellWindowTest::TearDown();
    }

    // Whether the command the main menu sends for `selector` reaches someone
    // who answers it, the way the menu routes it: the key session window's
    // commands (and its split view's), else the delegate.
    bool mainMenuAnswers(const QString& selector) const
    {
        const QByteArray slot = slotForSelector(selector);
        // The Edit menu's commands go where the focus is (here the flow
        // list's table), else to the window's commands.
        if (AppDelegate::isEditCommand(selector)) {
            QWidget* focus = controller->window()->focusWidget();
            return editCommandTarget(selector, focus ? focus : controller->window())
                   || (SessionWindowController::handlesMenuCommand(selector)
                       && respondsToSelector(controller->commands(), slot.constData()));
        }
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
    listedFlows(1).tableView()->setFocus();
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

// The Edit menu acts where the focus is: on the flow list's rows (its Find
// goes to the search bar), on a text field's text, else through the window.
TEST_F(MenuSelectorsTest, TheEditMenuActsWhereTheFocusIs)
{
    auto* bar = qobject_cast<QMenuBar*>(controller->window()->menuWidget());
    ASSERT_NE(bar, nullptr);
    QMenu* edit = nullptr;
    for (QAction* menu : bar->actions()) {
        if (menu->text() == QStringLiteral("&Edit"))
            edit = menu->menu();
    }
    ASSERT_NE(edit, nullptr);
    QStringList shown;
    for (QAction* item : edit->actions())
        shown << (item->isSeparator() ? QStringLiteral("-")
                                      : item->text() + QLatin1Char(' ') + item->shortcut().toString());
    EXPECT_EQ(shown, (QStringList {"Copy Ctrl+C", "Select All Ctrl+A", "-", "Find… Ctrl+F", "Find Next Ctrl+G",
                                   "Find Previous Ctrl+Shift+G", "Use Selection for Find Ctrl+E"}));
    const auto item = [&](const QString& title) {
        for (QAction* action : edit->actions()) {
            if (action->text() == title)
                return action;
        }
        ADD_FAILURE() << title.toStdString();
        return edit->actions().first();
    };
    const auto enabled = [&] {
        emit edit->aboutToShow();
        QStringList on;
        for (QAction* action : edit->actions()) {
            if (!action->isSeparator() && action->isEnabled())
                on << action->text();
        }
        return on;
    };
    std::vector<QObject*> searchRequests;
    QObject::connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted,
                     delegate.get(), [&](const QString& name, QObject* object) {
                         if (name == QLatin1String(SessionWindowNotification::focusSearchBarRequested))
                             searchRequests.push_back(object);
                     });

    // The flow list: Select All selects its rows, Copy copies their URLs,
    // Find goes to the search bar; it has no matches to go through.
    FlowListController& list = listedFlows(3);
    FlowListTableView& table = *list.tableView();
    table.setFocus();
    ASSERT_EQ(controller->window()->focusWidget(), &table);
    EXPECT_EQ(enabled(), (QStringList {"Select All", "Find…"}));
    item(QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(table.selectedRows().size(), 3u);
    EXPECT_EQ(enabled(), (QStringList {"Copy", "Select All", "Find…"}));
    QGuiApplication::clipboard()->clear();
    item(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 3);
    item(QStringLiteral("Find…"))->trigger();
    EXPECT_EQ(searchRequests, std::vector<QObject*> {controller->window()});

    // A text field takes Copy and Select All itself; Find, which nothing
    // around it answers, is the window's.
    auto* field = new QLineEdit(QStringLiteral("some text"), controller->window()->centralWidget());
    field->show();
    field->setFocus();
    ASSERT_EQ(controller->window()->focusWidget(), field);
    EXPECT_EQ(enabled(), (QStringList {"Select All", "Find…"}));
    item(QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("some text"));
    EXPECT_EQ(enabled(), (QStringList {"Copy", "Select All", "Find…"}));
    item(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("some text"));
    item(QStringLiteral("Find…"))->trigger();
    EXPECT_EQ(searchRequests.size(), 2u);
    EXPECT_EQ(table.selectedRows().size(), 3u) << "the rows are left alone";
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

TEST_F(MenuSelectorsTest, TheRulesCommandsOpenTheOneRulesWindow)
{
    // A profile that is active: the window opens without a question.
    RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
    EXPECT_TRUE(delegate->validateMenuItem(QStringLiteral("openRuleManager:")));
    EXPECT_TRUE(delegate->mainMenu().action(QStringLiteral("openRuleManager:"))->isEnabled())
        << "enabled before its menu ever opened, so that Ctrl+Alt+R works";
    delegate->openRuleManager(nullptr);
    ASSERT_TRUE(RulesWindowController::hasShared());
    RulesWindowController& rules = RulesWindowController::shared();
    EXPECT_TRUE(rules.window()->isVisible());
    EXPECT_EQ(rules.workspace().snapshot().displayedProfileName, QStringLiteral("Default"));
    EXPECT_NE(rules.window()->menuWidget(), nullptr) << "the application's menu bar";

    delegate->configureMenuBarExtraActions();
    ASSERT_TRUE(delegate->menuBarExtraController().openRulesWindowAction) << "the tray's Manage Rules...";
    delegate->menuBarExtraController().openRulesWindowAction();
    EXPECT_EQ(&RulesWindowController::shared(), &rules) << "one window";
    rules.window()->close();
    EXPECT_FALSE(RulesWindowController::hasShared());
}

TEST_F(MenuSelectorsTest, EveryOpenerMakesAComposerWithTheMenus)
{
    const auto opened = [] { return ComposerController::managedComposers().size(); };
    EXPECT_TRUE(delegate->validateMenuItem(QStringLiteral("newRequest:")));
    delegate->newRequest(nullptr);
    ASSERT_EQ(opened(), 1);
    ComposerController* fresh = ComposerController::managedComposers().back();
    EXPECT_TRUE(fresh->window()->isVisible());
    EXPECT_NE(fresh->window()->menuWidget(), nullptr) << "the application's menu bar";

    controller->commands()->compose(nullptr);
    EXPECT_EQ(opened(), 2) << "the session window's compose button";

    auto request =
        testing::makeTestFlow("POST http://h.test/items?id=1 HTTP/1.1\r\nHost: h.test\r\n\r\n").flow->request();
    appServices.requestCommandWindows.editInComposer(request, nullptr);
    ASSERT_EQ(opened(), 3);
    ComposerController* edited = ComposerController::managedComposers().back();
    EXPECT_EQ(edited->requestLine()->urlTextField()->text(), QStringLiteral("http://h.test/items"));
    EXPECT_EQ(edited->requestDraft().httpMethod.text(), QStringLiteral("POST"));

    // A call no session holds is not revealed: the composer explains itself.
    ASSERT_TRUE(ComposerCallController::revealAction());
    EXPECT_FALSE(ComposerCallController::revealAction()({QUuid::createUuid(), false, nullptr}));

    const QList<ComposerController*> open = ComposerController::managedComposers();
    qDeleteAll(open);
}

TEST_F(MenuSelectorsTest, SettingsOpensTheWindowAndTheListenersFailureAlertItsProxiesPane)
{
    QAction* item = delegate->mainMenu().action(QStringLiteral("openSettings:"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled()) << "enabled before its menu ever opened, so that Ctrl+, works";
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    item->trigger();
    SettingsManager& settings = SettingsManager::shared();
    ASSERT_TRUE(settings.isBuilt());
    SettingsWindow& window = settings.window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.selectedPane(), SettingsPane::general);
    auto* certificates = qobject_cast<CertificatesPane*>(window.pane(SettingsPane::certificates));
    ASSERT_NE(certificates, nullptr) << "the root CA's pane, not the placeholder";
    window.selectPane(SettingsPane::certificates);
    EXPECT_TRUE(certificates->isVisible());
    window.hide();

    // The proxy moved to a port another program holds: the alert's
    // "Proxies Settings…" leads to the pane where the port is set.
    testing::ensureRuntimeStarted();
    Keys::httpProxyAutoAssignPort().set(false);
    Keys::httpProxyListenOnAllInterfaces().set(false);
    Keys::httpProxyPort().set(proxytest::closedPort());
    ProxiesController& proxies = ProxiesController::shared();
    proxies.start();
    ASSERT_TRUE(proxies.httpProxyState().listeningPort());
    proxytest::Origin busy(proxytest::standardHandler);
    alerts.shown.clear();
    Keys::httpProxyPort().set(busy.port());
    const bool alerted = testing::spinUntil([&] { return !alerts.shown.empty(); });
    proxies.stop();
    ASSERT_TRUE(alerted);
    const Alert& alert = alerts.shown.front();
    ASSERT_EQ(alert.buttons.size(), 2);
    EXPECT_EQ(alert.buttons.at(1), QStringLiteral("Proxies Settings\u2026"));
    EXPECT_TRUE(window.isVisible()) << "the last button was the answer";
    EXPECT_EQ(window.selectedPane(), SettingsPane::proxies);
    window.hide();
}

} // namespace
} // namespace vardun
