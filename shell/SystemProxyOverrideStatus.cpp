#include "shell/SystemProxyOverrideStatus.h"

#include "core/services/ProxiesController.h"

namespace vardun {

SystemProxyOverrideStatus SystemProxyOverrideStatus::load()
{
    const HTTPProxyState state = ProxiesController::shared().httpProxyState();
    return measure(state, state.isRunning() ? platform::currentSystemProxySettings() : nlohmann::json(),
                   SystemProxyController::shared().canUpdateSystemProxySettings());
}

SystemProxyOverrideStatus SystemProxyOverrideStatus::measure(const HTTPProxyState& state,
                                                             const nlohmann::json& desktopSettings,
                                                             bool canUpdateSystemProxySettings)
{
    SystemProxyOverrideStatus status;
    status.httpProxyState = state;
    if (auto port = state.listeningPort(); port && !desktopSettings.is_null())
        status.systemProxyStatus = platform::SystemProxyStatusChecker::check(desktopSettings, "127.0.0.1", *port);
    // Where nothing keeps proxy settings there is nothing to change either.
    status.canUpdateSystemProxySettings = canUpdateSystemProxySettings && status.systemProxyStatus.has_value();
    return status;
}

} // namespace vardun
