#pragma once

#include "helper/protocol/HelperProtocol.h"

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <optional>

namespace vardun {

class AlertPresenter;

// The alert of a failed change to the system proxy, shown by every window
// and command that applies or restores it: the error's description, and
// "Open Settings" where a setting can mend it.
class SystemProxyErrorAlert {
public:
    // Modal through `alerts`, on the main thread: called elsewhere, it is
    // shown there later (`alerts` must live until then). A restore that
    // left parts as the user changed them is told as such, not as a
    // failure (kSettingsLeftAsChangedTitle).
    static void showUpdateError(AlertPresenter& alerts, const std::exception_ptr& error);
    // What restores nobody heard left as the user changed it (the helper's
    // note, PrivilegedHelperTool::takeSettingsLeftAsChanged()); nothing for
    // none.
    static void showLeftAsChanged(AlertPresenter& alerts,
                                  const std::optional<helper::SystemProxyConfigsRestored>& restored);
    // Shows `error` where it is a restore that left parts as the user
    // changed them, and answers whether it was; other failures are the
    // caller's.
    static bool showIfLeftAsChanged(AlertPresenter& alerts, const std::exception_ptr& error);
    // The listener moved while the desktop's proxy, set by hand, still
    // points at the old port; Vardun leaves the user's settings alone.
    static void showStalePort(AlertPresenter& alerts, quint16 oldPort, quint16 newPort);
    // The helper ended twice within a minute holding the system proxy and
    // was not started again; `whereItLogs` tells where its messages are.
    // Nothing was being updated: this is no failed change.
    static void showHelperKeepsEnding(AlertPresenter& alerts, const QString& whereItLogs);

    // The settings pane that mends the error: "general" (the helper tool's
    // row) for a helper that is missing, disabled, unreachable or silent,
    // "proxies" for a listener that does not listen; none when no setting
    // can (a desktop without proxy settings, the helper's own failures).
    static std::optional<QString> settingsPaneMending(const std::exception_ptr& error);
    // Opens the settings window on a pane; without it the alert offers only
    // "OK".
    static void setOpenSettingsPane(std::function<void(const QString& pane)> open);
};

} // namespace vardun
