#pragma once

// The search of one session's flows for a text or a regular expression, on
// a queue of its own, one search at a time. States and results go out on
// two subjects from the calling thread and the queue; listeners move them
// to the main loop themselves. Each search has a generation: a search's
// publications are sent only while it is the newest, so an older search's
// results never land after a newer one has started.

#include "core/flows/FlowSearch.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/SerialQueue.h"
#include "foundation/utils/Subject.h"
#include "session_search/model/SessionSearchTypes.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vardun {

class Flow;

// What a search looks for; the options of the search window, as values.
struct SessionSearchOptions {
    bool matchCase = false;
    bool matchWord = false;
    bool useRegularExpression = false;
    FlowSearchScope scope;
};

// At most this many matches per flow and in all.
struct SessionSearchLimits {
    int64_t perFlow = 999;
    int64_t total = 1'000'000;
};

class SessionSearchManager {
public:
    // At most this many flows have their URL origin read on the loop, in
    // the turn of search() (and a few milliseconds' worth); the origins of
    // the rest are read on the search's own threads from the engine's
    // bytes, without making the flows' URLs.
    static constexpr size_t originsPerTurn = 20'000;
    // From this many flows on, helper threads search blocks of flows at
    // once; the results keep the flows' order and the caps.
    static constexpr size_t parallelFrom = 256;
    using Clock = std::chrono::steady_clock;

    using Limits = SessionSearchLimits;

    // `main`: the loop that owns the flows (they are let go there).
    explicit SessionSearchManager(Scheduler& main = CustomScheduler::main(), Limits limits = {});
    // Cancels what runs and waits for it (at most one flow's search).
    ~SessionSearchManager();
    SessionSearchManager(const SessionSearchManager&) = delete;
    SessionSearchManager& operator=(const SessionSearchManager&) = delete;

    CurrentValueSubject<SessionSearchState>& stateSubject() { return stateSubject_; }
    PassthroughSubject<SessionSearchResults>& resultsSubject() { return resultsSubject_; }
    SessionSearchState state() const { return stateSubject_.value(); }
    // The newest search's generation (0 before the first).
    uint64_t generation() const;

    // On the main loop; returns at once. Flows are searched and reported in
    // the given order; those whose URL has no origin are skipped.
    void search(const QString& query, std::vector<std::shared_ptr<Flow>> flows, const SessionSearchOptions& options);
    // Ends the running search; a finished one keeps its state.
    void cancel();
    // The count bar's "Clear": empty results and idle, unless searching.
    void clear();

    // Lets go of results on the queue: a million matches take longer to
    // free than a turn of the loop may last.
    void letGo(std::shared_ptr<const SessionSearchFlowMatchesList> results);

    // Called after each flow with its index, on the queue (on a helper
    // thread when searched in parallel); tests hold a search with it.
    void setAfterFlowForTesting(std::function<void(size_t)> hook) { afterFlow_ = std::move(hook); }
    // Called on the queue before each helper thread is started, with its
    // number; tests throw from it as a failed start would.
    void setHelperStartForTesting(std::function<void(unsigned)> hook) { helperStart_ = std::move(hook); }

private:
    struct Run;
    struct Kept {
        std::shared_ptr<Flow> flow;
        // Null for a flow whose origin was read off the loop: a URL of its
        // own is made for it when it matches.
        std::shared_ptr<RequestURL> url;
        QString origin;
    };

    // Reads origins on the loop until the deadline; answers whether more
    // are left.
    bool keepNextOrigins(const std::shared_ptr<Run>& run, Clock::time_point deadline);
    // On the queue: the origins of the flows the loop left, on helper
    // threads. False when cancelled.
    bool keepRemainingOrigins(Run& run);
    static SessionSearchFlowMatches matchesOf(const Kept& kept, std::vector<FlowScopeMatches> matches);
    void submit(const std::shared_ptr<Run>& run);
    void work(const std::shared_ptr<Run>& run);
    void searchKept(const std::shared_ptr<Run>& run);
    // False when cancelled.
    bool searchInOrder(const Run& run, SessionSearchFlowMatchesList& results, int64_t& total);
    bool searchInParallel(const Run& run, SessionSearchFlowMatchesList& results, int64_t& total);
    void publishProgress(const Run& run, size_t done, Clock::time_point& last);
    // Runs `send` under the publication lock when `run` is still the newest
    // search and not cancelled; answers whether it did.
    bool publishIfCurrent(const Run& run, const std::function<void()>& send);

    std::shared_ptr<class SessionSearchLoopSteps> steps_;
    const Limits limits_;
    CurrentValueSubject<SessionSearchState> stateSubject_ {SessionSearchState::idle()};
    PassthroughSubject<SessionSearchResults> resultsSubject_;
    mutable std::recursive_mutex publishMutex_;
    uint64_t generation_ = 0;      // under publishMutex_
    std::shared_ptr<Run> current_; // under publishMutex_
    std::function<void(size_t)> afterFlow_;
    std::function<void(unsigned)> helperStart_;
    SerialQueue queue_ {"vardun.SessionSearch"}; // last: joined before the rest goes
};

} // namespace vardun
