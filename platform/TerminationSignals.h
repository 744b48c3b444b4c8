#pragma once

class QCoreApplication;

namespace vardun::platform {

// Ctrl+C and `kill` (SIGINT, SIGTERM) end the running event loops normally
// (the main one, and any modal loop such as a start-up alert's), so that
// everything the process holds is released in order.
void quitOnTerminationSignals(QCoreApplication& app);

} // namespace vardun::platform
