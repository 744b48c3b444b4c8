// Several waiters of one worker for one lookup: each goes on only once it
// happened (or the first waiter's deadline passed), whoever began waiting
// after it.

#include "proxy/SharedWait.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <vector>

namespace {

namespace asio = boost::asio;
using ostra::proxy::SharedWait;
using namespace std::chrono_literals;

TEST(SharedWaitTest, EveryWaiterGoesOnOnlyOnceItHappenedOrTheFirstDeadlinePassed)
{
    struct Case {
        const char* name;
        std::chrono::hours limit;
        bool happens;
    };
    for (const Case c : {Case {"it happens", 1h, true}, Case {"the deadline passes first", 0h, false}}) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        SharedWait wait(io.get_executor());
        bool happened = false;
        std::vector<bool> sawIt;
        for (int i = 0; i < 3; ++i)
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> {
                    co_await wait.wait(c.limit, [&] { return happened; });
                    sawIt.push_back(happened);
                },
                asio::detached);
        io.poll(); // all three wait now (or went on at their deadline)
        if (c.happens) {
            EXPECT_TRUE(sawIt.empty());
            happened = true;
            wait.wake();
        }
        io.run();
        EXPECT_EQ(sawIt, std::vector<bool>(3, c.happens));
    }
}

} // namespace
