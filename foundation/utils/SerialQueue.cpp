#include "foundation/utils/SerialQueue.h"

#include "platform/Logger.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vardun {

namespace detail {

// Shared with the thread, so that a queue destroyed by one of its own jobs
// can let the thread finish without it.
struct SerialQueueState {
    explicit SerialQueueState(std::string queueName) : name(std::move(queueName)) {}

    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
};

} // namespace detail

namespace {

thread_local const detail::SerialQueueState* currentQueue = nullptr;

void runJob(const detail::SerialQueueState& state, const std::function<void()>& job)
{
    try {
        job();
    } catch (const std::exception& e) {
        platform::Logger("Default").fault("Job on queue " + state.name + " failed: " + e.what());
    } catch (...) {
        platform::Logger("Default").fault("Job on queue " + state.name + " failed with an unknown exception");
    }
}

void runQueue(std::shared_ptr<detail::SerialQueueState> state)
{
    // The kernel keeps 15 bytes and the terminating zero.
    ::pthread_setname_np(::pthread_self(), state->name.substr(0, 15).c_str());
    currentQueue = state.get();
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        if (state->jobs.empty())
            return; // Stopping, and everything queued has run.
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        runJob(*state, job);
        job = nullptr; // Release what the job holds before taking the lock.
        lock.lock();
    }
}

} // namespace

SerialQueue::SerialQueue(std::string name)
    : state_(std::make_shared<detail::SerialQueueState>(std::move(name))), thread_(runQueue, state_)
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

const std::string& SerialQueue::name() const
{
    return state_->name;
}

bool SerialQueue::isCurrent() const
{
    return currentQueue == state_.get();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

} // namespace vardun
