#pragma once

#include "foundation/utils/Cancellable.h"

#include <QtCore/qnamespace.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThread;

namespace vardun {

// Where stream operators run work and timers. Implementations are safe to
// call from any thread.
class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Stride = std::chrono::nanoseconds;

    virtual ~Scheduler() = default;

    virtual TimePoint now() const = 0;
    // The tolerance operators pass to the timers they start.
    virtual Stride minimumTolerance() const = 0;

    // Runs `action` once, as soon as the scheduler gets to it; never inside
    // this call, even when called on the scheduler's own thread.
    virtual void schedule(std::function<void()> action) = 0;
    // Runs `action` once, not before `time`. Cannot be cancelled.
    virtual void scheduleAfter(TimePoint time, Stride tolerance, std::function<void()> action) = 0;
    // Runs `action` at `start` and then every `interval` until the returned
    // handle is cancelled or destroyed.
    virtual AnyCancellable scheduleRepeating(TimePoint start, Stride interval, Stride tolerance,
                                             std::function<void()> action) = 0;
};

namespace detail {
struct LoopTarget;
}

// A scheduler over the Qt event loop of one thread: posted calls for work,
// QTimers for timers, all run on that thread.
//
// Qt has no run-loop modes. Posted calls and timers are also served by nested
// event loops (menus, modal dialogs, QEventLoop::exec), which is what
// scheduling in the common modes gives.
//
// Tolerance is stored and reported unchanged (never raised to the minimum
// tolerance nor bounded) and decides the timer's precision: see timerType().
//
// An exception escaping an action is logged as a fault and goes no further:
// Qt's event loop cannot unwind through it.
//
// Copies share the target. Once the last copy is gone, calls and one-shot
// timers not yet run are dropped; a repeating timer lasts as long as its
// handle.
class CustomScheduler final : public Scheduler {
public:
    // The minimum tolerance of a Qt event loop: a precise timer, so none.
    static constexpr Stride kLoopMinimumTolerance {0};

    // Runs on `thread`, or on the application's main thread when null. The
    // thread must run an event loop for anything to happen. A missing
    // `minimumTolerance` means kLoopMinimumTolerance.
    explicit CustomScheduler(QThread* thread = nullptr, std::optional<Stride> minimumTolerance = std::nullopt);
    // Runs on the thread of `context`; work and timers are dropped once the
    // context is destroyed (scheduling from any thread stays safe).
    explicit CustomScheduler(QObject& context, std::optional<Stride> minimumTolerance = std::nullopt);

    // The process-wide scheduler of the application's main thread. Needs a
    // QCoreApplication.
    static CustomScheduler& main();

    QThread* thread() const;

    TimePoint now() const override;
    Stride minimumTolerance() const override { return minimumTolerance_; }
    void schedule(std::function<void()> action) override;
    void scheduleAfter(TimePoint time, Stride tolerance, std::function<void()> action) override;
    AnyCancellable scheduleRepeating(TimePoint start, Stride interval, Stride tolerance,
                                     std::function<void()> action) override;

    // The Qt timer type for a timer firing after `interval` with `tolerance`:
    // coarse (Qt keeps it within 5% of the interval, and may align it with
    // other timers) when the tolerance is at least 5% of the interval,
    // precise otherwise.
    static Qt::TimerType timerType(Stride interval, Stride tolerance);

private:
    std::shared_ptr<detail::LoopTarget> target_;
    Stride minimumTolerance_;
};

} // namespace vardun
