#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace vardun {

namespace platform {
class ProcessExitWatch;
}

// Quits running processes of an application and runs `completion` once all
// of them have ended, or `timeoutHandler` when the time-out passes first:
// at most one of the two, at most once. Main thread only.
class PendingApplicationRelaunch final : public QObject {
    Q_OBJECT

public:
    struct Process {
        std::function<bool()> isTerminated;
        // The ordinary quit request, never a forced one; whether it was taken.
        std::function<bool()> requestTermination;
        // The pid to watch for its end.
        qint64 pid = 0;
    };

    PendingApplicationRelaunch(std::vector<Process> processes, std::function<void()> completion,
                               std::function<void()> timeoutHandler,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~PendingApplicationRelaunch() override;

    // Watches every process and starts the time-out, then asks each to quit
    // in order. False (cancelled, nothing runs) when one refuses and has
    // not ended; the ones before it have been asked already. When all have
    // ended by then, the completion runs before this returns.
    bool start();
    void checkTermination();
    void finish(bool timedOut);
    void cancel();
    bool isFinished() const { return isFinished_; }

private:
    bool allTerminated() const;
    void end();

    std::vector<Process> processes_;
    std::function<void()> completion_;
    std::function<void()> timeoutHandler_;
    std::chrono::milliseconds timeout_;
    std::vector<std::unique_ptr<platform::ProcessExitWatch>> observations_;
    QTimer* timeoutTimer_ = nullptr;
    bool isFinished_ = false;
};

} // namespace vardun
