#pragma once

// A bound for waits that nest in the event loop (a page call made while
// the loop hands out a queued key press, inside an earlier press's wait),
// which spinUntil cannot give: it returns only once they have all ended.
// From `limit` on, the loop is woken on every turn, so that a wait which
// sleeps on queued events ends then and the test fails in seconds, not at
// the product's own limit. Main thread only.

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <chrono>

namespace vardun::testing {

class NestedWaitLimit {
public:
    explicit NestedWaitLimit(std::chrono::milliseconds limit)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            passed_ = true;
            if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
                dispatcher->wakeUp();
            timer_.setInterval(1);
        });
        timer_.start(limit);
    }
    NestedWaitLimit(const NestedWaitLimit&) = delete;
    NestedWaitLimit& operator=(const NestedWaitLimit&) = delete;

    // Whether the limit passed: what was waited for came only after the
    // loop was woken from here.
    bool passed() const { return passed_; }

private:
    QTimer timer_;
    bool passed_ = false;
};

} // namespace vardun::testing
