#pragma once

// The engine's log lines: through the application's logger (journald, or
// stderr; platform/Logger.h) under the subsystem the runtime's configuration
// names, in a category of the engine's ("Engine.Runtime", "Engine.Proxy").

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace ostra::runtime {

enum class LogLevel { debug, error };

// Never throws: a line that cannot be made (out of memory) is dropped.
void log(LogLevel level, std::string_view category, std::string_view message) noexcept;

// For lines that can come once a connection or a request (a client that
// resets, a certificate that cannot be made): at most `burst` lines an
// `interval`; the first line after a quiet interval says how many were left
// out. One per kind of line, shared by all threads.
class LimitedLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit LimitedLog(std::string_view category, size_t burst = 10,
                        Clock::duration interval = std::chrono::minutes(1));
    LimitedLog(const LimitedLog&) = delete;
    LimitedLog& operator=(const LimitedLog&) = delete;

    void log(LogLevel level, std::string_view message) noexcept;

private:
    const std::string category_;
    const size_t burst_;
    const Clock::duration interval_;
    std::mutex mutex_;
    Clock::time_point windowStart_ {};
    size_t inWindow_ = 0;
    size_t leftOut_ = 0;
};

} // namespace ostra::runtime
