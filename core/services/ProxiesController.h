#pragma once

#include "core/flows/FlowEvent.h"
#include "core/flows/FlowEventQueue.h"
#include "core/services/HTTPProxyState.h"
#include "core/services/ProxyConfiguration.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Scheduler;

// Shows a failure to the user and returns once it was dismissed. The
// window layer provides it; without one, failures are only logged.
class ProxyAlertPresenter {
public:
    virtual ~ProxyAlertPresenter() = default;
    virtual void presentError(const QString& title, const QString& message) = 0;
};

// Owns the engine's listeners: starts and stops them, restarts them when the
// listener settings change, hands upstream proxy changes to the engine,
// switches recording, and publishes the listener state and the flow events.
// Upstream settings never keep the listeners from starting: a proxy that
// cannot be used is left out (its traffic goes direct), and why is logged
// and shown through the alert presenter.
//
// start(), stop(), setRecordingEnabled() and the settings' follow-ups run on
// the main thread, so the state is sent there; flow events are sent on the
// engine's worker threads. (Nothing keeps the process awake here: Linux does
// not nap background applications.)
class ProxiesController {
public:
    static ProxiesController& shared();

    // A fresh controller (tests); `scheduler` debounces the listener
    // settings and must outlive the controller.
    explicit ProxiesController(Scheduler& scheduler);
    ProxiesController();
    ~ProxiesController();
    ProxiesController(const ProxiesController&) = delete;
    ProxiesController& operator=(const ProxiesController&) = delete;

    const HTTPProxyState& httpProxyState() const { return httpProxyState_; }
    // Every state sent from now on; no replay of the current one.
    Publisher<HTTPProxyState> httpProxyStateChanges() const { return httpProxyStateChangeSubject_.publisher(); }
    // The flow events, on the engine's worker threads.
    Publisher<FlowEvent> flowEventPublisher() const { return flowEventSubject_.publisher(); }
    // The same events, queued for the session to take in batches (while
    // it has the queue open).
    const std::shared_ptr<FlowEventQueue>& flowEventQueue() const { return flowEventQueue_; }
    // For the transfer callbacks.
    void sendFlowEvent(FlowEvent&& event)
    {
        flowEventSubject_.send(event);
        flowEventQueue_->push(std::move(event));
    }

    // The engine reports new flows only while recording is enabled.
    void setRecordingEnabled(bool enabled);

    // Starts access control, follows the settings and starts the listeners.
    // Throws "Proxies are already running." (code 0) while running, or the
    // listeners' failure, which also becomes the state.
    void start();
    // Stops following the settings, the listeners and access control; the
    // state becomes stopped (and is sent) whatever it was.
    void stop();

    void setAlertPresenter(std::shared_ptr<ProxyAlertPresenter> presenter) { alertPresenter_ = std::move(presenter); }

private:
    void setState(HTTPProxyState state);
    void startListeners(const ProxyConfiguration& configuration);
    void stopListeners();
    void applyProxyConfiguration(const ProxyConfiguration& configuration);
    void applyUpstreamProxySettings();
    // Logs (at error level) and shows why upstream proxies are not used:
    // after a change of the upstream settings always, after a restart of the
    // listeners only when the reason differs from the last one reported. No
    // problems after some: logged once as in use again.
    void reportUpstreamProblems(const QStringList& problems, bool settingsChanged);

    Scheduler& scheduler_;
    HTTPProxyState httpProxyState_ = HTTPProxyState::stopped();
    PassthroughSubject<HTTPProxyState> httpProxyStateChangeSubject_;
    ProxyConfigurationWatcher proxyConfigWatcher_;
    std::optional<AnyCancellable> proxyConfigSubscription_;
    UpstreamProxyWatcher upstreamProxyWatcher_;
    std::optional<AnyCancellable> upstreamProxySubscription_;
    PassthroughSubject<FlowEvent> flowEventSubject_;
    std::shared_ptr<FlowEventQueue> flowEventQueue_ = std::make_shared<FlowEventQueue>();
    std::shared_ptr<ProxyAlertPresenter> alertPresenter_;
    QString reportedUpstreamProblem_;
    // The running listeners' interfaces.
    bool listeningOnAllInterfaces_ = false;
    // The listener's port was written back to the settings after another
    // could not be bound: that change needs no restart.
    bool portPutBack_ = false;
};

} // namespace vardun
