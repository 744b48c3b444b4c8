#pragma once

// Processes Vardun started or found: whether one has ended, holding one so
// that a signal reaches it and no later process given its pid, and being
// told when one ends (the launch menu's applications, xdg-email).

#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;
class QTimer;

namespace vardun::platform {

// What /proc/<pid>/stat says of a process: its state letter and its
// parent's pid.
struct ProcessStat {
    char state = 0;
    qint64 parent = 0;
};

// None when the process is gone (or its stat cannot be read).
std::optional<ProcessStat> readProcessStat(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

// Whether a process has ended: gone from /proc, or a zombie waiting for its
// parent.
bool isProcessTerminated(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

// A process held through a pidfd where the kernel has them, so that a
// signal never reaches a later process given the same pid; by its pid in
// procRoot where not.
class HeldProcess final {
public:
    explicit HeldProcess(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));
    ~HeldProcess();
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    qint64 pid() const { return pid_; }
    bool isTerminated() const;
    // SIGTERM; whether it was delivered.
    bool terminate() const;

private:
    qint64 pid_;
    QString procRoot_;
    int pidfd_ = -1;
};

// Tells once when a process ends, through a pidfd where the kernel has
// them and by looking now and then where not. A child of ours is also
// reaped, which gives its exit status. Used on the thread it was made on.
class ProcessExitWatch final : public QObject {
    Q_OBJECT

public:
    ProcessExitWatch(qint64 pid, bool ownChild, QObject* parent = nullptr);
    ~ProcessExitWatch() override;

    qint64 pid() const { return pid_; }
    // The signal that ended a child of ours, once it ended; 0 otherwise.
    int endingSignal() const { return endingSignal_; }

signals:
    // The exit status of a child that exited normally; -1 otherwise (a
    // signal ended it, or it is not ours). A process not ours has ended
    // when its pidfd turns readable: its pid may already be another's.
    void exited(int status);

private:
    void check();

    qint64 pid_;
    bool ownChild_;
    bool done_ = false;
    int endingSignal_ = 0;
    int pidfd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
};

} // namespace vardun::platform
