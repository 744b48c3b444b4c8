#pragma once

// Letting go of many references without holding up a turn of the loop.

#include "foundation/utils/Scheduler.h"

#include <functional>
#include <memory>
#include <vector>

namespace vardun {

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
        const size_t keep = held->size() > perTurn ? held->size() - perTurn : 0;
        held->resize(keep);
        if (keep == 0)
            return;
        if (auto next = weakStep.lock())
            scheduler.schedule([next] { (*next)(); });
    };
    if (startAfter <= Scheduler::Stride::zero())
        scheduler.schedule([step] { (*step)(); });
    else
        scheduler.scheduleAfter(scheduler.now() + startAfter, scheduler.minimumTolerance(), [step] { (*step)(); });
}

} // namespace vardun
