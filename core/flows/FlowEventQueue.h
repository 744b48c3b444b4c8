#pragma once

#include "core/flows/FlowEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vardun {

// The flow events of many sending threads for one reader, taken in batches.
// Each sending thread appends to a lane of its own, whose lock only the
// reader also takes (once a batch): the engine's workers do not meet on one
// lock, one vector or one reference count for every event, as they did
// through a subject. take() holds every lane's lock at once while it empties
// them, so an event sent after another (on any thread) is never taken in an
// earlier batch than it.
//
// Events pushed while the queue is closed reach nobody (as a subject's sends
// with no subscriber): a queue nobody reads keeps no flows alive.
class FlowEventQueue {
public:
    FlowEventQueue();
    ~FlowEventQueue();
    FlowEventQueue(const FlowEventQueue&) = delete;
    FlowEventQueue& operator=(const FlowEventQueue&) = delete;

    // Any thread.
    void push(FlowEvent&& event);
    void push(const FlowEvent& event) { push(FlowEvent(event)); }

    // The reader (one thread at a time). open() starts keeping events;
    // close() stops and drops what is held.
    void open();
    void close();
    bool isOpen() const { return open_.load(std::memory_order_relaxed); }
    // The events pushed since the last take: each thread's in its order, the
    // new flows (newRequest, connectFailExposed) of all in the order they
    // were pushed.
    std::vector<FlowEvent> take();
    // A taken batch's storage, for the next take.
    void giveBack(std::vector<FlowEvent>&& batch);

private:
    struct Placed;
    struct Lane;
    Lane& lane();
    void dropAll();

    const std::uint64_t id_;
    std::atomic<bool> open_ {false};
    std::atomic<std::uint64_t> nextPlace_ {1};
    std::mutex lanesMutex_;
    std::vector<std::shared_ptr<Lane>> lanes_;
    std::vector<FlowEvent> spare_; // the reader's
};

} // namespace vardun
