#include "core/CACertificateManager.h"
#include "core/CACertificateStorageRepair.h"
#include "core/ProxiesController.h"
#include "core/ProxyServerAddress.h"
#include "core/RulesDiagnostics.h"
#include "core/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "platform/TerminationSignals.h"
#include "platform/XdgPaths.h"

#include <QCoreApplication>
#include <QUrl>

#include <optional>
#include <cstdio>

namespace {

// Start-up until there are windows: the CA storage, the engine runtime, the
// listeners, recording. Answers the process's exit status when start-up
// cannot go on.
std::optional<int> startProxy()
{
    using namespace vardun;
    platform::Logger log("Default");
    // The rules folder gets what it lacks; a failure here must not keep the
    // proxy from starting.
    try {
        const auto root = QUrl::fromLocalFile(QString::fromStdString(RulesStorageLocation::rulesRootDirectory().string()));
        RulesFilesystemRepair::repair(root, RulesFilesystemRepairScope::scaffold);
    } catch (const std::exception& e) {
        log.error(std::string("Failed to repair rules filesystem: ") + e.what());
    }
    try {
        auto repair = CACertificateStorageRepair::repairIfNeeded(CACertificateManager::shared());
        using Kind = CACertificateStorageRepairResult::Kind;
        if (repair.kind == Kind::requiresCertificateReset || repair.kind == Kind::requiresUserAction) {
            std::fprintf(stderr, "The root CA cannot be loaded%s%s. Remove %s to make a new one.\n",
                         repair.userActionReason ? ": " : "",
                         repair.userActionReason ? repair.userActionReason->toStdString().c_str() : "",
                         platform::applicationSupportDirectory().append("CA").c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The root CA could not be set up: %s\n", e.what());
        return 1;
    }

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
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vardun"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vardunapp.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARDUN_VERSION));
    vardun::platform::Logger::setDefaultSubsystem(vardun::platform::kApplicationIdentifier);
    vardun::platform::quitOnTerminationSignals(app);

    std::printf("Vardun %s\n", VARDUN_VERSION);
    std::printf("Preferences: %s\n", vardun::platform::preferencesFile().c_str());
    if (auto status = startProxy())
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
