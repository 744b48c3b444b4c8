#pragma once

// An e-mail with a file attached, composed the way the desktop offers one:
// the desktop portal's Email interface (org.freedesktop.portal.Email,
// ComposeEmail with the file as an attachment descriptor) where the portal
// answers on the session bus, else xdg-email --attach. Main thread only.

#include "platform/DesktopTool.h"

#include <QString>

#include <functional>

class QObject;

namespace vardun::platform {

enum class EmailWay { none, portal, xdgEmail };

// What could not be started, why in one sentence, and what it wrote.
using EmailFailure = DesktopToolFailure;

// Finds the way there is now: the portal when the session bus
// (sessionBusAddress()) has it running with its Email interface, or can
// start it; else xdg-email when it is on PATH. Nothing is started and the
// caller never waits: the bus is asked on a thread of its own, and
// `answer` is called once, on the caller's (main) thread, unless `context`
// is gone by then.
void findEmailWay(QObject* context, std::function<void(EmailWay)> answer);

// Starts composing a message with the file at `path` attached, `way`
// (from findEmailWay()); a portal without the Email interface hands it to
// xdg-email where that is installed. `failed` is called at most once, on the main
// thread, when the composition could not be started: at once, or later,
// when the portal answers that it failed or xdg-email ends with an error.
// Cancelling in the portal's own dialog is no failure.
void composeEmail(EmailWay way, const QString& path, std::function<void(const EmailFailure&)> failed);

} // namespace vardun::platform
