#include "foundation/utils/MemoryReaper.h"

namespace vardun {

MemoryReaper& MemoryReaper::shared()
{
    static MemoryReaper reaper;
    return reaper;
}

} // namespace vardun
