#include "platform/PrivilegedHelperTool.h"

#include "helper/protocol/HelperChannel.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "platform/XdgPaths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vardun::platform {

using helper::kHelperRestoreAutostartEntry;
using helper::kHelperRestoreUnit;
using helper::kHelperServiceUnit;
using helper::kHelperSocketUnit;

PrivilegedHelperTool::CommandResult runCommand(const std::vector<std::string>& arguments)
{
    int pipeFds[2];
    if (arguments.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    PrivilegedHelperTool::CommandResult result;
    char chunk[4096];
    for (ssize_t got; spawned == 0 && (got = ::read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        result.output.append(chunk, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    if (spawned != 0)
        return result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::filesystem::path> helperProgramPlaces(const std::filesystem::path& program)
{
    std::vector<std::filesystem::path> places;
    if (program.empty())
        return places;
    for (const char* folder : {".", VARDUN_HELPER_FROM_INSTALLED_PROGRAM, VARDUN_HELPER_FROM_BUILT_PROGRAM}) {
        std::filesystem::path place = (program.parent_path() / folder / "vardun-helper").lexically_normal();
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(std::move(place));
    }
    return places;
}

std::chrono::milliseconds helperLimit(std::chrono::milliseconds limit, const char* setting)
{
    if (!setting || *setting < '1' || *setting > '9')
        return limit;
    char* end = nullptr;
    errno = 0;
    const unsigned long long milliseconds = std::strtoull(setting, &end, 10);
    // poll() takes an int: a day stays well inside it.
    if (errno != 0 || *end != '\0' || milliseconds > 24ULL * 60 * 60 * 1000)
        return limit;
    return std::chrono::milliseconds(milliseconds);
}

namespace {

// A path as a desktop entry's Exec= names a program: quoted where it holds
// a reserved character (with ", `, $ and \ escaped inside the quotes), %
// doubled, and the value's own escaping (\ doubled) last.
std::string execArgument(const std::string& path)
{
    std::string argument;
    for (const char c : path)
        argument += c == '%' ? std::string("%%") : std::string(1, c);
    if (argument.find_first_of(" \"'\\><~|&;$*?#()`") != std::string::npos) {
        std::string quoted = "\"";
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        argument = quoted + "\"";
    }
    std::string escaped;
    for (const char c : argument)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// Whether the user turned an autostart entry off in the desktop's startup
// settings: KDE's writes Hidden=true, GNOME's X-GNOME-Autostart-enabled=false.
bool turnedOffByUser(const std::string& entry)
{
    auto trimmed = [](std::string_view text) {
        const size_t start = text.find_first_not_of(" \t");
        const size_t end = text.find_last_not_of(" \t\r");
        return start == std::string_view::npos ? std::string_view() : text.substr(start, end - start + 1);
    };
    std::string_view rest = entry;
    while (!rest.empty()) {
        const size_t lineEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

PrivilegedHelperTool& PrivilegedHelperTool::shared()
{
    static PrivilegedHelperTool tool([] {
        Setup setup;
        std::error_code error;
        setup.clientProgram = std::filesystem::read_symlink("/proc/self/exe", error);
        setup.helperPrograms = helperProgramPlaces(setup.clientProgram);
        setup.unitFolder = xdgConfigHome() / "systemd" / "user";
        // The user's service manager answers on this socket.
        const std::filesystem::path runtime = xdgRuntimeDir();
        setup.systemdAvailable = !runtime.empty() && std::filesystem::exists(runtime / "systemd" / "private", error);
        setup.run = runCommand;
        setup.startLimit = helperLimit(kHelperStartLimit, std::getenv(kHelperLimitVariable));
        setup.autostartFolder = xdgConfigHome() / "autostart";
        setup.helperLogsToJournal = defaultSinkIsJournal();
        setup.helperLog = helper::helperLogPath();
        return setup;
    }());
    return tool;
}

PrivilegedHelperTool::PrivilegedHelperTool(Setup setup) : setup_(std::move(setup)) {}

std::optional<std::filesystem::path> PrivilegedHelperTool::helperProgram() const
{
    std::error_code error;
    for (const std::filesystem::path& place : setup_.helperPrograms) {
        if (std::filesystem::is_regular_file(place, error) && ::access(place.c_str(), X_OK) == 0)
            return place;
    }
    return std::nullopt;
}

std::string PrivilegedHelperTool::notFoundDetail() const
{
    const std::vector<std::filesystem::path>& places = setup_.helperPrograms;
    if (places.empty())
        return kHelperNotFoundDetail;
    std::string detail = std::string(kHelperNotFoundDetail) + " Looked for " + places.front().string();
    for (size_t i = 1; i < places.size(); ++i)
        detail += (i + 1 < places.size() ? ", " : " and ") + places[i].string();
    return detail + ".";
}

std::string PrivilegedHelperTool::socketUnit() const
{
    return "[Unit]\nDescription=Vardun's system proxy helper (socket)\n\n"
           "[Socket]\nListenStream=%t/vardun/helper.sock\nSocketMode=0600\nDirectoryMode=0700\n\n"
           "[Install]\nWantedBy=sockets.target\n";
}

std::string PrivilegedHelperTool::serviceUnit() const
{
    return "[Unit]\nDescription=Vardun's system proxy helper\nRequires=" + std::string(kHelperSocketUnit)
           + "\n\n[Service]\nExecStart=\"" + helperProgram().value_or("").string() + "\" --client \""
           + setup_.clientProgram.string() + "\"\n";
}

std::string PrivilegedHelperTool::restoreUnit() const
{
    return "[Unit]\nDescription=Gives back the proxy settings Vardun's helper left behind\n\n"
           "[Service]\nType=oneshot\nExecStart=\""
           + helperProgram().value_or("").string() + "\" --restore\n\n[Install]\nWantedBy=default.target\n";
}

std::optional<std::string> PrivilegedHelperTool::restoreAutostartEntry() const
{
    const std::optional<std::filesystem::path> helperFound = helperProgram();
    // A line break or tab cannot be quoted in a command line of an entry.
    if (!helperFound || helperFound->native().find_first_of("\n\r\t") != std::string::npos)
        return std::nullopt;
    std::string tryExec;
    for (const char c : helperFound->native())
        tryExec += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "[Desktop Entry]\nType=Application\nName=Vardun System Proxy Restore\n"
           "Comment=Gives back the proxy settings Vardun's helper left behind\nExec="
           + execArgument(helperFound->native()) + " --restore\nTryExec=" + tryExec
           + "\nTerminal=false\nNoDisplay=true\n";
}

std::string PrivilegedHelperTool::whereHelperLogs() const
{
    // systemd's helper logs to the journal whatever this process does.
    if (setup_.systemdAvailable || setup_.helperLogsToJournal)
        return std::string("The helper's messages are in the journal: journalctl ") + kJournalIdentifierMatch + " "
               + kJournalSubsystemField + helper::kPrivilegedHelperIdentifier;
    if (setup_.helperLog.empty())
        return "The helper's messages went to Vardun's standard error.";
    return "The helper's messages are in " + setup_.helperLog.string() + ".";
}

bool PrivilegedHelperTool::hasRestoreAutostartEntry() const
{
    std::error_code error;
    return !setup_.autostartFolder.empty()
           && std::filesystem::exists(setup_.autostartFolder / kHelperRestoreAutostartEntry, error);
}

HelperRegistrationStatus PrivilegedHelperTool::status() const
{
    if (!helperProgram())
        return HelperRegistrationStatus::notFound;
    std::error_code error;
    if (!setup_.systemdAvailable)
        return HelperRegistrationStatus::enabled;
    if (!std::filesystem::exists(setup_.unitFolder / kHelperSocketUnit, error))
        return HelperRegistrationStatus::notRegistered;
    const CommandResult answer = setup_.run({"systemctl", "--user", "is-enabled", kHelperSocketUnit});
    std::string state = answer.output.substr(0, answer.output.find('\n'));
    if (state == "enabled" || state == "enabled-runtime" || state == "static" || state == "indirect"
        || state == "generated" || state == "alias")
        return HelperRegistrationStatus::enabled;
    if (state == "disabled" || state == "masked" || state == "masked-runtime" || state == "linked"
        || state == "linked-runtime")
        return HelperRegistrationStatus::requiresApproval;
    return HelperRegistrationStatus::notRegistered;
}

HelperInstallOutcome PrivilegedHelperTool::install()
{
    std::optional<std::string> error;
    if (!setup_.systemdAvailable || !helperProgram()) {
        // Nothing to register: the application starts the helper itself.
    } else {
        try {
            createDirectories(setup_.unitFolder, 0755);
            writeFileAtomically(setup_.unitFolder / kHelperSocketUnit, socketUnit());
            writeFileAtomically(setup_.unitFolder / kHelperServiceUnit, serviceUnit());
            writeFileAtomically(setup_.unitFolder / kHelperRestoreUnit, restoreUnit());
        } catch (const FileError& fileError) {
            error = fileError.what();
        }
        if (!error) {
            setup_.run({"systemctl", "--user", "daemon-reload"});
            const CommandResult enabled = setup_.run(
                {"systemctl", "--user", "enable", "--now", kHelperSocketUnit, kHelperRestoreUnit});
            if (enabled.exitStatus != 0)
                error = "systemctl could not enable " + std::string(kHelperSocketUnit) + ".";
        }
    }
    switch (status()) {
    case HelperRegistrationStatus::enabled:
        return {};
    case HelperRegistrationStatus::requiresApproval:
        // Left disabled or masked; a failed enable says more than that.
        return {HelperInstallOutcome::Alert::approval, error.value_or(std::string())};
    case HelperRegistrationStatus::notRegistered:
        return {HelperInstallOutcome::Alert::failure, error.value_or(kHelperNotRegisteredDetail)};
    case HelperRegistrationStatus::notFound:
        return {HelperInstallOutcome::Alert::failure, error.value_or(notFoundDetail())};
    }
    return {HelperInstallOutcome::Alert::failure, error.value_or(kHelperUnknownStatusDetail)};
}

HelperInstallOutcome PrivilegedHelperTool::approve()
{
    if (setup_.systemdAvailable)
        setup_.run({"systemctl", "--user", "unmask", kHelperSocketUnit, kHelperServiceUnit, kHelperRestoreUnit});
    return install();
}

std::optional<std::string> PrivilegedHelperTool::uninstall()
{
    if (prepareForUninstall)
        prepareForUninstall();
    std::error_code error;
    // The restore at login of a session without systemd goes with it.
    if (!setup_.autostartFolder.empty())
        std::filesystem::remove(setup_.autostartFolder / kHelperRestoreAutostartEntry, error);
    if (!setup_.systemdAvailable || !std::filesystem::exists(setup_.unitFolder / kHelperSocketUnit, error))
        return std::nullopt; // never registered: nothing to show
    const CommandResult disabled = setup_.run(
        {"systemctl", "--user", "disable", "--now", kHelperSocketUnit, kHelperServiceUnit, kHelperRestoreUnit});
    if (disabled.exitStatus != 0)
        return "systemctl could not disable " + std::string(kHelperSocketUnit) + ".";
    for (const char* unit : {kHelperSocketUnit, kHelperServiceUnit, kHelperRestoreUnit})
        std::filesystem::remove(setup_.unitFolder / unit, error);
    setup_.run({"systemctl", "--user", "daemon-reload"});
    return std::nullopt;
}

bool PrivilegedHelperTool::restoreLeftBackup()
{
    return restoreLeftBackup(helper::helperBackupPath());
}

bool PrivilegedHelperTool::restoreLeftBackup(const std::filesystem::path& backupFile)
{
    std::error_code error;
    const std::optional<std::filesystem::path> helperFound = helperProgram();
    if (!std::filesystem::exists(backupFile, error) || !helperFound)
        return false;
    // The helper itself rather than its unit: with or without systemd, and
    // in this session's environment.
    return runCommand({helperFound->string(), "--restore", "--backup", backupFile.string()}).exitStatus == 0;
}

std::optional<helper::SystemProxyConfigsRestored> PrivilegedHelperTool::takeSettingsLeftAsChanged()
{
    return takeSettingsLeftAsChanged(helper::helperBackupPath());
}

std::optional<helper::SystemProxyConfigsRestored> PrivilegedHelperTool::takeSettingsLeftAsChanged(
    const std::filesystem::path& backupFile)
{
    const std::filesystem::path note = helper::helperLeftAsChangedPath(backupFile);
    // Moved under a name of this process's before it is read: a helper that
    // adds to the note meanwhile writes a new one, which the next take
    // finds, never one this take removes unread.
    const std::filesystem::path taken = note.string() + ".taken-" + std::to_string(::getpid());
    if (::rename(note.c_str(), taken.c_str()) != 0)
        return std::nullopt;
    std::string text;
    try {
        text = readFile(taken);
    } catch (const FileError&) {
    }
    ::unlink(taken.c_str());
    const std::optional<helper::SystemProxyConfigsRestored> restored = helper::decodeLeftAsChangedNote(text);
    if (restored && !restored->leftAsChanged.empty())
        return restored;
    Logger(LogCategory::defaultCategory)
        .error("A note of the helper's that tells nothing was removed: " + note.string());
    return std::nullopt;
}

bool PrivilegedHelperTool::startHelperIfNeeded()
{
    const std::optional<std::filesystem::path> helperFound = helperProgram();
    if (setup_.systemdAvailable || !helperFound)
        return false;
    if (!setup_.autostartFolder.empty()) {
        // systemd's restore unit has no stand-in here but this entry, which
        // every desktop runs at login.
        const std::filesystem::path entryFile = setup_.autostartFolder / kHelperRestoreAutostartEntry;
        const std::optional<std::string> entry = restoreAutostartEntry();
        std::error_code error;
        try {
            const std::optional<std::string> found = std::filesystem::exists(entryFile, error)
                                                         ? std::optional(readFile(entryFile))
                                                         : std::nullopt;
            if (found && turnedOffByUser(*found)) {
                // The user's choice stands.
            } else if (!entry) {
                std::filesystem::remove(entryFile, error);
            } else if (found != entry) {
                createDirectories(setup_.autostartFolder, 0755);
                writeFileAtomically(entryFile, *entry, 0644);
            }
        } catch (const FileError&) {
            // The helper still serves; only a restore at login is missing.
        }
    }
    const std::string helper = helperFound->string();
    const std::string client = setup_.clientProgram.string();
    const std::string readyOption = helper::kHelperReadyFdOption;
    // The helper tells it listens through a pipe: a start slowed by a busy
    // machine is waited for, and one that fails is known at once by the
    // pipe's end.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    if (child == 0) {
        // Detached twice over: the helper outlives the application, which
        // must not have to reap it, and leaves its session.
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
        }
        ::dup2(ready[1], 3);
        ::fcntl(3, F_SETFD, 0);
        // The helper outlives us too: it must not keep the proxy's sockets.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::syscall(SYS_close_range, 4U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execl(helper.c_str(), helper.c_str(), "--client", client.c_str(), readyOption.c_str(), "3",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool listening = false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        pollfd wait {ready[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + setup_.startLimit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end
                                                                                    - std::chrono::steady_clock::now());
            const int polled = ::poll(&wait, 1,
                                      static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
            if (polled < 0 && errno == EINTR)
                continue;
            char byte = 0;
            listening = polled > 0 && ::read(ready[0], &byte, 1) == 1;
            break;
        }
    }
    ::close(ready[0]);
    return listening;
}

} // namespace vardun::platform
