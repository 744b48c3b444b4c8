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
    for (const auto& flow : newFlows) {
        index_->insert(flow->flowID(), *active, *flow);
        active->appendFlow(flow);
    }
    QSet<QUuid> trimmed;
    if (!newFlows.empty())
        trimmed = active->trimToLimitSparingSelection(maximumRecordedRequestCount_);
    const quint64 removalsAfterTrim = newFlows.empty() ? 0 : active->flowRemovalCount();

    // Touched flows, as often as touched, in touch order: sorted out by
    // session and made unique only for a session that can decide something
    // by asking them again (most batches touch flows that are all decided).
    // The storage of the last batch's list, taken over (also if this runs
    // within another batch's listeners): a new block a batch was first
    // touched in fresh pages of the heap, a fifth of this thread's time.
    std::vector<SessionFlowIndex::Entry> touched = std::exchange(touchedStorage_, {});

    for (const auto& [id, response] : allNewResponses(batch)) {
        if (auto entry = index_->find(id)) {
            entry->flow->setResponse(response);
            touched.push_back(std::move(*entry));
        }
    }
    for (const auto& id : allCompletedRequests(batch)) {
        if (auto entry = index_->find(id)) {
            entry->flow->request()->setCompleted(true);
            touched.push_back(std::move(*entry));
        }
    }
    for (const auto& id : allCompletedResponses(batch)) {
        if (auto entry = index_->find(id)) {
            if (const auto& response = entry->flow->response())
                response->setCompleted(true);
            touched.push_back(std::move(*entry));
        }
    }
    for (const auto& id : allCompletedTunnels(batch)) {
        if (const auto entry = index_->find(id))
            entry->flow->setTunnelCompleted(true);
    }

    if (!newFlows.empty()) {
        std::erase_if(newFlows, [&](const auto& flow) { return trimmed.contains(flow->flowID()); });
        if (!newFlows.empty()) {
            active->announceNewFlows(newFlows);
            active->evaluateAdmittedFlows(newFlows, removalsAfterTrim);
        }
    }

    // In first-touch order; each flow once.
    std::vector<std::shared_ptr<Session>> touchedSessions;
    for (const auto& entry : touched) {
        if (std::ranges::find(touchedSessions, entry.session) == touchedSessions.end())
            touchedSessions.push_back(entry.session);
    }
    for (const auto& session : touchedSessions) {
        // Asked with none, it still settles its poll timer, as a full ask would.
        std::vector<std::shared_ptr<Flow>> flows;
        if (session->awaitsAnyEvaluation()) {
            QSet<QUuid> seen;
            for (const auto& entry : touched) {
                if (entry.session == session && !seen.contains(entry.flow->flowID())) {
                    seen.insert(entry.flow->flowID());
                    flows.push_back(entry.flow);
                }
            }
        }
        session->rematchFlows(flows);
    }
    touched.clear();
    if (touched.capacity() > touchedStorage_.capacity())
        touchedStorage_ = std::move(touched);
}

void SessionManager::limitChanged()
{
    maximumRecordedRequestCount_ = Keys::maximumRecordedRequestCount().get();
    if (activeSession_)
        activeSession_->trimToLimitSparingSelection(maximumRecordedRequestCount_);
}

} // namespace vardun
