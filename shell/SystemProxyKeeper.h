#pragma once

#include "core/services/HTTPProxyState.h"
#include "foundation/utils/Publisher.h"

#include <exception>
#include <functional>
#include <optional>

namespace vardun {

// What the keeper follows and calls; the application's by default.
struct SystemProxyKeeperServices {
    Publisher<HTTPProxyState> httpProxyStateChanges {[](Subscriber<HTTPProxyState>) { return AnyCancellable(); }};
    std::function<bool()> overrideOnLaunch; // the "take over the system proxy" setting
    std::function<bool()> helperEnabled;
    std::function<void()> apply;   // throws
    std::function<void()> restore; // throws
    std::function<void(const std::exception_ptr&)> showError;

    static SystemProxyKeeperServices application();
};

// Keeps the desktop's proxy in step with the listener while the
// application runs: a listener that starts takes the system proxy over
// (when the setting asks for it), one that stops or fails to start gives it
// back through the helper. The state at start() is left alone: start-up
// takes it over itself. Failures are shown and following goes on.
// Main thread only.
class SystemProxyKeeper {
public:
    explicit SystemProxyKeeper(SystemProxyKeeperServices services = SystemProxyKeeperServices::application());

    // Follows the listener's changes from now on; again replaces the
    // earlier subscription.
    void start();
    // Follows no more: at quit the helper gives the desktop its proxy back
    // when the application's connection ends, with no panel or alert.
    void stop();
    void handle(const HTTPProxyState& state);

private:
    SystemProxyKeeperServices services_;
    std::optional<AnyCancellable> httpProxyStateSubscription_;
};

} // namespace vardun
