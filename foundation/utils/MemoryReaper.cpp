#include "foundation/utils/MemoryReaper.h"

namespace vardun {

MemoryReaper::MemoryReaper() : thread_([this] { run(); }) {}

MemoryReaper::~MemoryReaper()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

MemoryReaper& MemoryReaper::shared()
{
    static MemoryReaper reaper;
    return reaper;
}

void MemoryReaper::hand(std::unique_ptr<Item> item)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(item));
    }
    wake_.notify_one();
}

void MemoryReaper::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void MemoryReaper::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Queued work is done before stopping: nothing handed over leaks.
        while (!queue_.empty()) {
            std::unique_ptr<Item> item = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            item.reset();
            lock.lock();
            busy_ = false;
        }
        idle_.notify_all();
        if (stopping_)
            return;
    }
}

} // namespace vardun
