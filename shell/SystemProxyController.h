#pragma once

#include "core/services/HTTPProxyState.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/SystemProxyStatusChecker.h"

#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vardun {

class HelperStatusMonitor;

inline constexpr const char* kSystemProxyUnavailableText =
    "No desktop proxy settings were found. Vardun sets the system proxy through GNOME's or KDE's proxy settings, "
    "and this desktop keeps neither.";

// Why the system proxy cannot be changed now.
class SystemProxyControllerError : public std::runtime_error {
public:
    enum class Kind { helperToolUnavailable, httpProxyNotListening, invalidHTTPProxySettings, systemProxyUnavailable };
    explicit SystemProxyControllerError(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const SystemProxyControllerError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// What the controller reads and calls; the application's by default, the
// tests' own in tests.
struct SystemProxyServices {
    std::function<bool()> helperEnabled; // the helper's registration is enabled, read now
    // The same as last read, for the answers that must not wait for
    // systemctl (menu validation, the status views); empty: helperEnabled.
    std::function<bool()> helperKnownEnabled;
    // The desktop keeps proxy settings the helper can change
    // (platform::desktopProxySettingsAvailable); empty: it does.
    std::function<bool()> systemProxyAvailable;
    std::function<HTTPProxyState()> httpProxyState;
    std::function<platform::SystemProxyStatus(quint16 port)> check; // against 127.0.0.1:port
    std::function<void(const helper::SystemProxySettings&)> applySettings;
    // Throws, also what a restore left as the user changed it
    // (platform::SystemProxyConfigurator::restoreConfigs()).
    std::function<bool()> restoreConfigs;
    // The same restore, only through the session whose helper holds what
    // this application applied, never starting one
    // (SystemProxyConfigurator::restoreConfigsInSession()); empty: none.
    std::function<bool()> restoreConfigsInSession;
    std::function<QString()> exceptions; // the bypass list setting, entries separated by spaces
    std::function<void(bool isEnabled)> showHUD;

    // The helper's registration through `helperStatus`: read at once for a
    // change, as last read for whether one can be made.
    static SystemProxyServices application(HelperStatusMonitor& helperStatus);
    static SystemProxyServices application();
    // The windows' "System Proxy On"/"Off" panel, for application()'s
    // showHUD; none shows nothing.
    static void setApplicationHUD(std::function<void(bool isEnabled)> show);
};

struct SystemProxyActionResult {
    platform::SystemProxyStatus status;
    bool didUpdateSystemProxySettings = false;
};

// The decisions of "Use as System Proxy": whether the system proxy can be
// changed now, what an apply sends, when a command applies and when it
// restores, and what the command is called. It keeps no state: the
// listener, the helper's registration and the desktop's settings are read
// at each call (the helper's registration as last read where only a
// command's state is asked). Errors are thrown (SystemProxyControllerError,
// or the helper client's own); the callers show them. On a desktop without
// proxy settings nothing is asked of the helper, which could not start
// there.
class SystemProxyController {
public:
    struct ActionPresentation {
        QString title;
        QString iconName;
        QSize iconSize;
    };

    explicit SystemProxyController(SystemProxyServices services);
    static SystemProxyController& shared();

    std::optional<platform::SystemProxyStatus> currentSystemProxyStatus() const;
    // The desktop keeps proxy settings the helper can change.
    bool systemProxyAvailable() const;
    bool canUpdateSystemProxySettings() const;
    bool isCurrentOverridingSystemProxy() const;
    bool shouldRestoreSystemProxyConfigs(const std::optional<platform::SystemProxyStatus>& status = {}) const;
    ActionPresentation actionPresentation(const std::optional<platform::SystemProxyStatus>& status = {}) const;

    // Points the desktop's web proxies at the listener, the bypass list
    // setting as the exceptions.
    void applySystemProxySettings();
    bool restoreSystemProxyConfigs();
    platform::SystemProxyStatus toggleSystemProxySettings(
        const std::optional<platform::SystemProxyStatus>& currentStatus);

    // What the user's commands call: the same changes, then the short
    // "System Proxy On" / "System Proxy Off" panel after a change.
    SystemProxyActionResult toggle(const std::optional<platform::SystemProxyStatus>& currentStatus);
    void apply();
    void restore();
    // At a quit the user asked for, while someone is there to be told:
    // gives the desktop back where the helper holds what this application
    // applied, without the panel (the helper would do it once the
    // application is gone). A helper that ended meanwhile is not replaced
    // to be asked: its own restore, or the one after a death, does it.
    // Throws what the restore left as the user changed it, and its failures.
    void restoreAtQuit();

private:
    SystemProxyServices services_;
};

} // namespace vardun
