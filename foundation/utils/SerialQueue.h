#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace vardun {

namespace detail {
struct SerialQueueState;
}

// Runs jobs one at a time, in the order they were queued, on a thread of its
// own named after the queue (the first 15 bytes of the name).
//
// An exception escaping an async() job is logged as a fault; the queue goes
// on. Destroying the queue runs what is queued, then joins the thread; when a
// job of the queue destroys it, the thread finishes the queue on its own.
// As with dispatch queues, sync() between two queues that sync() back into
// each other deadlocks.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const;
    // Whether the caller runs on this queue's thread.
    bool isCurrent() const;

    void async(std::function<void()> job);

    // Runs `job` on the queue after what is queued, waits for it and returns
    // its result or rethrows its exception. Called from a job of this queue,
    // runs `job` at once instead of waiting for itself.
    template <class F>
    std::invoke_result_t<F&> sync(F&& job)
    {
        using R = std::invoke_result_t<F&>;
        if (isCurrent())
            return job();
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
        auto result = task->get_future();
        async([task] { (*task)(); });
        return result.get();
    }

private:
    std::shared_ptr<detail::SerialQueueState> state_;
    std::thread thread_;
};

} // namespace vardun
