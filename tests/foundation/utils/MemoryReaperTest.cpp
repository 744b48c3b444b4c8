#include "foundation/utils/MemoryReaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vardun {
namespace {

// Records, when destroyed, its number and the thread that destroyed it.
struct Marker {
    struct Log {
        std::mutex mutex;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
    };
    Marker(Log& log, int number, const std::atomic<bool>* gate = nullptr) : log(&log), number(number), gate(gate) {}
    Marker(Marker&& other) noexcept : log(std::exchange(other.log, nullptr)), number(other.number), gate(other.gate) {}
    ~Marker()
    {
        if (!log)
            return;
        // Held up until the test opens the gate.
        while (gate && !gate->load())
            std::this_thread::yield();
        std::lock_guard lock(log->mutex);
        log->order.push_back(number);
        log->threads.push_back(std::this_thread::get_id());
    }
    Log* log;
    int number;
    const std::atomic<bool>* gate;
};

TEST(MemoryReaperTest, DestroysWhatItIsHandedOnItsOwnThreadInOrder)
{
    Marker::Log log;
    MemoryReaper reaper;
    for (int i = 0; i < 200; ++i) {
        std::vector<Marker> storage;
        storage.emplace_back(log, i);
        reaper.release(std::move(storage));
    }
    reaper.waitUntilIdle();
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(log.order[static_cast<size_t>(i)], i);
        EXPECT_NE(log.threads[static_cast<size_t>(i)], std::this_thread::get_id()) << i;
    }
}

// The references in the storage are let go once each: none kept, none
// dropped twice; the vector handed over is left empty.
TEST(MemoryReaperTest, LetsGoOfWhatTheStorageHolds)
{
    MemoryReaper reaper;
    auto held = std::make_shared<int>(7);
    std::vector<std::shared_ptr<int>> storage(1000, held);
    reaper.release(std::move(storage));
    EXPECT_TRUE(storage.empty());
    reaper.waitUntilIdle();
    EXPECT_EQ(held.use_count(), 1);
}

// Work still queued when the reaper goes is done on its thread, not
// dropped and not left to the thread that stops it.
TEST(MemoryReaperTest, DestroysEverythingQueuedWhenItStops)
{
    Marker::Log log;
    std::atomic<bool> queued = false;
    {
        MemoryReaper reaper;
        for (int i = 0; i < 1000; ++i) {
            std::vector<Marker> storage;
            storage.reserve(64);
            // The first holds the reaper up until the rest is queued.
            storage.emplace_back(log, i, i == 0 ? &queued : nullptr);
            reaper.release(std::move(storage));
        }
        queued = true;
    }
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(log.order[static_cast<size_t>(i)], i);
        EXPECT_NE(log.threads[static_cast<size_t>(i)], std::this_thread::get_id()) << i;
    }
}

} // namespace
} // namespace vardun
