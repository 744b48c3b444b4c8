#include "shell/SystemProxyController.h"

#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "shell/HelperStatusMonitor.h"
#include "platform/SystemProxyConfigurator.h"

#include <QStringList>

namespace vardun {

using platform::SystemProxyMatchState;
using platform::SystemProxyStatus;

namespace {

const char* describeControllerError(SystemProxyControllerError::Kind kind)
{
    switch (kind) {
    case SystemProxyControllerError::Kind::helperToolUnavailable:
        return "The helper tool is not installed or enabled.";
    case SystemProxyControllerError::Kind::httpProxyNotListening:
        return "The HTTP proxy is not currently listening.";
    case SystemProxyControllerError::Kind::invalidHTTPProxySettings:
        return "The current HTTP proxy settings are invalid.";
    case SystemProxyControllerError::Kind::systemProxyUnavailable:
        return kSystemProxyUnavailableText;
    }
    return "";
}

std::function<void(bool)>& applicationHUD()
{
    static std::function<void(bool)> show;
    return show;
}

bool isFull(const std::optional<SystemProxyStatus>& status)
{
    return status && status->matchState == SystemProxyMatchState::full;
}

} // namespace

SystemProxyControllerError::SystemProxyControllerError(Kind kind)
    : std::runtime_error(describeControllerError(kind)), kind_(kind)
{
}

SystemProxyServices SystemProxyServices::application()
{
    return application(HelperStatusMonitor::shared());
}

SystemProxyServices SystemProxyServices::application(HelperStatusMonitor& helperStatus)
{
    SystemProxyServices services;
    services.helperEnabled = [&helperStatus] {
        return helperStatus.readNow() == platform::HelperRegistrationStatus::enabled;
    };
    services.helperKnownEnabled = [&helperStatus] { return helperStatus.isEnabled(); };
    services.systemProxyAvailable = [] { return platform::desktopProxySettingsAvailable(); };
    services.httpProxyState = [] { return ProxiesController::shared().httpProxyState(); };
    services.check = [](quint16 port) { return platform::SystemProxyStatusChecker::check("127.0.0.1", port); };
    services.applySettings = [](const helper::SystemProxySettings& settings) {
        platform::SystemProxyConfigurator::shared().applySettings(settings);
    };
    services.restoreConfigs = [] { return platform::SystemProxyConfigurator::shared().restoreConfigs(); };
    services.restoreConfigsInSession = [] {
        return platform::SystemProxyConfigurator::shared().restoreConfigsInSession();
    };
    services.exceptions = [] { return Keys::systemProxyExceptions().get(); };
    services.showHUD = [](bool isEnabled) {
        if (applicationHUD())
            applicationHUD()(isEnabled);
    };
    return services;
}

void SystemProxyServices::setApplicationHUD(std::function<void(bool isEnabled)> show)
{
    applicationHUD() = std::move(show);
}

SystemProxyController::SystemProxyController(SystemProxyServices services) : services_(std::move(services)) {}

SystemProxyController& SystemProxyController::shared()
{
    static SystemProxyController controller(SystemProxyServices::application());
    return controller;
}

std::optional<SystemProxyStatus> SystemProxyController::currentSystemProxyStatus() const
{
    if (auto port = services_.httpProxyState().listeningPort())
        return services_.check(*port);
    return std::nullopt;
}

bool SystemProxyController::systemProxyAvailable() const
{
    return !services_.systemProxyAvailable || services_.systemProxyAvailable();
}

bool SystemProxyController::canUpdateSystemProxySettings() const
{
    const bool helperEnabled = services_.helperKnownEnabled ? services_.helperKnownEnabled()
                                                            : services_.helperEnabled();
    return systemProxyAvailable() && helperEnabled && services_.httpProxyState().isRunning();
}

bool SystemProxyController::isCurrentOverridingSystemProxy() const
{
    const auto status = currentSystemProxyStatus();
    return status && status->isEnabled && status->matchState != SystemProxyMatchState::none;
}

bool SystemProxyController::shouldRestoreSystemProxyConfigs(const std::optional<SystemProxyStatus>& status) const
{
    return isFull(status ? status : currentSystemProxyStatus());
}

SystemProxyController::ActionPresentation SystemProxyController::actionPresentation(
    const std::optional<SystemProxyStatus>& status) const
{
    if (isFull(status ? status : currentSystemProxyStatus()))
        return {QStringLiteral("Restore System Proxy"), QStringLiteral("inset.filled.circle.slash"), QSize(20, 20)};
    return {QStringLiteral("Use as System Proxy"), QStringLiteral("circle.dotted.circle"), QSize(18, 18)};
}

void SystemProxyController::applySystemProxySettings()
{
    // Before the helper: nothing it could do mends this.
    if (!systemProxyAvailable())
        throw SystemProxyControllerError(SystemProxyControllerError::Kind::systemProxyUnavailable);
    if (!services_.helperEnabled())
        throw SystemProxyControllerError(SystemProxyControllerError::Kind::helperToolUnavailable);
    const auto port = services_.httpProxyState().listeningPort();
    if (!port)
        throw SystemProxyControllerError(SystemProxyControllerError::Kind::httpProxyNotListening);
    auto settings = helper::SystemProxySettings::httpProxy("127.0.0.1", *port);
    if (!settings)
        throw SystemProxyControllerError(SystemProxyControllerError::Kind::invalidHTTPProxySettings);
    // The user's bypass list goes with the request: without it the helper
    // would empty every service's exceptions.
    std::vector<std::string> exceptions;
    for (const QString& entry : services_.exceptions().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        exceptions.push_back(entry.toStdString());
    settings->exceptionList = std::move(exceptions);
    services_.applySettings(*settings);
}

bool SystemProxyController::restoreSystemProxyConfigs()
{
    if (!systemProxyAvailable())
        throw SystemProxyControllerError(SystemProxyControllerError::Kind::systemProxyUnavailable);
    if (!services_.helperEnabled())
        throw SystemProxyControllerError(SystemProxyControllerError::Kind::helperToolUnavailable);
    return services_.restoreConfigs();
}

SystemProxyStatus SystemProxyController::toggleSystemProxySettings(
    const std::optional<SystemProxyStatus>& currentStatus)
{
    const auto deciding = currentStatus ? currentStatus : currentSystemProxyStatus();
    if (!isFull(deciding)) {
        applySystemProxySettings();
        return {true, SystemProxyMatchState::full};
    }
    if (!restoreSystemProxyConfigs())
        return *deciding;
    return currentSystemProxyStatus().value_or(SystemProxyStatus {false, SystemProxyMatchState::none});
}

SystemProxyActionResult SystemProxyController::toggle(const std::optional<SystemProxyStatus>& currentStatus)
{
    const auto deciding = currentStatus ? currentStatus : currentSystemProxyStatus();
    if (!isFull(deciding)) {
        applySystemProxySettings();
        services_.showHUD(true);
        return {{true, SystemProxyMatchState::full}, true};
    }
    if (restoreSystemProxyConfigs()) {
        services_.showHUD(false);
        return {currentSystemProxyStatus().value_or(SystemProxyStatus {false, SystemProxyMatchState::none}), true};
    }
    const auto now = currentSystemProxyStatus();
    return {now ? *now : currentStatus.value_or(SystemProxyStatus {false, SystemProxyMatchState::none}), false};
}

void SystemProxyController::apply()
{
    applySystemProxySettings();
    services_.showHUD(true);
}

void SystemProxyController::restore()
{
    if (restoreSystemProxyConfigs())
        services_.showHUD(false);
}

void SystemProxyController::restoreAtQuit()
{
    // Held, the helper is there to ask: no registration to read.
    if (services_.restoreConfigsInSession)
        services_.restoreConfigsInSession();
}

} // namespace vardun
