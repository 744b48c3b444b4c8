#include "core/handles/CoreLog.h"

#include "platform/Identifiers.h"

namespace vardun {

const platform::Logger& coreLogger()
{
    static const platform::Logger log(platform::LogCategory::core, platform::kApplicationIdentifier);
    return log;
}

} // namespace vardun
