#pragma once

// The application as main.cpp makes it (its services and the delegate they
// make) over the shell tests' settings, alerts and session manager, and the
// rules window's questions answered by the test.

#include "app/AppDelegate.h"
#include "app/services/ApplicationServices.h"
#include "composer/ComposerController.h"
#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/RulesPrompter.h"
#include "rules_window/RulesWindowController.h"
#include "hosting/SessionToolbarItems.h"
#include "hosting/SessionWindowDefinitions.h"
#include "search_bar/QuickFilterPopover.h"
#include "search_bar/SearchBar.h"
#include "search_bar/SearchBarController.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "status_panel/StatusPanelWindow.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/engine/ProxyTestSupport.h"

#include <QApplication>
#include <QKeySequence>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QStringList>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vardun::testing {

// The rules window's questions answered with the button named next in
// `answers`, else with "Don’t Save" (Cancel for the others), and recorded
// in `asked` (or in the log given); its name prompts answered Cancel and
// their texts recorded in `namePrompts`.
class ScriptedRulesPrompter final : public RulesPrompter {
public:
    explicit ScriptedRulesPrompter(QStringList* log = nullptr) : log_(log ? log : &asked)
    {
        RulesPrompter::setShared(this);
    }
    ~ScriptedRulesPrompter() override { RulesPrompter::setShared(nullptr); }
    void beginSheet(const Alert& alert, QWidget&, std::function<void(int)> completion) override
    {
        log_->append(alert.messageText);
        QString button = alert.buttons.back();
        if (!answers.isEmpty())
            button = answers.takeFirst();
        else if (alert.buttons.contains(QStringLiteral("Don’t Save")))
            button = QStringLiteral("Don’t Save");
        completion(Alert::firstButtonReturn + int(alert.buttons.indexOf(button)));
    }
    void beginNamePrompt(const RulesNamePrompt& prompt, QWidget&,
                         std::function<void(int, const QString&)> completion) override
    {
        namePrompts.append(prompt.messageText);
        completion(Alert::firstButtonReturn + 1, prompt.text);
    }
    void beginAddProfileSheet(std::shared_ptr<AddProfileSheetModel>, const QStringList&, QWidget&,
                              std::function<void(int)> completion) override
    {
        completion(0);
    }
    QStringList asked;
    QStringList answers;
    QStringList namePrompts;

private:
    QStringList* log_;
};

// The quick filters of a session window (its tab, in a window with tabs)
// opened with the funnel and dragged off by their title into a panel of
// their own; null when any step fails.
inline QuickFilterController* detachQuickFilters(SessionWindowController& window)
{
    auto* bar = window.window()->findChild<SearchBar*>();
    if (!bar)
        return nullptr;
    QTest::mouseClick(bar->filterButton(), Qt::LeftButton);
    QuickFilterController* popover =
        dynamic_cast<SearchBarController&>(*window.dispatcher().searchBarHandler()).quickFiltersPopover();
    if (!popover || !QTest::qWaitForWindowExposed(popover))
        return nullptr;
    QWidget* title = popover->titleLabel();
    const QPoint grip = title->rect().center();
    const QPoint start = popover->mapToGlobal(QPoint(0, 0));
    const QPoint moved(300, 200);
    QTest::mousePress(title, Qt::LeftButton, {}, grip);
    QTest::mouseMove(title, grip + moved / 2);
    const QPoint end = grip + moved - (popover->mapToGlobal(QPoint(0, 0)) - start);
    QTest::mouseMove(title, end);
    QTest::mouseRelease(title, Qt::LeftButton, {}, end);
    if (!spinUntil([popover] { return popover->isVisible() && popover->isDetached(); })
        || !QTest::qWaitForWindowExposed(popover))
        return nullptr;
    return popover;
}

// The status panel of a session window (its tab, in a window with tabs)
// opened with its toolbar button; null when it does not show.
inline StatusPanelWindow* openStatusPanel(SessionWindowController& window)
{
    QToolButton* button = nullptr;
    for (const ToolbarItemGroup* group : window.window()->findChildren<ToolbarItemGroup*>()) {
        for (const QAction* item : group->subitems()) {
            if (item->objectName() == QLatin1String(SessionToolbarItem::statusPanelButton))
                button = group->buttonFor(item);
        }
    }
    if (!button)
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    StatusPanelWindow* panel = nullptr;
    spinUntil([&] {
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<StatusPanelWindow*>(each); shown && shown->isVisible())
                panel = shown;
        }
        return panel != nullptr;
    });
    return panel;
}

// The application's windows as main.cpp makes them; the engine's recording
// switch and the save panel are the shell test's. What a test leaves open
// (composers, the rules window, settings) closes with it, and the rules
// folder, in the program's home, goes.
class ApplicationTest : public ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        appServices.sessionWindows.setRecordingEnabled = services.setRecordingEnabled;
        appServices.sessionWindows.chooseSavePath = services.chooseSavePath;
    }
    void TearDown() override
    {
        qDeleteAll(ComposerController::managedComposers());
        if (RulesWindowController::current() && RulesWindowController::current()->window()) {
            RulesWindowController::current()->window()->close();
            // A close right after a key is decided once the editor's page
            // answers: decided here, with this test's prompter, not in the
            // next test of the program, whose prompter may be a real sheet.
            EXPECT_TRUE(testing::spinUntil([] {
                const RulesWindowController* rules = RulesWindowController::current();
                return !rules || !rules->isWaitingForEditorToClose();
            })) << "the rules window's close was never decided";
        }
        if (appServices.settings().isBuilt())
            appServices.settings().window().hide();
        delegate.reset();
        settle();
        std::filesystem::remove_all(RulesStorageLocation::rulesRootDirectory());
        ShellWindowTest::TearDown();
    }

    // The delegate, made by the services with what the test set in them.
    AppDelegate& makeDelegate()
    {
        delegate = appServices.makeDelegate(*sessionManager);
        return *delegate;
    }

    // The delegate, with the commands that leave the application recorded:
    // a quit counted in `quits`, a file asked for listed in `filesChosen`
    // and none chosen.
    AppDelegate& makeRecordingDelegate()
    {
        makeDelegate();
        delegate->services().quitApplication = [this] { ++quits; };
        delegate->services().chooseFile = [this](AppDelegate::FileKind kind, QWidget*,
                                                 std::function<void(std::optional<QString>)> done) {
            filesChosen.push_back(kind);
            done(std::nullopt);
        };
        return *delegate;
    }

    // Closes every session window, without asking to save, and runs what
    // the closes deferred.
    void closeSessionWindows()
    {
        Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
        if (delegate) {
            for (SessionWindowController* each : std::vector(delegate->sessionWindowManager().windowControllers()))
                each->window()->close();
        }
        settle();
    }

    // Shows `window` in front, as the window receiving the keys.
    static void bringForward(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->windowTitle().toStdString();
    }

    // A click on `tab`'s tab in its host's tab bar; waits for the tab in front.
    static void clickTab(SessionWindowController* tab)
    {
        QWidget* host = WindowTabGroup::hostOf(tab->window());
        auto* tabs = host->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(tabs, nullptr);
        const int index = tabs->indexOf(tab->window());
        ASSERT_GE(index, 0);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        ASSERT_TRUE(testing::spinUntil([&] { return tabs->currentIndex() == index; }));
    }

    // A key pressed in the window in front, where its focus is; what it
    // deferred runs.
    static void press(const QKeySequence& key)
    {
        QWidget* window = QApplication::activeWindow();
        ASSERT_NE(window, nullptr);
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        const QKeyCombination combination = key[0];
        QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
        settle();
    }

    // The engine's listeners on a port of their own on loopback, started.
    static ProxiesController& listeningProxies()
    {
        ensureRuntimeStarted();
        Keys::httpProxyAutoAssignPort().set(false);
        Keys::httpProxyListenOnAllInterfaces().set(false);
        Keys::httpProxyPort().set(proxytest::closedPort());
        ProxiesController& proxies = ProxiesController::shared();
        proxies.start();
        EXPECT_TRUE(proxies.httpProxyState().listeningPort());
        return proxies;
    }

    ApplicationServices appServices {alerts};
    std::unique_ptr<AppDelegate> delegate;
    int quits = 0;
    std::vector<AppDelegate::FileKind> filesChosen;
    // Unsaved rules are let go when the window closes at the end.
    ScriptedRulesPrompter rulesPrompter;
};

} // namespace vardun::testing
