#pragma once

#include "foundation/utils/Scheduler.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vardun::testing {

// Time moves only in advance(); due work runs on the advancing thread, in
// time order. Safe to schedule on from any thread.
class ManualScheduler final : public Scheduler {
public:
    TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    Stride minimumTolerance() const override { return Stride::zero(); }

    void schedule(std::function<void()> action) override { add(now(), std::nullopt, std::move(action)); }
    void scheduleAfter(TimePoint time, Stride, std::function<void()> action) override
    {
        add(time, std::nullopt, std::move(action));
    }
    AnyCancellable scheduleRepeating(TimePoint start, Stride interval, Stride, std::function<void()> action) override
    {
        auto cancelled = add(start, interval, std::move(action));
        return AnyCancellable([cancelled] { cancelled->store(true); });
    }

    // Runs everything due up to now + `by`, then sets the clock there.
    void advance(Stride by)
    {
        const TimePoint end = now() + by;
        while (auto task = nextDue(end)) {
            if (!task->cancelled->load())
                task->action();
        }
        std::lock_guard lock(mutex_);
        now_ = end;
    }
    void runPending() { advance(Stride::zero()); }

    // Work scheduled and not run or cancelled yet, repeating timers included.
    size_t pendingCount() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::ranges::count_if(tasks_, [](const Task& t) { return !t.cancelled->load(); }));
    }

    // Repeating timers not cancelled yet.
    int activeRepeatingTimers() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::ranges::count_if(tasks_, [](const Task& t) { return t.interval && !t.cancelled->load(); }));
    }

private:
    struct Task {
        TimePoint due;
        std::optional<Stride> interval;
        std::function<void()> action;
        std::shared_ptr<std::atomic<bool>> cancelled;
        quint64 order;
    };

    std::shared_ptr<std::atomic<bool>> add(TimePoint due, std::optional<Stride> interval, std::function<void()> action)
    {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        tasks_.push_back({due, interval, std::move(action), cancelled, nextOrder_++});
        return cancelled;
    }

    // Takes the earliest task due by `end` (requeueing a repeating one) and
    // moves the clock to it.
    std::optional<Task> nextDue(TimePoint end)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(tasks_, [](const Task& t) { return t.cancelled->load(); });
        auto it = std::ranges::min_element(
            tasks_, [](const Task& a, const Task& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
        if (it == tasks_.end() || it->due > end)
            return std::nullopt;
        Task task = *it;
        if (task.interval) {
            it->due += *task.interval;
            it->order = nextOrder_++;
        } else {
            tasks_.erase(it);
        }
        now_ = std::max(now_, task.due);
        return task;
    }

    mutable std::mutex mutex_;
    TimePoint now_ {};
    std::vector<Task> tasks_;
    quint64 nextOrder_ = 0;
};

} // namespace vardun::testing
