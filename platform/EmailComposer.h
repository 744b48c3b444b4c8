#pragma once

// An e-mail with a file attached, composed the way the desktop offers one:
// the desktop portal's Email interface (org.freedesktop.portal.Email,
// ComposeEmail with the file as an attachment descriptor) where the portal
// answers on the session bus, else xdg-email --attach. Main thread only.

#include <QString>

#include <functional>

namespace vardun::platform {

enum class EmailWay { none, portal, xdgEmail };

// What could not be started, and why.
struct EmailFailure {
    QString command;
    QString reason;
};

// The way there is now: the portal when it answers on the session bus
// (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; a bounded wait,
// as the portal may be started for the question), else xdg-email when it
// is on PATH.
EmailWay availableEmailWay();

// Starts composing a message with the file at `path` attached, `way`
// (from availableEmailWay()). `failed` is called at most once, on the main
// thread, when the composition could not be started: at once, or later,
// when the portal answers that it failed or xdg-email ends with an error.
// Cancelling in the portal's own dialog is no failure.
void composeEmail(EmailWay way, const QString& path, std::function<void(const EmailFailure&)> failed);

} // namespace vardun::platform
