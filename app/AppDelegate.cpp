#include "app/AppDelegate.h"

#include "sessions/MessageContentFileCache.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "shell/HelperStatusMonitor.h"
#include "shell/SystemProxyErrorAlert.h"
#include "shell/TerminalCommand.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopTool.h"
#include "platform/PrivilegedHelperTool.h"
#include "system_proxy_hud/SystemProxyHUD.h"
#include "app/MainMenu.h"
#include "app/WindowOrder.h"
#include "foundation/alerts/ErrorDescription.h"
#include "core/services/IPLocation.h"
#include "core/services/ProxiesController.h"
#include "core/services/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/FilePanel.h"
#include "platform/Logger.h"
#include "rules/RulesProfileService.h"
#include "session_window/SessionWindowController.h"
#include "sidebar/CustomFilterEditors.h"
#include "ui_common/DesktopToolFailureAlert.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace vardun {

namespace {

// How long Show in Folder from the start-up check may hold the quit while
// the desktop opens the folder.
constexpr std::chrono::seconds kFolderOpenWait {10};

platform::Logger& log()
{
    static platform::Logger logger("Default");
    return logger;
}

// The open custom filter editors: closed on the way out, each one with
// changes asking first.
class FilterEditorsWork final : public UnsavedWorkOwner {
public:
    bool hasUnsavedWork() const override { return CustomFilterEditors::openCount() != 0; }
    void confirmTermination(std::function<void(bool)> reply) override
    {
        CustomFilterEditors::closeAll(std::move(reply));
    }
};

// The session windows whose sessions need saving.
class SessionWindowsWork final : public UnsavedWorkOwner {
public:
    SessionWindowsWork(SessionManager& sessions, SessionWindowManager& windows) : sessions_(sessions), windows_(windows)
    {
    }
    bool hasUnsavedWork() const override
    {
        // Flows of the last interval count as unsaved changes too.
        sessions_.applyPendingFlowEvents();
        return windows_.needsTerminationConfirmation();
    }
    void confirmTermination(std::function<void(bool)> reply) override { windows_.confirmTermination(std::move(reply)); }

private:
    SessionManager& sessions_;
    SessionWindowManager& windows_;
};

TerminationController::Owners applicationOwners(SessionManager& sessions, SessionWindowManager& windows,
                                                WindowOpeners& openers)
{
    TerminationController::Owners owners;
    owners.filterEditors = std::make_unique<FilterEditorsWork>();
    owners.rulesWindow = std::move(openers.rulesWindowWork);
    owners.composers = std::move(openers.composerWork);
    owners.sessions = std::make_unique<SessionWindowsWork>(sessions, windows);
    return owners;
}

void defaultChooseFile(AppDelegate::FileKind kind, QWidget* window,
                       std::function<void(std::optional<QString>)> completion)
{
    FilePanelOptions options;
    options.nameFilter = kind == AppDelegate::FileKind::sessionArchive ? QStringLiteral("Vardun Session (*.vardun)")
                                                                       : QStringLiteral("HAR File (*.har)");
    beginFilePanel(window, options, std::move(completion));
}

} // namespace

AppDelegate::AppDelegate(SessionManager& sessionManager, const SessionWindowServices& windowServices,
                         WindowOpeners openers)
    : sessionManager_(sessionManager)
    , alerts_(windowServices.alerts())
    , appUpdater_(appUpdateSettings_)
    , menuBarExtraController_(sessionManager, alerts_)
    , sessionWindowManager_(sessionManager, windowServices)
    , termination_(
          applicationOwners(sessionManager, sessionWindowManager_, openers), [this] { cleanUpForTermination(); },
          [this] { services_.quitApplication(); })
    , systemProxyKeeper_(SystemProxyKeeperServices::application(alerts_))
    , commands_([this] { return services_.keyWindow ? services_.keyWindow() : nullptr; },
                [] { return WindowOrder::shared().mainWindow(); })
    , openers_(std::move(openers))
    , documents_(sessionManager, sessionWindowManager_, services_, alerts_)
    , commandHandlers_({sessionWindowManager_, documents_, appUpdater_, services_, openers_, alerts_,
                        [this] { requestTermination(this); }})
{
    services_.restoreLeftSystemProxy = [] { platform::PrivilegedHelperTool::shared().restoreLeftBackup(); };
    services_.takeSystemProxyLeftAsChanged = [] { return platform::PrivilegedHelperTool::takeSettingsLeftAsChanged(); };
    services_.restoreSystemProxyAtQuit = [] { SystemProxyController::shared().restoreAtQuit(); };
    services_.runPreflightRepairs = [this] { return runPreflightRepairs(); };
    services_.startRuntime = [] { RuntimeService::start(); };
    services_.startProxies = [] { ProxiesController::shared().start(); };
    services_.quitApplication = exitEventLoops;
    services_.openURL = [](const QString& url) { return platform::openWithDesktop(QUrl(url)); };
    services_.openFolder = [this](const QString& folder, std::function<void()> ended) {
        platform::openFolderWithDesktop(
            folder,
            [this, folder](const platform::DesktopToolFailure& failure) {
                alerts_.runModal(folderOpenFailureAlert(folder, failure));
            },
            std::move(ended));
    };
    services_.chooseFile = defaultChooseFile;
    services_.runCommandInTerminal = [](const QString& commandLine) { return runInTerminal(commandLine); };
    services_.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    services_.hideApplication = [this] {
        hiddenWindows_.clear();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                hiddenWindows_.append(window);
                window->hide();
            }
        }
    };
    services_.unhideApplication = [this] {
        for (const auto& window : std::exchange(hiddenWindows_, {})) {
            if (window)
                window->show();
        }
    };
    services_.keyWindow = [] { return QApplication::activeWindow(); };
    services_.applyAppearance = [](Appearances appearance) { vardun::applyAppearance(appearance); };
    services_.isHTTPProxyRunning = [] { return ProxiesController::shared().httpProxyState().isRunning(); };
    services_.applySystemProxySettings = [] { SystemProxyController::shared().applySystemProxySettings(); };
    services_.toggleSystemProxy = [] { SystemProxyController::shared().toggle(std::nullopt); };
    services_.systemProxyActionPresentation = [] { return SystemProxyController::shared().actionPresentation(); };
    services_.canUpdateSystemProxySettings = [] {
        return SystemProxyController::shared().canUpdateSystemProxySettings();
    };
    services_.refreshHelperStatus = [] { HelperStatusMonitor::shared().refresh(); };
    services_.makeGlobalHotKey = [] { return platform::makeGlobalHotKey(); };

    sessionWindowManager_.windowsChanged = [this] { lastWindowMayHaveClosed(); };
    commandHandlers_.addTo(commands_);
    // Last: the menu asks the commands (and the delegate's services) about its items.
    mainMenu_ = std::make_unique<MainMenu>(commands_, documents_);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::exitEventLoops()
{
    // quit() would ask every window again, and one that refuses would leave
    // the application running after it had cleaned up for the end.
    QCoreApplication::exit(0);
}

bool AppDelegate::startUp()
{
    if (startedUp_)
        return true;
    startedUp_ = true;
    // A helper killed with its client (or before it) left the desktop at a
    // port that may be this run's: before anything reads the desktop's
    // proxy, the user's own settings come back.
    if (services_.restoreLeftSystemProxy)
        services_.restoreLeftSystemProxy();
    if (!services_.runPreflightRepairs()) {
        exitStatus_ = 1;
        return false;
    }
    installHooks();
    // Known before the first menu opens.
    services_.refreshHelperStatus();
    configureMenuBarExtraActions();
    try {
        services_.startRuntime();
    } catch (...) {
        presentRuntimeStartFailure(errorDescription(std::current_exception()));
        exitStatus_ = 1;
        return false;
    }
    try {
        services_.startProxies();
    } catch (...) {
        presentProxyStartFailure(errorDescription(std::current_exception()));
    }
    loadGeoIPDatabase();
    systemProxyKeeper_.start();
    // The listener announced its start before the keeper followed it: the
    // take-over at launch is this one.
    std::exception_ptr systemProxyFailure;
    if (Keys::overrideSystemProxySettingsOnLaunch().get() && services_.isHTTPProxyRunning()) {
        try {
            services_.applySystemProxySettings();
        } catch (...) {
            systemProxyFailure = std::current_exception();
            log().error("Could not take the system proxy over at launch: "
                        + errorDescription(systemProxyFailure).toStdString());
        }
    }
    menuBarExtraController_.start();
    sessionWindowManager_.openNewSession(this);
    if (Keys::showGetReadyOnLaunch().get() && openers_.showGetReady)
        openers_.showGetReady(this);
    // Over the windows it concerns, not over an empty screen: what the
    // restore at the start, or the end of the last run's helper, left as
    // the user changed it. Taken only now: a start that ends before this
    // leaves it to the next.
    if (services_.takeSystemProxyLeftAsChanged)
        SystemProxyErrorAlert::showLeftAsChanged(alerts_, services_.takeSystemProxyLeftAsChanged());
    if (systemProxyFailure)
        SystemProxyErrorAlert::showUpdateError(alerts_, systemProxyFailure);
    return true;
}

bool AppDelegate::runPreflightRepairs()
{
    return PreflightRepairs(alerts_, *this).runPreflightRepairs();
}

void AppDelegate::openFolder(const std::filesystem::path& folder)
{
    // The start-up check quits right after: a failure is told first. A tool
    // may run as long as the file manager it hands over to, hence the bound.
    auto ended = std::make_shared<bool>(false);
    QEventLoop wait;
    QPointer<QEventLoop> waiting(&wait);
    services_.openFolder(QString::fromStdString(folder.string()), [ended, waiting] {
        *ended = true;
        if (waiting)
            waiting->quit();
    });
    if (*ended)
        return;
    QTimer::singleShot(kFolderOpenWait, &wait, &QEventLoop::quit);
    wait.exec();
}

void AppDelegate::installHooks()
{
    QPointer<AppDelegate> self = this;
    // Removing the helper first gives the desktop's own proxy back; what it
    // leaves as the user changed it is told (the removal goes on).
    platform::PrivilegedHelperTool::shared().prepareForUninstall = [self] {
        try {
            SystemProxyController::shared().restore();
        } catch (...) {
            if (self)
                SystemProxyErrorAlert::showIfLeftAsChanged(self->alerts_, std::current_exception());
        }
    };
    SystemProxyServices::setApplicationHUD([](bool isEnabled) { SystemProxyHUD::show(isEnabled); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            services_.refreshHelperStatus();
    });
    SystemProxyErrorAlert::setOpenSettingsPane([self](const QString& pane) {
        if (self)
            self->openSettingsPane(pane);
    });
    appearanceObservation_ = Keys::appAppearance().observe(
        [this](const Appearances& appearance) {
            if (services_.applyAppearance)
                services_.applyAppearance(appearance);
        },
        true);

    std::unique_ptr<platform::GlobalHotKey> hotKey;
    if (services_.makeGlobalHotKey)
        hotKey = services_.makeGlobalHotKey();
    if (!hotKey)
        return;
    globalShortcut_ = std::make_unique<GlobalShortcut>(std::move(hotKey), [self] {
        if (self)
            self->toggleAppVisibility();
    });
    // The first key combination of what the settings window recorded.
    globalShortcutObservation_ = Keys::toggleVardun().observe(
        [this](const QString& text) {
            const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
            globalShortcut_->setCombination(sequence.isEmpty() ? QKeyCombination() : sequence[0]);
        },
        true);
}

void AppDelegate::configureMenuBarExtraActions()
{
    QPointer<AppDelegate> self = this;
    menuBarExtraController_.setRulesProfiles(
        [] {
            const RulesProfileListSnapshot snapshot = RulesProfileService::shared().fetchSnapshot();
            return RulesProfiles {snapshot.profileNames, snapshot.activeProfileName};
        },
        [](const QString& name) { RulesProfileService::shared().activateProfile(name); });
    menuBarExtraController_.showVardunAction = [self] {
        if (!self)
            return;
        self->services_.unhideApplication();
        self->sessionWindowManager_.showActiveSessionWindow(self);
    };
    menuBarExtraController_.toggleActiveSessionRecordingAction = [self] {
        if (!self)
            return;
        if (const auto& active = self->sessionManager_.activeSession()) {
            const bool recording = active->isRecording();
            active->setRecording(!recording);
            self->sessionWindowManager_.services().setRecordingEnabled(!recording);
            return;
        }
        self->services_.unhideApplication();
        self->sessionWindowManager_.openNewSession(self);
    };
    // Without a rules window "Manage Rules..." stays disabled.
    if (openers_.openRulesWindow) {
        menuBarExtraController_.openRulesWindowAction = [self] {
            if (self)
                self->openers_.openRulesWindow(self);
        };
    }
    menuBarExtraController_.quitAction = [self] {
        if (self)
            self->requestTermination(self);
    };
}

void AppDelegate::toggleAppVisibility()
{
    if (services_.isApplicationActive()) {
        if (sessionWindowManager_.isActiveSessionWindowShowing())
            services_.hideApplication();
        else
            sessionWindowManager_.showActiveSessionWindow(this);
        return;
    }
    services_.unhideApplication();
    if (!sessionWindowManager_.isActiveSessionWindowShowing())
        sessionWindowManager_.showActiveSessionWindow(this);
    else if (auto* controller = sessionWindowManager_.activeSessionWindowController())
        controller->showWindow(this);
}

void AppDelegate::presentRuntimeStartFailure(const QString& description)
{
    log().fault("Fatal runtime startup failure: " + description.toStdString());
    alerts_.runModal({QStringLiteral("Runtime could not start"),
                      QStringLiteral("The runtime could not be started. The application cannot continue.\n\nDetails: ")
                          + description,
                      {QStringLiteral("Quit")},
                      AlertStyle::critical,
                      {}});
    requestTermination(this);
}

void AppDelegate::presentProxyStartFailure(const QString& description)
{
    log().error("Proxy server startup failure: " + description.toStdString());
    alerts_.runModal(
        {QStringLiteral("Proxy server could not start"), description, {QStringLiteral("OK")}, AlertStyle::warning, {}});
}

void AppDelegate::loadGeoIPDatabase()
{
    const std::optional<QString> path = Keys::geoIPDatabasePath().get();
    if (!path)
        return;
    // Reading a city database takes a while; nothing waits for it.
    QThreadPool::globalInstance()->start([path = *path] {
        try {
            setGeoIPDatabase(path);
        } catch (...) {
            log().error("Failed to load GeoIP database at \"" + path.toStdString()
                        + "\": " + errorDescription(std::current_exception()).toStdString());
        }
    });
}

void AppDelegate::cleanUpForTermination()
{
    // No batch timer fires after the loop's exit(): whatever runs from here
    // on sees every flow received so far.
    sessionManager_.applyPendingFlowEvents();
    systemProxyKeeper_.stop();
    // The helper would give the desktop back once this process is gone, with
    // nobody left to tell what it left as the user changed it: a quit the
    // user asked for restores now and says so. A signal's leaves it to the
    // helper, whose note the next start tells.
    if (termination_.endsAsRequested() && services_.restoreSystemProxyAtQuit) {
        try {
            services_.restoreSystemProxyAtQuit();
        } catch (...) {
            if (!SystemProxyErrorAlert::showIfLeftAsChanged(alerts_, std::current_exception()))
                log().error("Could not restore the system proxy at quit: "
                            + errorDescription(std::current_exception()).toStdString());
        }
    }
    // What this run's helper holds it gives back once this process is gone;
    // what a helper that died during the run left is given back here.
    if (services_.restoreLeftSystemProxy)
        services_.restoreLeftSystemProxy();
    menuBarExtraController_.stop();
    MessageContentFileCache::shared().clear();
}

void AppDelegate::lastWindowMayHaveClosed()
{
    // Without a tray icon a session-less application cannot be reached
    // again: the last window closing ends it. An open rules window,
    // composer or filter editor is such a window too. A quit under way
    // decides for itself.
    if (!termination_.hasTerminated() && !termination_.isReplyPending() && startedUp_
        && sessionWindowManager_.windowControllers().empty() && !menuBarExtraController_.isShowingStatusItem()
        && !(openers_.workWindowsOpen && openers_.workWindowsOpen()) && CustomFilterEditors::openCount() == 0)
        requestTermination(this);
}

void AppDelegate::openSettingsPane(const QString& pane)
{
    if (openers_.openSettings)
        openers_.openSettings(pane);
}

} // namespace vardun

#include "moc_AppDelegate.cpp"
