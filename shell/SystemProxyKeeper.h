#pragma once

#include "core/services/HTTPProxyState.h"
#include "helper/protocol/HelperProtocol.h"
#include "foundation/utils/Publisher.h"
#include "platform/SystemProxyStatusChecker.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QObject;

namespace vardun::platform {
class SystemProxyConfigurator;
}

namespace vardun {

class AlertPresenter;

// What the keeper follows and calls; the application's, or a test's.
struct SystemProxyKeeperServices {
    Publisher<HTTPProxyState> httpProxyStateChanges {[](Subscriber<HTTPProxyState>) { return AnyCancellable(); }};
    std::function<bool()> overrideOnLaunch; // the "take over the system proxy" setting
    std::function<bool()> helperEnabled;
    // The desktop keeps proxy settings the helper can change; empty: it does.
    std::function<bool()> systemProxyAvailable;
    std::function<void()> apply;   // throws
    std::function<void()> restore; // throws
    std::function<void(const std::exception_ptr&)> showError;
    // The listener's state when following starts; none: unknown.
    std::function<HTTPProxyState()> httpProxyState;
    // The desktop's web proxies against 127.0.0.1:port.
    std::function<platform::SystemProxyStatus(quint16 port)> check;
    // The helper holds settings this application applied (so a restore or
    // the end of the application gives the user's back).
    std::function<bool()> appliedByHelper;
    // The desktop's proxy, set by hand, still points at the old port.
    std::function<void(quint16 oldPort, quint16 newPort)> showStalePort;
    // Each time the helper ends the application's session itself (it died
    // or was stopped), on the main thread: whether it held settings this
    // application applied.
    Publisher<bool> helperSessionEnds {[](Subscriber<bool>) { return AnyCancellable(); }};
    // The apply again, without the "System Proxy On" panel: the user sees
    // no change. Throws.
    std::function<void()> reapply;
    // The alert of a helper that kept ending (kHelperKeepsEndingTitle),
    // naming where its messages are.
    std::function<void()> showHelperKeepsEnding;
    // What the restores of helpers that ended left as the user changed it
    // (PrivilegedHelperTool::takeSettingsLeftAsChanged(): the helper's note,
    // taken), and its alert; empty: nothing is told.
    std::function<std::optional<helper::SystemProxyConfigsRestored>()> takeLeftAsChanged;
    std::function<void(const helper::SystemProxyConfigsRestored&)> showLeftAsChanged;
    // The time helper restarts are measured by; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> now;

    // The errors shown through `alerts`, which outlives the keeper.
    static SystemProxyKeeperServices application(AlertPresenter& alerts);
};

// Logged once a helper that ended holding the system proxy is replaced by
// one that holds it again.
inline constexpr const char* kSystemProxyTakenOverAgainMessage =
    "The helper ended holding the system proxy; a new one took it over again";
// Logged when a helper that held the system proxy ended and the desktop no
// longer points at the listener (a stopped helper gave the user's settings
// back): nothing to take over again.
inline constexpr const char* kHelperEndedNothingToKeepMessage =
    "The helper ended; the desktop's proxy no longer points at Vardun, so no new one takes it over";
// A helper that ended holding the system proxy is started again at most
// once in this time: one that keeps ending is told rather than restarted.
inline constexpr std::chrono::minutes kHelperRestartInterval {1};
inline constexpr const char* kHelperKeepsEndingTitle = "The system proxy helper keeps ending";
// Followed, in the alert, by where the helper's messages on why it ended are
// (PrivilegedHelperTool::whereHelperLogs()).
inline constexpr const char* kHelperKeepsEndingText =
    "The helper ended twice within a minute while it held the system proxy, so it was not started again. The "
    "desktop's proxy settings still point at Vardun: choose \"Restore System Proxy\" in the Proxy menu to give your own "
    "back.";

// Each end of `configurator`'s helper sessions, told on `context`'s thread
// with whether the helper held what was applied
// (SystemProxyConfigurator::dropEndedSession()). Takes the configurator's
// session end handler; `context` outlives the configurator.
Publisher<bool> helperSessionEnds(platform::SystemProxyConfigurator& configurator, QObject& context);
// The application's: SystemProxyConfigurator::shared(), told on the main
// thread.
Publisher<bool> applicationHelperSessionEnds();

// Keeps the desktop's proxy in step with the listener while the
// application runs: a listener that starts takes the system proxy over
// (when the setting asks for it), one that stops or fails to start gives it
// back through the helper. The state at start() is left alone: start-up
// takes it over itself. When the listener moves to another port while the
// desktop points at the old one, the desktop follows where the helper set
// it; where the user set it by hand, the user is told. A helper that dies
// holding what Vardun applied is started again and given it anew, so that
// the desktop never stays pointed at Vardun with nobody to give it back;
// one that ends again within kHelperRestartInterval of its restart is told
// in an alert instead. A helper stopped meanwhile gives the desktop back
// itself; what it left as the user changed it is told. Failures are shown
// and following goes on. On a desktop without proxy
// settings there is nothing to keep, and nothing is said. Main thread only.
class SystemProxyKeeper {
public:
    explicit SystemProxyKeeper(SystemProxyKeeperServices services);

    // Follows the listener's changes from now on; again replaces the
    // earlier subscription.
    void start();
    // Follows no more, with no panel or alert: at quit the application
    // gives the desktop its proxy back itself, or the helper does when the
    // application's connection ends.
    void stop();
    void handle(const HTTPProxyState& state);
    // The helper ended the session; `heldApplied`: it held what Vardun
    // applied.
    void handleHelperEnd(bool heldApplied);

private:
    void followPortChange(quint16 oldPort, quint16 newPort);

    SystemProxyKeeperServices services_;
    std::optional<quint16> listeningPort_;
    std::optional<AnyCancellable> httpProxyStateSubscription_;
    std::optional<AnyCancellable> helperSessionEndSubscription_;
    std::optional<std::chrono::steady_clock::time_point> lastRestart_;
};

} // namespace vardun
