#pragma once

#include "foundation/alerts/Alert.h"
#include "shell/AppUpdateSettings.h"
#include "shell/AppUpdater.h"
#include "shell/GlobalShortcut.h"
#include "shell/PreflightRepairs.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyKeeper.h"
#include "app/ApplicationCommands.h"
#include "app/SessionWindowManager.h"
#include "foundation/settings_keys/Appearances.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/LogCommandBuilder.h"
#include "app/MenuBarExtraController.h"
#include "app/DesktopServices.h"
#include "app/DocumentOpener.h"
#include "app/TerminationController.h"
#include "app/WindowOpeners.h"
#include "platform/GlobalHotKey.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QWidget;

namespace vardun {

class ColumnsMenuController;
class MainMenu;

// The application's own frame: owns the updater, the tray icon, the
// session window manager and the document opener for the life of the
// process, runs start-up in order, carries out the main menu's own
// commands (opening the windows above its library through the openers it
// was made with), and hands requests to quit to its termination
// controller. Main thread only.
class AppDelegate final : public QObject, private PreflightApplication {
    Q_OBJECT

public:
    using TerminateReply = TerminationController::Reply;
    using FileKind = DesktopServices::FileKind;

    // `windowServices` go to every session window and outlive the delegate;
    // `openers` open the windows above the delegate's library.
    AppDelegate(SessionManager& sessionManager, const SessionWindowServices& windowServices,
                WindowOpeners openers = {});
    ~AppDelegate() override;

    SessionWindowManager& sessionWindowManager() { return sessionWindowManager_; }
    MenuBarExtraController& menuBarExtraController() { return menuBarExtraController_; }
    AppUpdater& appUpdater() { return appUpdater_; }
    SystemProxyKeeper& systemProxyKeeper() { return systemProxyKeeper_; }
    MainMenu& mainMenu() { return *mainMenu_; }
    TerminationController& termination() { return termination_; }
    // Session archives and HAR files: the command line's, a later launch's,
    // File > Open…, Import HAR… and Open Recent.
    DocumentOpener& documents() { return documents_; }

    // Start-up, once, on the main thread with the event loop about to run.
    // False when the application is to end (its alert has been shown).
    bool startUp();
    bool runPreflightRepairs();
    void installHooks();
    void configureMenuBarExtraActions();
    void loadGeoIPDatabase();
    // The "toggleVardun" hot key: hides the application when its active
    // session's window is showing in front, else shows that window.
    void toggleAppVisibility();
    void presentRuntimeStartFailure(const QString& description);
    void presentProxyStartFailure(const QString& description);

    // A request to quit (the Quit command, the tray's Quit, the last window
    // closing): asks as needed and quits when granted (termination()).
    void requestTermination(QObject* /*sender*/ = nullptr) { termination_.requestTermination(); }
    TerminateReply applicationShouldTerminate() { return termination_.applicationShouldTerminate(); }
    // The desktop session is ending (logout): asks as a quit would and
    // answers whether it may end; waits in a local event loop.
    bool confirmTerminationBlocking() { return termination_.confirmTerminationBlocking(); }
    // Cleans up at quit; once, whichever way the application ends.
    void applicationWillTerminate() { termination_.applicationWillTerminate(); }
    bool isTerminationReplyPending() const { return termination_.isReplyPending(); }
    bool hasTerminated() const { return termination_.hasTerminated(); }
    // The process's exit status once start-up has failed.
    int exitStatus() const { return exitStatus_; }

    // Where the menus' commands go: the application's own (added by the
    // delegate), the key window's and the focus's.
    ApplicationCommands& commands() { return commands_; }
    // Whether the item of that command is enabled now; the key window's
    // own commands also set the item's title and check mark.
    bool validateMenuItem(const QString& selector, QAction* item = nullptr) const;

    // The journalctl command of the rule logs, shown live in a terminal.
    static LogCommand ruleLogCommand(const LogCommandBuilder::CategoryFilter& filter);
    void showLogsInTerminal(const LogCommandBuilder::CategoryFilter& filter);

public slots:
    // Menu commands, by the names the menu sends (slots, so that the
    // responder chain finds the application's own commands too).
    void newDocument(QObject* sender = nullptr);
    void newWindowForTab(QObject* sender = nullptr);
    void showAllRuleLogs(QObject* sender = nullptr);
    void showRuleMatchLogs(QObject* sender = nullptr);
    void showRuleUpdateLogs(QObject* sender = nullptr);
    void showRuleFileChangeLogs(QObject* sender = nullptr);
    void checkForUpdates(QObject* sender = nullptr);
    void showHelp(QObject* sender = nullptr);
    void openGitHubIssuesPage(QObject* sender = nullptr);
    void composeSupportEmail(QObject* sender = nullptr);
    // Closes the active window; in a tab group its selected tab.
    void performClose(QObject* sender = nullptr);
    // The Quit command: requestTermination().
    void terminate(QObject* sender);
    // The rules window (Proxy > Rules…, the tray, a status panel's rules row);
    // nothing without its opener.
    void openRuleManager(QObject* sender = nullptr);
    void openRulesWindow(QObject* sender = nullptr);
    // File > New Request: an empty composer.
    void newRequest(QObject* sender = nullptr);
    // File > Settings…: the settings window.
    void openSettings(QObject* sender = nullptr);
    // Window > Get Ready: the status window.
    void showGetReady(QObject* sender = nullptr);
    // Proxy > Use as System Proxy (Restore System Proxy once it is): takes
    // the desktop's proxy over or gives it back; a failure is shown.
    void toggleSystemProxy(QObject* sender = nullptr);

public:
    // The maker's pages.
    static constexpr const char* supportPageURL = "https://vardun.app/support";
    static constexpr const char* issueTrackerURL = "https://vardun.app/issues";
    static constexpr const char* supportEmailURL = "mailto:support@vardun.app";

    // What the delegate needs of the desktop; tests replace them.
    using Services = DesktopServices;
    Services& services() { return services_; }
    // The settings window on a pane (empty: the one it shows).
    void openSettingsPane(const QString& pane);
    AppUpdateSettings& appUpdateSettings() { return appUpdateSettings_; }
    // A window holding work (WindowOpeners::workWindowsOpen) has closed:
    // the application may end with it.
    void workWindowDidClose() { lastWindowMayHaveClosed(); }
    // The "toggleVardun" shortcut and what stops it working, for the
    // settings window; none before start-up.
    GlobalShortcut* globalShortcut() const { return globalShortcut_.get(); }
    // The application's own quit (quitApplication's default): ends every
    // event loop without asking the windows again.
    static void exitEventLoops();

private:
    // PreflightApplication.
    void terminate() override { requestTermination(this); }
    void openFolder(const std::filesystem::path& folder) override;

    void lastWindowMayHaveClosed();
    // What a quit stops: once, whichever way the application ends.
    void cleanUpForTermination();
    // The application's own commands, added to commands_.
    void addApplicationCommands();

    SessionManager& sessionManager_; // Not owned.
    AppUpdateSettings appUpdateSettings_;
    AppUpdater appUpdater_;
    MenuBarExtraController menuBarExtraController_;
    SessionWindowManager sessionWindowManager_;
    TerminationController termination_;
    SystemProxyKeeper systemProxyKeeper_;
    ApplicationCommands commands_;
    std::unique_ptr<MainMenu> mainMenu_;
    std::optional<SettingsObservation> appearanceObservation_;
    std::unique_ptr<GlobalShortcut> globalShortcut_;
    std::optional<SettingsObservation> globalShortcutObservation_;
    bool startedUp_ = false;
    int exitStatus_ = 0;
    // The windows hidden with the application, shown again with it.
    QList<QPointer<QWidget>> hiddenWindows_;
    WindowOpeners openers_;
    Services services_;
    DocumentOpener documents_;
};

} // namespace vardun
