#include "core/services/AccessAuthorization.h"
#include "core/handles/CoreLog.h"
#include "core/handles/EngineUUID.h"

#include "core/handles/EngineError.h"
#include "core/services/IPOrSubnet.h"
#include "core/handles/Utf8Text.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/Scheduler.h"
#include "ostra.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vardun {

namespace {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool onMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

uint32_t accessDecisionCode(AccessDecision decision)
{
    return decision == AccessDecision::allow ? 2 : 1;
}

uint32_t accessDecisionCode(const std::optional<AccessDecision>& decision)
{
    return decision ? accessDecisionCode(*decision) : 0;
}

QString AccessAuthorizationAlert::messageText(const QString& network)
{
    return QStringLiteral("A client from ") + network + QStringLiteral(" wants to connect to Vardun.");
}

// ---- Center -----------------------------------------------------------------

AccessAuthorizationCenter& AccessAuthorizationCenter::shared()
{
    // Never destroyed: engine callbacks may still arrive while the process
    // exits.
    static auto* center = new AccessAuthorizationCenter();
    return *center;
}

AccessAuthorizationCenter::AccessAuthorizationCenter() : queue_("AccessAuthorizationCenter") {}

AccessAuthorizationCenter::~AccessAuthorizationCenter()
{
    // Once the observation has ended no handler can queue work any more;
    // the queue then finishes what it holds.
    queue_.sync([this] { accessControlObservation_.reset(); });
}

void AccessAuthorizationCenter::start()
{
    queue_.async([this] {
        if (accessControlObservation_)
            return;
        // The handler runs on the thread that wrote the setting; the list is
        // built on the queue, from the values current when it runs there.
        accessControlObservation_ = observeKeys([this] { pushSnapshot(); }, false, Keys::accessControlList(),
                                                Keys::defaultAccessDecision());
        pushSnapshotOnQueue();
    });
}

void AccessAuthorizationCenter::stop()
{
    queue_.async([this] { accessControlObservation_.reset(); });
}

void AccessAuthorizationCenter::enqueueRequest(const QUuid& id, const QString& network)
{
    queue_.async([this, id, network] {
        pendingRequestIDs_.insert(id);
        requestSubject_.send(AccessAuthorizationRequest {id, network});
    });
}

void AccessAuthorizationCenter::resolveRequest(const QUuid& id, AccessDecision decision)
{
    queue_.async([this, id, decision] {
        if (!pendingRequestIDs_.remove(id))
            return;
        if (!ostra_access_control_resolve_request(uuidToEngine(id), accessDecisionCode(decision)))
            coreLogger().error(QStringLiteral("Failed to resolve access control request: %1").arg(uuidText(id)));
    });
}

void AccessAuthorizationCenter::drainPendingRequests(AccessDecision decision)
{
    queue_.async([this, decision] {
        const QSet<QUuid> taken = std::exchange(pendingRequestIDs_, {});
        for (const QUuid& id : taken) {
            if (!ostra_access_control_resolve_request(uuidToEngine(id), accessDecisionCode(decision)))
                coreLogger().error(
                    QStringLiteral("Failed to resolve access control request while draining pending requests: %1")
                        .arg(uuidText(id)));
        }
    });
}

void AccessAuthorizationCenter::pushSnapshot()
{
    queue_.async([this] { pushSnapshotOnQueue(); });
}

void AccessAuthorizationCenter::waitUntilIdle()
{
    queue_.sync([] {});
}

void AccessAuthorizationCenter::pushSnapshotOnQueue()
{
    const std::vector<AccessControlEntry> list = Keys::accessControlList().get();
    const std::optional<AccessDecision> defaultDecision = Keys::defaultAccessDecision().get();

    ostra_access_control_snapshot* snapshot = ostra_access_control_snapshot_new();
    if (!snapshot) {
        coreLogger().error("Failed to create access control snapshot");
        return;
    }
    ostra_access_control_snapshot_set_default_decision(snapshot, accessDecisionCode(defaultDecision));
    for (const AccessControlEntry& entry : list) {
        const Utf8Text network(entry.network);
        ostra_error* error = nullptr;
        ostra_access_control_snapshot_add_entry(snapshot, network.c_str(), accessDecisionCode(entry.accessDecision),
                                                &error);
        if (error) {
            const EngineError failure(error); // frees it
            coreLogger().error(QStringLiteral("Failed to add access control entry: %1").arg(failure.message()));
        }
    }
    ostra_access_control_set_snapshot(snapshot);
    ostra_access_control_snapshot_free(snapshot);
}

// ---- Coordinator ------------------------------------------------------------

// The answer handed to the prompt: one-shot, moved to the main thread, and
// deny when every copy is dropped unanswered (a window closed by the
// application's teardown), so the engine is never left waiting on it.
struct AccessAuthorizationCoordinator::PendingAnswer {
    std::weak_ptr<AccessAuthorizationCoordinator*> coordinator;
    AccessAuthorizationRequest request;
    quint64 presentation = 0;
    std::atomic<bool> answered {false};

    ~PendingAnswer()
    {
        if (!answered.load())
            deliver(AccessDecision::deny, false);
    }

    void answer(AccessDecision decision)
    {
        if (answered.exchange(true))
            return;
        deliver(decision, true);
    }

    void deliver(AccessDecision decision, bool record) const
    {
        auto run = [weak = coordinator, request = request, presentation = presentation, decision, record] {
            auto self = weak.lock();
            if (!self)
                return;
            AccessAuthorizationCoordinator& c = **self;
            if (record)
                recordDecision(decision, request);
            c.center_.resolveRequest(request.id, decision);
            c.finishPresentation(presentation);
        };
        if (onMainThread()) {
            run();
        } else if (QCoreApplication::instance()) {
            CustomScheduler::main().schedule(std::move(run));
        }
    }
};

AccessAuthorizationCoordinator& AccessAuthorizationCoordinator::shared()
{
    static auto* coordinator = new AccessAuthorizationCoordinator();
    return *coordinator;
}

AccessAuthorizationCoordinator::AccessAuthorizationCoordinator(AccessAuthorizationCenter& center)
    : center_(center), self_(std::make_shared<AccessAuthorizationCoordinator*>(this))
{
}

AccessAuthorizationCoordinator::~AccessAuthorizationCoordinator()
{
    self_.reset();
    requestSubscription_.reset();
}

void AccessAuthorizationCoordinator::setPrompt(std::shared_ptr<AccessAuthorizationPrompt> prompt)
{
    prompt_ = std::move(prompt);
}

void AccessAuthorizationCoordinator::start()
{
    if (requestSubscription_)
        return;
    requestSubscription_ = center_.requestPublisher()
                               .receiveOn(CustomScheduler::main())
                               .sink([weak = std::weak_ptr<AccessAuthorizationCoordinator*>(self_)](
                                         const AccessAuthorizationRequest& request) {
                                   if (auto self = weak.lock())
                                       (*self)->receiveRequest(request);
                               });
}

void AccessAuthorizationCoordinator::stop()
{
    if (requestSubscription_) {
        requestSubscription_->cancel();
        requestSubscription_.reset();
    }
    queuedRequests_.clear();
    isPresentingRequest_ = false;
    center_.drainPendingRequests(AccessDecision::deny);
}

void AccessAuthorizationCoordinator::receiveRequest(const AccessAuthorizationRequest& request)
{
    queuedRequests_.push_back(request);
    presentNextRequestIfNeeded();
}

void AccessAuthorizationCoordinator::presentNextRequestIfNeeded()
{
    if (isPresentingRequest_ || queuedRequests_.empty())
        return;
    isPresentingRequest_ = true;
    const AccessAuthorizationRequest request = queuedRequests_.front();
    queuedRequests_.pop_front();
    presentAlert(request);
}

void AccessAuthorizationCoordinator::presentAlert(const AccessAuthorizationRequest& request)
{
    const quint64 presentation = ++presentation_;
    auto pending = std::make_shared<PendingAnswer>();
    pending->coordinator = self_;
    pending->request = request;
    pending->presentation = presentation;
    if (!prompt_) {
        coreLogger().error(QStringLiteral("No one to ask about the client %1: denied").arg(request.network));
        pending->answered = true;
        pending->deliver(AccessDecision::deny, false);
        return;
    }
    // Keep the prompt alive while it asks, also when it is replaced meanwhile.
    auto prompt = prompt_;
    prompt->ask(request, [pending](AccessDecision decision) { pending->answer(decision); });
}

void AccessAuthorizationCoordinator::recordDecision(AccessDecision decision, const AccessAuthorizationRequest& request)
{
    const QString network = request.network.trimmed().toLower();
    if (!isValidIPOrSubnet(network))
        return;
    std::vector<AccessControlEntry> list = Keys::accessControlList().get();
    auto it = std::find_if(list.begin(), list.end(), [&](const AccessControlEntry& e) { return e.network == network; });
    if (it != list.end())
        it->accessDecision = decision;
    else
        list.push_back(AccessControlEntry {network, decision});
    Keys::accessControlList().set(list);
}

void AccessAuthorizationCoordinator::finishPresentation(quint64 presentation)
{
    // An answer to an alert from before stop() leaves a newer one alone.
    if (presentation != presentation_)
        return;
    isPresentingRequest_ = false;
    presentNextRequestIfNeeded();
}

} // namespace vardun
