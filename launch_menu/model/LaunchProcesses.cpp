#include "launch_menu/model/LaunchProcesses.h"

#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vardun {

namespace {

// /proc/<pid>/stat: "pid (comm) S ppid ...", comm may hold blanks and parentheses.
bool launchReadStat(const QString& procRoot, qint64 pid, char* state, qint64* parent)
{
    QFile file(QStringLiteral("%1/%2/stat").arg(procRoot).arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 1).trimmed().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    *state = fields[0][0];
    *parent = fields[1].toLongLong();
    return true;
}

bool launchArgumentsBeginWith(const QString& procRoot, qint64 pid, const QStringList& leading)
{
    QFile file(QStringLiteral("%1/%2/cmdline").arg(procRoot).arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (!bytes.endsWith('\0'))
        return false;
    QList<QByteArray> arguments = bytes.chopped(1).split('\0');
    if (arguments.size() < leading.size() + 1)
        return false;
    for (qsizetype i = 0; i < leading.size(); ++i) {
        if (QString::fromLocal8Bit(arguments[i + 1]) != leading[i])
            return false;
    }
    return true;
}

bool launchPidfdReadable(int pidfd)
{
    pollfd entry {pidfd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

int launchOpenPidfd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    return -1;
#endif
}

QString launchCanonical(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

bool isProcessTerminated(qint64 pid, const QString& procRoot)
{
    char state = 0;
    qint64 parent = 0;
    if (!launchReadStat(procRoot, pid, &state, &parent))
        return true;
    return state == 'Z' || state == 'X';
}

std::vector<qint64> runningProcessesOfProgram(const QString& program, const QString& procRoot, qint64 excludedPid,
                                              const QStringList& leadingArguments)
{
    if (program.isEmpty())
        return {};
    const QString wanted = launchCanonical(program);
    QMap<qint64, qint64> matches; // pid -> parent
    const QDir root(procRoot);
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == excludedPid)
            continue;
        QString exe = QFileInfo(root.filePath(entry) + QLatin1String("/exe")).symLinkTarget();
        // A program replaced by an upgrade while it runs.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (exe.isEmpty() || launchCanonical(exe) != wanted)
            continue;
        if (!leadingArguments.isEmpty() && !launchArgumentsBeginWith(procRoot, pid, leadingArguments))
            continue;
        char state = 0;
        qint64 parent = 0;
        if (launchReadStat(procRoot, pid, &state, &parent) && state != 'Z' && state != 'X')
            matches.insert(pid, parent);
    }
    std::vector<qint64> result;
    for (auto it = matches.cbegin(); it != matches.cend(); ++it) {
        if (!matches.contains(it.value()))
            result.push_back(it.key());
    }
    return result;
}

HeldProcess::HeldProcess(qint64 pid, const QString& procRoot)
    : pid_(pid), procRoot_(procRoot), pidfd_(launchOpenPidfd(pid))
{
}

HeldProcess::~HeldProcess()
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool HeldProcess::isTerminated() const
{
    return pidfd_ >= 0 ? launchPidfdReadable(pidfd_) : isProcessTerminated(pid_, procRoot_);
}

bool HeldProcess::terminate() const
{
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0) == 0;
#endif
    return ::kill(pid_t(pid_), SIGTERM) == 0;
}

ProcessExitWatch::ProcessExitWatch(qint64 pid, bool ownChild, QObject* parent)
    : QObject(parent), pid_(pid), ownChild_(ownChild)
{
    pidfd_ = launchOpenPidfd(pid);
    if (pidfd_ >= 0) {
        notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ProcessExitWatch::check);
    } else {
        poll_ = new QTimer(this);
        poll_->setInterval(250);
        connect(poll_, &QTimer::timeout, this, &ProcessExitWatch::check);
        poll_->start();
    }
    // It may have ended before the watch began.
    QTimer::singleShot(0, this, &ProcessExitWatch::check);
}

ProcessExitWatch::~ProcessExitWatch()
{
    delete notifier_;
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

void ProcessExitWatch::check()
{
    if (done_)
        return;
    int status = -1;
    if (ownChild_) {
        int raw = 0;
        const pid_t reaped = ::waitpid(pid_t(pid_), &raw, WNOHANG);
        if (reaped == 0)
            return;
        if (reaped == pid_t(pid_) && WIFEXITED(raw))
            status = WEXITSTATUS(raw);
    } else if (pidfd_ >= 0 ? !launchPidfdReadable(pidfd_) : !isProcessTerminated(pid_)) {
        return;
    }
    done_ = true;
    if (notifier_)
        notifier_->setEnabled(false);
    if (poll_)
        poll_->stop();
    emit exited(status);
}

std::variant<qint64, QString> spawnChildProcess(const QString& program, const QStringList& arguments,
                                                const QMap<QString, QString>& variables)
{
    return platform::spawnOwnChild({program, arguments, variables});
}

} // namespace vardun

#include "moc_LaunchProcesses.cpp"
