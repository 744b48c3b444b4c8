#include "launch_menu/model/PendingApplicationRelaunch.h"

#include "launch_menu/model/LaunchProcesses.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace vardun {

PendingApplicationRelaunch::PendingApplicationRelaunch(std::vector<Process> processes, std::function<void()> completion,
                                                       std::function<void()> timeoutHandler,
                                                       std::chrono::milliseconds timeout)
    : processes_(std::move(processes))
    , completion_(std::move(completion))
    , timeoutHandler_(std::move(timeoutHandler))
    , timeout_(timeout)
{
}

PendingApplicationRelaunch::~PendingApplicationRelaunch() = default;

bool PendingApplicationRelaunch::start()
{
    // The watches and the time-out exist before the first quit request.
    for (const Process& process : processes_) {
        auto watch = std::make_unique<ProcessExitWatch>(process.pid, false);
        connect(watch.get(), &ProcessExitWatch::exited, this, [this] { checkTermination(); });
        observations_.push_back(std::move(watch));
    }
    timeoutTimer_ = new QTimer(this);
    timeoutTimer_->setSingleShot(true);
    connect(timeoutTimer_, &QTimer::timeout, this, [this] { finish(true); });
    timeoutTimer_->start(timeout_);

    for (const Process& process : processes_) {
        if (process.isTerminated() || process.requestTermination() || process.isTerminated())
            continue;
        cancel();
        return false;
    }
    if (allTerminated())
        finish(false);
    return true;
}

bool PendingApplicationRelaunch::allTerminated() const
{
    for (const Process& process : processes_) {
        if (!process.isTerminated())
            return false;
    }
    return true;
}

void PendingApplicationRelaunch::checkTermination()
{
    if (allTerminated())
        finish(false);
}

void PendingApplicationRelaunch::end()
{
    isFinished_ = true;
    if (timeoutTimer_) {
        timeoutTimer_->stop();
        timeoutTimer_->deleteLater();
        timeoutTimer_ = nullptr;
    }
    // A watch may be the sender of this very call: let go of them later.
    for (auto& watch : observations_)
        watch.release()->deleteLater();
    observations_.clear();
}

void PendingApplicationRelaunch::finish(bool timedOut)
{
    if (isFinished_)
        return;
    end();
    // The handler may let go of this relaunch: nothing of it is used after.
    const auto handler = std::exchange(timedOut ? timeoutHandler_ : completion_, nullptr);
    completion_ = nullptr;
    timeoutHandler_ = nullptr;
    if (handler)
        handler();
}

void PendingApplicationRelaunch::cancel()
{
    if (!isFinished_)
        end();
}

} // namespace vardun

#include "moc_PendingApplicationRelaunch.cpp"
