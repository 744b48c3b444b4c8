// The menus' keys pressed as a user presses them: to the focus of a shown,
// active window, through Qt's shortcut map, without any menu having been
// opened: a fresh window of each kind that shows the menu bar, its own
// commands and the application's.

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/services/ApplicationServices.h"
#include "composer/ComposerController.h"
#include "detached_inspector/DetachedInspectorWindowController.h"
#include "editor/EditorView.h"
#include "filter_editor/FilterEditorWindow.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "hosting/SessionToolbarItems.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowHandlers.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/EditViewController.h"
#include "rules_window/RulesPrompter.h"
#include "rules_window/RulesWindowController.h"
#include "search_bar/QuickFilterPopover.h"
#include "search_bar/SearchBar.h"
#include "search_bar/SearchBarController.h"
#include "search_bar/SearchBarQuerySyntaxWindow.h"
#include "session_search/SessionSearchWindowController.h"
#include "session_window/SessionSearchOpener.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "session_window/WindowTabGroup.h"
#include "status_panel/StatusPanelWindow.h"
#include "status_center/StatusCenterController.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "ui_common/Commands.h"
#include "tests/support/EditorRenderer.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

namespace vardun {
namespace {

QString keyText(const QKeySequence& key)
{
    return key.toString(QKeySequence::PortableText);
}

QString readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream written;
    written << file.rdbuf();
    return QString::fromStdString(written.str());
}

// The application's windows as main.cpp makes them, and the commands that
// leave the application (files chosen, quits) recorded.
class CommandKeysTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        appServices.sessionWindows.chooseSavePath = [this](QWidget*, const FilePanelOptions& options,
                                                           std::function<void(std::optional<QString>)> done) {
            delete options.accessory;
            savePanels.push_back(options.nameFilter);
            done(std::nullopt);
        };
        makeRecordingDelegate();
        RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
    }

    // As a tab of the front window with `asTab`.
    SessionWindowController* freshSessionWindow(int flows = 0, bool asTab = false)
    {
        SessionWindowController* controller = delegate->sessionWindowManager().openNewSession(nullptr, asTab);
        std::vector<std::shared_ptr<Flow>> added;
        for (int i = 0; i < flows; ++i) {
            added.push_back(testing::makeTestFlow().flow);
            controller->session()->appendFlow(added.back());
        }
        controller->session()->evaluateFlows(added, FlowAdditionAction::supplement);
        settle();
        testing::activate(*WindowTabGroup::hostOf(controller->window()));
        return controller;
    }

    std::vector<QString> savePanels;
};

TEST_F(CommandKeysTest, TheSessionWindowsKeysActAsTheFirstThingDoneInAFreshWindow)
{
    Keys::confirmBeforeClearingSessionList().set(false);
    // The controller as it is after the key: null once its window closed.
    using Check = std::function<void(SessionWindowController*)>;
    const auto contentTab = [](SessionWindowController* window) {
        return window->dispatcher().contentAreaHandler()->selectedContentTab();
    };
    struct Case {
        QKeySequence key;
        int flows;
        Check check;
    };
    const Case cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), 0,
         [](SessionWindowController* window) { EXPECT_FALSE(window->session()->isRecording()); }},
        // The Alt variant pauses too (and gives the system proxy back); it
        // is no other command's key.
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), 0,
         [](SessionWindowController* window) {
             EXPECT_FALSE(window->session()->isRecording());
             EXPECT_FALSE(RulesWindowController::current()) << "Rules… has a key of its own";
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_K), 2,
         [](SessionWindowController* window) { EXPECT_TRUE(window->session()->allFlows().empty()); }},
        {QKeySequence(Qt::CTRL | Qt::Key_2), 0,
         [&](SessionWindowController* window) { EXPECT_EQ(contentTab(window), SessionContentTab::gallery); }},
        {QKeySequence(Qt::CTRL | Qt::Key_3), 0,
         [&](SessionWindowController* window) { EXPECT_EQ(contentTab(window), SessionContentTab::overview); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), 0,
         [](SessionWindowController* window) {
             ASSERT_NE(window->sessionSearch().searchWindow(), nullptr);
             EXPECT_TRUE(window->sessionSearch().searchWindow()->isVisible());
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_S), 1,
         [this](SessionWindowController*) { EXPECT_EQ(savePanels.size(), 1u) << "the save panel"; }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), 1,
         [this](SessionWindowController*) { EXPECT_EQ(savePanels.size(), 1u) << "the HAR export panel"; }},
        {QKeySequence(Qt::CTRL | Qt::Key_W), 0,
         [](SessionWindowController* window) { EXPECT_EQ(window, nullptr) << "closed"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(keyText(c.key).toStdString());
        savePanels.clear();
        SessionWindowController* window = freshSessionWindow(c.flows);
        QPointer<SessionWindow> shown = window->window();
        QPointer<SessionWindowController> controller = window;
        testing::press(c.key);
        if (c.key != QKeySequence(Qt::CTRL | Qt::Key_W))
            ASSERT_TRUE(controller);
        else
            EXPECT_TRUE(testing::spinUntil([&] { return !controller; })) << "closed";
        c.check(controller.data());
        if (shown)
            shown->close();
        settle();
    }

    // Ctrl+1 goes back to the list, and Delete in the list deletes the
    // selected requests (the key of Edit > Delete, which goes to the focus).
    SessionWindowController* window = freshSessionWindow(3);
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_2));
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(contentTab(window), SessionContentTab::flows);
    auto* list = dynamic_cast<FlowListController*>(window->flowListPane());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == 3; }));
    list->tableView()->setFocus();
    list->tableView()->selectRow(0);
    testing::press(QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(window->session()->allFlows().size(), 2u);
}

// A menu opened in another window decides nothing for the keys: the Session
// menu, opened while a window whose session does not record was in front,
// leaves Ctrl+R working in the recording one.
TEST_F(CommandKeysTest, AMenuOpenedInAnotherWindowLeavesTheKeysToTheWindowInFront)
{
    SessionWindowController* other = freshSessionWindow();
    SessionWindowController* recording = freshSessionWindow();
    ASSERT_TRUE(recording->session()->isRecording()) << "the newest session is the active one";
    ASSERT_FALSE(other->session()->isRecording());
    testing::activate(*other->window());
    QMenu* sessionMenu = nullptr;
    for (QMenu* menu : delegate->mainMenu().menus()) {
        if (menu->title() == QStringLiteral("&Session"))
            sessionMenu = menu;
    }
    ASSERT_NE(sessionMenu, nullptr);
    emit sessionMenu->aboutToShow();
    EXPECT_FALSE(delegate->mainMenu().action(QStringLiteral("toggleRecording:"))->isEnabled())
        << "the window in front records nothing";
    emit sessionMenu->aboutToHide();

    testing::activate(*recording->window());
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_FALSE(recording->session()->isRecording());
    other->window()->close();
}

// The application's keys act from every kind of window, with the menu bar
// or without one, each freshly opened as the first window of its kind:
// Settings…, New Request…, Open…, Rules…, Quit and, last, Close Window.
enum class WindowKind {
    sessionWindow,
    composer,
    rulesWindow,
    searchWindow,
    detachedInspector,
    // No menu bar.
    settings,
    getReady,
    filterEditor,
    querySyntaxHelp,
};

bool showsMenuBar(WindowKind kind)
{
    return kind < WindowKind::settings;
}

class CommandKeysWindowTest : public CommandKeysTest, public ::testing::WithParamInterface<WindowKind> {
protected:
    QWidget* open(WindowKind kind)
    {
        switch (kind) {
        case WindowKind::sessionWindow:
            return freshSessionWindow()->window();
        case WindowKind::composer:
            delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
            return ComposerController::managedComposers().back()->window();
        case WindowKind::rulesWindow:
            delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
            return RulesWindowController::current()->window();
        case WindowKind::searchWindow: {
            SessionWindowController* window = freshSessionWindow();
            window->sessionSearch().show(nullptr);
            return window->sessionSearch().searchWindow();
        }
        case WindowKind::detachedInspector:
            return DetachedInspectorWindowController::show(appServices.windows, testing::makeTestFlow().flow,
                                                           QStringLiteral("Session 9"));
        case WindowKind::settings:
            delegate->commands().perform(QStringLiteral("openSettings:"), nullptr);
            return &appServices.settings().window();
        case WindowKind::getReady:
            delegate->commands().perform(QStringLiteral("showGetReady:"), nullptr);
            return appServices.getReady().window();
        case WindowKind::filterEditor:
            freshSessionWindow();
            delegate->commands().perform(QStringLiteral("newCustomFilter:"), nullptr);
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (qobject_cast<FilterEditorWindow*>(window) && window->isVisible())
                    return window;
            }
            return nullptr;
        case WindowKind::querySyntaxHelp:
            return SearchBarQuerySyntaxWindowController::showHelp();
        }
        return nullptr;
    }
};

TEST_P(CommandKeysWindowTest, TheApplicationsKeysActFromAFreshWindow)
{
    QPointer<QWidget> window = open(GetParam());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->findChild<QMenuBar*>() != nullptr, showsMenuBar(GetParam()));
    testing::activate(*window);

    testing::press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(appServices.settings().isBuilt());
    EXPECT_TRUE(appServices.settings().window().isVisible());
    appServices.settings().window().hide();

    testing::activate(*window);
    const qsizetype composers = ComposerController::managedComposers().size();
    testing::press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    ASSERT_EQ(ComposerController::managedComposers().size(), composers + 1);
    ComposerController::managedComposers().back()->window()->close();
    settle();

    testing::activate(*window);
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(filesChosen, std::vector<AppDelegate::FileKind> {AppDelegate::FileKind::sessionArchive});

    if (GetParam() != WindowKind::rulesWindow) {
        testing::activate(*window);
        testing::press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
        ASSERT_TRUE(RulesWindowController::current());
        EXPECT_TRUE(testing::spinUntil([] { return RulesWindowController::current()->window()->isActiveWindow(); }));
        RulesWindowController::current()->window()->close();
        settle();
    }

    testing::activate(*window);
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(testing::spinUntil([&] { return quits > 0; }));
    EXPECT_EQ(quits, 1);
    if (!window) {
        // A quit closes the filter editors first (asking about their changes).
        EXPECT_EQ(GetParam(), WindowKind::filterEditor);
        window = open(GetParam());
        ASSERT_TRUE(window);
    }

    // Close Window closes the window in front, whatever its kind.
    testing::activate(*window);
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_TRUE(!window || !window->isVisible());
}

std::string kindName(const ::testing::TestParamInfo<WindowKind>& info)
{
    constexpr const char* names[] = {"SessionWindow", "Composer", "RulesWindow",  "SearchWindow",   "DetachedInspector",
                                     "Settings",      "GetReady", "FilterEditor", "QuerySyntaxHelp"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommandKeysWindowTest,
                         ::testing::Values(WindowKind::sessionWindow, WindowKind::composer, WindowKind::rulesWindow,
                                           WindowKind::searchWindow, WindowKind::detachedInspector,
                                           WindowKind::settings, WindowKind::getReady, WindowKind::filterEditor,
                                           WindowKind::querySyntaxHelp),
                         kindName);

// The keys of the menus act while a panel of a session window has them: its
// status panel, its quick filters' popover, or those dragged off into a
// panel of their own and clicked into. The application's commands act as
// from the window; the session's act on the window's session, whose window
// stays main behind its panel; Close Window closes the window under a
// panel without a title bar, and the detached panel, which has one,
// itself. The panels' own keys stay theirs. In a window alone and in the
// front tab of a window of two.
enum class PanelKind { statusPanel, popover, detachedPanel };

class CommandKeysPanelTest : public CommandKeysTest, public ::testing::WithParamInterface<std::tuple<PanelKind, bool>> {
protected:
    PanelKind kind() const { return std::get<0>(GetParam()); }
    bool inTabs() const { return std::get<1>(GetParam()); }

    // A fresh session window (the front tab of two, or alone) with two
    // flows, its panel opened as a user opens it; the panel has the keys.
    SessionWindowController* windowWithPanel()
    {
        // The newest session is the active one, recording.
        if (inTabs())
            freshSessionWindow();
        SessionWindowController* window = freshSessionWindow(2, inTabs());
        EXPECT_EQ(WindowTabGroup::of(window->window()) != nullptr, inTabs());
        switch (kind()) {
        case PanelKind::statusPanel:
            panel = testing::openStatusPanel(window);
            EXPECT_TRUE(panel) << "the status panel, with the keys";
            break;
        case PanelKind::popover: {
            SearchBarController& searchBar = testing::searchBarOf(window);
            QTest::mouseClick(searchBar.view()->filterButton(), Qt::LeftButton);
            panel = searchBar.quickFiltersPopover();
            EXPECT_TRUE(panel && QApplication::activePopupWidget() == panel);
            break;
        }
        case PanelKind::detachedPanel: {
            QuickFilterController* popover = testing::detachQuickFilters(window);
            panel = popover;
            EXPECT_TRUE(panel) << "the quick filters dragged off";
            if (!popover)
                break;
            testing::activate(*panel);
            popover->onOffSwitch()->setFocus();
            break;
        }
        }
        return window;
    }

    // A key pressed where the keyboard sends it, which is in the panel.
    void pressInPanel(const QKeySequence& key)
    {
        ASSERT_TRUE(panel);
        QWidget* target = testing::keyTarget();
        ASSERT_TRUE(target && (target == panel || panel->isAncestorOf(target))) << "the keys go to the panel";
        testing::press(key);
    }

    QPointer<QWidget> panel;
};

TEST_P(CommandKeysPanelTest, TheMenusKeysActWhileAPanelOfTheWindowHasThem)
{
    Keys::confirmBeforeClearingSessionList().set(false);
    Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
    SessionWindowManager& manager = delegate->sessionWindowManager();
    // The controller as it is after the key (null once its window closed),
    // and the session windows there were before it.
    using Check = std::function<void(SessionWindowController*, const std::vector<SessionWindowController*>&)>;
    // What the key does later than at once, waited for before the check.
    struct Case {
        QKeySequence key;
        Check check;
        std::function<bool()> done = {};
    };
    QPointer<SessionWindowController> controller;
    const Case cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_T),
         [&](SessionWindowController* window, const std::vector<SessionWindowController*>& before) {
             ASSERT_EQ(manager.windowControllers().size(), before.size() + 1) << "a new session";
             SessionWindowController* added = manager.windowControllers().back();
             EXPECT_EQ(WindowTabGroup::hostOf(added->window()), WindowTabGroup::hostOf(window->window()))
                 << "as a tab of the window";
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_N),
         [&](SessionWindowController* window, const std::vector<SessionWindowController*>& before) {
             ASSERT_EQ(manager.windowControllers().size(), before.size() + 1) << "a new session";
             SessionWindowController* added = manager.windowControllers().back();
             EXPECT_NE(WindowTabGroup::hostOf(added->window()), WindowTabGroup::hostOf(window->window()))
                 << "in a window of its own";
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_Q),
         [&](SessionWindowController*, const std::vector<SessionWindowController*>&) { EXPECT_EQ(quits, 1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_W),
         [&](SessionWindowController* window, const std::vector<SessionWindowController*>&) {
             if (kind() == PanelKind::detachedPanel) {
                 EXPECT_NE(window, nullptr) << "the panel closes, not its window";
                 EXPECT_TRUE(!panel || !panel->isVisible());
             } else {
                 EXPECT_EQ(window, nullptr) << "the window under the panel closes";
             }
         },
         [&] { return kind() == PanelKind::detachedPanel ? !panel || !panel->isVisible() : !controller; }},
        {QKeySequence(Qt::CTRL | Qt::Key_R),
         [&](SessionWindowController* window, const std::vector<SessionWindowController*>&) {
             ASSERT_NE(window, nullptr);
             EXPECT_FALSE(window->session()->isRecording());
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_K),
         [&](SessionWindowController* window, const std::vector<SessionWindowController*>& before) {
             ASSERT_NE(window, nullptr);
             EXPECT_TRUE(window->session()->allFlows().empty());
             for (SessionWindowController* other : before) {
                 if (other != window)
                     EXPECT_EQ(other->session()->allFlows().size(), 0u) << "the other tab's list, empty already";
             }
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_2),
         [&](SessionWindowController* window, const std::vector<SessionWindowController*>&) {
             ASSERT_NE(window, nullptr);
             EXPECT_EQ(window->dispatcher().contentAreaHandler()->selectedContentTab(), SessionContentTab::gallery);
         }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
         [&](SessionWindowController*, const std::vector<SessionWindowController*>&) {
             EXPECT_EQ(savePanels.size(), 1u) << "the HAR export panel";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(keyText(c.key).toStdString());
        quits = 0;
        savePanels.clear();
        SessionWindowController* window = windowWithPanel();
        ASSERT_TRUE(window->session()->isRecording()) << "the newest session is the active one";
        ASSERT_TRUE(panel);
        const std::vector<SessionWindowController*> before = manager.windowControllers();
        controller = window;
        pressInPanel(c.key);
        if (c.done)
            EXPECT_TRUE(testing::spinUntil(c.done));
        c.check(controller.data(), before);
        closeSessionWindows();
    }

    // The panel's own keys stay its own: Escape closes a panel that drops
    // from the window, the detached one's switch takes Space.
    SessionWindowController* window = windowWithPanel();
    if (kind() == PanelKind::detachedPanel) {
        auto* popover = qobject_cast<QuickFilterController*>(panel.data());
        ASSERT_NE(popover, nullptr);
        const bool on = popover->onOffSwitch()->isChecked();
        pressInPanel(QKeySequence(Qt::Key_Space));
        EXPECT_NE(popover->onOffSwitch()->isChecked(), on);
        EXPECT_TRUE(popover->isVisible());
    } else {
        pressInPanel(QKeySequence(Qt::Key_Escape));
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(window->window()->isVisible());
    }
}

std::string panelCaseName(const ::testing::TestParamInfo<std::tuple<PanelKind, bool>>& info)
{
    constexpr const char* names[] = {"StatusPanel", "Popover", "DetachedPanel"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) + (std::get<1>(info.param) ? "InTabs" : "");
}

INSTANTIATE_TEST_SUITE_P(Panels, CommandKeysPanelTest,
                         ::testing::Combine(::testing::Values(PanelKind::statusPanel, PanelKind::popover,
                                                              PanelKind::detachedPanel),
                                            ::testing::Bool()),
                         panelCaseName);

// The rules window's own Save: Ctrl+S writes what its editor holds, as the
// first key pressed in the window.
TEST_F(CommandKeysTest, CtrlSSavesTheRuleInAFreshRulesWindow)
{
    testing::keepEditorRendererRunning();
    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    ASSERT_TRUE(RulesWindowController::current());
    RulesWindowController& rules = *RulesWindowController::current();
    rules.sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
    rules.sidebarController()->selectItems(
        {RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
    const RuleDocumentPtr document = rules.workspace().currentDocument();
    ASSERT_TRUE(document);
    EditViewController* editor = rules.detailViewController()->editViewController();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return editor->loadedContentGeneration() == document->contentGeneration; },
                                   std::chrono::seconds(30)))
        << "the editor shows the rule";
    // An edit of the page's text, as typing makes one.
    const QString edited = document->savedText + QStringLiteral("\n# edited\n");
    editor->editorController().replaceText(edited);
    rules.sidebarController()->outlineView()->setFocus();
    testing::activate(*rules.window());

    testing::press(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The save writes once the editor's page has answered with its text.
    ASSERT_TRUE(testing::spinUntil([&] { return readFile(document->fileURL) == edited; }, std::chrono::seconds(30)))
        << readFile(document->fileURL).toStdString();
    EXPECT_FALSE(rules.hasUnsavedChanges()) << "what the editor shows is what was written";
}

// The editor's page takes every key given to it: the window's keys act all
// the same with the focus in it, the page keeps its own editing keys.
TEST_F(CommandKeysTest, TheRulesWindowsKeysActWithTheFocusInItsEditor)
{
    testing::keepEditorRendererRunning();
    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    ASSERT_TRUE(RulesWindowController::current());
    QPointer<RulesWindowController> rules = RulesWindowController::current();
    rules->sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
    rules->sidebarController()->selectItems(
        {RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
    const RuleDocumentPtr document = rules->workspace().currentDocument();
    ASSERT_TRUE(document);
    EditViewController* editor = rules->detailViewController()->editViewController();
    ASSERT_TRUE(testing::spinUntil([&] { return editor->loadedContentGeneration() == document->contentGeneration; },
                                   std::chrono::seconds(30)));
    QWidget* page = editor->editorController().view()->webView()->focusProxy();
    ASSERT_NE(page, nullptr);
    const auto focusPage = [&] {
        testing::activate(*rules->window());
        page->setFocus(Qt::OtherFocusReason);
        editor->editorController().focus(); // the page's text, as a click in it
        ASSERT_EQ(QApplication::focusWidget(), page);
    };
    const auto pageText = [&] { return editor->editorController().getText(); };

    focusPage();
    QTest::keyClick(page, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(page, Qt::Key_Return);
    QTest::keyClicks(page, QStringLiteral("# typed"));
    testing::spinUntil([&] { return pageText().endsWith(QStringLiteral("# typed")); });
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_TRUE(testing::spinUntil(
        [&] { return pageText().endsWith(QStringLiteral("# typed")) && readFile(document->fileURL) == pageText(); },
        std::chrono::seconds(30)))
        << "Save: " << readFile(document->fileURL).toStdString();
    EXPECT_FALSE(rules->hasUnsavedChanges());

    // The page's own keys stay its own: Select All selects the page's text.
    focusPage();
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_A));
    ASSERT_TRUE(testing::spinUntil([&] { return editor->editorController().getSelectionValue() == pageText(); }))
        << "Select All";

    focusPage();
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_TRUE(testing::spinUntil([&] { return !editor->findBarController().view()->isHidden(); })) << "Find…";

    focusPage();
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Once the page has said what the keys it was handed did to its text.
    EXPECT_TRUE(testing::spinUntil([&] { return quits == 1; })) << "Quit";

    focusPage();
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_TRUE(testing::spinUntil([&] { return !rules || !rules->window()->isVisible(); })) << "Close Window";
}

// No two commands share a key: the main menu's hold theirs in every window
// that shows it, and no window holds a key of its own that one of them has.
TEST_F(CommandKeysTest, NoTwoCommandsShareAKey)
{
    std::map<QString, QStringList> owners;
    for (const CommandDescription& command : allCommands()) {
        for (const QKeySequence& key : command.shortcuts)
            owners[keyText(key)].append(command.id + QString::number(command.tag));
    }
    for (const auto& [key, commands] : owners)
        EXPECT_EQ(commands.size(), 1) << key.toStdString() << ": " << commands.join(QLatin1Char(' ')).toStdString();

    delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    SessionWindowController* session = freshSessionWindow(1);
    session->sessionSearch().show(nullptr);
    const QList<QWidget*> windows = {session->window(), ComposerController::managedComposers().back()->window(),
                                     RulesWindowController::current()->window(),
                                     session->sessionSearch().searchWindow()};
    const QList<QAction*> menuItems = delegate->mainMenu().commandItems();
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        std::map<QString, QList<QAction*>> actions;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (menuItems.contains(action) || !action->isEnabled())
                continue;
            for (const QKeySequence& key : action->shortcuts())
                actions[keyText(key)].append(action);
        }
        for (const auto& [key, held] : actions)
            EXPECT_FALSE(owners.contains(key))
                << key.toStdString() << " is also " << held.front()->text().toStdString();
    }
    // The windows without the menu bar hold the application's keys alone:
    // theirs may be a window command's (the filter editor's Ctrl+S is its
    // Save), never the application's.
    std::map<QString, QString> applicationKeys;
    for (QAction* item : menuItems) {
        if (delegate->commands().isApplicationCommand(menuItemSelector(*item))) {
            for (const QKeySequence& key : item->shortcuts())
                applicationKeys[keyText(key)] = item->text();
        }
    }
    testing::activate(*session->window());
    delegate->commands().perform(QStringLiteral("newCustomFilter:"), nullptr);
    delegate->commands().perform(QStringLiteral("openSettings:"), nullptr);
    delegate->commands().perform(QStringLiteral("showGetReady:"), nullptr);
    QList<QWidget*> withoutMenuBar = {&appServices.settings().window(), appServices.getReady().window(),
                                      SearchBarQuerySyntaxWindowController::showHelp()};
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<FilterEditorWindow*>(window))
            withoutMenuBar.append(window);
    }
    ASSERT_EQ(withoutMenuBar.size(), 4);
    for (QWidget* window : withoutMenuBar) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        ASSERT_EQ(window->findChild<QMenuBar*>(), nullptr);
        for (QAction* action : window->findChildren<QAction*>()) {
            for (const QKeySequence& key : action->shortcuts())
                EXPECT_FALSE(applicationKeys.contains(keyText(key)))
                    << keyText(key).toStdString() << " is also " << applicationKeys[keyText(key)].toStdString();
        }
    }
    // The filter editor and the help outlive the test's services.
    for (QWidget* window : withoutMenuBar)
        window->close();
    settle();
}

} // namespace
} // namespace vardun
