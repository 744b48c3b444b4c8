#pragma once

// Sorting a flow list of any length without holding up the event loop.
//
// A request reads the keys it needs on the main thread in slices of about
// 20 ms (or, for a column whose keys may be read on any thread, on the
// sorting thread from flows borrowed from the list), sorts them on a thread
// of its own and sends the order back on the main thread. Keys that can no longer change (those of complete flows, see
// FlowSortKeyReader) are kept for the column being sorted, so a re-sort
// after new flows arrived reads only the new flows and those still running.
// Short lists are sorted at once, inside sort().
//
// The order is exactly that of sortedFlowIndexes() for the flows as they
// were when their keys were read.
//
// How the list's controller drives it:
//   results(): note the selected flows' ids, flowList.setOrder(order),
//     reload the visible rows, select those ids again;
//   after appending a delivery to the FlowList: sort(the table's descriptor);
//   when the table's descriptor changes: sort(it), or sort(std::nullopt);
//   progress(): a busy indicator while the phase is not idle.

#include "flow_list/model/FlowSortDescriptor.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class FlowList;

// What the sorter is doing, for the window to show.
struct FlowSortProgress {
    enum class Phase { idle, readingKeys, sorting };

    quint64 generation = 0; // the request being worked on; 0 when idle
    Phase phase = Phase::idle;
    double fraction = 0; // of the phase, 0 to 1

    bool operator==(const FlowSortProgress&) const = default;
};

struct FlowSortResult {
    // The request answered (the value sort() returned for it).
    quint64 generation = 0;
    // A display order of the list as it is when the result is sent, for
    // FlowList::setOrder(). Flows appended since the request follow in
    // arrival order (the next request places them); removed ones are gone.
    std::vector<int32_t> order;
};

class FlowListSorter {
public:
    static constexpr size_t kDefaultSynchronousLimit = 20'000;

    // `list`: not owned; it outlives the sorter, which borrows flows from it
    // while a request is read. Main thread, as is every call below.
    explicit FlowListSorter(FlowList& list);
    // Cancels what is in flight and waits for the sorting thread to stop.
    ~FlowListSorter();
    FlowListSorter(const FlowListSorter&) = delete;
    FlowListSorter& operator=(const FlowListSorter&) = delete;

    // Asks for the order of the list's flows as they are now; returns the
    // request's generation (ascending). None: arrival order, sent at once.
    //
    // A list shorter than the synchronous limit is sorted and its result
    // sent before this returns. Otherwise the result comes later on
    // results(). A request for another column or direction cancels the one
    // in flight, whose result is then never sent. A request for the same one
    // (new flows arrived) lets the one in flight finish and send its result,
    // then runs once with the list as it is then, however many such requests
    // came meanwhile: a steady stream of flows cannot starve the sort.
    quint64 sort(const std::optional<FlowSortDescriptor>& descriptor);
    // Drops the request in flight and any waiting one; nothing is sent but
    // an idle progress.
    void cancel();
    // Forgets the kept keys: the next request reads every flow's key again.
    void invalidateKeys();

    bool isSorting() const { return job_ != nullptr; }
    // One result per finished request, on the main thread.
    Publisher<FlowSortResult> results() const { return results_.publisher(); }
    // The phase and its fraction now and then while a request runs; idle
    // when it ends or is cancelled.
    Publisher<FlowSortProgress> progress() const { return progress_.publisher(); }

    void setSynchronousLimit(size_t flowCount) { synchronousLimit_ = flowCount; }
    // The main thread's time per slice of key reading.
    void setSliceBudget(std::chrono::milliseconds budget) { sliceBudget_ = budget; }
    // From how many flows a column read on any thread is read by two threads.
    void setSplitReadingLimit(size_t flowCount) { splitReadingLimit_ = flowCount; }
    // The heap held by the kept keys (capacity, not size).
    size_t keptKeyBytes() const;

private:
    struct Job;
    struct KeptKeys;

    std::shared_ptr<Job> prepare(quint64 generation, const FlowSortDescriptor& descriptor);
    void start(quint64 generation, const FlowSortDescriptor& descriptor);
    void scheduleSlice(const std::shared_ptr<Job>& job);
    void readSlice(const std::shared_ptr<Job>& job);
    void readKeys(Job& job, std::optional<std::chrono::steady_clock::time_point> deadline);
    // Sizes the job's arrays for `count` keys once `read` are read.
    static void reserveAfterSample(Job& job, size_t read, size_t count);
    // The sorting thread's reading of the borrowed flows' keys, with a
    // second thread for long lists; false when cancelled.
    static bool readBorrowedKeys(Job& job, size_t splitFrom, const std::function<void(double)>& progress);
    void sortOffThread(const std::shared_ptr<Job>& job);
    static std::shared_ptr<const KeptKeys> assemble(Job& job);
    void finish(const std::shared_ptr<Job>& job, std::shared_ptr<const KeptKeys> kept, std::vector<int32_t> order);
    std::vector<int32_t> currentOrder(const std::vector<uint64_t>& then, uint64_t revision,
                                      std::vector<int32_t> order) const;
    void sendProgress(quint64 generation, FlowSortProgress::Phase phase, double fraction);

    struct State;
    FlowList& list_;                 // Not owned.
    std::unique_ptr<State> state_;   // the sorting thread and the main-thread hand-back
    std::shared_ptr<Job> job_;       // in flight, or null
    std::optional<quint64> waiting_; // a request for the same sort as job_'s, run after it
    std::shared_ptr<const KeptKeys> kept_;
    quint64 generation_ = 0;
    size_t synchronousLimit_ = kDefaultSynchronousLimit;
    std::chrono::milliseconds sliceBudget_ {20};
    size_t splitReadingLimit_ = 65'536;
    PassthroughSubject<FlowSortResult> results_;
    PassthroughSubject<FlowSortProgress> progress_;
};

} // namespace vardun
