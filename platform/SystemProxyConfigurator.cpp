#include "platform/SystemProxyConfigurator.h"

#include "helper/protocol/HelperChannel.h"
#include "platform/PrivilegedHelperTool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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

SystemProxyConfiguratorError SystemProxyConfiguratorError::timedOut()
{
    return {Kind::timedOut, kHelperTimedOutText};
}

SystemProxyConfiguratorError SystemProxyConfiguratorError::unexpectedReply()
{
    return {Kind::unexpectedReply, kHelperUnexpectedReplyText};
}

SystemProxyConfigurator& SystemProxyConfigurator::shared()
{
    static SystemProxyConfigurator configurator(
        Options {helperSocketPath(), helperLimit(kHelperAnswerLimit, std::getenv(kHelperLimitVariable)),
                 [] { return PrivilegedHelperTool::shared().startHelperIfNeeded(); }});
    return configurator;
}

SystemProxyConfigurator::SystemProxyConfigurator(Options options) : options_(std::move(options)) {}

SystemProxyConfigurator::~SystemProxyConfigurator()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SystemProxyConfigurator::hasSession() const
{
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

bool SystemProxyConfigurator::holdsAppliedSettings() const
{
    std::lock_guard lock(mutex_);
    return fd_ >= 0 && holdsApplied_;
}

void SystemProxyConfigurator::applySettings(const SystemProxySettings& settings)
{
    const PrivilegedServiceReply reply = send(ApplySystemProxySettings {settings});
    if (const auto* failure = std::get_if<PrivilegedServiceFailure>(&reply))
        throw SystemProxyConfiguratorError::helperError(*failure);
    if (!std::holds_alternative<SystemProxySettingsApplied>(std::get<PrivilegedServiceSuccess>(reply).completion))
        throw SystemProxyConfiguratorError::unexpectedReply();
    std::lock_guard lock(mutex_);
    holdsApplied_ = true;
}

bool SystemProxyConfigurator::restoreConfigs()
{
    const PrivilegedServiceReply reply = send(RestoreSystemProxyConfigs {});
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
    return fd_;
}

void SystemProxyConfigurator::discardSession()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    holdsApplied_ = false; // the helper restores when its client goes
}

PrivilegedServiceReply SystemProxyConfigurator::send(const PrivilegedServiceRequest& request)
{
    std::lock_guard lock(mutex_);
    const int fd = makeSession();
    if (!writeFrame(fd, encode(request).dump())) {
        discardSession();
        throw SystemProxyConfiguratorError::connectionFailure("The connection to the helper was lost.");
    }
    pollfd ready {fd, POLLIN, 0};
    int polled;
    do
        polled = ::poll(&ready, 1, static_cast<int>(options_.timeout.count()));
    while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
        discardSession();
        throw SystemProxyConfiguratorError::timedOut();
    }
    auto frame = readFrame(fd);
    if (!frame) {
        discardSession();
        throw SystemProxyConfiguratorError::connectionFailure("The helper closed the connection.");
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
