#include "sessions/Session.h"

#include "sessions/ParallelBlocks.h"
#include "sessions/SessionFlowIndex.h"
#include "core/flows/Flow.h"
#include "foundation/utils/Scheduler.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <unordered_set>

namespace vardun {

Session::Session(QString title, Scheduler& scheduler, std::weak_ptr<SessionFlowIndex> index)
    : id_(QUuid::createUuid())
    , title_(std::move(title))
    , scheduler_(scheduler)
    , index_(std::move(index))
    , filterPass_(*this, allFlows_, flowsByID_, scheduler)
{
}

Session::~Session()
{
    // The index holds a plain pointer to this session.
    if (indexed_)
        if (auto index = index_.lock())
            index->removeAll(*this);
}

std::optional<SessionFlowIndex::Entry> SessionFlowIndex::find(const QUuid& flowID) const
{
    const Found found = lookUp(flowID);
    if (!found.flow)
        return std::nullopt;
    return Entry {found.session->shared_from_this(), found.flow->shared_from_this()};
}

SessionFlowIndex::Found SessionFlowIndex::lookUp(const QUuid& flowID) const
{
    for (Session* session : sessions_) {
        if (Flow* flow = session->flowsByID_.value(flowID))
            return {session, flow};
    }
    return {};
}

bool SessionFlowIndex::isIndexed(const Session& session)
{
    return session.indexed_;
}

void SessionFlowIndex::insert(const QUuid&, Session& session, Flow&)
{
    if (!session.indexed_) {
        sessions_.push_back(&session);
        session.indexed_ = true;
    }
}

void SessionFlowIndex::removeAll(Session& session)
{
    if (!session.indexed_)
        return;
    std::erase(sessions_, &session);
    session.indexed_ = false;
}

qsizetype SessionFlowIndex::size() const
{
    qsizetype count = 0;
    for (const Session* session : sessions_)
        count += session->flowsByID_.size();
    return count;
}

void Session::setRecording(bool recording)
{
    isRecording_ = recording;
    recordingStateSubject_.send(recording);
}

QSet<QUuid> Session::selectedFlowIDs() const
{
    QSet<QUuid> ids;
    for (const auto& flow : selectedFlows_.value())
        ids.insert(flow->flowID());
    return ids;
}

std::shared_ptr<Flow> Session::flow(const QUuid& flowID) const
{
    Flow* flow = flowsByID_.value(flowID);
    return flow ? flow->shared_from_this() : nullptr;
}

Session::FlowList Session::flows(const QSet<QUuid>& flowIDs) const
{
    // Session order, so that commands over several flows run in a stable order.
    FlowList result;
    if (flowIDs.isEmpty())
        return result;
    result.reserve(static_cast<size_t>(flowIDs.size()));
    for (const auto& flow : allFlows_) {
        if (flowIDs.contains(flow->flowID()))
            result.push_back(flow);
    }
    return result;
}

// Persistence.

bool Session::needsSaving() const
{
    return std::visit(
        [&](const auto& state) {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, SessionPersistenceState::Unsaved>)
                return !allFlows_.empty();
            else if constexpr (std::is_same_v<S, SessionPersistenceState::SavedArchive>)
                return contentRevision_ != state.contentRevision || !state.holdsEveryFlow;
            else
                return contentRevision_ != state.contentRevision;
        },
        persistenceState_.value);
}

bool Session::hasChangesSincePersistenceBaseline() const
{
    // Flows a partial save left out are changes the file does not hold.
    return std::visit(
        [&](const auto& state) {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, SessionPersistenceState::Unsaved>)
                return false;
            else if constexpr (std::is_same_v<S, SessionPersistenceState::SavedArchive>)
                return contentRevision_ != state.contentRevision || !state.holdsEveryFlow;
            else
                return contentRevision_ != state.contentRevision;
        },
        persistenceState_.value);
}

bool Session::canSaveArchive() const
{
    return std::visit(
        [&](const auto& state) {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, SessionPersistenceState::Unsaved>)
                return !allFlows_.empty();
            else if constexpr (std::is_same_v<S, SessionPersistenceState::Imported>)
                return !allFlows_.empty() || contentRevision_ != state.contentRevision;
            else
                return true;
        },
        persistenceState_.value);
}

std::optional<QUrl> Session::savedArchiveURL() const
{
    if (const auto* saved = std::get_if<SessionPersistenceState::SavedArchive>(&persistenceState_.value))
        return saved->url;
    return std::nullopt;
}

void Session::markSavedArchive(const QUrl& url, const FlowList& written)
{
    // By identity, not by id: an archive can hold one id twice.
    bool holdsEveryFlow = written.size() >= allFlows_.size();
    if (holdsEveryFlow && !std::equal(allFlows_.begin(), allFlows_.end(), written.begin())) {
        std::unordered_set<const Flow*> writtenFlows;
        writtenFlows.reserve(written.size());
        for (const auto& flow : written)
            writtenFlows.insert(flow.get());
        holdsEveryFlow = std::all_of(allFlows_.begin(), allFlows_.end(),
                                     [&](const auto& flow) { return writtenFlows.contains(flow.get()); });
    }
    if (const QString name = QFileInfo(url.toLocalFile()).completeBaseName(); !name.isEmpty() && name != title_) {
        title_ = name;
        titleSubject_.send(title_);
    }
    setPersistenceState(SessionPersistenceState::savedArchive(url, contentRevision_, holdsEveryFlow));
}

void Session::setPersistenceState(SessionPersistenceState state)
{
    persistenceState_ = std::move(state);
    persistenceStateSubject_.send(std::monostate {});
}

void Session::contentChanged()
{
    ++contentRevision_;
    persistenceStateSubject_.send(std::monostate {});
}

// Content.

void Session::appendFlow(std::shared_ptr<Flow> flow)
{
    const QUuid id = flow->flowID();
    allFlowsGrowth_.reserveFor(allFlows_, 1);
    allFlows_.push_back(flow);
    flowsByID_.insert(id, flow.get());
    filterPass_.admit(id);
    growFlowTableInSteps();
    ++flowCounter_;
    if (flow->number() < 1)
        flow->setNumber(flowCounter_);
    else
        flowCounter_ = std::max(flowCounter_, flow->number());
    contentChanged();
}

void Session::expectDelivery(size_t count)
{
    // At most as many again as the session holds: one burst (the intake
    // held up for seconds) must not size the tables for twice itself for
    // good.
    const size_t ahead = std::min(count * 2, std::max(allFlows_.size(), kDeliveryRoomFloor));
    flowsByID_.setHeadroom(ahead);
    allFlowsGrowth_.setHeadroom(ahead);
}

QSet<QUuid> Session::trimToLimit(qint64 limit, const QSet<QUuid>& spared)
{
    if (limit < 1 || static_cast<qint64>(allFlows_.size()) <= limit)
        return {};
    return trimOldest(
        static_cast<size_t>(static_cast<qint64>(allFlows_.size()) - limit),
        [&](size_t i) { return spared.contains(allFlows_[i]->flowID()); }, false);
}

QSet<QUuid> Session::trimToLimitSparingSelection(qint64 limit)
{
    if (limit < 1 || static_cast<qint64>(allFlows_.size()) <= limit)
        return {};
    const size_t surplus = static_cast<size_t>(static_cast<qint64>(allFlows_.size()) - limit);
    // The selection is only read when something is to go, and never hashed
    // whole: a selection of a million flows would cost that on every
    // delivery. A selected flow spares every copy of its id, as the ids given
    // to trimToLimit do: the tables, the filter pass and the trimmed ids all
    // count by id.
    const SharedFlowList selection = selectedFlows_.value();
    QSet<QUuid> spared;
    if (!selection.empty()) {
        if (selection.size() <= surplus) {
            spared.reserve(static_cast<qsizetype>(selection.size()));
            for (size_t i = 0; i < selection.size(); ++i)
                spared.insert(selection.get(i)->flowID());
        } else {
            QSet<QUuid> oldest;
            oldest.reserve(static_cast<qsizetype>(surplus));
            for (size_t i = 0; i < surplus; ++i)
                oldest.insert(allFlows_[i]->flowID());
            for (size_t i = 0; i < selection.size(); ++i) {
                if (const QUuid& id = selection.get(i)->flowID(); oldest.contains(id))
                    spared.insert(id);
            }
        }
    }
    return trimOldest(
        surplus, [&](size_t i) { return spared.contains(allFlows_[i]->flowID()); }, true);
}

QSet<QUuid> Session::trimOldest(size_t surplus, const std::function<bool(size_t)>& isSpared, bool selectionSpared)
{
    // The trimmed flows are the oldest: only the first `surplus` are looked
    // at, not every flow of a long session.
    std::vector<bool> leavesAt(surplus);
    QSet<QUuid> candidates;
    candidates.reserve(static_cast<qsizetype>(surplus));
    for (size_t i = 0; i < surplus; ++i) {
        if (isSpared(i))
            continue;
        leavesAt[i] = true;
        candidates.insert(allFlows_[i]->flowID());
    }
    if (candidates.isEmpty())
        return {};
    filterPass_.willRemove(candidates, surplus);
    // They stay alive here until the tables have let them go.
    FlowList leaving;
    leaving.reserve(static_cast<size_t>(candidates.size()));
    size_t kept = 0;
    for (size_t i = 0; i < surplus; ++i) {
        if (leavesAt[i])
            leaving.push_back(std::move(allFlows_[i]));
        else
            allFlows_[kept++] = std::move(allFlows_[i]);
    }
    allFlows_.erase(allFlows_.begin() + static_cast<std::ptrdiff_t>(kept),
                    allFlows_.begin() + static_cast<std::ptrdiff_t>(surplus));
    // An id whose newer copy stays keeps its entries: its table entry is
    // the newer copy's (the last admitted), and its decisions are too.
    QSet<QUuid> gone;
    gone.reserve(candidates.size());
    std::unordered_set<const Flow*> leavingFlows;
    if (!selectionSpared)
        leavingFlows.reserve(leaving.size());
    for (const auto& flow : leaving) {
        if (!selectionSpared)
            leavingFlows.insert(flow.get());
        if (flowsByID_.value(flow->flowID()) == flow.get())
            gone.insert(flow->flowID());
    }
    if (selectionSpared)
        removalStep(gone, {});
    else
        removalStep(gone, [&](const Flow& flow) { return leavingFlows.contains(&flow); });
    leaving.clear();
    contentChanged();
    trimmedFlowsSubject_.send(candidates);
    return candidates;
}

void Session::removalStep(const QSet<QUuid>& flowIDs, const std::function<bool(const Flow&)>& leavesSelection)
{
    for (const auto& id : flowIDs)
        flowsByID_.remove(id);
    filterPass_.forget(flowIDs);

    const SharedFlowList selection = selectedFlows_.value();
    const auto removed = [&](size_t i) { return leavesSelection(*selection.get(i)); };
    size_t first = 0;
    while (leavesSelection && first < selection.size() && !removed(first))
        ++first;
    if (!leavesSelection || first == selection.size()) {
        selectedFlows_.send(selection); // Readers hear every removal.
    } else {
        SharedFlowList::Vector kept;
        kept.reserve(selection.size());
        for (size_t i = 0; i < selection.size(); ++i) {
            if (i < first || (i > first && !removed(i)))
                kept.push_back(selection[i]);
        }
        selectedFlows_.send(std::move(kept));
    }
}

void Session::removeFlows(const QSet<QUuid>& flowIDs)
{
    if (flowIDs.isEmpty())
        return;
    // Only the ids of flows that were here: the others may be indexed for
    // another session, whose flows would then never progress again.
    filterPass_.willRemove(flowIDs);
    QSet<QUuid> removed;
    FlowList leaving;
    std::erase_if(allFlows_, [&](const auto& flow) {
        if (!flowIDs.contains(flow->flowID()))
            return false;
        removed.insert(flow->flowID());
        leaving.push_back(flow);
        return true;
    });
    if (removed.isEmpty())
        return;
    removalStep(removed, [&](const Flow& flow) { return removed.contains(flow.flowID()); });
    leaving.clear();
    contentChanged();
}

void Session::clear()
{
    if (allFlows_.empty())
        return;
    if (auto index = index_.lock())
        index->removeAll(*this);
    flowsByID_.clear();
    allFlowsGrowth_.reset();
    filterPass_.reset();
    selectedFlows_.send(SharedFlowList {});
    const FlowList leaving = std::exchange(allFlows_, {});
    contentChanged();
}

Session::FlowList Session::snapshotFlows() const
{
    constexpr size_t block = 16'384;
    FlowList copy(allFlows_.size());
    const size_t blockCount = (allFlows_.size() + block - 1) / block;
    const std::function<void(size_t)> work = [&](size_t b) {
        const size_t end = std::min(allFlows_.size(), (b + 1) * block);
        constexpr size_t ahead = 16;
        for (size_t i = b * block; i < end; ++i) {
            if (i + ahead < end)
                __builtin_prefetch(reinterpret_cast<const char*>(allFlows_[i + ahead].get()) - 16, 1);
            copy[i] = allFlows_[i];
        }
    };
    const size_t done = runBlocksInParallel(blockCount, blockCount > 1 ? parallelBlockHelpers() : 0, work,
                                            [] { return false; });
    Q_ASSERT(done == blockCount);
    return copy;
}

void Session::growFlowTableInSteps()
{
    // Growing a table of half a million ids rehashes all of it at once,
    // 100 ms and more, and the list of flows doubling writes into megabytes
    // of untouched memory: both grow in slices instead, each in a turn of
    // the loop of its own, never inside a delivery.
    if (growingInSteps_ || (!flowsByID_.needsStep() && !allFlowsGrowth_.needsStep(allFlows_)))
        return;
    growingInSteps_ = true;
    // A zero timer rather than a posted call: paints and timers run between
    // the slices.
    scheduler_.scheduleAfter(scheduler_.now(), Scheduler::Stride::zero(), [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->growingInSteps_ = false;
        const auto deadline = std::chrono::steady_clock::now() + flowTableStepBudget;
        // The table first: lookups read two tables while it grows.
        bool more = self->flowsByID_.needsStep() && self->flowsByID_.step(flowTableStepBudget);
        if (!more || std::chrono::steady_clock::now() < deadline)
            more = self->allFlowsGrowth_.step(self->allFlows_, deadline) || more;
        if (more)
            self->growFlowTableInSteps();
    });
}

} // namespace vardun
