#pragma once

#include "platform/Logger.h"

namespace vardun {

// The core's logger: the application's subsystem, category "Core".
const platform::Logger& coreLogger();

} // namespace vardun
