#pragma once

// The engine's log lines: through the application's logger (journald, or
// stderr; platform/Logger.h) under the subsystem the runtime's configuration
// names, in a category of the engine's ("Engine.Runtime", "Engine.Proxy").

#include <string_view>

namespace ostra::runtime {

enum class LogLevel { debug, error };

// Never throws: a line that cannot be made (out of memory) is dropped.
void log(LogLevel level, std::string_view category, std::string_view message) noexcept;

} // namespace ostra::runtime
