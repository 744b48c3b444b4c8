#include "session_search/model/SessionSearchThreads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace vardun {
namespace {

TEST(SessionSearchThreads, LoweringNeverRaisesAThread)
{
    // A thread of its own each: nice values are per thread.
    struct Case {
        int before;
        int after;
    };
    const std::vector<Case> cases {{0, sessionSearchThreadNice},
                                   {sessionSearchThreadNice, sessionSearchThreadNice},
                                   {sessionSearchThreadNice + 5, sessionSearchThreadNice + 5},
                                   {19, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        bool lowered = false;
        int after = -100;
        std::thread thread([&] {
            const auto self = static_cast<id_t>(gettid());
            if (getpriority(PRIO_PROCESS, self) > c.before)
                return; // cannot be raised to the case's start here
            if (setpriority(PRIO_PROCESS, self, c.before) != 0)
                return;
            lowered = lowerToSessionSearchPriority();
            after = getpriority(PRIO_PROCESS, self);
        });
        thread.join();
        if (after == -100)
            continue;
        EXPECT_TRUE(lowered);
        EXPECT_EQ(after, c.after);
    }
}

} // namespace
} // namespace vardun
