#pragma once

#include "foundation/settings_keys/AccessControlEntry.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/SerialQueue.h"
#include "foundation/utils/Subject.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vardun {

// The engine's decision codes: 0 no default, 1 deny, 2 allow.
uint32_t accessDecisionCode(AccessDecision decision);
uint32_t accessDecisionCode(const std::optional<AccessDecision>& decision);

// A client the engine cannot decide on: its request id and its address as
// the engine wrote it.
struct AccessAuthorizationRequest {
    QUuid id;
    QString network;

    bool operator==(const AccessAuthorizationRequest&) const = default;
};

// The texts of the Allow/Deny alert; the window layer shows them.
namespace AccessAuthorizationAlert {
// "A client from <network> wants to connect to Vardun."
QString messageText(const QString& network);
inline constexpr const char* informativeText = "This setting will apply to future connections from this address.";
// In this order; the first is the default button.
inline constexpr const char* allowButtonTitle = "Allow";
inline constexpr const char* denyButtonTitle = "Deny";
} // namespace AccessAuthorizationAlert

// Asks the user about one client. The core shows no windows: the application
// sets one of these on the coordinator (an application-modal alert with the
// texts above, asking for the user's attention).
class AccessAuthorizationPrompt {
public:
    // The answer to an ask(): allow only for the Allow button, deny for any
    // other response. Call it once, on the main thread preferably (other
    // threads are moved there); later calls are ignored. Dropping every copy
    // unanswered counts as deny, not recorded.
    using Answer = std::function<void(AccessDecision)>;

    virtual ~AccessAuthorizationPrompt() = default;
    // Called on the main thread. May answer before it returns (a nested
    // modal loop) or later.
    virtual void ask(const AccessAuthorizationRequest& request, Answer answer) = 0;
};

// The engine side of access control: keeps the engine's access list equal to
// the settings `accessControlList` and `defaultAccessDecision`, and holds the
// ids of the requests handed to the user and not yet answered to the engine.
// Everything runs on its serial queue "AccessAuthorizationCenter"; the
// public calls only schedule work there and return at once.
class AccessAuthorizationCenter {
public:
    static AccessAuthorizationCenter& shared();

    AccessAuthorizationCenter();
    ~AccessAuthorizationCenter();
    AccessAuthorizationCenter(const AccessAuthorizationCenter&) = delete;
    AccessAuthorizationCenter& operator=(const AccessAuthorizationCenter&) = delete;

    // Starts following the two settings (pushing the current ones at once);
    // nothing while started.
    void start();
    // Stops following them; the engine keeps the last list.
    void stop();

    // From the engine's access callback, on any thread: remembers the id and
    // sends the request on requestPublisher().
    void enqueueRequest(const QUuid& id, const QString& network);
    // Answers a pending request to the engine; nothing for an id that is not
    // pending (answered or drained already), so an id is answered once.
    void resolveRequest(const QUuid& id, AccessDecision decision);
    // Answers every pending request with `decision`.
    void drainPendingRequests(AccessDecision decision);
    // Builds the engine's list from the settings and installs it. Always on
    // the queue, so lists are installed in the order the settings changed and
    // an older one never replaces a newer one.
    void pushSnapshot();

    // The requests, delivered on the queue's thread.
    Publisher<AccessAuthorizationRequest> requestPublisher() const { return requestSubject_.publisher(); }

    // Waits until the work scheduled so far is done (tests, shutdown).
    void waitUntilIdle();

private:
    void pushSnapshotOnQueue();

    PassthroughSubject<AccessAuthorizationRequest> requestSubject_;
    QSet<QUuid> pendingRequestIDs_;                               // On the queue only.
    std::optional<SettingsObservation> accessControlObservation_; // On the queue only.
    // Last: destroyed first, finishing what is queued while the rest lives.
    SerialQueue queue_;
};

// The user side of access control, on the main thread: takes the center's
// requests in order and asks the prompt about one at a time; each answer is
// written into `accessControlList` (when the address is valid) and answered
// to the engine.
class AccessAuthorizationCoordinator {
public:
    static AccessAuthorizationCoordinator& shared();

    explicit AccessAuthorizationCoordinator(AccessAuthorizationCenter& center = AccessAuthorizationCenter::shared());
    ~AccessAuthorizationCoordinator();
    AccessAuthorizationCoordinator(const AccessAuthorizationCoordinator&) = delete;
    AccessAuthorizationCoordinator& operator=(const AccessAuthorizationCoordinator&) = delete;

    // Without a prompt every request is denied (and not recorded).
    void setPrompt(std::shared_ptr<AccessAuthorizationPrompt> prompt);

    // Subscribes to the center's requests; nothing while started.
    void start();
    // Drops the queued requests and answers every pending one deny. An alert
    // on screen stays; its later answer is recorded but not sent again.
    void stop();

    void receiveRequest(const AccessAuthorizationRequest& request);
    void presentNextRequestIfNeeded();
    void presentAlert(const AccessAuthorizationRequest& request);
    // Writes the decision for the request's address (trimmed, lower case)
    // into `accessControlList`: the first entry with exactly that text is
    // changed, else one is appended. An address that is not an IP address
    // or subnet is not recorded.
    static void recordDecision(AccessDecision decision, const AccessAuthorizationRequest& request);

    bool isStarted() const { return requestSubscription_.has_value(); }
    bool isPresentingRequest() const { return isPresentingRequest_; }
    const std::deque<AccessAuthorizationRequest>& queuedRequests() const { return queuedRequests_; }

private:
    struct PendingAnswer;

    void finishPresentation(quint64 presentation);

    AccessAuthorizationCenter& center_; // Not owned.
    std::shared_ptr<AccessAuthorizationPrompt> prompt_;
    std::optional<AnyCancellable> requestSubscription_;
    std::deque<AccessAuthorizationRequest> queuedRequests_;
    bool isPresentingRequest_ = false;
    // Numbers the alerts, so that a late answer to an alert from before a
    // stop() cannot end a newer one.
    quint64 presentation_ = 0;
    // Answers outliving the coordinator see it gone.
    std::shared_ptr<AccessAuthorizationCoordinator*> self_;
};

} // namespace vardun
