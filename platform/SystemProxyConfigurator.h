#pragma once

#include "helper/protocol/HelperProtocol.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vardun::platform {

inline constexpr const char* kHelperTimedOutText =
    "The helper did not respond in time. If this keeps happening, try reinstalling the helper or re-enabling its "
    "systemd user units.";
// Where the application starts the helper itself (no systemd user manager);
// followed by where the helper's messages are
// (PrivilegedHelperTool::whereHelperLogs()).
inline constexpr const char* kHelperTimedOutStartedByVardunText =
    "The helper did not respond in time. Vardun starts the helper itself, as this session has no systemd user "
    "manager; if this keeps happening, end the vardun-helper process, and Vardun starts a new one when it needs it.";

// Why a request to the system proxy helper did not succeed, or did not do
// all it was asked (leftAsChanged: a restore that left parts of the
// desktop's settings as the user changed them while Vardun held them).
class SystemProxyConfiguratorError : public std::runtime_error {
public:
    enum class Kind { connectionFailure, helperError, timedOut, unexpectedReply, leftAsChanged };

    static SystemProxyConfiguratorError connectionFailure(const std::string& description);
    static SystemProxyConfiguratorError helperError(helper::PrivilegedServiceFailure failure);
    // `text`: the advice that fits this machine (helperTimedOutText());
    // `mendedInSettings`: the helper's row in the settings can mend it.
    static SystemProxyConfiguratorError timedOut(const std::string& text = kHelperTimedOutText,
                                                 bool mendedInSettings = true);
    static SystemProxyConfiguratorError unexpectedReply();
    // `parts`: helper::ProxySettingsPart names; `gaveBackOthers`: the rest
    // is the user's again.
    static SystemProxyConfiguratorError leftAsChanged(std::vector<std::string> parts, bool gaveBackOthers);

    Kind kind() const { return kind_; }
    // The helper's failure, for helperError.
    const std::optional<helper::PrivilegedServiceFailure>& failure() const { return failure_; }
    // The parts left, for leftAsChanged.
    const std::vector<std::string>& partsLeftAsChanged() const { return parts_; }
    // A setting can mend it (the helper's systemd units, for a time-out).
    bool mendedInSettings() const { return mendedInSettings_; }

private:
    SystemProxyConfiguratorError(Kind kind, const std::string& description,
                                 std::optional<helper::PrivilegedServiceFailure> failure = std::nullopt)
        : std::runtime_error(description), kind_(kind), failure_(std::move(failure))
    {
    }
    Kind kind_;
    std::optional<helper::PrivilegedServiceFailure> failure_;
    std::vector<std::string> parts_;
    bool mendedInSettings_ = false;
};

class PrivilegedHelperTool;
// What a request that waited in vain tells on the machine `tool` knows:
// where systemd runs the helper, its units; where Vardun starts it, where
// its messages are.
std::string helperTimedOutText(const PrivilegedHelperTool& tool);

inline constexpr const char* kHelperUnexpectedReplyText = "The helper returned an unexpected reply.";

// The alert of a restore that left parts of the desktop's proxy settings as
// the user changed them while Vardun held them.
inline constexpr const char* kSettingsLeftAsChangedTitle = "Some proxy settings were left as you changed them";
// What it says: the parts (helper::ProxySettingsPart names, one or more)
// the user changed, and, where the restore gave the rest back (`gaveBackOthers`),
// that the others are the user's again.
std::string settingsLeftAsChangedText(const std::vector<std::string>& parts, bool gaveBackOthers);

// No session with the helper could be opened (nobody listens on its
// socket, or the helper could not be started).
class HelperSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a request waits for the helper's answer: the caller (the main
// thread) is blocked meanwhile, and the helper's work takes milliseconds.
inline constexpr std::chrono::milliseconds kHelperAnswerLimit = std::chrono::seconds(5);

// The application's one client of the system proxy helper. A session (one
// connection) is opened by the first request and kept; requests go one at
// a time, each waiting for its answer at most `timeout`. A lost connection
// or a time-out drops the session, and with it everything the helper
// applied (the helper restores when its client goes); the next request
// opens a new one. The session is watched while it stands: when the
// helper ends it (its process ended, killed or stopped), the session end
// handler is told at once, and the next request opens a new session.
class SystemProxyConfigurator {
public:
    struct Options {
        std::filesystem::path socketPath;
        std::chrono::milliseconds timeout = kHelperAnswerLimit;
        // Starts the helper where no service manager does it on demand and
        // returns once it listens; false when it cannot. Empty: never
        // started here.
        std::function<bool()> startHelper;
        // False: no thread watches the session, as where its thread has not
        // run yet on a busy machine; the next request still finds a session
        // the helper ended. For tests.
        bool watchesSession = true;
        // What a request that waited in vain tells: advice that fits the
        // machine (helperTimedOutText()), and whether the helper's row in
        // the settings can mend it (its systemd units).
        std::string timedOutText = kHelperTimedOutText;
        bool timeOutMendedInSettings = true;
    };

    // The helper's socket (helper::helperSocketPath()), started through
    // PrivilegedHelperTool where systemd does not start it; kHelperAnswerLimit
    // unless the environment's kHelperLimitVariable replaces it.
    static SystemProxyConfigurator& shared();
    // The application's options over `tool`: it starts the helper where
    // systemd does not, and a time-out's advice is the machine's.
    static Options optionsFor(PrivilegedHelperTool& tool, std::filesystem::path socketPath,
                              std::chrono::milliseconds timeout);

    explicit SystemProxyConfigurator(Options options);
    ~SystemProxyConfigurator();
    SystemProxyConfigurator(const SystemProxyConfigurator&) = delete;
    SystemProxyConfigurator& operator=(const SystemProxyConfigurator&) = delete;

    // Throw SystemProxyConfiguratorError, or HelperSessionError when no
    // session can be opened. Made while this thread's own request waits
    // (a startHelper that runs the event loop runs whatever is queued
    // there), a request fails at once as a connection failure, and the
    // calls below answer at once: none waits for the request it interrupts.
    void applySettings(const helper::SystemProxySettings& settings);
    // Whether the helper gave something back. A restore that left parts as
    // the user changed them is not done as asked: it throws leftAsChanged
    // (the helper holds nothing any more either way).
    bool restoreConfigs();
    // The same restore, only where this session's helper holds settings
    // applied through it (at a quit): it never opens a session nor starts a
    // helper. A session that ended, or ends meanwhile, leaves the desktop to
    // that helper's own restore (after a death, to
    // PrivilegedHelperTool::restoreLeftBackup()): false, nothing thrown.
    bool restoreConfigsInSession();

    bool hasSession() const;
    // The helper holds settings applied through this session: its last
    // successful request was an apply and the session still stands.
    bool holdsAppliedSettings() const;

    // Told, on a thread of the configurator's, each time the helper ends
    // the session (never for one the configurator drops itself); it calls
    // dropEndedSession() where it acts. Set before the first request.
    void setSessionEndHandler(std::function<void()> handler);
    // Drops a session the helper ended. True when the helper held settings
    // applied through it: a helper that died gave nothing back, and the
    // desktop may still point at them with nobody to restore them when the
    // application goes. False when none ended, or a request dropped it first.
    bool dropEndedSession();

private:
    class SessionWatch;
    class RequestLock;

    // The mutex, unless this thread's own request holds it.
    std::unique_lock<std::mutex> lockUnlessInOwnRequest() const;
    bool inOwnRequest() const;

    // Where a request may go: any session, opened (and the helper started)
    // where there is none; or only the session that holds applied settings,
    // none where it is not there or ends (nullopt).
    enum class Reach { anySession, heldSessionOnly };
    std::optional<helper::PrivilegedServiceReply> send(const helper::PrivilegedServiceRequest& request, Reach reach);
    // A restore's answer as restoreConfigs() gives it.
    bool restoreOutcome(const helper::PrivilegedServiceReply& reply);
    int makeSession();
    void discardSession();

    Options options_;
    std::function<void()> sessionEndHandler_;
    mutable std::mutex mutex_;                   // held for a whole exchange: one request at a time
    std::atomic<std::thread::id> requestThread_; // the thread whose request holds mutex_
    int fd_ = -1;
    bool holdsApplied_ = false;
    std::unique_ptr<SessionWatch> watch_; // while fd_ is open
};

} // namespace vardun::platform
