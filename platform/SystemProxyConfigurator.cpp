#include "platform/SystemProxyConfigurator.h"

#include "helper/protocol/HelperChannel.h"
#include "platform/PrivilegedHelperTool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vardun::platform {

using namespace vardun::helper;

SystemProxyConfiguratorError SystemProxyConfiguratorError::connectionFailure(const std::string& description)
{
    return {Kind::connectionFailure, description};
}

SystemProxyConfiguratorError SystemProxyConfiguratorError::helperError(PrivilegedServiceFailure failure)
{
    const std::string text = failure.userText();
    return {Kind::helperError, text, std::move(failure)};
}

SystemProxyConfiguratorError SystemProxyConfiguratorError::timedOut(const std::string& text, bool mendedInSettings)
{
    SystemProxyConfiguratorError error(Kind::timedOut, text);
    error.mendedInSettings_ = mendedInSettings;
    return error;
}

std::string helperTimedOutText(const PrivilegedHelperTool& tool)
{
    if (!tool.startsHelperItself())
        return kHelperTimedOutText;
    return std::string(kHelperTimedOutStartedByVardunText) + " " + tool.whereHelperLogs();
}

SystemProxyConfiguratorError SystemProxyConfiguratorError::unexpectedReply()
{
    return {Kind::unexpectedReply, kHelperUnexpectedReplyText};
}

SystemProxyConfiguratorError SystemProxyConfiguratorError::leftAsChanged(std::vector<std::string> parts,
                                                                         bool gaveBackOthers)
{
    SystemProxyConfiguratorError error(Kind::leftAsChanged, settingsLeftAsChangedText(parts, gaveBackOthers));
    error.parts_ = std::move(parts);
    return error;
}

namespace {

// How the alert names each part; a proxy's host and port are left together:
// where the user changed one, the other is still what Vardun wrote, not
// what the user set.
struct PartName {
    const char* part;
    const char* name;
    bool isProxy;
};
constexpr PartName kPartNames[] = {
    {ProxySettingsPart::mode, "the proxy mode", false},
    {ProxySettingsPart::http, "the HTTP proxy", true},
    {ProxySettingsPart::https, "the HTTPS proxy", true},
    {ProxySettingsPart::socks, "the SOCKS proxy", true},
    {ProxySettingsPart::autoConfig, "the automatic proxy configuration", false},
    {ProxySettingsPart::exceptions, "the bypass list", false},
    {ProxySettingsPart::other, "other proxy settings", false},
};
static_assert(std::size(kPartNames) == std::size(ProxySettingsPart::all), "every part is named");

// A name a newer helper knows and this build does not is another setting.
const PartName& partName(const std::string& part)
{
    for (const PartName& named : kPartNames) {
        if (part == named.part)
            return named;
    }
    return kPartNames[std::size(kPartNames) - 1];
}

} // namespace

std::string settingsLeftAsChangedText(const std::vector<std::string>& parts, bool gaveBackOthers)
{
    std::string names;
    for (size_t i = 0; i < parts.size(); ++i)
        names += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + std::string(partName(parts[i]).name);
    const bool one = parts.size() == 1 && parts.front() != ProxySettingsPart::other;
    const bool proxies = std::any_of(parts.begin(), parts.end(),
                                     [](const std::string& part) { return partName(part).isProxy; });
    std::string left;
    if (one)
        left = proxies ? "its host and port as they are now" : "it as it is now";
    else
        left = proxies ? "them as they are now, each proxy's host and port together," : "them as they are now";
    std::string text = "You changed " + names + " while Vardun was the system proxy, so Vardun left " + left
                       + " instead of giving back what was there before.";
    if (gaveBackOthers)
        text += " Your other proxy settings are as they were before Vardun changed them.";
    return text;
}

// Waits on a thread of its own for the helper to end a session. It asks
// poll() for the peer's hang-up alone, never for the answers that send()
// reads from the same socket.
class SystemProxyConfigurator::SessionWatch {
public:
    SessionWatch(int fd, std::function<void()> ended) : stop_(::eventfd(0, EFD_CLOEXEC))
    {
        if (stop_ >= 0)
            thread_ = std::thread([this, fd, ended = std::move(ended)] { watch(fd, ended); });
    }
    ~SessionWatch()
    {
        if (stop_ < 0)
            return;
        const uint64_t one = 1;
        while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(stop_);
    }
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    bool ended() const { return ended_; }

private:
    void watch(int fd, const std::function<void()>& ended)
    {
        pollfd fds[2] = {{fd, POLLRDHUP, 0}, {stop_, POLLIN, 0}};
        int ready;
        do
            ready = ::poll(fds, 2, -1);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0 || fds[1].revents != 0 || !(fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return;
        ended_ = true;
        if (ended)
            ended();
    }

    int stop_;
    std::atomic<bool> ended_ {false};
    std::thread thread_;
};

// Held for a request's whole exchange, naming the thread that holds it.
// The same thread asking again (from an event loop its startHelper runs)
// would wait for itself for ever: it is refused instead.
class SystemProxyConfigurator::RequestLock {
public:
    explicit RequestLock(SystemProxyConfigurator& configurator) : configurator_(configurator)
    {
        if (configurator_.inOwnRequest())
            throw SystemProxyConfiguratorError::connectionFailure(
                "Another request to the helper is still waiting for its answer.");
        lock_ = std::unique_lock(configurator_.mutex_);
        configurator_.requestThread_ = std::this_thread::get_id();
    }
    ~RequestLock() { configurator_.requestThread_ = std::thread::id(); }
    RequestLock(const RequestLock&) = delete;
    RequestLock& operator=(const RequestLock&) = delete;

private:
    SystemProxyConfigurator& configurator_;
    std::unique_lock<std::mutex> lock_;
};

bool SystemProxyConfigurator::inOwnRequest() const
{
    return requestThread_.load() == std::this_thread::get_id();
}

std::unique_lock<std::mutex> SystemProxyConfigurator::lockUnlessInOwnRequest() const
{
    // This thread's request already holds it, and nothing else runs on
    // this thread until that request goes on.
    if (inOwnRequest())
        return {};
    return std::unique_lock(mutex_);
}

SystemProxyConfigurator& SystemProxyConfigurator::shared()
{
    static SystemProxyConfigurator configurator(
        optionsFor(PrivilegedHelperTool::shared(), helperSocketPath(),
                   helperLimit(kHelperAnswerLimit, std::getenv(kHelperLimitVariable))));
    return configurator;
}

SystemProxyConfigurator::Options SystemProxyConfigurator::optionsFor(PrivilegedHelperTool& tool,
                                                                     std::filesystem::path socketPath,
                                                                     std::chrono::milliseconds timeout)
{
    Options options {std::move(socketPath), timeout, [&tool] { return tool.startHelperIfNeeded(); }};
    options.timedOutText = helperTimedOutText(tool);
    // Without a user manager nothing in the settings starts or stops it.
    options.timeOutMendedInSettings = !tool.startsHelperItself();
    return options;
}

SystemProxyConfigurator::SystemProxyConfigurator(Options options) : options_(std::move(options)) {}

SystemProxyConfigurator::~SystemProxyConfigurator()
{
    watch_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void SystemProxyConfigurator::setSessionEndHandler(std::function<void()> handler)
{
    const auto lock = lockUnlessInOwnRequest();
    sessionEndHandler_ = std::move(handler);
}

bool SystemProxyConfigurator::dropEndedSession()
{
    // The request under way drops an ended session itself, and its caller
    // hears why it failed.
    if (inOwnRequest())
        return false;
    std::lock_guard lock(mutex_);
    if (!watch_ || !watch_->ended())
        return false;
    const bool held = holdsApplied_;
    discardSession();
    return held;
}

bool SystemProxyConfigurator::hasSession() const
{
    const auto lock = lockUnlessInOwnRequest();
    return fd_ >= 0;
}

bool SystemProxyConfigurator::holdsAppliedSettings() const
{
    const auto lock = lockUnlessInOwnRequest();
    return fd_ >= 0 && holdsApplied_;
}

void SystemProxyConfigurator::applySettings(const SystemProxySettings& settings)
{
    const PrivilegedServiceReply reply = *send(ApplySystemProxySettings {settings}, Reach::anySession);
    if (const auto* failure = std::get_if<PrivilegedServiceFailure>(&reply))
        throw SystemProxyConfiguratorError::helperError(*failure);
    if (!std::holds_alternative<SystemProxySettingsApplied>(std::get<PrivilegedServiceSuccess>(reply).completion))
        throw SystemProxyConfiguratorError::unexpectedReply();
    std::lock_guard lock(mutex_);
    holdsApplied_ = true;
}

bool SystemProxyConfigurator::restoreConfigs()
{
    return restoreOutcome(*send(RestoreSystemProxyConfigs {}, Reach::anySession));
}

bool SystemProxyConfigurator::restoreConfigsInSession()
{
    const std::optional<PrivilegedServiceReply> reply = send(RestoreSystemProxyConfigs {}, Reach::heldSessionOnly);
    return reply && restoreOutcome(*reply);
}

bool SystemProxyConfigurator::restoreOutcome(const PrivilegedServiceReply& reply)
{
    if (const auto* failure = std::get_if<PrivilegedServiceFailure>(&reply))
        throw SystemProxyConfiguratorError::helperError(*failure);
    const auto* restored = std::get_if<SystemProxyConfigsRestored>(
        &std::get<PrivilegedServiceSuccess>(reply).completion);
    if (!restored)
        throw SystemProxyConfiguratorError::unexpectedReply();
    {
        // Restored or not, the helper dropped what it held.
        std::lock_guard lock(mutex_);
        holdsApplied_ = false;
    }
    if (!restored->leftAsChanged.empty())
        throw SystemProxyConfiguratorError::leftAsChanged(restored->leftAsChanged, restored->didRestore);
    return restored->didRestore;
}

namespace {

int connectToSocket(const std::filesystem::path& path, int* error)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        *error = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The helper closed its end: a request written now would be lost.
bool peerHungUp(int fd)
{
    pollfd peer {fd, POLLRDHUP, 0};
    int polled;
    do
        polled = ::poll(&peer, 1, 0);
    while (polled < 0 && errno == EINTR);
    return polled > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace

int SystemProxyConfigurator::makeSession()
{
    if (fd_ >= 0)
        return fd_;
    int error = 0;
    fd_ = connectToSocket(options_.socketPath, &error);
    if (fd_ < 0 && options_.startHelper) {
        // The start returns once the helper listens; when it fails, another
        // client's helper may have come first.
        options_.startHelper();
        fd_ = connectToSocket(options_.socketPath, &error);
    }
    if (fd_ < 0)
        throw HelperSessionError("Could not connect to the helper: " + std::string(std::strerror(error)));
    if (options_.watchesSession)
        watch_ = std::make_unique<SessionWatch>(fd_, sessionEndHandler_);
    return fd_;
}

void SystemProxyConfigurator::discardSession()
{
    // Stopped before the socket closes: the watch never polls a number
    // that another file may have taken.
    watch_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    holdsApplied_ = false; // the helper restores when its client goes
}

std::optional<PrivilegedServiceReply> SystemProxyConfigurator::send(const PrivilegedServiceRequest& request,
                                                                    Reach reach)
{
    const RequestLock lock(*this);
    const bool heldOnly = reach == Reach::heldSessionOnly;
    // A helper that ended the session is gone: this request starts another,
    // also where the watch has not seen the end yet; one only for the held
    // session leaves it to that helper's own restore.
    if (fd_ >= 0 && ((watch_ && watch_->ended()) || peerHungUp(fd_)))
        discardSession();
    if (heldOnly && (fd_ < 0 || !holdsApplied_))
        return std::nullopt;
    std::optional<std::string> frame;
    for (int attempt = 0; !frame; ++attempt) {
        // A helper being killed closes its client before its listening
        // socket: a session made in that moment is closed unanswered, and
        // the one made next finds the socket dead and starts another helper.
        const bool mayRetry = fd_ < 0 && attempt == 0;
        const int fd = makeSession();
        if (!writeFrame(fd, encode(request).dump())) {
            discardSession();
            if (heldOnly)
                return std::nullopt;
            if (mayRetry)
                continue;
            throw SystemProxyConfiguratorError::connectionFailure("The connection to the helper was lost.");
        }
        pollfd ready {fd, POLLIN, 0};
        int polled;
        do
            polled = ::poll(&ready, 1, static_cast<int>(options_.timeout.count()));
        while (polled < 0 && errno == EINTR);
        if (polled <= 0) {
            discardSession();
            throw SystemProxyConfiguratorError::timedOut(options_.timedOutText, options_.timeOutMendedInSettings);
        }
        frame = readFrame(fd);
        if (!frame) {
            discardSession();
            if (heldOnly)
                return std::nullopt;
            if (mayRetry)
                continue;
            throw SystemProxyConfiguratorError::connectionFailure("The helper closed the connection.");
        }
    }
    auto value = parseFrame(*frame);
    if (!value)
        throw SystemProxyConfiguratorError::unexpectedReply();
    if (value->is_object() && value->contains(kRejectedKey)) {
        // Another client holds the helper's one session.
        discardSession();
        const nlohmann::json& reason = (*value)[kRejectedKey];
        throw SystemProxyConfiguratorError::connectionFailure(reason.is_string() ? reason.get<std::string>()
                                                                                 : "The helper refused the session.");
    }
    try {
        return decodeReply(*value);
    } catch (const DecodingError&) {
        throw SystemProxyConfiguratorError::unexpectedReply();
    }
}

} // namespace vardun::platform
