#pragma once

#include <exception>
#include <functional>

#include <QtGlobal>

namespace vardun {

class AlertPresenter;

// The alert of a failed change to the system proxy, shown by every command
// that applies or restores it. After a time-out of the helper it offers the
// settings where the helper can be installed or enabled again.
class SystemProxyErrorAlert {
public:
    // Modal through `alerts`, on the main thread: called elsewhere, it is
    // shown there later (`alerts` must live until then).
    static void showUpdateError(AlertPresenter& alerts, const std::exception_ptr& error);
    // The listener moved while the desktop's proxy, set by hand, still
    // points at the old port; Vardun leaves the user's settings alone.
    static void showStalePort(AlertPresenter& alerts, quint16 oldPort, quint16 newPort);

    // Opens the helper's settings (the application's settings window on the
    // helper tool's row); without it the time-out alert offers only "OK".
    static void setOpenHelperSettings(std::function<void()> open);
};

} // namespace vardun
