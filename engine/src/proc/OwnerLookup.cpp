#include "proc/OwnerLookup.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace ostra::proc {

namespace {

using Task = std::packaged_task<std::optional<ProcessInfo>()>;

struct Job {
    Task task;
    std::function<void()> whenDone;
};

class LookupThread {
public:
    // False when no thread could be made: the caller runs the job itself.
    bool post(Job& job)
    {
        std::unique_lock lock(mutex_);
        if (!started_) {
            started_ = true;
            try {
                std::thread([this] { run(); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
                running_ = false;
            }
        }
        if (!running_)
            return false;
        jobs_.push_back(std::move(job));
        lock.unlock();
        ready_.notify_one();
        return true;
    }

private:
    void run()
    {
        // At most 15 characters: a longer name is refused and the thread keeps
        // its starter's, a worker's in profiles.
        pthread_setname_np(pthread_self(), "OstraOwners");
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job.task();
            if (job.whenDone)
                job.whenDone();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool started_ = false;
    bool running_ = false;
};

LookupThread& lookupThread()
{
    static auto* thread = new LookupThread(); // its thread runs until the process ends
    return *thread;
}

} // namespace

PendingOwner findConnectionOwnerLater(const tcp::endpoint& client, const tcp::endpoint& server,
                                      std::function<void()> whenDone)
{
    Job job {Task([client, server]() -> std::optional<ProcessInfo> {
                 try {
                     return findConnectionOwner(client, server);
                 } catch (const std::exception&) {
                     return std::nullopt; // out of memory or descriptors: no owner, as for an unknown one
                 }
             }),
             std::move(whenDone)};
    PendingOwner pending = job.task.get_future().share();
    if (!lookupThread().post(job)) {
        job.task();
        if (job.whenDone)
            job.whenDone();
    }
    return pending;
}

} // namespace ostra::proc
