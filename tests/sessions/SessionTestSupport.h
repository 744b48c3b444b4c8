#pragma once

// A scheduler driven by the test's own clock, scripted filters and
// engine-made flows for the session tests.

#include "sessions/SessionFiltering.h"
#include "foundation/utils/Scheduler.h"
#include "tests/core/CoreTestSupport.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// A filter whose answers the test sets per flow (a default for the rest),
// counting how often it was asked.
class ScriptedFilter final : public SessionFiltering {
public:
    explicit ScriptedFilter(SessionFilterEvaluation fallback = SessionFilterEvaluation::match()) : fallback_(fallback)
    {
    }

    SessionFilterEvaluation evaluate(const Flow& flow) const override
    {
        ++asked_;
        return answers_.value(flow.flowID(), fallback_);
    }

    void answer(const Flow& flow, SessionFilterEvaluation evaluation) { answers_.insert(flow.flowID(), evaluation); }
    void setFallback(SessionFilterEvaluation evaluation) { fallback_ = evaluation; }
    int asked() const { return asked_; }
    void resetAsked() { asked_ = 0; }

private:
    SessionFilterEvaluation fallback_;
    QHash<QUuid, SessionFilterEvaluation> answers_;
    mutable int asked_ = 0;
};

inline std::shared_ptr<Flow> makeFlow(const std::string& path = "/p")
{
    return makeTestFlow("GET " + path + " HTTP/1.1\r\nHost: example.test\r\n\r\n").flow;
}

// A response for `flow` made by the engine, not yet attached on the core's side.
inline std::shared_ptr<Response> makeResponse(const TestFlow& flow,
                                              const std::string& wire = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
{
    auto message = engineMessage(EngineKind::response, wire, flow.engine->request().get());
    flow.engine->setResponse(message);
    return std::make_shared<Response>(ostra::http::makeMessageHandle(message));
}

} // namespace vardun::testing
