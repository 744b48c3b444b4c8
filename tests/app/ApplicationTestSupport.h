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
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/engine/ProxyTestSupport.h"

#include <QRect>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vardun::testing {

// A window's frame as a failure tells it: "x,y widthxheight".
inline std::string described(const QRect& frame)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .toStdString();
}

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

// The application's windows as main.cpp makes them; the engine's recording
// switch and the save panel are the shell test's. What a test leaves open
// (composers, the rules window, settings) closes with it, and the rules
// folder, in the program's home, goes.
class ApplicationTest : public ShellWindowTest {
protected:
    ApplicationTest() = default;
    // The application's alerts shown by `appAlerts` (the application's
    // message boxes, say) instead of recorded; it outlives the test.
    explicit ApplicationTest(AlertPresenter& appAlerts) : appServices(appAlerts) {}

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

    // A new session in a window of its own, 1200 by 800 and in front (as
    // New Session from the tray opens one).
    SessionWindowController* openWindowInFront()
    {
        SessionWindowController* controller = delegate->sessionWindowManager().openNewSession(nullptr);
        settle();
        controller->window()->resize(1200, 800);
        testing::activate(*WindowTabGroup::hostOf(controller->window()));
        return controller;
    }

    // Closes every session window, without asking to save.
    void closeSessionWindows()
    {
        if (delegate)
            testing::closeSessionWindows(delegate->sessionWindowManager());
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
