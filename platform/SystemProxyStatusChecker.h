#pragma once

#include "platform/GnomeProxySettings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace vardun::platform {

// How far the enabled web proxies of the desktop point at a host and port.
enum class SystemProxyMatchState {
    none,     // no enabled web proxy points there
    partial,  // only one of HTTP and HTTPS is on, and it points there
    conflict, // both are on, and exactly one points there
    full,     // both are on and point there
};

struct SystemProxyStatus {
    bool isEnabled = false; // the HTTP proxy, the HTTPS proxy or both are on
    SystemProxyMatchState matchState = SystemProxyMatchState::none;

    bool isMatched() const { return matchState == SystemProxyMatchState::full; }
    bool isPartiallyMatched() const { return matchState == SystemProxyMatchState::partial; }
    bool hasConflict() const { return matchState == SystemProxyMatchState::conflict; }
    bool operator==(const SystemProxyStatus&) const = default;
};

// The desktop's web proxies as they stand: an object with "HTTPEnable" and
// "HTTPSEnable" (1 when on), "HTTPProxy", "HTTPSProxy" (hosts) and
// "HTTPPort", "HTTPSPort"; null where no desktop settings are found (then
// no system proxy is in force). GNOME's settings through GSettings where
// its schema and dconf are there, KDE's kioslaverc on KDE: what the helper
// writes.
nlohmann::json currentSystemProxySettings();

// Whether this desktop keeps proxy settings that programs read and the
// helper can change: KDE's on KDE, else GNOME's where its schema and dconf
// are there. Where it keeps none the helper does not start, and the system
// proxy can be neither read nor set.
bool desktopProxySettingsAvailable();

namespace SystemProxyStatusChecker {

// Compares the settings' enabled HTTP and HTTPS proxies with the host and
// port; "127.0.0.1", "localhost" and "::1" are the same host. An enable
// flag counts only as the integer 1; a value of the wrong type is missing.
SystemProxyStatus check(const nlohmann::json& settings, const std::string& host, uint16_t port);

// The same against the desktop's settings at this moment.
SystemProxyStatus check(const std::string& host, uint16_t port);

} // namespace SystemProxyStatusChecker

} // namespace vardun::platform
