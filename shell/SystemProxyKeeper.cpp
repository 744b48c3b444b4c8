#include "shell/SystemProxyKeeper.h"

#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "platform/PrivilegedHelperTool.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyErrorAlert.h"

namespace vardun {

SystemProxyKeeperServices SystemProxyKeeperServices::application()
{
    SystemProxyKeeperServices services;
    services.httpProxyStateChanges = ProxiesController::shared().httpProxyStateChanges();
    services.overrideOnLaunch = [] { return Keys::overrideSystemProxySettingsOnLaunch().get(); };
    services.helperEnabled = [] {
        return platform::PrivilegedHelperTool::shared().status() == platform::HelperRegistrationStatus::enabled;
    };
    services.apply = [] { SystemProxyController::shared().apply(); };
    services.restore = [] { SystemProxyController::shared().restore(); };
    services.showError = [](const std::exception_ptr& error) { SystemProxyErrorAlert::showUpdateError(error); };
    return services;
}

SystemProxyKeeper::SystemProxyKeeper(SystemProxyKeeperServices services) : services_(std::move(services)) {}

void SystemProxyKeeper::start()
{
    // The old subscription ends before the new one starts: never two.
    httpProxyStateSubscription_.reset();
    httpProxyStateSubscription_ = services_.httpProxyStateChanges.sink(
        [this](const HTTPProxyState& state) { handle(state); });
}

void SystemProxyKeeper::stop()
{
    httpProxyStateSubscription_.reset();
}

void SystemProxyKeeper::handle(const HTTPProxyState& state)
{
    try {
        if (state.isRunning()) {
            if (services_.overrideOnLaunch())
                services_.apply();
        } else if (services_.helperEnabled()) {
            // Also after the user took it over by hand with the setting off.
            services_.restore();
        }
    } catch (...) {
        services_.showError(std::current_exception());
    }
}

} // namespace vardun
