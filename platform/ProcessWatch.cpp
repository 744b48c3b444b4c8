#include "platform/ProcessWatch.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vardun::platform {

namespace {

bool pidfdReadable(int pidfd)
{
    pollfd entry {pidfd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

int openPidfd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    return -1;
#endif
}

} // namespace

std::optional<ProcessStat> readProcessStat(qint64 pid, const QString& procRoot)
{
    // "pid (comm) S ppid ...": comm may hold blanks and parentheses.
    QFile file(QStringLiteral("%1/%2/stat").arg(procRoot).arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).trimmed().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    return ProcessStat {fields[0][0], fields[1].toLongLong()};
}

bool isProcessTerminated(qint64 pid, const QString& procRoot)
{
    const std::optional<ProcessStat> stat = readProcessStat(pid, procRoot);
    return !stat || stat->state == 'Z' || stat->state == 'X';
}

HeldProcess::HeldProcess(qint64 pid, const QString& procRoot) : pid_(pid), procRoot_(procRoot), pidfd_(openPidfd(pid))
{
}

HeldProcess::~HeldProcess()
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool HeldProcess::isTerminated() const
{
    return pidfd_ >= 0 ? pidfdReadable(pidfd_) : isProcessTerminated(pid_, procRoot_);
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
    pidfd_ = openPidfd(pid);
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
        if (reaped == 0 || (reaped < 0 && errno == EINTR))
            return;
        if (reaped == pid_t(pid_) && WIFEXITED(raw))
            status = WEXITSTATUS(raw);
        else if (reaped == pid_t(pid_) && WIFSIGNALED(raw))
            endingSignal_ = WTERMSIG(raw);
    } else if (pidfd_ >= 0 ? !pidfdReadable(pidfd_) : !isProcessTerminated(pid_)) {
        return;
    }
    done_ = true;
    if (notifier_)
        notifier_->setEnabled(false);
    if (poll_)
        poll_->stop();
    emit exited(status);
}

} // namespace vardun::platform

#include "moc_ProcessWatch.cpp"
