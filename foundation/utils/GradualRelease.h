#pragma once

// Letting go of many references without holding up a turn of the loop.

#include "foundation/utils/Scheduler.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace vardun {

namespace detail {

template <class T>
struct IsSharedPtr : std::false_type {
};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
};

// Drops the last `count` items, the last first. A shared reference's count
// lies in its control block, which make_shared puts just before the object:
// those some items ahead are asked for first, so that the misses overlap.
template <class T>
void dropLast(std::vector<T>& items, size_t count)
{
    const size_t keep = items.size() - count;
    if constexpr (IsSharedPtr<T>::value) {
        constexpr size_t ahead = 16;
        for (size_t i = items.size(); i > keep; --i) {
            if (i > keep + ahead) {
                if (const auto* next = items[i - 1 - ahead].get())
                    __builtin_prefetch(reinterpret_cast<const char*>(next) - 16, 1);
            }
            items[i - 1].reset();
        }
    }
    items.resize(keep);
}

} // namespace detail

// Drops `items` on the scheduler's thread, `perTurn` of them a turn, the
// last first, starting no sooner than `startAfter` from now. Dropping a
// million shared references touches a million control blocks spread over
// memory (tens of milliseconds at once); the owner's thread is where the
// last reference may end an object. A later start keeps the work out of
// whatever the release came from (a pass over the same flows). The
// scheduler must outlive the release.
template <class T>
void releaseGradually(std::vector<T> items, Scheduler& scheduler, size_t perTurn = 65'536,
                      Scheduler::Stride startAfter = Scheduler::Stride::zero())
{
    if (items.empty())
        return;
    auto held = std::make_shared<std::vector<T>>(std::move(items));
    auto step = std::make_shared<std::function<void()>>();
    *step = [held, &scheduler, perTurn, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        detail::dropLast(*held, std::min(perTurn, held->size()));
        if (held->empty())
            return;
        if (auto next = weakStep.lock())
            scheduler.schedule([next] { (*next)(); });
    };
    if (startAfter <= Scheduler::Stride::zero())
        scheduler.schedule([step] { (*step)(); });
    else
        scheduler.scheduleAfter(scheduler.now() + startAfter, scheduler.minimumTolerance(), [step] { (*step)(); });
}

// Lets go of the lists given to it a few items a turn, once their giver has
// been quiet for `quietPeriod`: each add() puts the start back. A query
// typed over a million flows replaces the list at every keystroke; releases
// falling between the passes of the next keystrokes made each of them
// slower. Past `postponeLimit` items held the start is no longer put back,
// so what waits stays bounded. Items still held when the queue goes are
// released gradually all the same. The scheduler must outlive the releases.
template <class T>
class ReleaseQueue {
public:
    ReleaseQueue(Scheduler& scheduler, size_t perTurn, Scheduler::Stride quietPeriod, size_t postponeLimit)
        : state_(std::make_shared<State>(scheduler, perTurn, quietPeriod, postponeLimit))
    {
    }
    ~ReleaseQueue()
    {
        for (auto& batch : state_->batches)
            releaseGradually(std::move(batch), state_->scheduler, state_->perTurn);
    }
    ReleaseQueue(const ReleaseQueue&) = delete;
    ReleaseQueue& operator=(const ReleaseQueue&) = delete;

    void add(std::vector<T> items)
    {
        if (items.empty())
            return;
        State& state = *state_;
        state.held += items.size();
        state.batches.push_back(std::move(items));
        if (state.held <= state.postponeLimit)
            state.notBefore = state.scheduler.now() + state.quietPeriod;
        if (!std::exchange(state.stepScheduled, true))
            scheduleStep(state_, state.notBefore);
    }
    size_t held() const { return state_->held; }

private:
    struct State {
        State(Scheduler& scheduler, size_t perTurn, Scheduler::Stride quietPeriod, size_t postponeLimit)
            : scheduler(scheduler), perTurn(perTurn), quietPeriod(quietPeriod), postponeLimit(postponeLimit)
        {
        }
        Scheduler& scheduler;
        const size_t perTurn;
        const Scheduler::Stride quietPeriod;
        const size_t postponeLimit;
        std::vector<std::vector<T>> batches;
        size_t held = 0;
        Scheduler::TimePoint notBefore {};
        bool stepScheduled = false;
    };

    static void scheduleStep(const std::shared_ptr<State>& state, Scheduler::TimePoint notBefore)
    {
        auto step = [weak = std::weak_ptr<State>(state)] {
            if (auto locked = weak.lock())
                ReleaseQueue::step(locked);
        };
        if (notBefore <= state->scheduler.now())
            state->scheduler.schedule(std::move(step));
        else
            state->scheduler.scheduleAfter(notBefore, state->scheduler.minimumTolerance(), std::move(step));
    }

    static void step(const std::shared_ptr<State>& state)
    {
        if (state->scheduler.now() < state->notBefore) {
            scheduleStep(state, state->notBefore);
            return;
        }
        size_t budget = state->perTurn;
        while (budget > 0 && !state->batches.empty()) {
            auto& last = state->batches.back();
            const size_t n = std::min(budget, last.size());
            detail::dropLast(last, n);
            state->held -= n;
            budget -= n;
            if (last.empty())
                state->batches.pop_back();
        }
        if (state->batches.empty())
            state->stepScheduled = false;
        else
            scheduleStep(state, state->notBefore);
    }

    std::shared_ptr<State> state_;
};

} // namespace vardun
