#pragma once

#include "http/BodyStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ostra::test {

// The store's writer thread held back, as a slow disk would.
class HeldWriter {
public:
    explicit HeldWriter(ostra::http::BodyStore& store) : store_(store)
    {
        store.setBeforeWriteForTesting([this] {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
        });
    }
    ~HeldWriter()
    {
        release();
        store_.setBeforeWriteForTesting({});
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Waits (at most 10 s) until every queued write was done.
    bool drained() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store_.queuedBytes() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return store_.queuedBytes() == 0;
    }

private:
    ostra::http::BodyStore& store_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

} // namespace ostra::test
