#include "app/shell/ConsoleAlertPresenter.h"
#include "app/shell/PreflightRepairs.h"
#include "app/shell/widgets/MessageBoxAlertPresenter.h"
#include "core/ProxiesController.h"
#include "core/ProxyServerAddress.h"
#include "core/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "platform/TerminationSignals.h"
#include "platform/XdgPaths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

// What the preflight asks of the process: quitting, and showing the CA
// folder in the file manager.
class ShellApplication final : public vardun::PreflightApplication {
public:
    void terminate() override
    {
        // Start-up runs before the event loop, where quit() does nothing:
        // main() ends the process when the preflight answers false.
        QCoreApplication::quit();
    }
    void openFolder(const std::filesystem::path& folder) override
    {
        if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(folder.string())}))
            vardun::platform::Logger("Default").error("Could not open " + folder.string() + " with xdg-open");
    }
};

// Message boxes need a display someone looks at; without one the alerts go
// to stderr and the process runs without widgets, as a plain proxy.
bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Start-up until there are windows: the preflight (rules folder, CA
// storage), the engine runtime, the listeners, recording. Answers the
// process's exit status when start-up cannot go on.
std::optional<int> startProxy(vardun::AlertPresenter& alerts)
{
    using namespace vardun;
    ShellApplication application;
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
        // Start-up goes on: a later change of the port restarts the listeners.
        std::fprintf(stderr, "Proxy server could not start: %s\n", e.what());
    }
    ProxiesController::shared().setRecordingEnabled(true);

    if (auto port = ProxiesController::shared().httpProxyState().listeningPort()) {
        const bool all = Keys::httpProxyListenOnAllInterfaces().get();
        for (const QString& address : ProxyServerAddress::listeningAddresses(*port, all))
            std::printf("Listening on %s\n", address.toUtf8().constData());
        std::printf("The root CA: http://%s/ through the proxy, or %s\n", OSTRA_CA_DOWNLOAD_HOST,
                    platform::applicationSupportDirectory().append("CA").append("ostra_ca_cert.pem").c_str());
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    const bool display = hasDisplay();
    std::unique_ptr<QCoreApplication> application;
    if (display)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("Vardun"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vardunapp.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARDUN_VERSION));
    vardun::platform::Logger::setDefaultSubsystem(vardun::platform::kApplicationIdentifier);
    vardun::platform::quitOnTerminationSignals(app);

    std::printf("Vardun %s\n", VARDUN_VERSION);
    std::printf("Preferences: %s\n", vardun::platform::preferencesFile().c_str());
    std::unique_ptr<vardun::AlertPresenter> alerts;
    if (display)
        alerts = std::make_unique<vardun::MessageBoxAlertPresenter>();
    else
        alerts = std::make_unique<vardun::ConsoleAlertPresenter>();
    if (auto status = startProxy(*alerts))
        return *status;
    std::printf("Sessions and the windows are not built yet; captured exchanges are not shown. "
                "Press Ctrl+C to quit.\n");
    std::fflush(stdout);
    vardun::platform::Logger("Default").notice("Vardun started");

    const int status = app.exec();
    vardun::ProxiesController::shared().stop();
    vardun::platform::Logger("Default").notice("Vardun stopped");
    return status;
}
