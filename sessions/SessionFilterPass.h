#pragma once

#include "sessions/SessionFiltering.h"
#include "sessions/SteppedHash.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vardun {

class Flow;
class Scheduler;
class Session;

// A session's flows by id: each slot the flow's address, its id read from
// the flow (the session keeps every flow in its table alive).
struct FlowIdOfFlow {
    const QUuid& operator()(const Flow* flow) const;
};
using FlowsByID = SteppedHash<QUuid, Flow*, FlowIdOfFlow>;

// One delivery of filtered flows, in session order. Receivers read `first`;
// the one that keeps the flows calls take() instead of copying them: a
// delivery with that single receiver hands over the session's own
// references (a replace of a million rows would otherwise count a million
// references up and down again on cold memory), any other gets a copy. Call
// it once, last thing with the delivery.
struct SessionFilteredFlows : std::pair<std::vector<std::shared_ptr<Flow>>, FlowAdditionAction> {
    using pair::pair;
    SessionFilteredFlows(const SessionFilteredFlows& other) : pair(other) {}
    SessionFilteredFlows(SessionFilteredFlows&& other) noexcept : pair(std::move(other)) {}
    SessionFilteredFlows& operator=(const SessionFilteredFlows& other)
    {
        pair::operator=(other);
        takeable_ = nullptr;
        return *this;
    }
    SessionFilteredFlows& operator=(SessionFilteredFlows&& other) noexcept
    {
        pair::operator=(std::move(other));
        takeable_ = nullptr;
        return *this;
    }
    std::vector<std::shared_ptr<Flow>> take() const
    {
        if (std::vector<std::shared_ptr<Flow>>* flows = std::exchange(takeable_, nullptr))
            return std::move(*flows);
        return first;
    }

private:
    friend class SessionFilterPass;
    mutable std::vector<std::shared_ptr<Flow>>* takeable_ = nullptr; // only ever the pass's own delivery
};

// A session's filters and the deciding of its flows against them: the
// undecided flows (admitted and not evaluated, pending with their
// triggers), the poll timer, the rematch pass in slices and its progress,
// and the deliveries of matches.
//
// Owned by its session, whose flow list and table by id it reads and which
// tells it of every admission and removal. Main thread only.
class SessionFilterPass {
public:
    using FlowList = std::vector<std::shared_ptr<Flow>>;
    using FilterList = std::vector<std::shared_ptr<const SessionFiltering>>;

    // `owner` holds `flows` and `flowsByID` and keeps the pass alive as long
    // as itself; scheduled work refers back to it weakly. `scheduler` runs
    // the 500 ms poll timer and the pass's slices.
    SessionFilterPass(const Session& owner, const FlowList& flows, const FlowsByID& flowsByID, Scheduler& scheduler);
    SessionFilterPass(const SessionFilterPass&) = delete;
    SessionFilterPass& operator=(const SessionFilterPass&) = delete;

    Publisher<SessionFilteredFlows> filteredFlowsPublisher() const { return filteredFlowsSubject_.publisher(); }

    const FilterList& customFilters() const { return customFilters_; }
    void setCustomFilters(FilterList filters);
    const std::shared_ptr<const SessionFiltering>& quickFilters() const { return quickFilters_; }
    void setQuickFilters(std::shared_ptr<const SessionFiltering> filter);
    const std::shared_ptr<const SessionFiltering>& searchBarFilter() const { return searchBarFilter_; }
    void setSearchBarFilter(std::shared_ptr<const SessionFiltering> filter);

    // The owner's changes: a flow appended (undecided until evaluated);
    // flows about to leave the list (the pass's place moves back); flows
    // gone; every flow gone. Flows about to leave lie among the first
    // `within` of the list (a trim's: the oldest), which alone are looked at.
    void admit(const QUuid& flowID) { unevaluatedFlows_.insert(flowID); }
    void willRemove(const QSet<QUuid>& flowIDs, size_t within = SIZE_MAX);
    void forget(const QSet<QUuid>& flowIDs);
    void reset();

    void rematchAllFlows();
    bool isRematching() const { return pass_.has_value(); }
    std::optional<double> rematchProgress() const;
    Publisher<double> rematchProgressPublisher() const { return rematchProgressSubject_.publisher(); }
    void evaluateFlows(const FlowList& flows, FlowAdditionAction action);
    // Flows removed so far (each forget() and reset() counts).
    quint64 removalCount() const { return removals_; }
    // Newly admitted flows, unless trimmed meanwhile; when nothing was
    // removed since `removalCountAtAdmission`, all are known present.
    void evaluateAdmittedFlows(const FlowList& flows, quint64 removalCountAtAdmission);
    void rematchFlows(const FlowList& flows);
    // Whether some flow is undecided or waits: otherwise asking any flow
    // again decides nothing.
    bool awaitsAnyEvaluation() const { return !unevaluatedFlows_.isEmpty() || !pendingTriggersByFlowID_.isEmpty(); }
    bool hasPollRematchTimer() const { return pollRematchTimer_.has_value(); }
    std::optional<SessionRematchTrigger> pendingTriggers(const QUuid& flowID) const;
    bool isResolved(const QUuid& flowID) const;

private:
    void publishFiltered(FlowList flows, FlowAdditionAction action);
    void evaluateFlows(const FlowList& flows, FlowAdditionAction action, bool knownPresent);
    bool evaluateFlow(const Flow& flow, FlowAdditionAction action);
    // What the filters say of a flow, all together: match, no match, or
    // pending with every trigger to wait for. Reads only the flow.
    SessionFilterEvaluation judge(const Flow& flow) const;
    // Records a judgement; answers whether the flow matches.
    bool apply(const QUuid& flowID, SessionFilterEvaluation verdict);
    bool evaluatesConcurrently() const;
    void prefetchAhead(size_t index, size_t end) const;
    static void releaseAhead(FlowList& flows);
    size_t continuePassInParallel(size_t start, std::chrono::steady_clock::time_point deadline, size_t cap,
                                  FlowList& matches);
    void resolve(const QUuid& flowID);
    void recordPending(const QUuid& flowID, SessionRematchTrigger triggers);
    FlowList flowsWaitingForPoll() const;
    void updatePollRematchTimer();
    void pollTick();
    void continuePass();
    bool awaitsEvaluation(const QUuid& flowID) const;

    const Session& owner_;
    const FlowList& allFlows_;
    const FlowsByID& flowsByID_;
    Scheduler& scheduler_;
    // Admitted and not evaluated yet. With pendingTriggersByFlowID_ this
    // tells decided flows apart without a set of every decided flow, which
    // would cost a million insertions at every change of a filter.
    QSet<QUuid> unevaluatedFlows_;
    // A rematch of every flow under way, over the session's list itself (a
    // copy of a million shared pointers costs more than the deciding): the
    // next index to decide, moved back when flows before it leave; flows
    // admitted meanwhile come after `startSize` and are decided by the pass
    // too.
    struct RematchPass {
        size_t startSize = 0;
        size_t next = 0;
        quint64 generation = 0;
        bool replaced = false; // the first slice's list went out
    };
    std::optional<RematchPass> pass_;
    // One block of flows judged on a helper thread: its matches and the
    // judgements that need recording, by offset in the block.
    struct PassBlock {
        std::vector<std::shared_ptr<Flow>> matches;
        std::vector<uint32_t> matchOffsets;
        std::vector<std::pair<uint32_t, SessionFilterEvaluation>> records;
    };
    std::vector<PassBlock> passBlocks_;
    PassthroughSubject<double> rematchProgressSubject_;
    quint64 passGeneration_ = 0;
    quint64 removals_ = 0;
    QHash<QUuid, SessionRematchTrigger> pendingTriggersByFlowID_;
    std::optional<AnyCancellable> pollRematchTimer_;
    PassthroughSubject<SessionFilteredFlows> filteredFlowsSubject_;
    FilterList customFilters_;
    std::shared_ptr<const SessionFiltering> quickFilters_;
    std::shared_ptr<const SessionFiltering> searchBarFilter_;
};

} // namespace vardun
