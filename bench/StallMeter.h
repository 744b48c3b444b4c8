#pragma once

// The longest hold-up of the event loop while a benchmark's work runs.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace benchsupport {

// The longest time the event loop went without serving a timer of
// `intervalMs` (the tick's own interval included). Ticks cost the loop a
// little: batched work measures with coarser ones.
class StallMeter {
public:
    explicit StallMeter(int intervalMs = 1)
    {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(intervalMs);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        ticker_.start();
    }
    double stop()
    {
        ticker_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace benchsupport
