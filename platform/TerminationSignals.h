#pragma once

class QCoreApplication;

namespace vardun::platform {

// Ctrl+C and `kill` (SIGINT, SIGTERM) end the event loop normally, so that
// everything the process holds is released in order.
void quitOnTerminationSignals(QCoreApplication& app);

} // namespace vardun::platform
