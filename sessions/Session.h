#pragma once

#include "sessions/SessionFilterPass.h"
#include "sessions/SharedFlowList.h"
#include "sessions/SteppedHash.h"
#include "foundation/utils/VectorGrowth.h"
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
#include <functional>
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
        // False when the save left flows of the session out (a "Selected"
        // or "Filtered" scope): they still need saving.
        bool holdsEveryFlow = true;
        bool operator==(const SavedArchive&) const = default;
    };

    std::variant<Unsaved, Imported, SavedArchive> value;

    static SessionPersistenceState unsaved() { return {Unsaved {}}; }
    static SessionPersistenceState imported(int contentRevision) { return {Imported {contentRevision}}; }
    static SessionPersistenceState savedArchive(QUrl url, int contentRevision, bool holdsEveryFlow = true)
    {
        return {SavedArchive {std::move(url), contentRevision, holdsEveryFlow}};
    }
    bool operator==(const SessionPersistenceState&) const = default;
};

// One capture session: the flows admitted to it in admission order, its
// recording switch, its persistence bookkeeping, the user's selection and the
// filters deciding which flows its window shows (kept and applied by its
// SessionFilterPass).
//
// Made and fed by the session manager. Main thread only; nothing is locked.
// Always held by shared_ptr (the poll timer refers back weakly).
class Session : public std::enable_shared_from_this<Session> {
public:
    using FlowList = std::vector<std::shared_ptr<Flow>>;
    using FilterList = std::vector<std::shared_ptr<const SessionFiltering>>;
    // One delivery of filtered flows, in session order (see
    // SessionFilteredFlows: the receiver that keeps them calls take()).
    using FilteredFlows = SessionFilteredFlows;
    // How long one slice of the id table's growth, or of the flow list's,
    // may hold the loop.
    static constexpr std::chrono::milliseconds flowTableStepBudget {5};

    // `scheduler` runs the 500 ms poll timer and must outlive the session;
    // `index` is the manager's flow index, told when flows leave.
    Session(QString title, Scheduler& scheduler, std::weak_ptr<SessionFlowIndex> index = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const QUuid& id() const { return id_; }
    const QString& title() const { return title_; }
    // A saved session takes its archive's name. Sent on every change.
    Publisher<QString> titlePublisher() const { return titleSubject_.publisher(); }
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
    Publisher<FilteredFlows> filteredFlowsPublisher() const { return filterPass_.filteredFlowsPublisher(); }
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
    // The archive at `url` now holds `written`: the session is saved when
    // those are all of its flows (by identity), else it still needs saving
    // and the next save proposes the same file. Either way the session is
    // named after the file from now on, as an opened archive is.
    void markSavedArchive(const QUrl& url, const FlowList& written);
    const SessionPersistenceState& persistenceState() const { return persistenceState_; }
    int contentRevision() const { return contentRevision_; }
    // For the session manager: the state of an opened or imported session.
    void setPersistenceState(SessionPersistenceState state);

    // Content.
    void clear();
    void removeFlows(const QSet<QUuid>& flowIDs);
    // For the session manager: admits one flow and numbers it.
    void appendFlow(std::shared_ptr<Flow> flow);
    // For the session manager: a delivery of `count` flows is about to be
    // appended. The id table and the list keep room for twice as many
    // ahead, grown in slices between deliveries rather than at once inside
    // one (which wrote fresh pages in the middle of the intake's turn).
    void expectDelivery(size_t count);
    // Room ahead is kept for at least this many flows however few are held.
    static constexpr size_t kDeliveryRoomFloor = 4096;
    // For the session manager: sends newly admitted flows on newFlowsPublisher().
    void announceNewFlows(const FlowList& flows) { newFlowsSubject_.send(flows); }
    // For the session manager: removes the oldest flows beyond `limit`
    // (none when below 1), sparing `spared`; answers the removed ids.
    QSet<QUuid> trimToLimit(qint64 limit, const QSet<QUuid>& spared);
    // The same, sparing the flows of the selection; the work grows with the
    // flows beyond the limit and the selection, not with the session.
    QSet<QUuid> trimToLimitSparingSelection(qint64 limit);

    // Filters. Setting any of them decides every flow again.
    const FilterList& customFilters() const { return filterPass_.customFilters(); }
    // An empty list becomes one AnyFlow.
    void setCustomFilters(FilterList filters) { filterPass_.setCustomFilters(std::move(filters)); }
    const std::shared_ptr<const SessionFiltering>& quickFilters() const { return filterPass_.quickFilters(); }
    void setQuickFilters(std::shared_ptr<const SessionFiltering> filter)
    {
        filterPass_.setQuickFilters(std::move(filter));
    }
    const std::shared_ptr<const SessionFiltering>& searchBarFilter() const { return filterPass_.searchBarFilter(); }
    void setSearchBarFilter(std::shared_ptr<const SessionFiltering> filter)
    {
        filterPass_.setSearchBarFilter(std::move(filter));
    }
    // Forgets every decision and decides every flow again in a pass: the
    // first matches go out with replace, at once, and when the pass takes
    // longer than one slice (about 12 ms of evaluation) the rest follow as
    // supplements in session order, a slice per turn of the event loop, so
    // that a million flows never hold the loop up for long. A new pass (a
    // filter set meanwhile) abandons the one under way.
    void rematchAllFlows() { filterPass_.rematchAllFlows(); }
    // Whether a pass of rematchAllFlows() is still under way, and how far it
    // has come (0 to 1; none when no pass runs), for a progress display.
    bool isRematching() const { return filterPass_.isRematching(); }
    std::optional<double> rematchProgress() const { return filterPass_.rematchProgress(); }
    // Sent after each slice of a pass, with rematchProgress(); 1 at the end.
    Publisher<double> rematchProgressPublisher() const { return filterPass_.rematchProgressPublisher(); }
    // For the session manager: decides `flows` (skipping decided ones under
    // supplement) and publishes the new matches.
    void evaluateFlows(const FlowList& flows, FlowAdditionAction action) { filterPass_.evaluateFlows(flows, action); }
    // For the session manager: flows removed so far, and the deciding of
    // flows admitted when the count was `removalCountAtAdmission`.
    quint64 flowRemovalCount() const { return filterPass_.removalCount(); }
    void evaluateAdmittedFlows(const FlowList& flows, quint64 removalCountAtAdmission)
    {
        filterPass_.evaluateAdmittedFlows(flows, removalCountAtAdmission);
    }
    // For the session manager: asks again the flows whose exchange
    // progressed, together with those waiting for the poll.
    void rematchFlows(const FlowList& flows) { filterPass_.rematchFlows(flows); }
    // Whether a flow is still undecided or waits (asking flows again can
    // decide something).
    bool awaitsAnyEvaluation() const { return filterPass_.awaitsAnyEvaluation(); }
    // Whether the poll timer runs (exactly while a flow waits for the poll).
    bool hasPollRematchTimer() const { return filterPass_.hasPollRematchTimer(); }
    // The trigger set a waiting flow waits for; none when it does not wait.
    std::optional<SessionRematchTrigger> pendingTriggers(const QUuid& flowID) const
    {
        return filterPass_.pendingTriggers(flowID);
    }
    // Decided for the current filters: evaluated, and not waiting.
    bool isResolved(const QUuid& flowID) const { return filterPass_.isResolved(flowID); }

    bool operator==(const Session& other) const { return id_ == other.id_; }

private:
    friend class SessionFlowIndex;

    void contentChanged();
    // Lets the flows go from the tables first, then from the list: no table
    // is left pointing at a freed flow, not even while a flow's release runs.
    // `leavesSelection` says which selected flows go with them (none when
    // empty).
    void removalStep(const QSet<QUuid>& flowIDs, const std::function<bool(const Flow&)>& leavesSelection);
    // Removes those of the `surplus` oldest flows that are not spared (by
    // their place); answers their ids and tells the trimmed flows' readers.
    // `selectionSpared`: no selected flow is among those removed.
    QSet<QUuid> trimOldest(size_t surplus, const std::function<bool(size_t)>& isSpared, bool selectionSpared);
    void growFlowTableInSteps();

    const QUuid id_;
    QString title_;
    PassthroughSubject<QString> titleSubject_;
    Scheduler& scheduler_;
    std::weak_ptr<SessionFlowIndex> index_;
    SessionPersistenceState persistenceState_ = SessionPersistenceState::unsaved();
    int contentRevision_ = 0;
    PassthroughSubject<std::monostate> persistenceStateSubject_;
    bool isRecording_ = false;
    PassthroughSubject<bool> recordingStateSubject_;
    FlowList allFlows_;
    // Its next storage, readied in slices ahead of need once past a few
    // thousand flows.
    VectorGrowth<std::shared_ptr<Flow>> allFlowsGrowth_ {4'096};
    // Beside allFlows_, which owns them. Of flows sharing an id (archives
    // and HAR files can carry such), the last admitted.
    FlowsByID flowsByID_;
    // Whether the manager's index asks this session for its flows.
    bool indexed_ = false;
    qint64 flowCounter_ = 0;
    bool growingInSteps_ = false;
    // Reads the two above, which therefore outlive it.
    SessionFilterPass filterPass_;
    PassthroughSubject<FlowList> newFlowsSubject_;
    PassthroughSubject<QSet<QUuid>> trimmedFlowsSubject_;
    PassthroughSubject<qsizetype> filteredFlowCountSubject_;
    CurrentValueSubject<bool> flowListSortingSubject_ {false};
    CurrentValueSubject<SharedFlowList> selectedFlows_ {SharedFlowList {}};
};

} // namespace vardun
