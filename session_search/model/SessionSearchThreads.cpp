#include "session_search/model/SessionSearchThreads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace vardun {

bool lowerToSessionSearchPriority()
{
    // Linux keeps a nice value per thread: the thread's id names it.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return false;
    if (current >= sessionSearchThreadNice)
        return true;
    return ::setpriority(PRIO_PROCESS, thread, sessionSearchThreadNice) == 0;
}

} // namespace vardun
