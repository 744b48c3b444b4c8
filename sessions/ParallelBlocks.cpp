#include "sessions/ParallelBlocks.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vardun {

namespace {

// One run's shared state; a helper that starts after the run ended holds
// it alive and finds it closed.
struct Run {
    std::atomic<size_t> next {0};
    std::atomic<size_t> active {0};
    std::atomic<bool> closed {false};
    size_t blockCount = 0;
    const std::function<void(size_t)>* work = nullptr;
    const std::function<bool()>* stop = nullptr;
    std::mutex mutex;
    std::condition_variable idle;

    void claimAndWork()
    {
        while (!(*stop)()) {
            const size_t block = next.fetch_add(1);
            if (block >= blockCount)
                return;
            (*work)(block);
        }
    }
};

} // namespace

size_t runBlocksInParallel(size_t blockCount, size_t helpers, const std::function<void(size_t)>& work,
                           const std::function<bool()>& stop)
{
    if (blockCount == 0)
        return 0;
    auto run = std::make_shared<Run>();
    run->blockCount = blockCount;
    run->work = &work;
    run->stop = &stop;
    for (size_t i = 0; i < std::min(helpers, blockCount - 1); ++i) {
        QThreadPool::globalInstance()->start([run] {
            // Registered before looking: the caller either sees this helper
            // and waits for it, or this helper sees the run closed.
            run->active.fetch_add(1);
            if (!run->closed.load())
                run->claimAndWork();
            if (run->active.fetch_sub(1) == 1) {
                const std::lock_guard lock(run->mutex);
                run->idle.notify_all();
            }
        });
    }
    run->claimAndWork();
    run->closed.store(true);
    const size_t claimed = std::min(run->next.exchange(blockCount), blockCount);
    std::unique_lock lock(run->mutex);
    run->idle.wait(lock, [&] { return run->active.load() == 0; });
    return claimed;
}

size_t parallelBlockHelpers()
{
    return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4) - 1;
}

} // namespace vardun
