#pragma once

// The beep of a command that cannot act.

#include <functional>

namespace vardun {

// The desktop's beep, or while set the one of setSystemBeepForTesting().
void systemBeep();
// Tests count beeps with it; empty restores the desktop's. Main thread only.
void setSystemBeepForTesting(std::function<void()> beep);

} // namespace vardun
