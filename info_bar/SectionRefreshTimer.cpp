#include "info_bar/SectionRefreshTimer.h"

#include <QTimer>

namespace vardun {

SectionRefreshTimer::SectionRefreshTimer(QObject* section) : QObject(section) {}

void SectionRefreshTimer::start(std::shared_ptr<Flow> flow, std::function<bool(const Flow&)> isDone,
                                std::function<void(const Flow&)> refresh)
{
    stop();
    flow_ = std::move(flow);
    isDone_ = std::move(isDone);
    refresh_ = std::move(refresh);
    timer_ = new QTimer(this);
    timer_->setInterval(kIntervalMilliseconds);
    timer_->setTimerType(Qt::CoarseTimer);
    connect(timer_, &QTimer::timeout, this, &SectionRefreshTimer::tick);
    timer_->start();
}

void SectionRefreshTimer::stop()
{
    if (timer_) {
        timer_->stop();
        // Stopping may happen inside the timer's own signal.
        timer_->deleteLater();
        timer_ = nullptr;
    }
    flow_.reset();
}

void SectionRefreshTimer::tick()
{
    // Held here: stop() lets go of the flow and the refresh.
    const std::shared_ptr<Flow> flow = flow_;
    const auto refresh = refresh_;
    if (isDone_(*flow))
        stop();
    refresh(*flow);
}

} // namespace vardun
