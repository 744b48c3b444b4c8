#include "sessions/MessageContentFileCache.h"
#include "sessions/SessionManager.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "shell/PreflightRepairs.h"
#include "app/AppDelegate.h"
#include "app/ApplicationIcon.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/services/ApplicationServices.h"
#include "editor/EditorView.h"
#include "core/services/ProxiesController.h"
#include "core/services/ProxyServerAddress.h"
#include "core/services/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Images.h"
#include "platform/ChildProcess.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "platform/MallocTuning.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/RecentDocuments.h"
#include "platform/SessionBus.h"
#include "platform/TerminationSignals.h"
#include "platform/UniqueInstance.h"
#include "platform/XdgPaths.h"

#include <QApplication>

#include <cstdlib>
#include <unistd.h>
#include <QCoreApplication>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

// Message boxes need a display someone looks at; without one the alerts go
// to stderr and the process runs without widgets, as a plain proxy.
bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("minimal"))
        return false;
    if (platform.startsWith("offscreen"))
        return qEnvironmentVariableIsSet("VARDUN_OFFSCREEN_WINDOWS");
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void printListeningAddresses()
{
    using namespace vardun;
    if (auto port = ProxiesController::shared().httpProxyState().listeningPort()) {
        const bool all = Keys::httpProxyListenOnAllInterfaces().get();
        for (const QString& address : ProxyServerAddress::listeningAddresses(*port, all))
            std::printf("Listening on %s\n", address.toUtf8().constData());
        std::printf("The root CA: http://%s/ through the proxy, or %s\n", OSTRA_CA_DOWNLOAD_HOST,
                    platform::applicationSupportDirectory().append("CA").append("ostra_ca_cert.pem").c_str());
    }
    std::fflush(stdout);
}

// What the preflight asks of a process without windows.
class HeadlessApplication final : public vardun::PreflightApplication {
public:
    void terminate() override {}
    void openFolder(const std::filesystem::path& folder) override
    {
        if (!std::holds_alternative<qint64>(vardun::platform::spawnDetached(
                {QStringLiteral("xdg-open"), {QString::fromStdString(folder.string())}, {}})))
            vardun::platform::Logger("Default").error("Could not open " + folder.string() + " with xdg-open");
    }
};

// Without a display: the proxy alone, capturing into the engine; nobody to
// ask, so the alerts go to stderr and answer their last button. A listener
// that cannot start ends the run with status 1.
int runHeadless(QCoreApplication& app)
{
    using namespace vardun;
    ConsoleAlertPresenter alerts;
    HeadlessApplication application;
    platform::PrivilegedHelperTool::shared().restoreLeftBackup();
    if (!PreflightRepairs(alerts, application).runPreflightRepairs())
        return 1;
    try {
        RuntimeService::start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Runtime could not start: %s\n", e.what());
        return 1;
    }
    try {
        ProxiesController::shared().start();
    } catch (const std::exception& e) {
        // Without windows the listener is all there is: a run without one
        // would look alive and serve nothing.
        std::fprintf(stderr, "Proxy server could not start: %s\n", e.what());
        std::fprintf(stderr, "No display and no listener: Vardun ends.\n");
        ProxiesController::shared().stop();
        return 1;
    }
    ProxiesController::shared().setRecordingEnabled(true);
    printListeningAddresses();
    std::printf("No display: running as a plain proxy. Press Ctrl+C to quit.\n");
    std::fflush(stdout);
    const int status = app.exec();
    ProxiesController::shared().stop();
    return status;
}

int runWithWindows(QApplication& app)
{
    using namespace vardun;
    QStringList files = QCoreApplication::arguments();
    files.removeFirst();
    // One Vardun per user: a later start hands its files to the running one
    // and ends before it touches anything that one uses.
    platform::UniqueInstance instance;
    switch (instance.claim(files)) {
    case platform::UniqueInstance::Claim::primary:
        break;
    case platform::UniqueInstance::Claim::handedOver:
        return 0;
    case platform::UniqueInstance::Claim::failed:
        std::fprintf(stderr, "Vardun is running already but did not answer.\n");
        return 1;
    }

    installImages();
    MessageBoxAlertPresenter alerts;
    // The windows decide when the application ends (the last one closing
    // asks to quit through the delegate, which may ask to save first).
    QApplication::setQuitOnLastWindowClosed(false);
    // Contents a crashed run left behind.
    MessageContentFileCache::shared().removeLeftovers();

    platform::RecentDocuments recentDocuments;
    ApplicationServices services(alerts, &recentDocuments);
    const std::unique_ptr<AppDelegate> madeDelegate = services.makeDelegate(SessionManager::shared());
    AppDelegate& delegate = *madeDelegate;

    // Qt no longer closes windows at logout: ask about unsaved sessions as
    // a quit would, and hold the logout back when the user cancels.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager& manager) {
        if (!manager.allowsInteraction())
            return;
        const bool mayEnd = delegate.confirmTerminationBlocking();
        manager.release();
        if (!mayEnd)
            manager.cancel();
    });

    if (!delegate.startUp())
        return delegate.exitStatus();
    // Once the first window is up: the first editor opened no longer waits
    // for the web engine to start.
    QTimer::singleShot(0, &app, [] { warmUpEditorPages(); });
    printListeningAddresses();
    delegate.documents().openFiles(files);
    instance.setRequestHandler(
        [&delegate](const QStringList& paths) { delegate.documents().openFilesFromLaterLaunch(paths); });

    const int status = app.exec();
    instance.setRequestHandler(nullptr);
    // A termination signal ends the loop without asking: clean up as a quit.
    delegate.applicationWillTerminate();
    ProxiesController::shared().stop();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    vardun::platform::useHugePagesForMalloc(argv);
    vardun::platform::preventSessionBusAutolaunch();
    const bool display = hasDisplay();
    std::unique_ptr<QCoreApplication> application;
    // The code editor's web views share one GL context with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start its sandbox as root and would end the
    // program at the first web view.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // The editor pages start in the renderer the warmed-up page runs (and
    // there is one renderer, not one per text view).
    const char* engineFlags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS",
             ((engineFlags ? std::string(engineFlags) + ' ' : std::string()) + vardun::kEditorPagesShareOneProcessFlag)
                 .c_str(),
             1);
    if (display) {
        application = std::make_unique<QApplication>(argc, argv);
        // The desktop entry the windows belong to, and their icon.
        QGuiApplication::setDesktopFileName(QString::fromLatin1(vardun::platform::kApplicationIdentifier));
        QApplication::setWindowIcon(vardun::applicationIcon());
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("Vardun"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vardunapp.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARDUN_VERSION));
    vardun::platform::Logger::setDefaultSubsystem(vardun::platform::kApplicationIdentifier);
    vardun::platform::quitOnTerminationSignals(app);

    std::printf("Vardun %s\n", VARDUN_VERSION);
    std::printf("Preferences: %s\n", vardun::platform::preferencesFile().c_str());
    std::fflush(stdout);
    vardun::platform::Logger("Default").notice("Vardun started");
    const int status = display ? runWithWindows(static_cast<QApplication&>(app)) : runHeadless(app);
    vardun::RuntimeService::stopForExit();
    vardun::platform::Logger("Default").notice("Vardun stopped");
    return status;
}
