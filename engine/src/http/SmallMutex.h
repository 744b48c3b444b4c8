#pragma once

#include <atomic>
#include <cstdint>

namespace ostra::http {

// A mutex of four bytes for objects kept by the million (a recorded body
// holds one; std::mutex takes forty). Uncontended, a lock and an unlock are
// one atomic operation each; a waiter sleeps in the kernel (a futex, through
// std::atomic::wait) after a short spin. Not recursive; BasicLockable, so
// std::lock_guard and std::unique_lock take it.
class SmallMutex {
public:
    SmallMutex() = default;
    SmallMutex(const SmallMutex&) = delete;
    SmallMutex& operator=(const SmallMutex&) = delete;

    void lock()
    {
        uint32_t seen = kFree;
        if (state_.compare_exchange_strong(seen, kLocked, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // Contended: say so, so that the unlock wakes a sleeper.
        if (seen != kContended)
            seen = state_.exchange(kContended, std::memory_order_acquire);
        while (seen != kFree) {
            state_.wait(kContended, std::memory_order_relaxed);
            seen = state_.exchange(kContended, std::memory_order_acquire);
        }
    }

    bool try_lock()
    {
        uint32_t seen = kFree;
        return state_.compare_exchange_strong(seen, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock()
    {
        if (state_.exchange(kFree, std::memory_order_release) == kContended)
            state_.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kLocked = 1;    // no one waits
    static constexpr uint32_t kContended = 2; // someone may wait
    std::atomic<uint32_t> state_ {kFree};
};

} // namespace ostra::http
