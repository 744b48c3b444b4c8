#include "sessions/SessionManager.h"

#include "sessions/SessionFlowIndex.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/Scheduler.h"

#include <QSet>

#include <algorithm>

namespace vardun {

SessionManager& SessionManager::shared()
{
    static SessionManager* const instance = new SessionManager(ProxiesController::shared().flowEventQueue(),
                                                               CustomScheduler::main());
    return *instance;
}

SessionManager::SessionManager(std::shared_ptr<FlowEventQueue> flowEvents, Scheduler& scheduler)
    : scheduler_(scheduler)
    , index_(std::make_shared<SessionFlowIndex>())
    , alive_(std::make_shared<bool>(true))
    , maximumRecordedRequestCount_(Keys::maximumRecordedRequestCount().get())
{
    // Observers run on the writing thread; the limit is applied on ours.
    maximumRecordedRequestCountObservation_.emplace(
        Keys::maximumRecordedRequestCount().observe([this, weak = std::weak_ptr<bool>(alive_)](const qint64&) {
            scheduler_.schedule([this, weak] {
                if (weak.lock())
                    limitChanged();
            });
        }));
    intake_ = std::move(flowEvents);
    batchTimer_ = scheduler_.scheduleRepeating(scheduler_.now() + kBatchInterval, kBatchInterval,
                                               scheduler_.minimumTolerance(),
                                               [this, weak = std::weak_ptr<bool>(alive_)] {
                                                   if (weak.lock())
                                                       applyPendingFlowEvents();
                                               });
    intake_->open();
}

SessionManager::SessionManager(Publisher<FlowEvent> flowEvents, Scheduler& scheduler)
    : SessionManager(std::make_shared<FlowEventQueue>(), scheduler)
{
    flowEventSubscription_ = flowEvents.sink([intake = intake_](const FlowEvent& event) { intake->push(event); });
}

SessionManager::~SessionManager()
{
    flowEventSubscription_.cancel();
    intake_->close();
    batchTimer_.cancel();
    maximumRecordedRequestCountObservation_.reset();
    alive_.reset();
}

qsizetype SessionManager::indexedFlowCount() const
{
    return index_->size();
}

std::shared_ptr<Session> SessionManager::makeSession(const QString& title)
{
    auto session = std::make_shared<Session>(title, scheduler_, index_);
    sessions_.push_back(session);
    return session;
}

std::shared_ptr<Session> SessionManager::newSession()
{
    const QString title = QStringLiteral("Session %1").arg(nextSessionNumber_++);
    auto session = makeSession(title);
    activateSession(session);
    return session;
}

bool SessionManager::activateSession(const std::shared_ptr<Session>& session)
{
    if (!session || std::ranges::find(sessions_, session) == sessions_.end())
        return false;
    if (activeSession_ == session)
        return false;
    if (activeSession_)
        activeSession_->setRecording(false);
    activeSession_ = session;
    session->setRecording(true);
    activeSessionSubject_.send(session);
    return true;
}

std::shared_ptr<Session> SessionManager::newArchivedSession(const QString& title, const QUrl& archiveURL,
                                                            const std::vector<std::shared_ptr<Flow>>& flows)
{
    auto session = makeSession(title);
    for (const auto& flow : flows)
        session->appendFlow(flow);
    session->setPersistenceState(SessionPersistenceState::savedArchive(archiveURL, session->contentRevision()));
    return session;
}

std::shared_ptr<Session> SessionManager::newImportedSession(const QString& title,
                                                            const std::vector<std::shared_ptr<Flow>>& flows)
{
    auto session = makeSession(title);
    for (const auto& flow : flows)
        session->appendFlow(flow);
    session->setPersistenceState(SessionPersistenceState::imported(session->contentRevision()));
    return session;
}

void SessionManager::deactivateSession()
{
    if (!activeSession_)
        return;
    auto session = std::exchange(activeSession_, nullptr);
    session->setRecording(false);
    activeSessionSubject_.send(nullptr);
}

void SessionManager::removeSession(const std::shared_ptr<Session>& given)
{
    // `given` may be our own list's entry, which goes below.
    const std::shared_ptr<Session> session = given;
    if (!session)
        return;
    if (session == activeSession_)
        deactivateSession();
    else
        session->setRecording(false);
    index_->removeAll(*session);
    std::erase(sessions_, session);
}

void SessionManager::applyPendingFlowEvents()
{
    std::vector<FlowEvent> batch = intake_->take();
    if (batch.empty())
        return;
    applyFlowEvents(batch);
    intake_->giveBack(std::move(batch));
}

void SessionManager::applyFlowEvents(const std::vector<FlowEvent>& batch)
{
    // Without an active session nothing new is admitted, but flows already
    // admitted still receive their responses and completions: they would
    // otherwise stay unfinished for ever.
    const std::shared_ptr<Session> active = activeSession_;

    std::vector<std::shared_ptr<Flow>> newFlows;
    if (active && active->isRecording())
        newFlows = allNewlyVisibleFlows(batch);
    if (!newFlows.empty())
        active->expectDelivery(newFlows.size());
    for (const auto& flow : newFlows) {
        index_->insert(flow->flowID(), *active, *flow);
        active->appendFlow(flow);
    }
    QSet<QUuid> trimmed;
    if (!newFlows.empty())
        trimmed = active->trimToLimitSparingSelection(maximumRecordedRequestCount_);
    const quint64 removalsAfterTrim = newFlows.empty() ? 0 : active->flowRemovalCount();
    if (!trimmed.isEmpty())
        std::erase_if(newFlows, [&](const auto& flow) { return trimmed.contains(flow->flowID()); });

    // The storage of the last batch, taken over (also if this runs within
    // another batch's listeners): made anew each batch it was first touched
    // in fresh pages of the heap.
    IntakeScratch scratch = std::exchange(scratch_, {});
    scratch.flows.startBatch(batch.size());
    // The sessions the batch's flows are in, held for the batch, each with
    // its count of removals when first met: while that stands and it stays
    // indexed, what was found in it is still there.
    struct BatchSession {
        std::shared_ptr<Session> session;
        quint64 removals = 0;
        bool touched = false;
    };
    std::vector<BatchSession> sessions;
    std::vector<uint32_t> touchedSessions; // in first-touch order
    const auto numberOf = [&](Session& session) {
        for (size_t i = 0; i < sessions.size(); ++i) {
            if (sessions[i].session.get() == &session)
                return static_cast<uint32_t>(i);
        }
        sessions.push_back({session.shared_from_this(), session.flowRemovalCount(), false});
        return static_cast<uint32_t>(sessions.size() - 1);
    };
    // The flows admitted now need no lookup; the batch holds them.
    if (!newFlows.empty()) {
        const uint32_t number = numberOf(*active);
        for (const auto& flow : newFlows) {
            BatchFlowTable::Entry& entry = scratch.flows.insert(flow->flowID());
            entry.flow = flow.get();
            entry.session = number;
        }
    }
    // A flow's entry, looked up in the index at its first event only; null
    // when no indexed session has it. A listener may remove flows or a
    // session while the batch is applied: then it is asked again.
    const auto entryOf = [&](const QUuid& id) -> BatchFlowTable::Entry* {
        BatchFlowTable::Entry& entry = scratch.flows.insert(id);
        if (entry.flow) {
            const BatchSession& in = sessions[entry.session];
            if (in.session->flowRemovalCount() == in.removals && SessionFlowIndex::isIndexed(*in.session))
                return &entry;
        }
        const SessionFlowIndex::Found found = index_->lookUp(id);
        if (found.flow != entry.flow || !found.flow) {
            entry.touched = false;
            // Found in an earlier batch: held until the end of this one.
            if (found.flow)
                scratch.held.push_back(found.flow->shared_from_this());
        }
        entry.flow = found.flow;
        if (!found.flow)
            return nullptr;
        entry.session = numberOf(*found.session);
        return &entry;
    };
    // Touched flows, each once, in first-touch order: asked again only by
    // a session that can decide something that way (most batches touch
    // flows that are all decided).
    const auto touch = [&](BatchFlowTable::Entry& entry) {
        if (entry.touched)
            return;
        entry.touched = true;
        scratch.touched.push_back({entry.session, entry.flow});
        if (!std::exchange(sessions[entry.session].touched, true))
            touchedSessions.push_back(entry.session);
    };

    for (const auto& [id, response] : allNewResponses(batch)) {
        if (BatchFlowTable::Entry* entry = entryOf(id)) {
            entry->flow->setResponse(response);
            touch(*entry);
        }
    }
    for (const auto& id : allCompletedRequests(batch)) {
        if (BatchFlowTable::Entry* entry = entryOf(id)) {
            entry->flow->request()->setCompleted(true);
            touch(*entry);
        }
    }
    for (const auto& id : allCompletedResponses(batch)) {
        if (BatchFlowTable::Entry* entry = entryOf(id)) {
            if (const auto& response = entry->flow->response())
                response->setCompleted(true);
            touch(*entry);
        }
    }
    for (const auto& id : allCompletedTunnels(batch)) {
        if (BatchFlowTable::Entry* entry = entryOf(id))
            entry->flow->setTunnelCompleted(true);
    }

    if (!newFlows.empty()) {
        active->announceNewFlows(newFlows);
        active->evaluateAdmittedFlows(newFlows, removalsAfterTrim);
    }

    for (const uint32_t number : touchedSessions) {
        Session& session = *sessions[number].session;
        // Asked with none, it still settles its poll timer, as a full ask would.
        std::vector<std::shared_ptr<Flow>> flows;
        if (session.awaitsAnyEvaluation()) {
            for (const auto& [in, flow] : scratch.touched) {
                if (in == number)
                    flows.push_back(flow->shared_from_this());
            }
        }
        session.rematchFlows(flows);
    }
    scratch.touched.clear();
    scratch.held.clear();
    if (scratch.flows.capacity() > scratch_.flows.capacity())
        scratch_ = std::move(scratch);
}

void SessionManager::limitChanged()
{
    maximumRecordedRequestCount_ = Keys::maximumRecordedRequestCount().get();
    if (activeSession_)
        activeSession_->trimToLimitSparingSelection(maximumRecordedRequestCount_);
}

} // namespace vardun
