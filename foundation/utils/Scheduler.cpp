#include "foundation/utils/Scheduler.h"

#include "platform/Logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vardun {

namespace {

// Guards every anchor's queue. One lock for all rather than one per anchor:
// it also orders the creation of the anchor and of each event before the
// target thread first touches them. Qt's own hand-over orders them too, but
// the distribution's Qt is not instrumented, so ThreadSanitizer cannot see it.
std::mutex jobsMutex;

// Receives the posted calls on the target thread. Each call is one Qt event,
// so that nested event loops still run them, in order; the call itself waits
// in a queue of ours and is handed over under jobsMutex.
class JobAnchor final : public QObject {
public:
    void post(std::function<void()> job)
    {
        QEvent* event;
        {
            std::lock_guard lock(jobsMutex);
            jobs_.push_back(std::move(job));
            event = new QEvent(jobEventType());
        }
        QCoreApplication::postEvent(this, event);
    }

    // Calls not yet run when the scheduler goes are dropped with it.
    void dropPending()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(jobsMutex);
            dropped.swap(jobs_);
        }
    }

protected:
    bool event(QEvent* event) override
    {
        std::function<void()> job;
        {
            std::unique_lock lock(jobsMutex);
            if (event->type() != jobEventType()) {
                lock.unlock();
                return QObject::event(event);
            }
            if (jobs_.empty())
                return true;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        return true;
    }

private:
    static QEvent::Type jobEventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    std::deque<std::function<void()>> jobs_; // Guarded by jobsMutex; dropped with the anchor.
};

} // namespace

namespace detail {

// With a context, `context` tells on the target thread whether the work
// should still run.
struct LoopTarget {
    JobAnchor* anchor; // Owned; deleted on its own thread.
    bool hasContext = false;
    QPointer<QObject> context; // Read on the target thread only.

    LoopTarget(QThread* thread, QObject* contextObject)
        : anchor(newAnchor()), hasContext(contextObject != nullptr), context(contextObject)
    {
        if (anchor->thread() != thread)
            anchor->moveToThread(thread);
    }
    static JobAnchor* newAnchor()
    {
        std::lock_guard lock(jobsMutex);
        return new JobAnchor;
    }
    ~LoopTarget()
    {
        // Calls and timers still pending on the anchor go with it.
        anchor->dropPending();
        anchor->deleteLater();
    }
    LoopTarget(const LoopTarget&) = delete;
    LoopTarget& operator=(const LoopTarget&) = delete;
};

} // namespace detail

namespace {

using detail::LoopTarget;

// What a job needs on the target thread, copied into the job so that it does
// not depend on the LoopTarget outliving it.
struct Destination {
    JobAnchor* anchor;
    bool hasContext;
    QPointer<QObject> context;

    bool alive() const { return !hasContext || !context.isNull(); }
    // Timers belong to the context when there is one, so they die with it.
    QObject* timerParent() const { return hasContext ? context.data() : anchor; }
};

Destination destinationOf(const LoopTarget& target)
{
    return Destination {target.anchor, target.hasContext, target.context};
}

void runGuarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        platform::Logger("Default").fault(std::string("Scheduled action failed: ") + e.what());
    } catch (...) {
        platform::Logger("Default").fault(std::string_view("Scheduled action failed with an unknown exception"));
    }
}

// Timers must be created, started and deleted on their thread.
void onTargetThread(JobAnchor* anchor, std::function<void()> job)
{
    if (QThread::currentThread() == anchor->thread())
        job();
    else
        anchor->post(std::move(job));
}

int toTimerMilliseconds(Scheduler::Stride stride)
{
    // Rounded up: a Qt timer counts whole milliseconds and must not fire early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(stride).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

QThread* mainThread()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        throw std::logic_error("CustomScheduler needs a QCoreApplication for the main thread");
    return app->thread();
}

struct RepeatingTimer {
    std::atomic<bool> cancelled {false};
    QPointer<QTimer> timer; // Target thread only.
};

} // namespace

CustomScheduler::CustomScheduler(QThread* thread, std::optional<Stride> minimumTolerance)
    : target_(std::make_shared<LoopTarget>(thread ? thread : mainThread(), nullptr))
    , minimumTolerance_(minimumTolerance.value_or(kLoopMinimumTolerance))
{
}

CustomScheduler::CustomScheduler(QObject& context, std::optional<Stride> minimumTolerance)
    : target_(std::make_shared<LoopTarget>(context.thread(), &context))
    , minimumTolerance_(minimumTolerance.value_or(kLoopMinimumTolerance))
{
}

CustomScheduler& CustomScheduler::main()
{
    // Leaked on purpose: operators may still refer to it while static objects
    // are destroyed at exit.
    static CustomScheduler* instance = new CustomScheduler(mainThread());
    return *instance;
}

QThread* CustomScheduler::thread() const
{
    return target_->anchor->thread();
}

Scheduler::TimePoint CustomScheduler::now() const
{
    return Clock::now();
}

Qt::TimerType CustomScheduler::timerType(Stride interval, Stride tolerance)
{
    if (interval <= Stride::zero())
        return Qt::PreciseTimer;
    return tolerance * 20 >= interval ? Qt::CoarseTimer : Qt::PreciseTimer;
}

void CustomScheduler::schedule(std::function<void()> action)
{
    target_->anchor->post([destination = destinationOf(*target_), action = std::move(action)] {
        if (destination.alive())
            runGuarded(action);
    });
}

void CustomScheduler::scheduleAfter(TimePoint time, Stride tolerance, std::function<void()> action)
{
    auto destination = destinationOf(*target_);
    onTargetThread(destination.anchor, [destination, time, tolerance, action = std::move(action)] {
        if (!destination.alive())
            return;
        // The delay counts from when the timer is made on its thread, so a
        // trip through the event queue does not push the firing later.
        const Stride delay = std::max(Stride::zero(), std::chrono::duration_cast<Stride>(time - Clock::now()));
        auto* timer = new QTimer(destination.timerParent());
        timer->setSingleShot(true);
        timer->setTimerType(timerType(delay, tolerance));
        // Qt may fire a coarse timer up to 5% early; start it that much later.
        const int ms = toTimerMilliseconds(delay);
        const int slack = timer->timerType() == Qt::CoarseTimer ? ms / 20 + 1 : 0;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
            timer->deleteLater();
            runGuarded(action);
        });
        timer->start(ms + slack);
    });
}

AnyCancellable CustomScheduler::scheduleRepeating(TimePoint start, Stride interval, Stride tolerance,
                                                  std::function<void()> action)
{
    auto state = std::make_shared<RepeatingTimer>();
    auto destination = destinationOf(*target_);
    onTargetThread(destination.anchor, [state, destination, start, interval, tolerance, action = std::move(action)] {
        if (state->cancelled.load() || !destination.alive())
            return;
        auto* timer = new QTimer(destination.timerParent());
        timer->setTimerType(timerType(interval, tolerance));
        const int every = toTimerMilliseconds(interval);
        QObject::connect(timer, &QTimer::timeout, timer, [state, timer, every, action, first = true]() mutable {
            // A firing already queued when the handle was cancelled must not run.
            if (state->cancelled.load())
                return;
            if (first) {
                // The first firing was at `start`; the rest count from it.
                first = false;
                timer->setInterval(every);
            }
            runGuarded(action);
        });
        const Stride delay = std::max(Stride::zero(), std::chrono::duration_cast<Stride>(start - Clock::now()));
        timer->start(toTimerMilliseconds(delay));
        state->timer = timer;
    });
    // The handle keeps the target alive so that it can always reach the timer.
    return AnyCancellable([target = target_, state] {
        state->cancelled.store(true);
        onTargetThread(target->anchor, [state] {
            // Possibly inside the timer's own timeout: stop now, delete later.
            if (QTimer* timer = state->timer.data()) {
                timer->stop();
                timer->deleteLater();
            }
        });
    });
}

} // namespace vardun
