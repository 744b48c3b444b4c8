#include "runtime/Log.h"

#include "platform/Logger.h"
#include "runtime/Runtime.h"

namespace ostra::runtime {

void log(LogLevel level, std::string_view category, std::string_view message) noexcept
{
    try {
        const Runtime* rt = Runtime::instance();
        const vardun::platform::Logger logger(std::string(category), rt ? rt->settings().logSubsystem : std::string());
        logger.log(level == LogLevel::debug ? vardun::platform::LogLevel::debug : vardun::platform::LogLevel::error,
                   message);
    } catch (...) {
    }
}

} // namespace ostra::runtime
