#pragma once

#include "sessions/BatchFlowTable.h"
#include "sessions/Session.h"
#include "sessions/SessionFlowIndex.h"
#include "core/flows/FlowEvent.h"
#include "core/flows/FlowEventQueue.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Scheduler;

// The owner of every session: creates live, archived and imported sessions,
// keeps the active (recording) one, indexes each captured flow with its
// session, and applies the engine's flow events in 200 ms batches on the
// scheduler's thread (the main loop). Main thread only.
class SessionManager {
public:
    // The batching interval of the flow events.
    static constexpr std::chrono::milliseconds kBatchInterval {200};

    // The one instance, over the proxies controller's flow events and the
    // main loop; made on first use. Needs a QCoreApplication.
    static SessionManager& shared();

    // A manager over `flowEvents` (which it opens, and closes when it goes),
    // joined on `scheduler` (which also runs the sessions' poll timers and
    // must outlive the manager and its sessions).
    SessionManager(std::shared_ptr<FlowEventQueue> flowEvents, Scheduler& scheduler);
    // The same over events sent one at a time.
    SessionManager(Publisher<FlowEvent> flowEvents, Scheduler& scheduler);
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    const std::shared_ptr<Session>& activeSession() const { return activeSession_; }
    // The newly active session on each activation, null on deactivation.
    Publisher<std::shared_ptr<Session>> activeSessionPublisher() const { return activeSessionSubject_.publisher(); }
    const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }

    // A live session titled "Session N", added and activated.
    std::shared_ptr<Session> newSession();
    // Makes a registered session the active, recording one; false when it is
    // not registered or already active.
    bool activateSession(const std::shared_ptr<Session>& session);
    // Sessions for an opened archive and an imported file: not activated,
    // their flows not indexed (they keep their numbers).
    std::shared_ptr<Session> newArchivedSession(const QString& title, const QUrl& archiveURL,
                                                const std::vector<std::shared_ptr<Flow>>& flows);
    std::shared_ptr<Session> newImportedSession(const QString& title, const std::vector<std::shared_ptr<Flow>>& flows);
    // Stops the session, deactivates it when active and forgets it and its
    // flows' index entries; it lives on while others hold it.
    void removeSession(const std::shared_ptr<Session>& session);

    // Applies one batch of flow events (what the intake does every 200 ms).
    void applyFlowEvents(const std::vector<FlowEvent>& batch);
    // Applies at once the events received since the last batch: at quit,
    // before anything is saved, the interval's timer may never fire again.
    void applyPendingFlowEvents();
    // The number of indexed flows.
    qsizetype indexedFlowCount() const;

private:
    void deactivateSession();
    void limitChanged();
    std::shared_ptr<Session> makeSession(const QString& title);

    Scheduler& scheduler_;
    std::vector<std::shared_ptr<Session>> sessions_;
    qint64 nextSessionNumber_ = 1;
    std::shared_ptr<Session> activeSession_;
    PassthroughSubject<std::shared_ptr<Session>> activeSessionSubject_;
    std::shared_ptr<SessionFlowIndex> index_;
    std::shared_ptr<bool> alive_;
    qint64 maximumRecordedRequestCount_ = 0;
    std::optional<SettingsObservation> maximumRecordedRequestCountObservation_;
    std::shared_ptr<FlowEventQueue> intake_;
    // What applyFlowEvents works in, kept for the next batch.
    struct IntakeScratch {
        BatchFlowTable flows;
        std::vector<std::pair<uint32_t, Flow*>> touched; // session number, flow
        std::vector<std::shared_ptr<Flow>> held;
    };
    IntakeScratch scratch_;
    AnyCancellable flowEventSubscription_;
    AnyCancellable batchTimer_;
};

} // namespace vardun
