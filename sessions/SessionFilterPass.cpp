#include "sessions/SessionFilterPass.h"

#include "sessions/ParallelBlocks.h"
#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "foundation/utils/Scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

namespace vardun {

const QUuid& FlowIdOfFlow::operator()(const Flow* flow) const
{
    return flow->flowID();
}

namespace {

constexpr std::chrono::milliseconds kPollInterval {500};
constexpr std::chrono::milliseconds kPollLeeway {50};
// One slice of a rematch pass: about this much evaluation (the clock is
// read every kPassClockStride flows), and at most kPassSliceMatches
// matches, since each costs its receiver a list entry too.
constexpr std::chrono::milliseconds kPassSlice {12};
constexpr size_t kPassClockStride = 64;
constexpr size_t kPassSliceMatches = 32'768;
// The first slice's list replaces the receiver's whole list, which costs it
// already: it carries fewer matches.
constexpr size_t kPassFirstSliceMatches = 4'096;
// The flows a helper thread takes at a time.
constexpr size_t kPassBlock = 1'024;

} // namespace

SessionFilterPass::SessionFilterPass(const Session& owner, const FlowList& flows, const FlowsByID& flowsByID,
                                     Scheduler& scheduler)
    : owner_(owner)
    , allFlows_(flows)
    , flowsByID_(flowsByID)
    , scheduler_(scheduler)
    , customFilters_ {std::make_shared<AnyFlow>()}
{
}

void SessionFilterPass::setCustomFilters(FilterList filters)
{
    customFilters_ = std::move(filters);
    std::erase(customFilters_, nullptr);
    if (customFilters_.empty())
        customFilters_.push_back(std::make_shared<AnyFlow>());
    rematchAllFlows();
}

void SessionFilterPass::setQuickFilters(std::shared_ptr<const SessionFiltering> filter)
{
    quickFilters_ = std::move(filter);
    rematchAllFlows();
}

void SessionFilterPass::setSearchBarFilter(std::shared_ptr<const SessionFiltering> filter)
{
    searchBarFilter_ = std::move(filter);
    rematchAllFlows();
}

void SessionFilterPass::forget(const QSet<QUuid>& flowIDs)
{
    ++removals_;
    for (const auto& id : flowIDs) {
        unevaluatedFlows_.remove(id);
        pendingTriggersByFlowID_.remove(id);
    }
    // A poll timer left without waiting flows stops at its next tick.
}

void SessionFilterPass::reset()
{
    ++removals_;
    unevaluatedFlows_.clear();
    pass_.reset();
    pendingTriggersByFlowID_.clear();
    pollRematchTimer_.reset();
}

void SessionFilterPass::rematchAllFlows()
{
    unevaluatedFlows_.clear();
    pendingTriggersByFlowID_.clear();
    pass_ = RematchPass {allFlows_.size(), 0, ++passGeneration_, false};
    continuePass();
}

void SessionFilterPass::prefetchAhead(size_t i, size_t end) const
{
    // Each flow's objects lie apart in memory: ask for the next ones' early
    // so that their cache misses overlap this one's work.
    const auto& flows = allFlows_;
    if (i + 16 < end) {
        // A match is counted in the control block, which make_shared puts
        // just before the flow.
        const char* flow = reinterpret_cast<const char*>(flows[i + 16].get());
        __builtin_prefetch(flow - 16, 1);
        __builtin_prefetch(flow);
    }
    if (i + 8 < end)
        __builtin_prefetch(flows[i + 8]->request().get());
    // The engine's request, which the host filters read; not url(), which
    // makes and keeps the flow's URL on first read: a pass over a million
    // flows made a million of them for a hint.
    if (i + 4 < end)
        __builtin_prefetch(flows[i + 4]->request()->rawValue());
    if (i + 2 < end) {
        for (const auto* filter : {searchBarFilter_.get(), quickFilters_.get()}) {
            if (filter)
                filter->prefetch(*flows[i + 2]);
        }
    }
}

bool SessionFilterPass::evaluatesConcurrently() const
{
    for (const auto* filter : {searchBarFilter_.get(), quickFilters_.get()}) {
        if (filter && !filter->evaluatesConcurrently())
            return false;
    }
    return std::ranges::all_of(customFilters_, [](const auto& filter) { return filter->evaluatesConcurrently(); });
}

size_t SessionFilterPass::continuePassInParallel(size_t start, std::chrono::steady_clock::time_point deadline,
                                                 size_t cap, FlowList& matches)
{
    // Only the flows there when the pass began: those admitted since wait
    // in unevaluatedFlows_ and are decided one by one after them.
    const size_t end = pass_->startSize;
    const size_t blockCount = (end - start + kPassBlock - 1) / kPassBlock;
    if (passBlocks_.size() < blockCount)
        passBlocks_.resize(blockCount);
    // Nothing changes the session while the helpers run: the main thread
    // takes blocks too, and the sets are only read.
    const bool tracked = !unevaluatedFlows_.isEmpty() || !pendingTriggersByFlowID_.isEmpty();
    std::atomic<size_t> found {0};
    const std::function<void(size_t)> work = [&](size_t b) {
        PassBlock& block = passBlocks_[b];
        const size_t from = start + b * kPassBlock;
        const size_t to = std::min(end, from + kPassBlock);
        for (size_t k = from; k < to; ++k) {
            prefetchAhead(k, to);
            const Flow& flow = *allFlows_[k];
            const auto verdict = judge(flow);
            const auto offset = static_cast<uint32_t>(k - from);
            if (verdict.isPending() || (tracked && awaitsEvaluation(flow.flowID())))
                block.records.emplace_back(offset, verdict);
            if (verdict.isMatch()) {
                block.matches.push_back(allFlows_[k]);
                block.matchOffsets.push_back(offset);
            }
        }
        found.fetch_add(block.matches.size());
    };
    const std::function<bool()> stop = [&] {
        return found.load() >= cap || std::chrono::steady_clock::now() >= deadline;
    };
    const size_t done = runBlocksInParallel(blockCount, parallelBlockHelpers(), work, stop);

    // In session order, up to the cap's last match.
    size_t next = start;
    bool capped = false;
    for (size_t b = 0; b < done; ++b) {
        PassBlock& block = passBlocks_[b];
        if (!capped) {
            const size_t from = start + b * kPassBlock;
            size_t cut = std::min(end, from + kPassBlock) - from;
            if (matches.size() + block.matches.size() >= cap) {
                cut = block.matchOffsets[cap - matches.size() - 1] + 1;
                capped = true;
            }
            for (const auto& [offset, verdict] : block.records) {
                if (offset >= cut)
                    break;
                apply(allFlows_[from + offset]->flowID(), verdict);
            }
            for (size_t m = 0; m < block.matches.size() && block.matchOffsets[m] < cut; ++m)
                matches.push_back(std::move(block.matches[m]));
            next = from + cut;
        }
        block.matches.clear();
        block.matchOffsets.clear();
        block.records.clear();
    }
    return next;
}

void SessionFilterPass::continuePass()
{
    if (!pass_)
        return;
    const bool first = !pass_->replaced;
    pass_->replaced = true;
    const auto deadline = std::chrono::steady_clock::now() + kPassSlice;
    const size_t cap = first ? kPassFirstSliceMatches : kPassSliceMatches;
    FlowList matches;
    const auto& flows = allFlows_;
    size_t i = pass_->next;
    // Deciding a flow waits on memory: several threads wait for several
    // flows at once.
    if (pass_->startSize > i + 2 * kPassBlock && parallelBlockHelpers() > 0 && evaluatesConcurrently())
        i = continuePassInParallel(i, deadline, cap, matches);
    bool sliceOver = matches.size() >= cap || std::chrono::steady_clock::now() >= deadline;
    while (!sliceOver && i < flows.size()) {
        prefetchAhead(i, flows.size());
        const auto& flow = flows[i];
        ++i;
        // One admitted meanwhile may have been decided already.
        const auto action = i > pass_->startSize ? FlowAdditionAction::supplement : FlowAdditionAction::replace;
        if (evaluateFlow(*flow, action))
            matches.push_back(flow);
        sliceOver = matches.size() >= cap
                    || (i % kPassClockStride == 0 && std::chrono::steady_clock::now() >= deadline);
    }
    pass_->next = i;
    const bool done = i >= flows.size();
    const quint64 generation = pass_->generation;
    if (done) {
        pass_.reset();
        passBlocks_ = {};
    }
    // A receiver may set a filter (a new pass) while it handles this list.
    if (first || !matches.empty()) {
        publishFiltered(std::move(matches), first ? FlowAdditionAction::replace : FlowAdditionAction::supplement);
    }
    updatePollRematchTimer();
    if (!pass_ || pass_->generation == generation)
        rematchProgressSubject_.send(rematchProgress().value_or(1.0));
    if (done || !pass_ || pass_->generation != generation)
        return;
    // The session holds the pass: while it lives, so does `this`.
    scheduler_.schedule([weak = owner_.weak_from_this(), this, generation] {
        const auto self = weak.lock();
        if (self && pass_ && pass_->generation == generation)
            continuePass();
    });
}

void SessionFilterPass::publishFiltered(FlowList flows, FlowAdditionAction action)
{
    SessionFilteredFlows delivery {std::move(flows), action};
    if (filteredFlowsSubject_.subscriberCount() == 1)
        delivery.takeable_ = &delivery.first;
    filteredFlowsSubject_.send(delivery);
    // What no receiver took.
    releaseAhead(delivery.first);
}

void SessionFilterPass::releaseAhead(FlowList& flows)
{
    // Tens of thousands of counts on lines the receiver's copy may have
    // pushed out of the cache already: those some flows ahead first.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < flows.size(); ++i) {
        if (i + ahead < flows.size())
            __builtin_prefetch(reinterpret_cast<const char*>(flows[i + ahead].get()) - 16, 1);
        flows[i].reset();
    }
    flows.clear();
}

std::optional<double> SessionFilterPass::rematchProgress() const
{
    if (!pass_)
        return std::nullopt;
    return allFlows_.empty() ? 1.0 : static_cast<double>(pass_->next) / static_cast<double>(allFlows_.size());
}

bool SessionFilterPass::awaitsEvaluation(const QUuid& flowID) const
{
    return unevaluatedFlows_.contains(flowID) || pendingTriggersByFlowID_.contains(flowID);
}

bool SessionFilterPass::isResolved(const QUuid& flowID) const
{
    if (!flowsByID_.contains(flowID) || awaitsEvaluation(flowID))
        return false;
    if (!pass_)
        return true;
    // Not reached by the pass yet: still to be decided.
    const auto reached = allFlows_.begin() + static_cast<std::ptrdiff_t>(pass_->next);
    return std::find_if(reached, allFlows_.end(), [&](const auto& f) { return f->flowID() == flowID; })
           == allFlows_.end();
}

void SessionFilterPass::willRemove(const QSet<QUuid>& flowIDs, size_t within)
{
    if (!pass_)
        return;
    size_t before = 0, beforeStart = 0;
    for (size_t i = 0; i < std::min(within, allFlows_.size()); ++i) {
        if (!flowIDs.contains(allFlows_[i]->flowID()))
            continue;
        before += i < pass_->next ? 1 : 0;
        beforeStart += i < pass_->startSize ? 1 : 0;
    }
    pass_->next -= before;
    pass_->startSize -= beforeStart;
}

std::optional<SessionRematchTrigger> SessionFilterPass::pendingTriggers(const QUuid& flowID) const
{
    auto it = pendingTriggersByFlowID_.constFind(flowID);
    if (it == pendingTriggersByFlowID_.cend())
        return std::nullopt;
    return it.value();
}

void SessionFilterPass::resolve(const QUuid& flowID)
{
    pendingTriggersByFlowID_.remove(flowID);
    unevaluatedFlows_.remove(flowID);
}

void SessionFilterPass::recordPending(const QUuid& flowID, SessionRematchTrigger triggers)
{
    pendingTriggersByFlowID_.insert(flowID, triggers);
    unevaluatedFlows_.remove(flowID);
}

bool SessionFilterPass::evaluateFlow(const Flow& flow, FlowAdditionAction action)
{
    const QUuid& id = flow.flowID();
    if (action == FlowAdditionAction::supplement && !awaitsEvaluation(id))
        return false;
    return apply(id, judge(flow));
}

SessionFilterEvaluation SessionFilterPass::judge(const Flow& flow) const
{
    // The search bar and the quick filters must both pass; their open
    // answers are collected in `required`.
    SessionRematchTrigger required;
    bool pendingSeen = false;
    for (const auto* filter : {searchBarFilter_.get(), quickFilters_.get()}) {
        if (!filter)
            continue;
        const auto answer = filter->evaluate(flow);
        if (answer.isNoMatch())
            return SessionFilterEvaluation::noMatch();
        if (answer.isPending()) {
            required |= answer.triggers();
            pendingSeen = true;
        }
    }

    // Any one custom filter passes.
    SessionRematchTrigger custom;
    for (const auto& filter : customFilters_) {
        const auto answer = filter->evaluate(flow);
        if (answer.isMatch()) {
            if (!required.isEmpty())
                return SessionFilterEvaluation::pending(required);
            // A pending answer without triggers is never asked again, so it
            // can never turn into a match.
            return pendingSeen ? SessionFilterEvaluation::noMatch() : SessionFilterEvaluation::match();
        }
        if (answer.isPending())
            custom |= answer.triggers();
    }
    if (!custom.isEmpty())
        return SessionFilterEvaluation::pending(custom | required);
    return SessionFilterEvaluation::noMatch();
}

bool SessionFilterPass::apply(const QUuid& flowID, SessionFilterEvaluation verdict)
{
    if (verdict.isPending()) {
        recordPending(flowID, verdict.triggers());
        return false;
    }
    resolve(flowID);
    return verdict.isMatch();
}

void SessionFilterPass::evaluateFlows(const FlowList& flows, FlowAdditionAction action)
{
    evaluateFlows(flows, action, false);
}

void SessionFilterPass::evaluateAdmittedFlows(const FlowList& flows, quint64 removalCountAtAdmission)
{
    // Looking each one up in a table of a million flows is a good part of
    // the intake's time on the main thread.
    evaluateFlows(flows, FlowAdditionAction::supplement, removals_ == removalCountAtAdmission);
}

void SessionFilterPass::evaluateFlows(const FlowList& flows, FlowAdditionAction action, bool knownPresent)
{
    FlowList matches;
    for (const auto& flow : flows) {
        // During a pass, flows admitted meanwhile are decided by the pass
        // when it reaches them, so that the list keeps session order.
        if (pass_ && action == FlowAdditionAction::supplement && unevaluatedFlows_.contains(flow->flowID()))
            continue;
        // A flow that left meanwhile (removed by a listener during the batch)
        // would be left waiting under an id nothing clears, keeping the poll
        // timer alive for ever.
        if (!knownPresent && !flowsByID_.contains(flow->flowID()))
            continue;
        if (evaluateFlow(*flow, action))
            matches.push_back(flow);
    }
    if (!matches.empty() || action == FlowAdditionAction::replace)
        publishFiltered(std::move(matches), action);
    updatePollRematchTimer();
}

SessionFilterPass::FlowList SessionFilterPass::flowsWaitingForPoll() const
{
    FlowList waiting;
    for (auto it = pendingTriggersByFlowID_.cbegin(); it != pendingTriggersByFlowID_.cend(); ++it) {
        if (!it.value().contains(SessionRematchTrigger::poll))
            continue;
        if (Flow* flow = flowsByID_.value(it.key()))
            waiting.push_back(flow->shared_from_this());
    }
    std::ranges::sort(waiting, {}, [](const auto& flow) { return flow->number(); });
    return waiting;
}

void SessionFilterPass::rematchFlows(const FlowList& flows)
{
    if (!awaitsAnyEvaluation()) {
        updatePollRematchTimer();
        return;
    }
    auto list = flowsWaitingForPoll();
    if (list.empty()) {
        evaluateFlows(flows, FlowAdditionAction::supplement);
        return;
    }
    QSet<QUuid> listed;
    for (const auto& flow : list)
        listed.insert(flow->flowID());
    for (const auto& flow : flows) {
        if (!listed.contains(flow->flowID())) {
            listed.insert(flow->flowID());
            list.push_back(flow);
        }
    }
    evaluateFlows(list, FlowAdditionAction::supplement);
}

void SessionFilterPass::updatePollRematchTimer()
{
    const auto waitsForPoll = [](SessionRematchTrigger t) { return t.contains(SessionRematchTrigger::poll); };
    const bool someoneWaits = std::ranges::any_of(pendingTriggersByFlowID_, waitsForPoll);
    if (!someoneWaits) {
        pollRematchTimer_.reset();
        return;
    }
    if (pollRematchTimer_)
        return;
    pollRematchTimer_ = scheduler_.scheduleRepeating(scheduler_.now() + kPollInterval, kPollInterval, kPollLeeway,
                                                     [weak = owner_.weak_from_this(), this] {
                                                         if (const auto self = weak.lock())
                                                             pollTick();
                                                     });
}

void SessionFilterPass::pollTick()
{
    auto waiting = flowsWaitingForPoll();
    if (!waiting.empty()) {
        evaluateFlows(waiting, FlowAdditionAction::supplement);
        return;
    }
    updatePollRematchTimer();
}

} // namespace vardun
