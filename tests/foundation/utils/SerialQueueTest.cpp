#include "foundation/utils/SerialQueue.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vardun {
namespace {

using namespace std::chrono_literals;

std::string currentThreadName()
{
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof(name));
    return name;
}

TEST(SerialQueueTest, RunsJobsInOrderOneAtATimeOnOneNamedThread)
{
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::string threadName;
    std::atomic<int> running {0};
    bool overlapped = false;
    {
        SerialQueue queue("com.vardunapp.Vardun.flows");
        EXPECT_EQ(queue.name(), "com.vardunapp.Vardun.flows");
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                overlapped = overlapped || running.fetch_add(1) != 0;
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                threadName = currentThreadName();
                if (i % 50 == 0)
                    std::this_thread::sleep_for(1ms);
                running.fetch_sub(1);
            });
        }
    } // Runs what is queued before joining.
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threadName, "com.vardunapp.V");
}

TEST(SerialQueueTest, SyncReturnsTheResultOrRethrowsAfterEarlierJobs)
{
    SerialQueue queue("sync");
    std::vector<int> order;
    queue.async([&] {
        std::this_thread::sleep_for(5ms);
        order.push_back(1);
    });
    EXPECT_EQ(queue.sync([&] {
        order.push_back(2);
        return 42;
    }),
              42);
    EXPECT_EQ(order, (std::vector<int> {1, 2}));
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
    EXPECT_THROW(queue.sync([]() -> int { throw std::invalid_argument("bad"); }), std::invalid_argument);
    queue.sync([&] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));
}

TEST(SerialQueueTest, SyncFromTheQueuesOwnThreadRunsInline)
{
    SerialQueue queue("reentrant");
    const int result = queue.sync([&] { return queue.sync([] { return 7; }) + 1; });
    EXPECT_EQ(result, 8);
}

TEST(SerialQueueTest, AFailingJobIsLoggedAndLaterJobsStillRun)
{
    testing::ScopedLogCapture log;
    bool later = false;
    {
        SerialQueue queue("failing");
        queue.async([] { throw std::runtime_error("job broke"); });
        queue.async([] { throw 5; });
        queue.async([&] { later = true; });
    }
    EXPECT_TRUE(later);
    EXPECT_EQ(log.sink().count(platform::LogLevel::fault), 2u);
    const auto records = log.sink().records();
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records[0].message.find("job broke"), std::string::npos);
    EXPECT_EQ(records[0].category, "Default");
}

TEST(SerialQueueTest, JobsQueuedByJobsDuringDestructionStillRun)
{
    std::vector<int> order;
    {
        SerialQueue queue("chained");
        queue.async([&] {
            order.push_back(1);
            queue.async([&] { order.push_back(2); });
        });
    }
    EXPECT_EQ(order, (std::vector<int> {1, 2}));
}

TEST(SerialQueueTest, AQueueMayBeDestroyedByItsOwnJob)
{
    auto* queue = new SerialQueue("self");
    std::promise<void> queued;
    std::shared_future<void> ready = queued.get_future().share();
    std::atomic<bool> after {false};
    queue->async([queue, ready] {
        ready.wait();
        delete queue;
    });
    queue->async([&] { after.store(true); });
    queued.set_value();
    for (int i = 0; i < 5000 && !after.load(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(after.load());
}

} // namespace
} // namespace vardun
