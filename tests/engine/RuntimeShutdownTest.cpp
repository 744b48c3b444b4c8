// The runtime's end at the end of main: its workers finish what they run and
// run nothing after, so none of them reaches the statics exit destroys.

#include "ostra.h"
#include "runtime/Runtime.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::atomic<size_t>& count, size_t wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (count.load() < wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// In a process of its own: the runtime stops once per process.
TEST(RuntimeShutdownDeathTest, TheWorkersFinishTheirHandlersAndRunNothingAfter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Before a start: nothing to stop, and the start still works.
            ostra_service_shutdown();
            ostra_config* config = ostra_config_new();
            if (!ostra_service_init(config))
                std::exit(2);
            ostra_config_free(config);

            auto& runtime = ostra::runtime::Runtime::current();
            const size_t workers = runtime.workerCount();
            static std::atomic<size_t> entered {0};
            static std::atomic<size_t> finished {0};
            static std::atomic<size_t> ranAfter {0};
            for (size_t i = 0; i < workers; ++i) {
                boost::asio::post(runtime.nextIo(), [workers] {
                    ++entered;
                    // Every worker busy at once, and still busy when the
                    // shutdown comes.
                    waitFor(entered, workers);
                    std::this_thread::sleep_for(300ms);
                    ++finished;
                });
            }
            if (!waitFor(entered, workers))
                std::exit(3);
            ostra_service_shutdown();
            if (finished.load() != workers)
                std::exit(4);
            for (size_t i = 0; i < workers; ++i)
                boost::asio::post(runtime.nextIo(), [] { ++ranAfter; });
            std::this_thread::sleep_for(300ms);
            std::exit(ranAfter.load() == 0 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
