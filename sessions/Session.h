#pragma once

#include "sessions/SessionFiltering.h"
#include "sessions/SharedFlowList.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vardun {

class Flow;
class Scheduler;
class SessionFlowIndex;

// How a session's content relates to the file it came from or went to.
struct SessionPersistenceState {
    struct Unsaved {
        bool operator==(const Unsaved&) const = default;
    };
    struct Imported {
        int contentRevision = 0;
        bool operator==(const Imported&) const = default;
    };
    struct SavedArchive {
        QUrl url;
        int contentRevision = 0;
        bool operator==(const SavedArchive&) const = default;
    };

    std::variant<Unsaved, Imported, SavedArchive> value;

    static SessionPersistenceState unsaved() { return {Unsaved {}}; }
    static SessionPersistenceState imported(int contentRevision) { return {Imported {contentRevision}}; }
    static SessionPersistenceState savedArchive(QUrl url, int contentRevision)
    {
        return {SavedArchive {std::move(url), contentRevision}};
    }
    bool operator==(const SessionPersistenceState&) const = default;
};

// One capture session: the flows admitted to it in admission order, its
// recording switch, its persistence bookkeeping, the user's selection and the
// filters deciding which flows its window shows.
//
// Made and fed by the session manager. Main thread only; nothing is locked.
// Always held by shared_ptr (the poll timer refers back weakly).
class Session : public std::enable_shared_from_this<Session> {
public:
    using FlowList = std::vector<std::shared_ptr<Flow>>;
    using FilterList = std::vector<std::shared_ptr<const SessionFiltering>>;
    // One delivery of filtered flows, in session order. Receivers read
    // `first`; the one that keeps the flows calls take() instead of copying
    // them: a delivery with that single receiver hands over the session's
    // own references (a replace of a million rows would otherwise count a
    // million references up and down again on cold memory), any other gets
    // a copy. Call it once, last thing with the delivery.
    struct FilteredFlows : std::pair<FlowList, FlowAdditionAction> {
        using pair::pair;
        FilteredFlows(const FilteredFlows& other) : pair(other) {}
        FilteredFlows(FilteredFlows&& other) noexcept : pair(std::move(other)) {}
        FilteredFlows& operator=(const FilteredFlows& other)
        {
            pair::operator=(other);
            takeable_ = nullptr;
            return *this;
        }
        FilteredFlows& operator=(FilteredFlows&& other) noexcept
        {
            pair::operator=(std::move(other));
            takeable_ = nullptr;
            return *this;
        }
        FlowList take() const
        {
            if (FlowList* flows = std::exchange(takeable_, nullptr))
                return std::move(*flows);
            return first;
        }

    private:
        friend class Session;
        mutable FlowList* takeable_ = nullptr; // only ever the session's own delivery
    };

    // `scheduler` runs the 500 ms poll timer and must outlive the session;
    // `index` is the manager's flow index, told when flows leave.
    Session(QString title, Scheduler& scheduler, std::weak_ptr<SessionFlowIndex> index = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const QUuid& id() const { return id_; }
    const QString& title() const { return title_; }
    const FlowList& allFlows() const { return allFlows_; }
    // A copy of allFlows() for work on other threads. A million references
    // counted on cold memory take the main thread tens of milliseconds;
    // the copy is made in blocks on helper threads too, the caller waiting.
    FlowList snapshotFlows() const;

    // Recording: every set is sent, the stream drops repeats.
    bool isRecording() const { return isRecording_; }
    void setRecording(bool recording);
    Publisher<bool> recordingStatePublisher() const { return recordingStateSubject_.publisher().removeDuplicates(); }

    // Fires after every content change and every persistence state change.
    Publisher<std::monostate> persistenceStatePublisher() const { return persistenceStateSubject_.publisher(); }
    Publisher<FlowList> newFlowsPublisher() const { return newFlowsSubject_.publisher(); }
    Publisher<FilteredFlows> filteredFlowsPublisher() const { return filteredFlowsSubject_.publisher(); }
    // Never sent empty.
    Publisher<QSet<QUuid>> trimmedFlowsPublisher() const { return trimmedFlowsSubject_.publisher(); }
    // Sent by the flow list (the number it shows); the session never sends.
    PassthroughSubject<qsizetype>& filteredFlowCountSubject() { return filteredFlowCountSubject_; }
    // Sent by the flow list: true while it waits for a sort of its rows
    // (long lists sort off the main thread), false once the rows are in
    // order; the session never sends.
    CurrentValueSubject<bool>& flowListSortingSubject() { return flowListSortingSubject_; }

    // The flow list's selection: one shared list, copied by no one.
    CurrentValueSubject<SharedFlowList>& selectedFlows() { return selectedFlows_; }
    QSet<QUuid> selectedFlowIDs() const;

    std::shared_ptr<Flow> flow(const QUuid& flowID) const;
    // The flows with those ids, in session order; unknown ids are skipped.
    FlowList flows(const QSet<QUuid>& flowIDs) const;

    // Persistence.
    bool needsSaving() const;
    bool hasChangesSincePersistenceBaseline() const;
    bool canSaveArchive() const;
    std::optional<QUrl> savedArchiveURL() const;
    void markSavedArchive(const QUrl& url);
    const SessionPersistenceState& persistenceState() const { return persistenceState_; }
    int contentRevision() const { return contentRevision_; }
    // For the session manager: the state of an opened or imported session.
    void setPersistenceState(SessionPersistenceState state);

    // Content.
    void clear();
    void removeFlows(const QSet<QUuid>& flowIDs);
    // For the session manager: admits one flow and numbers it.
    void appendFlow(std::shared_ptr<Flow> flow);
    // For the session manager: sends newly admitted flows on newFlowsPublisher().
    void announceNewFlows(const FlowList& flows) { newFlowsSubject_.send(flows); }
    // For the session manager: removes the oldest flows beyond `limit`
    // (none when below 1), sparing `spared`; answers the removed ids.
    QSet<QUuid> trimToLimit(qint64 limit, const QSet<QUuid>& spared);

    // Filters. Setting any of them decides every flow again.
    const FilterList& customFilters() const { return customFilters_; }
    // An empty list becomes one AnyFlow.
    void setCustomFilters(FilterList filters);
    const std::shared_ptr<const SessionFiltering>& quickFilters() const { return quickFilters_; }
    void setQuickFilters(std::shared_ptr<const SessionFiltering> filter);
    const std::shared_ptr<const SessionFiltering>& searchBarFilter() const { return searchBarFilter_; }
    void setSearchBarFilter(std::shared_ptr<const SessionFiltering> filter);
    // Forgets every decision and decides every flow again in a pass: the
    // first matches go out with replace, at once, and when the pass takes
    // longer than one slice (about 12 ms of evaluation) the rest follow as
    // supplements in session order, a slice per turn of the event loop, so
    // that a million flows never hold the loop up for long. A new pass (a
    // filter set meanwhile) abandons the one under way.
    void rematchAllFlows();
    // Whether a pass of rematchAllFlows() is still under way, and how far it
    // has come (0 to 1; none when no pass runs), for a progress display.
    bool isRematching() const { return pass_.has_value(); }
    std::optional<double> rematchProgress() const;
    // Sent after each slice of a pass, with rematchProgress(); 1 at the end.
    Publisher<double> rematchProgressPublisher() const { return rematchProgressSubject_.publisher(); }
    // For the session manager: decides `flows` (skipping decided ones under
    // supplement) and publishes the new matches.
    void evaluateFlows(const FlowList& flows, FlowAdditionAction action);
    // For the session manager: asks again the flows whose exchange
    // progressed, together with those waiting for the poll.
    void rematchFlows(const FlowList& flows);
    // Whether the poll timer runs (exactly while a flow waits for the poll).
    bool hasPollRematchTimer() const { return pollRematchTimer_.has_value(); }
    // The trigger set a waiting flow waits for; none when it does not wait.
    std::optional<SessionRematchTrigger> pendingTriggers(const QUuid& flowID) const;
    // Decided for the current filters: evaluated, and not waiting.
    bool isResolved(const QUuid& flowID) const;

    bool operator==(const Session& other) const { return id_ == other.id_; }

private:
    void contentChanged();
    void publishFiltered(FlowList flows, FlowAdditionAction action);
    void removalStep(const QSet<QUuid>& flowIDs);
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
    void growFlowTableAhead();
    void recordPending(const QUuid& flowID, SessionRematchTrigger triggers);
    FlowList flowsWaitingForPoll() const;
    void updatePollRematchTimer();
    void pollTick();
    void continuePass();
    bool awaitsEvaluation(const QUuid& flowID) const;

    const QUuid id_;
    const QString title_;
    Scheduler& scheduler_;
    std::weak_ptr<SessionFlowIndex> index_;
    SessionPersistenceState persistenceState_ = SessionPersistenceState::unsaved();
    int contentRevision_ = 0;
    PassthroughSubject<std::monostate> persistenceStateSubject_;
    bool isRecording_ = false;
    PassthroughSubject<bool> recordingStateSubject_;
    FlowList allFlows_;
    QHash<QUuid, std::shared_ptr<Flow>> flowsByID_;
    qint64 flowCounter_ = 0;
    bool growingAhead_ = false;
    // Admitted and not evaluated yet. With pendingTriggersByFlowID_ this
    // tells decided flows apart without a set of every decided flow, which
    // would cost a million insertions at every change of a filter.
    QSet<QUuid> unevaluatedFlows_;
    // A rematch of every flow under way, over allFlows_ itself (a copy of a
    // million shared pointers costs more than the deciding): the next index
    // to decide, moved back when flows before it leave; flows admitted
    // meanwhile come after `startSize` and are decided by the pass too.
    struct RematchPass {
        size_t startSize = 0;
        size_t next = 0;
        quint64 generation = 0;
        bool replaced = false; // the first slice's list went out
    };
    void passWillRemove(const QSet<QUuid>& flowIDs);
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
    QHash<QUuid, SessionRematchTrigger> pendingTriggersByFlowID_;
    std::optional<AnyCancellable> pollRematchTimer_;
    PassthroughSubject<FlowList> newFlowsSubject_;
    PassthroughSubject<FilteredFlows> filteredFlowsSubject_;
    PassthroughSubject<QSet<QUuid>> trimmedFlowsSubject_;
    PassthroughSubject<qsizetype> filteredFlowCountSubject_;
    CurrentValueSubject<bool> flowListSortingSubject_ {false};
    FilterList customFilters_;
    std::shared_ptr<const SessionFiltering> quickFilters_;
    std::shared_ptr<const SessionFiltering> searchBarFilter_;
    CurrentValueSubject<SharedFlowList> selectedFlows_ {SharedFlowList {}};
};

} // namespace vardun
