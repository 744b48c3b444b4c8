#pragma once

#include "foundation/alerts/Alert.h"
#include "shell/AppUpdateSettings.h"
#include "shell/AppUpdater.h"
#include "shell/GlobalShortcut.h"
#include "shell/PreflightRepairs.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyKeeper.h"
#include "app/ApplicationCommandHandlers.h"
#include "app/ApplicationCommands.h"
#include "app/SessionWindowManager.h"
#include "foundation/settings_keys/Appearances.h"
#include "foundation/settings_keys/SettingsKey.h"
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
// session window manager, the document opener and the application's
// commands for the life of the process, runs start-up in order, hands the
// commands and the tray the openers of the windows above its library that
// it was made with, and hands requests to quit to its termination
// controller. Main thread only.
class AppDelegate final : public QObject, private PreflightApplication {
    Q_OBJECT

public:
    using TerminateReply = TerminationController::Reply;
    using FileKind = DesktopServices::FileKind;

    // `windowServices` go to every session window and outlive the delegate,
    // whose own alerts go through their presenter; `openers` open the
    // windows above the delegate's library.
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

    // Where the menus' commands go: the application's own (the handlers'),
    // the key window's and the focus's.
    ApplicationCommands& commands() { return commands_; }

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

    SessionManager& sessionManager_; // Not owned.
    AlertPresenter& alerts_;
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
    ApplicationCommandHandlers commandHandlers_;
};

} // namespace vardun
