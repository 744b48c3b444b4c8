#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace vardun {

// Whether a process has ended: gone from /proc, or a zombie waiting for its
// parent.
bool isProcessTerminated(qint64 pid, const QString& procRoot = QStringLiteral("/proc"));

// The processes running `program` (by /proc/<pid>/exe, links resolved),
// without their children that run it too (an application's own helper
// processes quit with it) and without `excludedPid`. With
// `leadingArguments`, only those whose /proc/<pid>/cmdline arguments after
// the first begin with them: a host of many things (a terminal, an
// interpreter, Electron) runs the application only with its arguments, and
// a process whose arguments cannot be read is not counted.
std::vector<qint64> runningProcessesOfProgram(const QString& program, const QString& procRoot = QStringLiteral("/proc"),
                                              qint64 excludedPid = 0, const QStringList& leadingArguments = {});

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
// reaped, which gives its exit status.
class ProcessExitWatch final : public QObject {
    Q_OBJECT

public:
    ProcessExitWatch(qint64 pid, bool ownChild, QObject* parent = nullptr);
    ~ProcessExitWatch() override;

    qint64 pid() const { return pid_; }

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
    int pidfd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
};

// Starts a child in a session of its own with its output sent to the null
// device, in the application's environment plus `variables`. Answers its
// pid, or why it could not be started.
std::variant<qint64, QString> spawnChildProcess(const QString& program, const QStringList& arguments,
                                                const QMap<QString, QString>& variables);

} // namespace vardun
