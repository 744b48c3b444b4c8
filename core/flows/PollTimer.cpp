#include "core/flows/PollTimer.h"

#include <QTimer>

namespace vardun {

PollTimer::PollTimer() = default;

PollTimer::~PollTimer()
{
    *alive_ = false;
    stop();
}

void PollTimer::start(std::function<bool()> poll, std::function<bool()> goesOn)
{
    if (timer_)
        return;
    poll_ = std::move(poll);
    goesOn_ = std::move(goesOn);
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(kIntervalMilliseconds);
    timer_->setTimerType(Qt::CoarseTimer);
    // The timer dies with this object, so `this` outlives every firing.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { fire(); });
    timer_->start();
}

void PollTimer::stop()
{
    if (!timer_)
        return;
    timer_->stop();
    timer_->disconnect();
    if (firing_)
        timer_.release()->deleteLater(); // not inside its own signal
    else
        timer_.reset();
}

void PollTimer::pollNow()
{
    if (!timer_)
        return;
    const auto alive = alive_;
    const auto poll = poll_;
    const bool more = poll();
    if (*alive && more && timer_)
        timer_->start(0);
}

void PollTimer::fire()
{
    const auto alive = alive_;
    // A copy: the owner, and this object with it, may go during the poll.
    const auto poll = poll_;
    firing_ = true;
    const bool more = poll();
    if (!*alive)
        return;
    if (!goesOn_())
        stop(); // still firing: the timer goes later
    else if (more)
        timer_->start(0);
    else if (timer_->interval() != kIntervalMilliseconds)
        timer_->start(kIntervalMilliseconds);
    firing_ = false;
}

} // namespace vardun
