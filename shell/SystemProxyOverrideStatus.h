#pragma once

// What the status panel and the status center know of the system proxy: the
// desktop's settings as they stand, matched against the listener, and
// whether the system proxy controller can change them now.

#include "core/services/HTTPProxyState.h"
#include "platform/SystemProxyStatusChecker.h"
#include "shell/SystemProxyController.h"

#include <optional>

namespace vardun {

using platform::SystemProxyMatchState;
using platform::SystemProxyStatus;

struct SystemProxyOverrideStatus {
    HTTPProxyState httpProxyState = HTTPProxyState::stopped();
    // Measured against the listener; none while it does not run.
    std::optional<SystemProxyStatus> systemProxyStatus;
    bool canUpdateSystemProxySettings = false;

    // The listener's state from the proxies controller and, while it runs,
    // the desktop's proxy settings measured against it; changeable while
    // the helper is enabled and the listener runs.
    static SystemProxyOverrideStatus load();
    // The same from given parts. Desktop settings that are null (no store
    // that programs read: neither GNOME's nor KDE's) leave the status
    // absent, shown as unavailable rather than as a proxy not configured,
    // and nothing to change.
    static SystemProxyOverrideStatus measure(const HTTPProxyState& state, const nlohmann::json& desktopSettings,
                                             bool canUpdateSystemProxySettings);
};

} // namespace vardun
