#include "platform/ChildProcess.h"

#include "platform/ChildSignals.h"
#include "platform/Logger.h"
#include "platform/SessionBus.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vardun::platform {

namespace {

// argv and envp over storage that outlives the start.
struct ChildCommandLine {
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ChildCommandLine(const ChildProcessStart& start, const QString& path)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (sessionBusAutolaunchPrevented()) {
            const auto user = userSessionBusAddressVariable();
            if (user)
                environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(*user));
            else
                environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        }
        for (auto it = start.variables.cbegin(); it != start.variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        storage.push_back(QFile::encodeName(path));
        for (const QString& argument : start.arguments)
            storage.push_back(argument.toLocal8Bit());
        const size_t argumentCount = storage.size();
        for (const QString& entry : environment.toStringList())
            storage.push_back(entry.toLocal8Bit());
        for (size_t i = 0; i < storage.size(); ++i)
            (i < argumentCount ? argv : envp).push_back(storage[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

void childNullStandardStreams()
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(null, fd);
    if (null > STDERR_FILENO)
        ::close(null);
}

// Every descriptor from 3 closes at exec, the error pipe included.
void childCloseOnExecFromThree()
{
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// A parent that ignored SIGCHLD (or set SA_NOCLDWAIT) passes that on
// through exec: the kernel then reaps our children itself, and waitpid()
// never learns how one ended.
void keepChildExitStatuses()
{
    struct sigaction action {};
    if (::sigaction(SIGCHLD, nullptr, &action) != 0)
        return;
    if (action.sa_handler != SIG_IGN && (action.sa_flags & SA_NOCLDWAIT) == 0)
        return;
    if (action.sa_handler == SIG_IGN)
        action.sa_handler = SIG_DFL;
    action.sa_flags &= ~SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &action, nullptr);
}

} // namespace

OutputCapture::OutputCapture()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/vardun-output-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0)
        ::unlink(pattern.constData());
}

OutputCapture::~OutputCapture()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray OutputCapture::tail(qint64 limit) const
{
    if (fd_ < 0 || limit <= 0)
        return {};
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return {};
    const qint64 from = std::max<qint64>(0, qint64(info.st_size) - limit);
    QByteArray bytes(qsizetype(qint64(info.st_size) - from), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, size_t(bytes.size() - got), off_t(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

std::optional<QString> whyFolderCannotBeEntered(const QString& folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    int why = 0;
    if (::stat(path.constData(), &info) != 0)
        why = errno;
    else if (!S_ISDIR(info.st_mode))
        why = ENOTDIR;
    else if (::access(path.constData(), X_OK) != 0)
        why = errno;
    if (why == 0)
        return std::nullopt;
    return QStringLiteral("The folder “%1” cannot be entered: %2")
        .arg(folder, QString::fromLocal8Bit(std::strerror(why)));
}

std::variant<qint64, QString> spawnOwnChild(const ChildProcessStart& start)
{
    if (const auto why = whyFolderCannotBeEntered(start.workingDirectory))
        return *why;
    keepChildExitStatuses();
    ChildCommandLine command(start, start.program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (start.outputDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, start.outputDescriptor, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, start.outputDescriptor, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const QByteArray folder = QFile::encodeName(start.workingDirectory);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a terminal closing that Vardun was started from
    // does not take the launched one with it.
    setChildSpawnSignals(attributes);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, command.argv[0], &actions, &attributes, command.argv.data(),
                                    command.envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return qint64(pid);
}

std::variant<qint64, QString> spawnDetached(const ChildProcessStart& start)
{
    if (const auto why = whyFolderCannotBeEntered(start.workingDirectory))
        return *why;
    const QString path = start.program.contains(u'/') ? start.program : QStandardPaths::findExecutable(start.program);
    if (path.isEmpty())
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    ChildCommandLine command(start, path);
    const QByteArray folder = QFile::encodeName(start.workingDirectory);
    // The grandchild reports its pid, then exec's errno if exec fails; the
    // pipe closes when exec succeeds.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            const pid_t self = ::getpid();
            (void)!::write(report[1], &self, sizeof self);
            resetSignalsInChild();
            childNullStandardStreams();
            childCloseOnExecFromThree();
            if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) {
                const int why = errno;
                (void)!::write(report[1], &why, sizeof why);
                ::_exit(127);
            }
            ::execve(command.argv[0], command.argv.data(), command.envp.data());
            const int why = errno;
            (void)!::write(report[1], &why, sizeof why);
            ::_exit(127);
        }
        if (grandchild < 0) {
            const pid_t none = 0;
            const int why = errno;
            (void)!::write(report[1], &none, sizeof none);
            (void)!::write(report[1], &why, sizeof why);
        }
        ::_exit(0);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        return QString::fromLocal8Bit(std::strerror(forkError));
    }
    ::waitpid(middle, nullptr, 0);
    pid_t pid = 0;
    int why = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &pid, sizeof pid)) < 0 && errno == EINTR) {
    }
    const bool havePid = got == ssize_t(sizeof pid) && pid > 0;
    while ((got = ::read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof why))
        return QString::fromLocal8Bit(std::strerror(why));
    if (!havePid)
        return QStringLiteral("The program could not be started.");
    return qint64(pid);
}

bool openWithDesktop(const QUrl& url)
{
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    const auto started = spawnDetached({QStringLiteral("xdg-open"), {target}, {}});
    if (const auto* why = std::get_if<QString>(&started)) {
        Logger("Default").error("Could not open " + target.toStdString() + " with xdg-open: " + why->toStdString());
        return false;
    }
    return true;
}

} // namespace vardun::platform
