#include "sidebar/model/SidebarTrafficFeed.h"

#include "foundation/utils/Scheduler.h"
#include "sidebar/model/SidebarTrafficStore.h"

#include <ctime>

namespace vardun {

namespace {

std::chrono::nanoseconds threadCPUTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

SidebarTrafficFeed::SidebarTrafficFeed(SidebarTrafficStore& store, Scheduler& scheduler,
                                       std::function<void()> rowsAdded)
    : store_(store), scheduler_(scheduler), rowsAdded_(std::move(rowsAdded))
{
}

SidebarTrafficFeed::~SidebarTrafficFeed()
{
    *alive_ = false;
}

void SidebarTrafficFeed::follow(const Publisher<FlowList>& newFlows)
{
    subscription_ = newFlows.sink([this, alive = std::weak_ptr<bool>(alive_)](const FlowList& flows) {
        const auto held = alive.lock();
        if (!held || !*held || flows.empty())
            return;
        collected_.push_back(flows);
        if (collecting_)
            return;
        collecting_ = true;
        scheduler_.scheduleAfter(scheduler_.now() + kCollectionInterval, scheduler_.minimumTolerance(),
                                 [this, alive, generation = generation_] {
                                     const auto stillHeld = alive.lock();
                                     if (stillHeld && *stillHeld)
                                         collectionEnded(generation);
                                 });
    });
}

void SidebarTrafficFeed::collectionEnded(unsigned generation)
{
    if (generation != generation_)
        return;
    collecting_ = false;
    for (auto& flows : collected_)
        queue_.push_back(std::move(flows));
    collected_.clear();
    runSlice();
}

void SidebarTrafficFeed::ingestSoon(FlowList flows)
{
    if (flows.empty())
        return;
    queue_.push_back(std::move(flows));
    scheduleSlice();
}

void SidebarTrafficFeed::scheduleSlice()
{
    if (sliceScheduled_)
        return;
    sliceScheduled_ = true;
    // A timer, not a posted call: posted calls run before the loop's timers
    // and would starve them (and paint) while slices follow one another.
    scheduler_.scheduleAfter(scheduler_.now() + kSliceGap, scheduler_.minimumTolerance(),
                             [this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
                                 const auto held = alive.lock();
                                 if (!held || !*held || generation != generation_)
                                     return;
                                 sliceScheduled_ = false;
                                 runSlice();
                             });
}

void SidebarTrafficFeed::runSlice()
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto startCPU = threadCPUTime();
    bool added = false;
    FlowList chunk;
    while (!queue_.empty()) {
        const FlowList& front = queue_.front();
        const size_t end = std::min(front.size(), queueOffset_ + sliceLength_);
        chunk.assign(front.begin() + static_cast<std::ptrdiff_t>(queueOffset_),
                     front.begin() + static_cast<std::ptrdiff_t>(end));
        queueOffset_ = end;
        if (queueOffset_ == front.size()) {
            queue_.pop_front();
            queueOffset_ = 0;
        }
        added = store_.ingest(chunk) || added;
        statistics_.flows += chunk.size();
        if (!queue_.empty() && Clock::now() - start >= sliceBudget_) {
            scheduleSlice();
            break;
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    ++statistics_.slices;
    statistics_.total += took;
    statistics_.longest = std::max(statistics_.longest, took);
    const auto tookCPU = threadCPUTime() - startCPU;
    statistics_.totalCPU += tookCPU;
    statistics_.longestCPU = std::max(statistics_.longestCPU, tookCPU);
    if (added && rowsAdded_)
        rowsAdded_();
}

void SidebarTrafficFeed::discardPending()
{
    ++generation_;
    collected_.clear();
    collecting_ = false;
    queue_.clear();
    queueOffset_ = 0;
    sliceScheduled_ = false;
}

bool SidebarTrafficFeed::isIdle() const
{
    return collected_.empty() && queue_.empty();
}

void SidebarTrafficFeed::setSliceLimitsForTesting(std::chrono::nanoseconds budget, size_t length)
{
    sliceBudget_ = budget;
    sliceLength_ = length;
}

} // namespace vardun
