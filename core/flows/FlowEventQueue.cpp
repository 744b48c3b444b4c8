#include "core/flows/FlowEventQueue.h"

#include <algorithm>
#include <utility>

namespace vardun {

namespace {
std::atomic<std::uint64_t> nextQueueID {1};

bool opensFlow(const FlowEvent& event)
{
    return event.kind == FlowEvent::Kind::newRequest || event.kind == FlowEvent::Kind::connectFailExposed;
}
} // namespace

// An event and where it goes in the batch: a new flow takes the next place
// of the whole queue (the flows are numbered in that order); any other event
// the place of its thread's last new flow (the session applies those by
// kind, so only their thread's order is kept).
struct FlowEventQueue::Placed {
    std::uint64_t place;
    FlowEvent event;
};

// Its own cache line: the workers' lanes are written side by side.
struct alignas(64) FlowEventQueue::Lane {
    // Not a spinning flag: on a busy machine a holder is preempted (the
    // reader between swaps, a worker while its vector grows), and the
    // other side spun on sched_yield, costing more than the mutex saved.
    std::mutex guard;
    std::vector<Placed> events;  // under the guard
    std::uint64_t lastPlace = 0; // its thread's
    std::vector<Placed> taken;   // the reader's: swapped with `events` in take()
    std::atomic<bool> retired {false};
};

FlowEventQueue::FlowEventQueue() : id_(nextQueueID.fetch_add(1, std::memory_order_relaxed)) {}

FlowEventQueue::~FlowEventQueue()
{
    close();
    std::lock_guard lock(lanesMutex_);
    for (const auto& lane : lanes_)
        lane->retired.store(true, std::memory_order_relaxed);
}

FlowEventQueue::Lane& FlowEventQueue::lane()
{
    // The queue this thread pushed to last: nearly always the one (plain
    // values, read with no guard of a thread_local's construction).
    thread_local std::uint64_t lastQueue = 0;
    thread_local Lane* lastLane = nullptr;
    if (lastQueue == id_)
        return *lastLane;
    // A thread pushes to one queue but in tests: a short list.
    thread_local std::vector<std::pair<std::uint64_t, std::shared_ptr<Lane>>> mine;
    Lane* found = nullptr;
    for (const auto& [queue, lane] : mine) {
        if (queue == id_)
            found = lane.get();
    }
    if (!found) {
        std::erase_if(mine, [](const auto& entry) { return entry.second->retired.load(std::memory_order_relaxed); });
        auto made = std::make_shared<Lane>();
        {
            std::lock_guard lock(lanesMutex_);
            lanes_.push_back(made);
        }
        found = made.get();
        mine.emplace_back(id_, std::move(made));
    }
    lastQueue = id_;
    lastLane = found;
    return *found;
}

void FlowEventQueue::push(FlowEvent&& event)
{
    if (!open_.load(std::memory_order_relaxed))
        return;
    Lane& mine = lane();
    if (opensFlow(event))
        mine.lastPlace = nextPlace_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mine.guard);
    // Checked again under the lane's guard: an event that raced close()
    // is either dropped by it or not kept at all.
    if (!open_.load(std::memory_order_relaxed))
        return;
    mine.events.push_back({mine.lastPlace, std::move(event)});
}

void FlowEventQueue::open()
{
    dropAll(); // what raced with an earlier close()
    open_.store(true, std::memory_order_relaxed);
}

void FlowEventQueue::close()
{
    open_.store(false, std::memory_order_relaxed);
    dropAll();
}

void FlowEventQueue::dropAll()
{
    std::vector<std::vector<Placed>> dropped;
    {
        std::lock_guard lock(lanesMutex_);
        for (const auto& lane : lanes_) {
            std::lock_guard laneLock(lane->guard);
            dropped.push_back(std::exchange(lane->events, {}));
        }
    }
    // The flows are released here, with no lock held.
}

std::vector<FlowEvent> FlowEventQueue::take()
{
    std::vector<FlowEvent> batch = std::exchange(spare_, {});
    std::lock_guard lock(lanesMutex_);
    {
        // Every lane locked before any is emptied: a thread's event that
        // followed another thread's is then taken with it or after it.
        std::vector<std::unique_lock<std::mutex>> locks;
        locks.reserve(lanes_.size());
        for (const auto& lane : lanes_)
            locks.emplace_back(lane->guard);
        for (const auto& lane : lanes_)
            lane->events.swap(lane->taken);
    }
    // Each lane is in place order: merged, the new flows come in the order
    // they were pushed, whichever threads pushed them.
    struct Run {
        std::vector<Placed>::iterator at, end;
    };
    std::vector<Run> runs;
    size_t count = 0;
    for (const auto& lane : lanes_) {
        count += lane->taken.size();
        if (!lane->taken.empty())
            runs.push_back({lane->taken.begin(), lane->taken.end()});
    }
    batch.reserve(count);
    const auto later = [](const Run& a, const Run& b) { return a.at->place > b.at->place; };
    std::ranges::make_heap(runs, later);
    while (!runs.empty()) {
        std::ranges::pop_heap(runs, later);
        Run& run = runs.back();
        // The run's events up to the next run's first place go at once (a
        // flow's events mostly come together).
        const std::uint64_t until = runs.size() > 1 ? runs.front().at->place : UINT64_MAX;
        do
            batch.push_back(std::move(run.at->event));
        while (++run.at != run.end && run.at->place <= until);
        if (run.at == run.end)
            runs.pop_back();
        else
            std::ranges::push_heap(runs, later);
    }
    for (const auto& lane : lanes_)
        lane->taken.clear();
    // The lanes of threads that ended (no thread holds them now), once empty.
    // The guard orders the ended thread's last push before the check.
    std::erase_if(lanes_, [](const auto& lane) {
        if (lane.use_count() != 1)
            return false;
        std::lock_guard laneLock(lane->guard);
        return lane->events.empty();
    });
    return batch;
}

void FlowEventQueue::giveBack(std::vector<FlowEvent>&& batch)
{
    batch.clear();
    if (spare_.capacity() < batch.capacity())
        spare_.swap(batch);
}

} // namespace vardun
