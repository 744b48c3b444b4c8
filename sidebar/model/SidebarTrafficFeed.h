#pragma once

// Hands a session's new flows to the sidebar's traffic store: collected
// for 800 ms, then ingested in slices that each hold the event loop for a
// bounded time, the rest at the next turn of the loop. Main thread only.

#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vardun {

class Flow;
class Scheduler;
class SidebarTrafficStore;

class SidebarTrafficFeed {
public:
    using FlowList = std::vector<std::shared_ptr<Flow>>;

    static constexpr std::chrono::milliseconds kCollectionInterval {800};
    // The time one slice may take; checked every kSliceLength flows.
    static constexpr std::chrono::milliseconds kSliceBudget {20};
    static constexpr size_t kSliceLength = 16;
    // Between two slices, for the rest of the loop's work.
    static constexpr std::chrono::milliseconds kSliceGap {1};

    // `rowsAdded` runs after each slice that made a row (the outline then
    // reloads once for it).
    SidebarTrafficFeed(SidebarTrafficStore& store, Scheduler& scheduler, std::function<void()> rowsAdded);
    ~SidebarTrafficFeed();
    SidebarTrafficFeed(const SidebarTrafficFeed&) = delete;
    SidebarTrafficFeed& operator=(const SidebarTrafficFeed&) = delete;

    // Collects what `newFlows` sends, one collection every 800 ms.
    void follow(const Publisher<FlowList>& newFlows);
    // Queues flows for ingestion at the next turn of the loop, without
    // waiting for a collection (the session's flows when the sidebar opens).
    void ingestSoon(FlowList flows);
    // Drops every flow collected or queued and not ingested yet: they were
    // captured before the traffic rows were reset.
    void discardPending();
    // Nothing collected or queued.
    bool isIdle() const;

    // What the slices took so far, for the benchmark.
    struct Statistics {
        size_t slices = 0;
        size_t flows = 0;
        std::chrono::nanoseconds longest {0};
        std::chrono::nanoseconds total {0};
        // The main thread's processor time: what the slices cost, whatever
        // else the machine runs.
        std::chrono::nanoseconds longestCPU {0};
        std::chrono::nanoseconds totalCPU {0};
    };
    const Statistics& statistics() const { return statistics_; }

    // Tests: another slice budget and length.
    void setSliceLimitsForTesting(std::chrono::nanoseconds budget, size_t length);

private:
    void collectionEnded(unsigned generation);
    void scheduleSlice();
    void runSlice();

    SidebarTrafficStore& store_; // Not owned.
    Scheduler& scheduler_;       // Not owned.
    std::function<void()> rowsAdded_;
    AnyCancellable subscription_;
    // Bumped by discardPending(): a collection or slice scheduled before
    // then finds it changed and does nothing.
    unsigned generation_ = 0;
    std::vector<FlowList> collected_;
    bool collecting_ = false;
    std::deque<FlowList> queue_;
    size_t queueOffset_ = 0; // into queue_.front()
    bool sliceScheduled_ = false;
    std::chrono::nanoseconds sliceBudget_ = kSliceBudget;
    size_t sliceLength_ = kSliceLength;
    Statistics statistics_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vardun
