#pragma once

// The body conditions of a search-bar query worked out for a session's
// flows on a thread of its own: reading a million bodies would hold the
// event loop up for seconds. The search reads the flows' engine records
// only (core/flows/FlowBodyMatch.h); the matcher it hands back answers from its
// results on the main thread, and reads again the bodies that have grown
// since. Cancellable; its progress is reported on the scheduler.

#include "filtering/SearchBarFilterMatcher.h"
#include "foundation/utils/Scheduler.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vardun {

class Flow;

class SearchBarBodySearch {
public:
    using Done = std::function<void(std::shared_ptr<const SearchBarFilterMatcher>)>;
    using Progress = std::function<void(double)>;

    // Starts at once. `progress` (0 to 1, a few times a second) and `done`
    // run on `scheduler` and never after cancel() or the search's end.
    SearchBarBodySearch(std::vector<std::shared_ptr<Flow>> flows, std::shared_ptr<const SearchBarFilterMatcher> matcher,
                        Scheduler& scheduler, Progress progress, Done done);
    // Cancels and waits for the thread (at most one body's reading).
    ~SearchBarBodySearch();
    SearchBarBodySearch(const SearchBarBodySearch&) = delete;
    SearchBarBodySearch& operator=(const SearchBarBodySearch&) = delete;

    void cancel();
    bool isFinished() const { return state_->finished.load(); }

private:
    struct State {
        std::atomic<bool> cancelled {false};
        std::atomic<bool> finished {false};
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace vardun
