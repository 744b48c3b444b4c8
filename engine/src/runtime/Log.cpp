#include "runtime/Log.h"

#include "platform/Logger.h"
#include "runtime/Runtime.h"

#include <cstdio>

namespace ostra::runtime {

void log(LogLevel level, std::string_view category, std::string_view message) noexcept
{
    try {
        const Runtime* rt = Runtime::instance();
        const vardun::platform::Logger logger(std::string(category), rt ? rt->settings().logSubsystem : std::string());
        logger.log(level == LogLevel::debug ? vardun::platform::LogLevel::debug : vardun::platform::LogLevel::error,
                   message);
    } catch (...) {
        // No logger to say it with: stderr, which needs no memory, keeps a
        // trace that something was lost.
        std::fputs("vardun: an engine log line was dropped (out of memory)\n", stderr);
    }
}

LimitedLog::LimitedLog(std::string_view category, size_t burst, Clock::duration interval)
    : category_(category), burst_(burst), interval_(interval)
{
}

void LimitedLog::log(LogLevel level, std::string_view message) noexcept
{
    size_t leftOut = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (inWindow_ == 0 || now - windowStart_ >= interval_) {
            windowStart_ = now;
            inWindow_ = 0;
            leftOut = leftOut_;
            leftOut_ = 0;
        }
        if (inWindow_ == burst_) {
            ++leftOut_;
            return;
        }
        ++inWindow_;
    }
    if (leftOut == 0) {
        runtime::log(level, category_, message);
        return;
    }
    try {
        runtime::log(level, category_,
                     std::string(message) + " (" + std::to_string(leftOut) + " more like it were not logged)");
    } catch (...) {
        runtime::log(level, category_, message);
    }
}

} // namespace ostra::runtime
