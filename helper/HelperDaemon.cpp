#include "helper/HelperDaemon.h"

#include "helper/DesktopProxySettings.h"
#include "helper/JsonFileNetworkStore.h"
#include "helper/ProxyConfigurationWriter.h"
#include "helper/protocol/HelperChannel.h"
#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "platform/XdgPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace vardun::helper {

namespace {

// What stops a serving helper: systemd's stop, kill's default, a
// terminal's end.
sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, signal);
    return signals;
}

// The socket's pending error, taken (SO_ERROR).
int pendingError(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
}

std::filesystem::path executableOf(pid_t pid)
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::filesystem::path() : path;
}

} // namespace

HelperDaemon::HelperDaemon(std::unique_ptr<NetworkConfigurationStore> store, BackupFile backupFile,
                           std::filesystem::path clientExecutable)
    : store_(std::move(store))
    , backupFile_(std::move(backupFile))
    , clientExecutable_(std::move(clientExecutable))
    , logger_(platform::LogCategory::privilegedHelper, kPrivilegedHelperIdentifier)
{
}

void HelperDaemon::persistOrLog(const std::optional<SystemProxyBackup>& backup, const char* failureMessage)
{
    try {
        backupFile_.persist(backup);
    } catch (const HelperError& error) {
        logger_.error(std::string(failureMessage) + error.what());
    }
}

void HelperDaemon::clearBackup()
{
    backup_.reset();
    persistOrLog(std::nullopt,
                 "Failed to remove the persisted system proxy backup after a system proxy restore attempt. ");
}

void HelperDaemon::restoreBackup(const char* failureMessage, SystemProxyConfigsRestored* told)
{
    try {
        SystemProxyConfigsRestored restored;
        restored.didRestore = restoreProxyConfigurations(*store_, *backup_, &restored.leftAsChanged);
        // What the user changed meanwhile is the user's: nothing is left to
        // give back, and a later restore would find nothing of it.
        clearBackup();
        if (!restored.leftAsChanged.empty()) {
            std::string parts;
            for (const std::string& part : restored.leftAsChanged)
                parts += (parts.empty() ? "" : ", ") + part;
            logger_.notice("Restored the system proxy configurations but for what the user changed since: " + parts);
        }
        if (told)
            *told = std::move(restored);
        else
            noteLeftAsChanged(restored); // no client hears this one
    } catch (const HelperError& error) {
        // Kept, however it failed (a set that cannot be found now included):
        // it is the only copy of the user's settings.
        logger_.error(std::string(failureMessage) + error.what()
                      + (error.reason().empty() ? "" : " " + error.reason()));
        throw;
    }
}

void HelperDaemon::noteLeftAsChanged(const SystemProxyConfigsRestored& restored)
{
    if (restored.leftAsChanged.empty())
        return;
    // The application tells it later.
    try {
        backupFile_.noteLeftAsChanged(restored);
    } catch (const HelperError& error) {
        logger_.error(error.what());
    }
}

void HelperDaemon::noteUnheardAnswer()
{
    if (unheard_)
        noteLeftAsChanged(*std::exchange(unheard_, std::nullopt));
}

void HelperDaemon::restorePersistedBackup()
{
    try {
        backup_ = backupFile_.load();
    } catch (const HelperError& error) {
        logger_.error(std::string("Failed to load the persisted system proxy backup. ") + error.what());
        try {
            backupFile_.persist(std::nullopt);
        } catch (const HelperError&) {
        }
        return;
    }
    if (!backup_)
        return;
    try {
        restoreBackup("Failed to restore the persisted system proxy configurations. ", nullptr);
    } catch (const HelperError&) {
        // The backup stays held and on disk: the session's restore, or the
        // next start, tries again.
    }
}

PrivilegedServiceReply HelperDaemon::applySystemProxySettings(const SystemProxySettings& settings)
{
    const std::optional<SystemProxyBackup> previous = backup_;
    // What giving another set its settings back first left as the user
    // changed it is committed with the apply, or not at all: nobody asked
    // for that restore, so it is noted once the apply reached the store.
    SystemProxyConfigsRestored otherSet;
    try {
        // The originals reach the disk before the new settings are committed:
        // a crash in between must not lose them.
        backup_ = applyProxyConfigurations(
            *store_, settings, backup_, [this](const SystemProxyBackup& next) { backupFile_.persist(next); },
            &otherSet);
        noteLeftAsChanged(otherSet);
    } catch (const AppliedButNotActivated& error) {
        backup_ = error.backup();
        noteLeftAsChanged(otherSet);
        return PrivilegedServiceFailure::from(error);
    } catch (const HelperError& error) {
        // Nothing was committed; the file may hold the backup of the aborted
        // change, whose applied settings no service shows.
        if (error.code() != -1)
            persistOrLog(previous, "Failed to persist the system proxy backup after applying system proxy settings. ");
        return PrivilegedServiceFailure::from(error);
    }
    return PrivilegedServiceSuccess {SystemProxySettingsApplied {}};
}

PrivilegedServiceReply HelperDaemon::perform(const PrivilegedServiceRequest& request)
{
    if (const auto* apply = std::get_if<ApplySystemProxySettings>(&request))
        return applySystemProxySettings(apply->settings);
    if (!backup_)
        return PrivilegedServiceSuccess {SystemProxyConfigsRestored {false}};
    SystemProxyConfigsRestored restored;
    try {
        restoreBackup("Failed to restore the system proxy configurations. ", &restored);
    } catch (const HelperError& error) {
        return PrivilegedServiceFailure::from(error);
    }
    return PrivilegedServiceSuccess {restored};
}

void HelperDaemon::handleSessionEnded()
{
    if (!hasActiveSession_)
        return;
    hasActiveSession_ = false;
    if (!backup_)
        return;
    try {
        restoreBackup("Failed to restore the system proxy configurations. ", nullptr);
    } catch (const HelperError&) {
        // Left on disk for the restore at the next start or login.
    }
}

bool HelperDaemon::peerAllowed(int fd)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        logger_.error("Refused a client whose credentials cannot be read");
        return false;
    }
    if (credentials.uid != ::getuid()) {
        logger_.error("Refused a client of user " + std::to_string(credentials.uid));
        return false;
    }
    const std::filesystem::path executable = executableOf(credentials.pid);
    std::error_code error;
    if (executable.empty() || !std::filesystem::equivalent(executable, clientExecutable_, error)) {
        logger_.error("Refused a client running " + (executable.empty() ? std::string("?") : executable.string()));
        return false;
    }
    return true;
}

void HelperDaemon::serveRequest(int fd, const std::string& frame)
{
    auto value = parseFrame(frame);
    if (!value) {
        logger_.error("A request that is no JSON was ignored");
        return;
    }
    PrivilegedServiceRequest request;
    try {
        request = decodeRequest(*value);
    } catch (const DecodingError& error) {
        logger_.error(std::string("A request that cannot be decoded was ignored: ") + error.what());
        return;
    }
    const PrivilegedServiceReply reply = perform(request);
    if (const auto* success = std::get_if<PrivilegedServiceSuccess>(&reply)) {
        const auto* restored = std::get_if<SystemProxyConfigsRestored>(&success->completion);
        if (restored && !restored->leftAsChanged.empty())
            unheard_ = *restored;
    }
    // A client that gave up waiting is gone: what the answer would have told
    // it, nobody hears now.
    if (!writeFrame(fd, encode(reply).dump()))
        noteUnheardAnswer();
}

int HelperDaemon::serve(int listenFd)
{
    // Stopped by the service manager (at logout, say) it restores as if its
    // client had gone, rather than leave the desktop on a dead proxy. The
    // program blocks these before it starts a thread (GIO's): a thread that
    // let one through would take the default action, an end without a
    // restore.
    const sigset_t stop = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const int stopFd = ::signalfd(-1, &stop, SFD_CLOEXEC);

    logger_.notice("Listening");
    int client = -1;
    for (;;) {
        pollfd fds[3] = {{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}, {client, POLLIN, 0}};
        const int ready = ::poll(fds, client >= 0 ? 3 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            logger_.error(std::string("Waiting for clients failed: ") + std::strerror(errno));
            break;
        }
        if (fds[0].revents & POLLIN) {
            logger_.notice("Stopped: restoring");
            break;
        }
        if (fds[1].revents & POLLIN) {
            const int incoming = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (incoming >= 0) {
                if (!peerAllowed(incoming)) {
                    ::close(incoming);
                } else if (hasActiveSession_) {
                    writeFrame(incoming, nlohmann::json {{kRejectedKey, kOnlyOneSessionReason}}.dump());
                    ::close(incoming);
                } else {
                    beginSession();
                    client = incoming;
                }
            }
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            // A client closed with the last answer unread (it gave up
            // waiting for it) leaves the connection reset, not ended.
            if ((fds[2].revents & POLLERR) && pendingError(client) == ECONNRESET)
                noteUnheardAnswer();
            auto frame = readFrame(client);
            if (!frame)
                break;
            // Asked again: the last answer was read.
            unheard_.reset();
            serveRequest(client, *frame);
        }
    }
    // The user's settings are back before the client hears the session end:
    // a client that finds the desktop still pointing at it takes the
    // helper's end for a death and starts another to take it over again.
    handleSessionEnded();
    if (client >= 0)
        ::close(client);
    if (stopFd >= 0)
        ::close(stopFd);
    return 0;
}

namespace {

struct HelperArguments {
    std::filesystem::path socketPath;
    std::filesystem::path clientExecutable;
    std::filesystem::path backupPath;
    std::string store = "auto";
    int readyFd = -1;
    bool restoreOnly = false;
};

std::optional<HelperArguments> parseHelperArguments(int argc, char** argv)
{
    HelperArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--restore") {
            arguments.restoreOnly = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (option == "--socket")
            arguments.socketPath = value;
        else if (option == "--client")
            arguments.clientExecutable = value;
        else if (option == "--backup")
            arguments.backupPath = value;
        else if (option == "--store")
            arguments.store = value;
        else if (option == kHelperReadyFdOption && !value.empty()
                 && value.find_first_not_of("0123456789") == std::string::npos && value.size() < 6)
            arguments.readyFd = std::stoi(value);
        else
            return std::nullopt;
    }
    return arguments;
}

// A socket systemd handed over (socket activation), else -1.
int activatedSocket()
{
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::strtol(pid, nullptr, 10) != ::getpid() || std::strtol(fds, nullptr, 10) < 1)
        return -1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    return 3;
}

int listenOn(const std::filesystem::path& path, bool privateFolder)
{
    if (privateFolder)
        prepareSocketDirectory(path.parent_path());
    else
        platform::createDirectories(path.parent_path(), 0700);
    // Bound under a name of its own and renamed into place once listening,
    // so that a client never finds the socket before it can connect.
    const std::filesystem::path temporary = path.string() + ".new-" + std::to_string(::getpid());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (temporary.native().size() >= sizeof address.sun_path)
        throw std::runtime_error("The socket path is too long: " + path.string());
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("Cannot create a socket: ") + std::strerror(errno));
    // A socket file nobody answers on is a dead helper's: replace it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::close(fd);
        throw std::runtime_error("Another helper is listening on " + path.string());
    }
    std::strcpy(address.sun_path, temporary.c_str());
    ::unlink(temporary.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
        || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::runtime_error("Cannot listen on " + path.string() + ": " + std::strerror(error));
    }
    return fd;
}

// The helper runs as the user whose desktop it changes, never on behalf of
// another: the runtime folder, where there is one, must be its own.
bool runsAsSessionUser()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return true;
    struct stat status {};
    return ::stat(runtime, &status) != 0 || status.st_uid == ::getuid();
}

} // namespace

int runHelper(int argc, char** argv)
{
    platform::Logger logger(platform::LogCategory::privilegedHelper, kPrivilegedHelperIdentifier);
    auto arguments = parseHelperArguments(argc, argv);
    if (!arguments) {
        std::fputs("usage: vardun-helper [--socket PATH] [--client PATH] [--store auto|gnome|kde|json:PATH] "
                   "[--backup PATH] [--restore] [--ready-fd FD]\n",
                   stderr);
        return 2;
    }
    // Whatever the helper runs must not hold its starter's wait open.
    if (arguments->readyFd >= 0 && ::fcntl(arguments->readyFd, F_SETFD, FD_CLOEXEC) != 0)
        arguments->readyFd = -1;
    if (!runsAsSessionUser()) {
        logger.error("The helper must run as the desktop session's own user");
        return 255;
    }
    // Held back in every thread the helper will have, so that a stop reaches
    // serve()'s restore; a restore alone stays stoppable.
    if (!arguments->restoreOnly) {
        const sigset_t stop = stopSignals();
        ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    }
    bool writesLogFile = false;
    try {
        const std::filesystem::path backupPath = arguments->backupPath.empty() ? BackupFile::defaultPath()
                                                                               : arguments->backupPath;
        platform::createDirectories(backupPath.parent_path(), 0700);
        // Started by the application, the helper's standard error may reach
        // nobody: where no journal takes its messages, a file beside its
        // backup keeps them too, where the application tells the user to look.
        if (!platform::defaultSinkIsJournal()) {
            platform::Logger::setSink(
                platform::makeSinkAlsoWritingTo(backupPath.parent_path() / kHelperLogFileName, kHelperLogLimit));
            writesLogFile = true;
        }
        const BackupFile backupFile(backupPath);
        // A helper holds its backup for as long as it runs. A restore leaves
        // a running helper's alone: that helper gives the settings back when
        // its client goes. A helper that starts waits for one that is ending.
        std::unique_ptr<FileLock> owner;
        if (arguments->restoreOnly) {
            owner = FileLock::tryToLock(backupFile.ownerLockPath());
            if (!owner) {
                logger.notice("The backup belongs to a running helper");
                return 0;
            }
        } else {
            owner = std::make_unique<FileLock>(backupFile.ownerLockPath());
        }
        const std::filesystem::path lockFile = backupPath.parent_path() / "network.lock";
        const bool jsonStore = arguments->store.rfind("json:", 0) == 0;
        const std::string desktop = jsonStore ? std::string() : detectDesktopSet(arguments->store);
        std::unique_ptr<NetworkConfigurationStore> store;
        if (jsonStore)
            store = std::make_unique<JsonFileNetworkStore>(arguments->store.substr(5));
        else
            store = makeDesktopProxyStore(desktop, platform::xdgConfigHome() / "kioslaverc", lockFile);
        std::filesystem::path client = arguments->clientExecutable;
        if (client.empty())
            client = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vardun";
        HelperDaemon daemon(std::move(store), backupFile, client);
        // In the desktop the backup names, whichever desktop runs now.
        daemon.restorePersistedBackup();
        if (arguments->restoreOnly)
            return 0;
        if (!jsonStore && desktop.empty()) {
            // Nothing reads a system proxy here: nothing to change.
            logger.error("No desktop proxy settings were found");
            throw std::runtime_error("No desktop proxy settings were found.");
        }
        int listenFd = activatedSocket();
        if (listenFd < 0) {
            const bool chosen = !arguments->socketPath.empty();
            listenFd = listenOn(chosen ? arguments->socketPath : helperSocketPath(), !chosen);
        }
        if (arguments->readyFd >= 0) {
            // A starter that gave up waiting has closed its end: this helper
            // still serves its next start.
            const auto previous = ::signal(SIGPIPE, SIG_IGN);
            const char listening = 'L';
            while (::write(arguments->readyFd, &listening, 1) < 0 && errno == EINTR) {
            }
            ::signal(SIGPIPE, previous);
            ::close(arguments->readyFd);
        }
        return daemon.serve(listenFd);
    } catch (const std::exception& error) {
        // The log file's sink writes standard error too.
        if (writesLogFile)
            logger.error(std::string("Failed to start privileged helper: ") + error.what());
        else
            std::fprintf(stderr, "Failed to start privileged helper: %s\n", error.what());
        return 1;
    }
}

} // namespace vardun::helper
