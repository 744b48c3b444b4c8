#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "platform/UserDefaults.h"
#include "session_window/FlowsSplitView.h"
#include "hosting/InspectorChoice.h"
#include "inspectors/InspectorIdentifier.h"
#include "inspectors/MessageInspector.h"
#include "inspectors/MessageNavigationBarController.h"
#include "session_search/SessionSearchResultView.h"
#include "session_window/FlowDetailController.h"
#include "session_window/FlowsViewController.h"
#include "session_window/SessionContentTabViewController.h"
#include "ui_common/OutlineView.h"
#include "app/SessionWindowManager.h"
#include "app/WindowListMenu.h"
#include "app/WindowOrder.h"
#include "core/flows/Archive.h"
#include "session_window/WindowTabGroup.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarHeader.h"
#include "app/services/ApplicationServices.h"
#include "composer/ComposerController.h"
#include "composer/RequestLineController.h"
#include "composer/ResponseStatusIndicator.h"
#include "detached_inspector/AddressBar.h"
#include "detached_inspector/DetachedInspectorWindowController.h"
#include "editor/EditorView.h"
#include "core/services/ProxiesController.h"
#include "core/services/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/EditViewController.h"
#include "rules_window/RulesWindowController.h"
#include "session_search/SessionSearchWindowController.h"
#include "session_window/SessionSearchOpener.h"
#include "flow_list/FlowListController.h"
#include "info_bar/GeneralSectionController.h"
#include "info_bar/InfoBarPageRegistry.h"
#include "url_viewer/URLViewerController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionExportOptions.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "session_window/WindowSplitViewController.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "settings/model/SettingsChoices.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"
#include "status_center/StatusCenterController.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/app/ApplicationTestSupport.h"

#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>
#include <QKeySequence>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <QMetaMethod>
#include <QTest>

#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::pickInMenuBar;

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
class MenuSelectorsTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        makeDelegate();
        controller = delegate->sessionWindowManager().openNewSession(nullptr);
        delegate->services().keyWindow = [this] { return controller->window(); };
        settle();
    }

    // Whether the command the main menu sends for `selector` reaches someone
    // who answers it, the way the menu routes it: the key session window's
    // commands (and its split view's), else the application's own.
    bool mainMenuAnswers(const QString& selector) const
    {
        const QByteArray slot = slotForSelector(selector);
        // The Edit menu's commands go where the focus is (here the flow
        // list's table), else to the window's commands.
        if (ApplicationCommands::isEditCommand(selector)) {
            QWidget* focus = controller->window()->focusWidget();
            return editCommandTarget(selector, focus ? focus : controller->window())
                   || (SessionWindowController::handlesMenuCommand(selector)
                       && respondsToSelector(controller->commands(), slot.constData()));
        }
        if (SessionWindowController::handlesMenuCommand(selector))
            return respondsToSelector(controller->commands(), slot.constData())
                   || respondsToSelector(controller->splitViewController(), slot.constData());
        return delegate->commands().isApplicationCommand(selector);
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

    SessionWindowController* controller = nullptr;
};

// Commands the windows answer that no menu item sends, and what reaches
// them instead. Anything else a window answers must be in a menu.
const std::map<QString, const char*> kCommandsReachedOtherwise = {
    {"performSessionControlAction:", "the toolbar's session button"},
    {"performPrimaryAction:", "the toolbar's primary buttons"},
    {"performListSelectionAction:", "the toolbar's list buttons"},
    {"compose:", "the toolbar's compose button (File > New Request… is the menu's)"},
    {"saveButtonClicked:", "the rules window's Save button (File > Save… is the menu's)"},
    {"tableViewDoubleClicked:", "a double click on a row"},
    {"clearSorting:", "the column headers' menu and Ctrl+click"},
    {"searchButtonClicked:", "the search window's Search button"},
    {"cancelButtonClicked:", "the search window's Stop button"},
    {"clearButtonClicked:", "the stream lists' trash button and their menu"},
    {"copyRow:", "the inspector tables' menu"},
    {"cancelOperation:", "Escape"},
    {"cancel:", "Escape"},
    {"addNewRuleSet:", "the rules sidebar's + button (File > New Rule Set… is the menu's)"},
    {"scrollToBeginningOfDocument:", "the combined inspector, as it shows a message"},
    {"showWindow:", "the window's opener: no command"},
};

// Every command of the main menu is answered in some window (by the focus
// of one of its widgets, the window or the application), and every command
// a window answers is sent by a menu item (the main menu's or the rows'
// context menu) or is known to be reached otherwise.
TEST_F(MenuSelectorsTest, EveryCommandIsAnsweredSomewhereAndReachedByAMenuOrAKey)
{
    FlowListController& list = listedFlows(1);
    list.tableView()->selectRow(0);
    delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
    ComposerController* composer = ComposerController::managedComposers().back();
    RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    RulesWindowController& rules = *RulesWindowController::current();
    rules.sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
    rules.sidebarController()->selectItems(
        {RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
    // The editor's page makes its view's focus proxy as it loads.
    ASSERT_TRUE(testing::spinUntil([&] {
        EditorView* editor = rules.detailViewController()->editViewController()->editorController().view();
        return editor && editor->webView()->focusProxy();
    }));
    controller->sessionSearch().show(nullptr);
    auto* inspector = DetachedInspectorWindowController::show(appServices.windows, testing::makeTestFlow().flow,
                                                              QStringLiteral("Session 1"));
    settle();
    const QList<QWidget*> windows = {controller->window(), composer->window(), rules.window(),
                                     controller->sessionSearch().searchWindow(), inspector};

    QSet<QString> mainMenuCommands;
    for (QAction* item : delegate->mainMenu().commandItems())
        mainMenuCommands.insert(menuItemSelector(*item));
    QSet<QString> contextMenuCommands;
    list.tableView()->setClickedRow(0);
    list.requestCommandResponder()->menuWillOpen(list.tableView()->contextMenu());
    for (QAction* item : commandItems(list.tableView()->contextMenu()->actions()))
        contextMenuCommands.insert(menuItemSelector(*item));

    QSet<QString> answered;
    std::map<QString, QString> unreached; // the command, and who answers it
    QWidget* keyWindow = nullptr;
    delegate->services().keyWindow = [&] { return keyWindow; };
    for (QWidget* window : windows) {
        keyWindow = window;
        QList<QWidget*> focuses = {window};
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(window))
                focuses.append(widget);
        }
        for (QWidget* focus : focuses) {
            focus->setFocus();
            for (const QString& id : mainMenuCommands) {
                if (delegate->commands().answers(id))
                    answered.insert(id);
            }
            // What the responders from this focus on answer.
            QSet<const QObject*> visited;
            for (QObject* responder = focus; responder && !visited.contains(responder);
                 responder = ResponderChain::nextResponder(responder)) {
                visited.insert(responder);
                const QMetaObject* meta = responder->metaObject();
                for (int i = 0; i < meta->methodCount(); ++i) {
                    const QMetaMethod method = meta->method(i);
                    const QByteArray className = method.enclosingMetaObject()->className();
                    if (className.startsWith('Q') || method.methodType() == QMetaMethod::Signal
                        || method.methodSignature() != method.name() + "(QObject*)")
                        continue;
                    QString id = QString::fromLatin1(method.name()) + QLatin1Char(':');
                    if (id == QLatin1String("performDelete:"))
                        id = QStringLiteral("delete:");
                    if (!mainMenuCommands.contains(id) && !contextMenuCommands.contains(id)
                        && !kCommandsReachedOtherwise.contains(id))
                        unreached[id] = QString::fromLatin1(className);
                }
            }
        }
    }
    QStringList unanswered;
    for (const QString& id : mainMenuCommands) {
        if (!answered.contains(id))
            unanswered.append(id);
    }
    unanswered.sort();
    EXPECT_EQ(unanswered.join(QLatin1Char(' ')).toStdString(), "") << "main menu commands nobody answers";
    QStringList unreachedList;
    for (const auto& [id, by] : unreached)
        unreachedList.append(id + QStringLiteral(" (") + by + QLatin1Char(')'));
    EXPECT_EQ(unreachedList.join(QLatin1Char(' ')).toStdString(), "") << "commands no menu sends";

    inspector->close();
    composer->window()->close();
    rules.window()->close();
    settle();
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
    EXPECT_EQ(shown, (QStringList {"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", "-", "Cut Ctrl+X", "Copy Ctrl+C", "Paste Ctrl+V",
                                   "Delete Del", "Select All Ctrl+A", "-", "Format Document ", "-", "Find… Ctrl+F",
                                   "Find Next Ctrl+G", "Find Previous Ctrl+Shift+G", "Use Selection for Find Ctrl+E",
                                   "Jump to Selection Ctrl+J"}));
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
    EXPECT_EQ(enabled(), (QStringList {"Copy", "Delete", "Select All", "Find…"}));
    QGuiApplication::clipboard()->clear();
    item(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 3);
    item(QStringLiteral("Find…"))->trigger();
    EXPECT_EQ(searchRequests, std::vector<QObject*> {controller->window()});

    // A text field takes the text editing commands itself, whatever the
    // rows around it would do; Find, which nothing around it answers, is
    // the window's.
    auto* field = new QLineEdit(QStringLiteral("some text"), controller->window()->centralWidget());
    field->show();
    field->setFocus();
    ASSERT_EQ(controller->window()->focusWidget(), field);
    EXPECT_EQ(enabled(), (QStringList {"Paste", "Select All", "Find…"}));
    item(QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("some text"));
    EXPECT_EQ(enabled(), (QStringList {"Cut", "Copy", "Paste", "Delete", "Select All", "Find…"}));
    item(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("some text"));
    item(QStringLiteral("Find…"))->trigger();
    EXPECT_EQ(searchRequests.size(), 2u);
    field->setFocus();
    field->selectAll();
    item(QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(enabled(), (QStringList {"Undo", "Paste", "Select All", "Find…"}));
    item(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("some text"));
    EXPECT_EQ(table.selectedRows().size(), 3u) << "the rows are left alone";

    // Delete in the list deletes the selected requests.
    table.setFocus();
    EXPECT_TRUE(enabled().contains(QStringLiteral("Delete")));
    item(QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(controller->session()->allFlows().size(), 0u);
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
    EXPECT_TRUE(delegate->commands().validate(QStringLiteral("openRuleManager:"), nullptr));
    EXPECT_TRUE(delegate->mainMenu().action(QStringLiteral("openRuleManager:"))->isEnabled())
        << "enabled before its menu ever opened, so that Ctrl+Shift+R works";
    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    ASSERT_TRUE(RulesWindowController::current());
    RulesWindowController& rules = *RulesWindowController::current();
    EXPECT_TRUE(rules.window()->isVisible());
    EXPECT_EQ(rules.workspace().snapshot().displayedProfileName, QStringLiteral("Default"));
    EXPECT_NE(rules.window()->menuWidget(), nullptr) << "the application's menu bar";

    delegate->configureMenuBarExtraActions();
    ASSERT_TRUE(delegate->menuBarExtraController().openRulesWindowAction) << "the tray's Manage Rules...";
    delegate->menuBarExtraController().openRulesWindowAction();
    EXPECT_EQ(RulesWindowController::current(), &rules) << "one window";
    rules.window()->close();
    EXPECT_FALSE(RulesWindowController::current());
}

TEST_F(MenuSelectorsTest, EveryOpenerMakesAComposerWithTheMenus)
{
    const auto opened = [] { return ComposerController::managedComposers().size(); };
    EXPECT_TRUE(delegate->commands().validate(QStringLiteral("newRequest:"), nullptr));
    delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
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

    const QList<ComposerController*> open = ComposerController::managedComposers();
    qDeleteAll(open);
}

// The windows a session window opens, besides composers and Settings, come
// with the application's menu bar; a detached inspector's address bar
// leads back to its flow in the session window.
TEST_F(MenuSelectorsTest, WhatASessionWindowOpensHasTheApplicationsMenuBar)
{
    // A profile that is active: the rules window opens without a question.
    RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
    listedFlows(1);
    const std::shared_ptr<Flow> flow = controller->session()->allFlows().front();
    const QString title = controller->session()->title();
    std::unique_ptr<FlowInspection> overview = appServices.sessionWindows.makeInfoBarPage(
        InfoBarPageIdentifier::flowOverview());
    ASSERT_NE(overview, nullptr);
    const QUuid viewerID = QUuid::createUuid();
    const struct {
        const char* opener;
        std::function<QWidget*()> open;
    } cases[] = {
        {"the flow list's Open in New Window",
         [&]() -> QWidget* {
             appServices.requestCommandWindows.showDetachedInspector(flow, title, nullptr);
             return DetachedInspectorWindowController::openController(flow->flowID());
         }},
        {"the session search's Open in New Window",
         [&]() -> QWidget* {
             controller->sessionSearch().revealSessionSearchFlow(
                 {flow->flowID(), std::nullopt, std::nullopt}, SessionSearchActivationDestination::newWindow, nullptr);
             return DetachedInspectorWindowController::openController(flow->flowID());
         }},
        {"the flow list's URL viewer",
         [&]() -> QWidget* {
             appServices.requestCommandWindows.showURLViewer(QStringLiteral("http://h.test/a"),
                                                             URLViewerRequestContext {1, title}, viewerID, nullptr);
             return URLViewerController::managedController(viewerID);
         }},
        {"the info bar's URL viewer",
         [&]() -> QWidget* {
             auto* general = overview->viewController()->findChild<GeneralSectionController*>();
             if (!general)
                 return nullptr;
             general->present(flow);
             general->showURLViewer();
             return general->urlViewerController();
         }},
        {"the status panel's Manage Rules…",
         [&]() -> QWidget* {
             appServices.sessionWindows.openRulesWindow(nullptr);
             return RulesWindowController::current() ? RulesWindowController::current()->window() : nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        QPointer<QWidget> window = c.open();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_NE(window->findChild<QMenuBar*>(), nullptr);
        if (auto* detached = qobject_cast<DetachedInspectorWindowController*>(window.data())) {
            controller->selectFlow(QUuid());
            detached->addressBar().numberButton()->click();
            EXPECT_EQ(controller->flows(SessionExportFlowScope::selected), std::vector {flow});
        }
        window->close();
        settle();
    }
}

// A composer's status leads to the flow its call made: a click selects it in
// its session window, an Alt+click opens it in an inspector window of its
// own, with the application's menu bar.
TEST_F(MenuSelectorsTest, AComposersStatusRevealsItsCallsFlowAndAltOpensItInAWindowOfItsOwn)
{
    testing::ensureRuntimeStarted();
    proxytest::Origin origin(proxytest::standardHandler);
    std::mutex mutex;
    std::vector<std::shared_ptr<Flow>> called;
    AnyCancellable subscription = ProxiesController::shared().flowEventPublisher().sink([&](const FlowEvent& event) {
        std::lock_guard lock(mutex);
        if (event.kind == FlowEvent::Kind::newRequest && event.flow->callID())
            called.push_back(event.flow);
    });
    delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
    ComposerController* composer = ComposerController::managedComposers().back();
    composer->requestLine()->urlTextField()->setText(QStringLiteral("http://127.0.0.1:%1/hello").arg(origin.port()));
    composer->sendButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return composer->statusIndicator()->isVisible(); }));
    const QUuid callID = composer->calls().statusModel().status().callID;
    std::shared_ptr<Flow> flow;
    ASSERT_TRUE(testing::spinUntil([&] {
        std::lock_guard lock(mutex);
        for (const auto& candidate : called)
            if (candidate->callID() == callID)
                flow = candidate;
        return flow != nullptr;
    }));
    controller->session()->appendFlow(flow);
    controller->session()->evaluateFlows({flow}, FlowAdditionAction::supplement);
    auto* list = dynamic_cast<FlowListController*>(controller->flowListPane());
    ASSERT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == 1; }));

    QTest::mouseClick(composer->statusIndicator(), Qt::LeftButton, Qt::AltModifier);
    QPointer<DetachedInspectorWindowController> detached = DetachedInspectorWindowController::openController(
        flow->flowID());
    ASSERT_TRUE(detached) << "Alt+click opens the flow in a window of its own";
    EXPECT_TRUE(detached->isVisible());
    EXPECT_NE(detached->menuWidget(), nullptr) << "the application's menu bar";
    EXPECT_TRUE(controller->flows(SessionExportFlowScope::selected).empty());
    detached->close();

    QTest::mouseClick(composer->statusIndicator(), Qt::LeftButton);
    EXPECT_EQ(controller->flows(SessionExportFlowScope::selected), std::vector {flow});
    const QList<ComposerController*> open = ComposerController::managedComposers();
    qDeleteAll(open);
}

// Get Ready has no key: Window > Get Ready, picked in the shown menu, is
// the way to it.
TEST_F(MenuSelectorsTest, GetReadyOpensTheOneGetReadyWindow)
{
    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
    ASSERT_TRUE(pickInMenuBar(QStringLiteral("&Window"), QStringLiteral("Get Ready")));
    QPointer<QWidget> window = appServices.getReady().window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    window->close();
    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
    ASSERT_TRUE(pickInMenuBar(QStringLiteral("&Window"), QStringLiteral("Get Ready")));
    EXPECT_EQ(appServices.getReady().window(), window) << "kept, shown again";
    EXPECT_TRUE(window->isVisible());
    window->close();
}

TEST_F(MenuSelectorsTest, SettingsOpensTheWindowAndTheListenersFailureAlertItsProxiesPane)
{
    QAction* item = delegate->mainMenu().action(QStringLiteral("openSettings:"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled()) << "enabled before its menu ever opened, so that Ctrl+, works";
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    item->trigger();
    SettingsManager& settings = appServices.settings();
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
    ProxiesController& proxies = listeningProxies();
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

// Saved under a name, the session shows by it: the window's title (and its
// tab's), the sidebar's header and its search window's title.
TEST_F(MenuSelectorsTest, SaveNamesTheSessionAfterItsArchive)
{
    listedFlows(2);
    alerts.sheetsAnswerAtOnce = true;
    controller->sessionSearch().show();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    archivePathChoice = folder.filePath(QStringLiteral("checkout bug.vardun"));
    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
    ASSERT_TRUE(pickInMenuBar(QStringLiteral("&File"), QStringLiteral("Save…")));
    ASSERT_TRUE(QFileInfo::exists(*archivePathChoice));
    EXPECT_EQ(controller->session()->title(), QStringLiteral("checkout bug"));
    // As the title bar shows it.
    EXPECT_EQ(WindowTabGroup::hostOf(controller->window())->windowHandle()->title(), QStringLiteral("checkout bug"));
    EXPECT_FALSE(controller->window()->isWindowModified());
    EXPECT_EQ(controller->splitViewController()->sidebarController()->header()->titleLabel()->text(),
              QStringLiteral("checkout bug"));
    EXPECT_EQ(controller->sessionSearch().searchWindow()->windowTitle(), QStringLiteral("Search in \"checkout bug\""));
    EXPECT_EQ(controller->sessionSearch().searchWindow()->searchField()->placeholderText(),
              QStringLiteral("Search in \"checkout bug\""));

    // A failed save leaves the name as it was.
    archivePathChoice = folder.filePath(QStringLiteral("missing/other.vardun"));
    ASSERT_TRUE(pickInMenuBar(QStringLiteral("&File"), QStringLiteral("Save…")));
    EXPECT_FALSE(alerts.shown.empty());
    EXPECT_EQ(controller->session()->title(), QStringLiteral("checkout bug"));
    controller->sessionSearch().close();
}

// File > Open… opens the archive beside the session the application
// opened with, even an untouched empty one: that is the recording session,
// and captured traffic must keep a place to go.
TEST_F(MenuSelectorsTest, OpeningAnArchiveOpensBesideTheRecordingSession)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("captured.vardun"));
    Archive::exportFile(path, {testing::makeTestFlow().flow, testing::makeTestFlow().flow}, {});
    delegate->services().chooseFile = [path](AppDelegate::FileKind, QWidget*,
                                             std::function<void(std::optional<QString>)> done) { done(path); };
    SessionWindowManager& windows = delegate->sessionWindowManager();
    Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
    const struct {
        const char* first;
        std::function<void()> touch;
    } cases[] = {
        {"untouched and empty", [] {}},
        {"holding a flow", [&] { listedFlows(1); }},
        {"beside a second window", [&] { windows.openNewSession(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        c.touch();
        settle();
        const size_t before = windows.windowControllers().size();
        QPointer<QMainWindow> first = controller->window();
        const std::shared_ptr<Session> recording = windows.sessionManager().activeSession();
        ASSERT_NE(recording, nullptr);
        ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
        ASSERT_TRUE(pickInMenuBar(QStringLiteral("&File"), QStringLiteral("Open…")));
        ASSERT_TRUE(testing::spinUntil([&] {
            settle();
            return std::any_of(windows.windowControllers().begin(), windows.windowControllers().end(),
                               [](auto* w) { return w->session()->title() == QStringLiteral("captured"); });
        }));
        settle();
        SessionWindowController* opened = windows.windowControllers().back();
        EXPECT_EQ(opened->session()->allFlows().size(), 2u);
        EXPECT_TRUE(WindowTabGroup::hostOf(opened->window())->isVisible());
        EXPECT_EQ(windows.windowControllers().size(), before + 1);
        EXPECT_TRUE(first && first->isVisible());
        EXPECT_EQ(windows.sessionManager().activeSession(), recording);
        EXPECT_TRUE(recording->isRecording());
        EXPECT_FALSE(opened->session()->isRecording());
        // The next case starts from one fresh session window.
        closeSessionWindows();
        alerts.shown.clear();
        ASSERT_TRUE(windows.windowControllers().empty());
        controller = windows.openNewSession(nullptr);
        delegate->services().keyWindow = [this] { return controller->window(); };
        settle();
    }
}

// The Window menu lists the open windows, each tab of a session window on
// its own, with the one in front checked; picking one brings it forward.
TEST_F(MenuSelectorsTest, TheWindowMenuListsTheOpenWindowsAndSwitchesBetweenThem)
{
    SessionWindowManager& windows = delegate->sessionWindowManager();
    SessionWindowController* second = windows.openNewSession(nullptr);
    SessionWindowController* tab = windows.openNewSession(nullptr, true);
    controller->sessionSearch().show();
    settle();
    ASSERT_EQ(WindowTabGroup::of(tab->window()), WindowTabGroup::of(second->window()));
    const QString titles[] = {controller->session()->title(), second->session()->title(), tab->session()->title(),
                              QStringLiteral("Search in \"%1\"").arg(controller->session()->title())};
    // Alt and the menu's mnemonic, as a user opens it from the keyboard.
    auto openWindowMenu = [&](QMainWindow* from) -> QMenu* {
        QMenu* menu = delegate->mainMenu().menus().at(5);
        EXPECT_EQ(menu->title(), QStringLiteral("&Window"));
        QTest::keyClick(from, Qt::Key_W, Qt::AltModifier);
        const bool shown = testing::spinUntil([&] { return menu->isVisible(); });
        EXPECT_TRUE(shown) << "no Window menu shown from " << from->windowTitle().toStdString();
        return shown ? menu : nullptr;
    };
    auto shownList = [&](QMainWindow* from, QString* checked) {
        QStringList listed;
        QMenu* menu = openWindowMenu(from);
        if (!menu)
            return listed;
        const QList<QAction*> items = menu->actions();
        EXPECT_EQ(items.first()->text(), QStringLiteral("Show Previous Tab")) << "the menu's own items stay first";
        for (qsizetype i = items.size() - 1; i >= 0 && !items.at(i)->isSeparator(); --i) {
            listed.prepend(items.at(i)->text());
            if (items.at(i)->isChecked())
                *checked = items.at(i)->text();
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        return listed;
    };
    // Down to the item, then Return.
    auto pick = [&](QMainWindow* from, const QString& title) {
        QMenu* menu = openWindowMenu(from);
        for (int i = 0; menu && i <= menu->actions().size(); ++i) {
            if (menu->activeAction() && menu->activeAction()->text() == title) {
                QTest::keyClick(menu, Qt::Key_Return);
                return true;
            }
            QTest::keyClick(menu, Qt::Key_Down);
        }
        return false;
    };
    SessionWindowController* const sessionWindows[] = {controller, second, tab};
    const struct {
        SessionWindowController* from;
        int checked;
        int pick;
    } cases[] = {{controller, 0, 2}, {tab, 2, 1}, {second, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(titles[c.checked].toStdString());
        ASSERT_NO_FATAL_FAILURE(testing::showInFront(c.from));
        QString checked;
        EXPECT_EQ(shownList(c.from->window(), &checked), QStringList(std::begin(titles), std::end(titles)));
        EXPECT_EQ(checked, titles[c.checked]);
        ASSERT_TRUE(pick(c.from->window(), titles[c.pick]));
        QWidget* picked = sessionWindows[c.pick]->window();
        EXPECT_TRUE(QTest::qWaitForWindowActive(WindowTabGroup::hostOf(picked)));
        EXPECT_EQ(WindowTabGroup::selectedWindowOf(picked), picked) << "its tab selected";
    }
    // The search window's item brings it forward too.
    ASSERT_TRUE(pick(controller->window(), titles[3]));
    EXPECT_TRUE(QTest::qWaitForWindowActive(controller->sessionSearch().searchWindow()));
    controller->sessionSearch().close();
}

// The Window menu lists the windows in the order they first showed, as a
// window or as a tab, whichever window shows them now: the first window,
// become a tab of a window made after the second showed, stays first.
TEST_F(MenuSelectorsTest, TheWindowMenuListsTheWindowsInTheOrderTheyFirstShowed)
{
    SessionWindowManager& windows = delegate->sessionWindowManager();
    SessionWindowController* second = windows.openNewSession(nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return second->window()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
    // New Tab opens beside the front window, which the application learns
    // a moment after the activation.
    ASSERT_TRUE(testing::spinUntil([&] { return WindowOrder::shared().mainWindow() == controller->window(); }));
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
    SessionWindowController* third = windows.windowControllers().back();
    ASSERT_TRUE(testing::waitUntilInFront(third));
    ASSERT_EQ(WindowTabGroup::of(controller->window()), WindowTabGroup::of(third->window()));

    QStringList shown;
    for (SessionWindowController* each : {controller, second, third})
        shown.append(each->session()->title());
    // With each tab of the window of two in front: the same list, the tab in
    // front checked, and the other tab's item bringing it forward.
    const std::pair<SessionWindowController*, SessionWindowController*> fronts[] = {{third, controller},
                                                                                    {controller, third}};
    for (const auto& [front, other] : fronts) {
        SCOPED_TRACE(front->session()->title().toStdString() + " in front");
        ASSERT_TRUE(testing::isInFront(front));
        // Alt and the menu's mnemonic, as a user opens it from the keyboard.
        QMenu* menu = testing::activeMenuBar()->actions().at(5)->menu();
        ASSERT_EQ(menu->title(), QStringLiteral("&Window"));
        QTest::keyClick(QApplication::activeWindow(), Qt::Key_W, Qt::AltModifier);
        ASSERT_TRUE(testing::spinUntil([&] { return menu->isVisible(); }));
        QStringList listed;
        QString checked;
        const QList<QAction*> items = menu->actions();
        for (qsizetype i = items.size() - 1; i >= 0 && !items.at(i)->isSeparator(); --i) {
            listed.prepend(items.at(i)->text());
            if (items.at(i)->isChecked())
                checked = items.at(i)->text();
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(testing::spinUntil([&] { return !menu->isVisible(); }));
        EXPECT_EQ(listed, shown);
        EXPECT_EQ(checked, front->session()->title());
        ASSERT_TRUE(testing::pickInMenuBar(QStringLiteral("&Window"), other->session()->title()));
        ASSERT_TRUE(testing::waitUntilInFront(other));
    }
    closeSessionWindows();
}

// The View menu, opened with a click on the shown window's menu bar:
// Headers, Request, Response and Combined Messages show their inspector for
// the selected flow and carry the check mark while it shows; Hide List
// collapses the list and turns into Show List, which brings it back.
TEST_F(MenuSelectorsTest, TheViewMenusInspectorsAndListItemsActOnTheWindow)
{
    testing::TestFlow exchange = testing::makeTestFlow("GET /view HTTP/1.1\r\nHost: example.test\r\n\r\n");
    exchange.respond("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
    auto* list = dynamic_cast<FlowListController*>(controller->flowListPane());
    ASSERT_NE(list, nullptr);
    controller->session()->appendFlow(exchange.flow);
    controller->session()->evaluateFlows({exchange.flow}, FlowAdditionAction::supplement);
    ASSERT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == 1; }));
    controller->dispatcher().selectFlow(exchange.flow->flowID());
    SessionContentTabViewController* content = controller->splitViewController()->contentTabViewController();
    FlowDetailController* detail = content->flowsViewController()->flowDetailController();
    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));

    auto* bar = qobject_cast<QMenuBar*>(controller->window()->menuWidget());
    ASSERT_NE(bar, nullptr);
    QAction* viewTitle = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->text() == QStringLiteral("&View"))
            viewTitle = action;
    }
    ASSERT_TRUE(viewTitle && viewTitle->menu());
    QMenu* view = viewTitle->menu();
    const auto openView = [&] {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(viewTitle).center());
        return testing::spinUntil([&] { return view->isVisible(); });
    };
    const auto item = [&](const QString& title) -> QAction* {
        for (QAction* action : view->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    };
    // Down to the item, then Return; false when the keys never reach it.
    const auto pick = [&](const QString& title) {
        if (!openView())
            return false;
        for (int i = 0; i <= view->actions().size(); ++i) {
            if (view->activeAction() && view->activeAction()->text() == title) {
                QTest::keyClick(view, Qt::Key_Return);
                settle();
                return true;
            }
            QTest::keyClick(view, Qt::Key_Down);
        }
        QTest::keyClick(view, Qt::Key_Escape);
        return false;
    };
    // The inspector items checked in the shown menu.
    const auto checked = [&] {
        QStringList on;
        if (!openView())
            return QStringList {QStringLiteral("no View menu")};
        for (const char* title : {"Headers", "Request", "Response", "Combined Messages", "Protocol"}) {
            if (QAction* action = item(QString::fromLatin1(title)); action && action->isChecked())
                on.append(QString::fromLatin1(title));
        }
        QTest::keyClick(view, Qt::Key_Escape);
        return on;
    };

    const struct {
        const char* title;
        const char* inspector;
    } inspectors[] = {
        {"Request", InspectorIdentifiers::singleRequest},
        {"Response", InspectorIdentifiers::singleResponse},
        {"Combined Messages", InspectorIdentifiers::combinedMessages},
        {"Headers", InspectorIdentifiers::singleHeaders},
    };
    for (const auto& c : inspectors) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(pick(QString::fromLatin1(c.title)));
        EXPECT_EQ(content->selectedInspectorIdentifier().value_or(QString()).toStdString(), c.inspector);
        EXPECT_EQ(detail->selectedTabItemIdentifier().toStdString(), c.inspector) << "the inspector shown";
        EXPECT_EQ(checked().join(QStringLiteral(", ")).toStdString(), c.title) << "the items checked";
    }
    EXPECT_FALSE(item(QStringLiteral("Protocol"))->isEnabled()) << "a plain exchange has no protocol inspector";

    // The list's height as the split gives it (a collapsed pane keeps its
    // size, moved out of sight).
    const auto listHeight = [&] {
        return content->flowsViewController()->splitViewController()->splitView()->dividerPosition();
    };
    ASSERT_TRUE(content->isFlowListPaneVisible());
    ASSERT_GT(listHeight(), 0);
    ASSERT_TRUE(pick(QStringLiteral("Hide List")));
    EXPECT_FALSE(content->isFlowListPaneVisible());
    EXPECT_EQ(listHeight(), 0) << "the list is collapsed";
    ASSERT_TRUE(pick(QStringLiteral("Show List"))) << "the item says what it does now";
    EXPECT_TRUE(content->isFlowListPaneVisible());
    EXPECT_GT(listHeight(), 0);
    ASSERT_TRUE(openView());
    EXPECT_NE(item(QStringLiteral("Hide List")), nullptr);
    QTest::keyClick(view, Qt::Key_Escape);
}

// REC is red only while the proxy runs: a listener that could not start on
// its port records nothing, in the windows open then and opened later.
TEST_F(MenuSelectorsTest, TheSessionShowsRecordingOnlyWhileTheProxyRuns)
{
    auto header = [](SessionWindowController* window) {
        return window->splitViewController()->sidebarController()->header()->indicator();
    };
    ProxiesController& proxies = listeningProxies();
    ASSERT_TRUE(controller->session()->isRecording());
    EXPECT_TRUE(testing::spinUntil([&] { return header(controller)->isRecording(); }));
    EXPECT_TRUE(header(controller)->isVisible());

    // Started again on a port another program holds.
    proxies.stop();
    proxytest::Origin busy(proxytest::standardHandler);
    Keys::httpProxyPort().set(busy.port());
    EXPECT_ANY_THROW(proxies.start());
    ASSERT_TRUE(proxies.httpProxyState().error().has_value());
    EXPECT_TRUE(testing::spinUntil([&] { return !header(controller)->isRecording(); })) << "the start failed";
    EXPECT_TRUE(controller->session()->isRecording()) << "the session's switch stays on";
    SessionWindowController* later = delegate->sessionWindowManager().openNewSession(nullptr);
    settle();
    EXPECT_TRUE(later->session()->isRecording());
    EXPECT_FALSE(header(later)->isRecording());
    EXPECT_TRUE(header(later)->isVisible());

    Keys::httpProxyPort().set(proxytest::closedPort());
    proxies.start();
    EXPECT_TRUE(testing::spinUntil([&] { return header(later)->isRecording(); })) << "running again";
    proxies.stop();
    EXPECT_TRUE(testing::spinUntil([&] { return !header(later)->isRecording(); })) << "stopped";
    alerts.shown.clear();
}

// A double click on a match shows its flow in the session window on the
// inspector holding the match, on the tab of the body for a body's match,
// whatever the window showed before (here the Request and Response
// inspectors on their Headers tabs).
TEST_F(MenuSelectorsTest, ADoubleClickedMatchOpensTheInspectorAndTabHoldingIt)
{
    testing::TestFlow exchange = testing::makeTestFlow(
        "POST /upload HTTP/1.1\r\nHost: example.test\r\nX-Trace: needle-rq\r\nContent-Type: text/plain\r\n"
        "Content-Length: 14\r\n\r\nneedle-in-body");
    exchange.respond("HTTP/1.1 200 OK\r\nX-Served: needle-rs\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n"
                     "\r\nneedle-response");
    auto* list = dynamic_cast<FlowListController*>(controller->flowListPane());
    ASSERT_NE(list, nullptr);
    controller->session()->appendFlow(exchange.flow);
    controller->session()->evaluateFlows({exchange.flow}, FlowAdditionAction::supplement);
    ASSERT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == 1; }));
    SessionContentTabViewController* content = controller->splitViewController()->contentTabViewController();
    FlowDetailController* detail = content->flowsViewController()->flowDetailController();
    auto shownMessage = [&] { return dynamic_cast<MessageInspector*>(detail->shownInspection()); };
    // The window's inspectors as the user left them: a message's Headers tab.
    auto leaveOnHeaders = [&](const char* inspector) {
        ASSERT_TRUE(content->selectInspector(QString::fromLatin1(inspector)));
        MessageInspector* message = shownMessage();
        ASSERT_NE(message, nullptr);
        MessageNavigationBarController* bar = message->navigationBarController();
        for (const NavigationItem& item : bar->items()) {
            if (item.identifier() == QVariant(InspectorIdentifier::messageHeaders().rawValue())) {
                bar->setSelectedItem(item.identifier());
                message->navigationControlControllerDidSelect(*bar, item);
            }
        }
        ASSERT_EQ(message->selectedTabItemIdentifier(), InspectorIdentifier::messageHeaders().rawValue());
    };
    controller->dispatcher().selectFlow(exchange.flow->flowID());
    leaveOnHeaders(InspectorIdentifiers::singleResponse);
    leaveOnHeaders(InspectorIdentifiers::singleRequest);

    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
    ASSERT_TRUE(pickInMenuBar(QStringLiteral("&Session"), QStringLiteral("Search in Session…")));
    SessionSearchWindowController* search = controller->sessionSearch().searchWindow();
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search->searchField(), QStringLiteral("needle"));
    QTest::keyClick(search->searchField(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return search->selectedTab() == 0; }));
    BaseOutlineView* outline = search->resultViewController()->outlineView();
    SessionSearchResultModel& results = search->resultViewController()->model();
    auto flowRow = [&] { return results.index(0, 0, results.index(0, 0)); };
    // A match in each of the four scopes searched by default.
    ASSERT_TRUE(testing::spinUntil([&] { return results.rowCount(flowRow()) == 4; }));
    outline->expandAll();

    const struct {
        FlowSearchScope scope;
        const char* inspector;
        bool bodyTab;
    } cases[] = {
        {FlowSearchScope::requestHeader, InspectorIdentifiers::singleHeaders, false},
        {FlowSearchScope::requestBody, InspectorIdentifiers::singleRequest, true},
        {FlowSearchScope::responseHeader, InspectorIdentifiers::singleHeaders, false},
        {FlowSearchScope::responseBody, InspectorIdentifiers::singleResponse, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inspector);
        QModelIndex matchRow;
        for (int row = 0; row < results.rowCount(flowRow()); ++row) {
            const auto selection = results.selection(results.index(row, 0, flowRow()));
            if (selection && selection->scope == c.scope)
                matchRow = results.index(row, 0, flowRow());
        }
        ASSERT_TRUE(matchRow.isValid());
        leaveOnHeaders(InspectorIdentifiers::singleRequest);
        outline->scrollTo(matchRow);
        ASSERT_FALSE(outline->visualRect(matchRow).isEmpty());
        const QPoint at = outline->visualRect(matchRow).center();
        // A double click: a press and release, then the second press.
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(content->selectedInspectorIdentifier(), QString::fromLatin1(c.inspector));
        EXPECT_EQ(controller->session()->selectedFlowIDs(), QSet<QUuid> {exchange.flow->flowID()});
        if (c.bodyTab) {
            ASSERT_NE(shownMessage(), nullptr);
            EXPECT_EQ(shownMessage()->selectedTabItemIdentifier(), InspectorIdentifier::messageText().rawValue());
        }
    }
    controller->sessionSearch().close();
}

// A window opens with the flow list and the inspector sharing the flows
// area equally; a layout the user saved is kept instead.
TEST_F(MenuSelectorsTest, TheInspectorStartsWithHalfTheFlowsAreaUnlessALayoutWasSaved)
{
    auto panes = [](SessionWindowController* window) {
        FlowsSplitView* split = window->splitViewController()
                                    ->contentTabViewController()
                                    ->flowsViewController()
                                    ->splitViewController()
                                    ->splitView();
        return std::make_pair(split->widget(0)->height(), split->widget(1)->height());
    };
    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
    settle();
    const auto [list, detail] = panes(controller);
    EXPECT_GT(detail, 200) << "list " << list;
    EXPECT_LE(std::abs(list - detail), 2) << "list " << list << ", inspector " << detail;

    // The user drags the divider down (to three quarters), and the next
    // window opened once this one closed takes that layout.
    FlowsSplitView* split = controller->splitViewController()
                                ->contentTabViewController()
                                ->flowsViewController()
                                ->splitViewController()
                                ->splitView();
    const int usable = split->usableHeight();
    split->setDividerPosition(usable * 3 / 4);
    platform::UserDefaults::standard().set(QStringLiteral("FlowsSplitView"),
                                           QString::fromLatin1(split->saveState().toBase64()));
    controller->window()->close();
    settle();
    controller = delegate->sessionWindowManager().openNewSession(nullptr);
    ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
    settle();
    const auto [savedList, savedDetail] = panes(controller);
    EXPECT_GT(savedList, savedDetail * 2) << "list " << savedList << ", inspector " << savedDetail;
}

} // namespace
} // namespace vardun
