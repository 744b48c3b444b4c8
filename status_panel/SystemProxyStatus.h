#pragma once

// What the status panel knows of the system proxy. The helper tool and the
// system proxy configuration do not exist yet, so today's status is fixed:
// not set, and it cannot be changed (no helper is installed).

#include "core/services/HTTPProxyState.h"

#include <optional>

namespace vardun {

// How far the enabled system proxy settings point at our listener.
enum class SystemProxyMatchState { none, partial, conflict, full };

struct SystemProxyStatus {
    bool isEnabled = false;
    SystemProxyMatchState matchState = SystemProxyMatchState::none;

    bool operator==(const SystemProxyStatus&) const = default;
};

struct SystemProxyOverrideStatus {
    HTTPProxyState httpProxyState = HTTPProxyState::stopped();
    // Measured against the listener; none while it does not run.
    std::optional<SystemProxyStatus> systemProxyStatus;
    bool canUpdateSystemProxySettings = false;

    // The listener's state from the proxies controller and, while it runs,
    // the system proxy as it stands today: not set.
    static SystemProxyOverrideStatus load();
};

struct SystemProxyActionResult {
    SystemProxyStatus status;
    bool didUpdateSystemProxySettings = false;
};

} // namespace vardun
