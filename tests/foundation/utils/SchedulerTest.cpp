#include "foundation/utils/Scheduler.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vardun {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;
using Stride = Scheduler::Stride;

QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

TEST(CustomSchedulerTest, ReportsTheMinimumToleranceItWasGivenOrTheLoopsOwn)
{
    struct Case {
        std::optional<Stride> given;
        Stride reported;
    };
    for (const auto& tc : std::vector<Case> {{std::nullopt, CustomScheduler::kLoopMinimumTolerance},
                                             {Stride(0), Stride(0)},
                                             {Stride(250us), Stride(250us)},
                                             {Stride(1500ms), Stride(1500ms)}}) {
        CustomScheduler scheduler(nullptr, tc.given);
        EXPECT_EQ(scheduler.minimumTolerance(), tc.reported);
    }
    EXPECT_EQ(CustomScheduler::main().minimumTolerance(), CustomScheduler::kLoopMinimumTolerance);
    EXPECT_EQ(CustomScheduler::main().thread(), mainThread());
}

TEST(CustomSchedulerTest, ScheduleRunsLaterOnTheLoopThreadInOrder)
{
    auto& scheduler = CustomScheduler::main();
    std::mutex mutex;
    std::vector<int> order;
    bool allOnMain = true;
    auto record = [&](int v) {
        return [&, v] {
            std::lock_guard lock(mutex);
            order.push_back(v);
            allOnMain = allOnMain && QThread::currentThread() == mainThread();
        };
    };
    for (int v = 0; v < 3; ++v)
        scheduler.schedule(record(v));
    EXPECT_TRUE(order.empty()); // Never inside the call, even on the loop's own thread.
    std::thread([&] {
        for (int v = 3; v < 6; ++v)
            scheduler.schedule(record(v));
    }).join();
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 6;
    }));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(allOnMain);
}

TEST(CustomSchedulerTest, OneShotTimersFireNotBeforeTheirTimeAndInTimeOrder)
{
    auto& scheduler = CustomScheduler::main();
    const auto start = scheduler.now();
    std::vector<int> order;
    std::vector<Scheduler::TimePoint> firedAt;
    auto at = [&](int v) {
        return [&, v] {
            order.push_back(v);
            firedAt.push_back(Scheduler::Clock::now());
        };
    };
    // Gaps far above scheduling noise on a loaded machine; the past-due timer
    // is made first so that it cannot trail one that has come due meanwhile.
    scheduler.scheduleAfter(start - 1s, 0ms, at(0)); // In the past: as soon as possible.
    scheduler.scheduleAfter(start + 450ms, 0ms, at(3));
    scheduler.scheduleAfter(start + 150ms, 0ms, at(1));
    std::thread([&] { scheduler.scheduleAfter(start + 300ms, 0ms, at(2)); }).join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3}));
    EXPECT_GE(firedAt[1], start + 150ms);
    EXPECT_GE(firedAt[2], start + 300ms);
    EXPECT_GE(firedAt[3], start + 450ms);
}

TEST(CustomSchedulerTest, ToleranceChoosesTheTimerTypeUnchangedByTheMinimum)
{
    struct Case {
        Stride delay;
        Stride tolerance;
        Qt::TimerType expected;
    };
    QObject context;
    // A large minimum tolerance that must not leak into the timers.
    CustomScheduler scheduler(context, Stride(1s));
    for (const auto& tc : std::vector<Case> {{10s, 0ms, Qt::PreciseTimer},
                                             {10s, 100ms, Qt::PreciseTimer},
                                             {10s, 500ms, Qt::CoarseTimer},
                                             {10s, 2s, Qt::CoarseTimer}}) {
        scheduler.scheduleAfter(scheduler.now() + tc.delay, tc.tolerance, [] {});
        auto timers = context.findChildren<QTimer*>();
        ASSERT_EQ(timers.size(), 1);
        EXPECT_EQ(timers[0]->timerType(), tc.expected) << tc.tolerance.count();
        delete timers[0];
    }
    auto repeating = scheduler.scheduleRepeating(scheduler.now() + 1s, 1s, 0ms, [] {});
    auto timers = context.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->timerType(), Qt::PreciseTimer);
}

TEST(CustomSchedulerTest, RepeatingTimerFiresUntilCancelledOrReleased)
{
    auto& scheduler = CustomScheduler::main();
    enum class Stop { cancel, release, cancelInsideAction, cancelFromAnotherThread };
    for (Stop stop : {Stop::cancel, Stop::release, Stop::cancelInsideAction, Stop::cancelFromAnotherThread}) {
        SCOPED_TRACE(static_cast<int>(stop));
        int fired = 0;
        auto handle = std::make_unique<AnyCancellable>();
        *handle = scheduler.scheduleRepeating(scheduler.now() + 5ms, 10ms, 0ms, [&] {
            ++fired;
            if (stop == Stop::cancelInsideAction && fired == 3)
                handle->cancel();
        });
        ASSERT_TRUE(spinUntil([&] { return fired >= 3; }));
        switch (stop) {
        case Stop::cancel:
            handle->cancel();
            break;
        case Stop::release:
            handle.reset();
            break;
        case Stop::cancelInsideAction:
            break;
        case Stop::cancelFromAnotherThread:
            std::thread([&] { handle->cancel(); }).join();
            break;
        }
        const int atStop = fired;
        spinFor(100ms);
        EXPECT_EQ(fired, atStop);
    }
}

TEST(CustomSchedulerTest, RepeatingTimerStartsAtItsStartTime)
{
    auto& scheduler = CustomScheduler::main();
    const auto start = scheduler.now();
    std::vector<Scheduler::TimePoint> firings;
    auto handle = scheduler.scheduleRepeating(start + 30ms, 200ms, 0ms,
                                              [&] { firings.push_back(Scheduler::Clock::now()); });
    ASSERT_TRUE(spinUntil([&] { return firings.size() == 2; }));
    EXPECT_GE(firings[0], start + 30ms);
    EXPECT_GE(firings[1] - firings[0], 190ms);
}

TEST(CustomSchedulerTest, RunsWorkAndTimersOnAWorkerThreadsLoop)
{
    QThread worker;
    worker.start();
    {
        CustomScheduler scheduler(&worker);
        EXPECT_EQ(scheduler.thread(), &worker);
        std::atomic<int> onWorker {0};
        std::atomic<int> elsewhere {0};
        auto check = [&] { (QThread::currentThread() == &worker ? onWorker : elsewhere).fetch_add(1); };
        scheduler.schedule(check);
        scheduler.scheduleAfter(scheduler.now() + 5ms, 0ms, check);
        std::atomic<int> ticks {0};
        auto repeating = scheduler.scheduleRepeating(scheduler.now(), 5ms, 0ms, [&] {
            check();
            ticks.fetch_add(1);
        });
        ASSERT_TRUE(spinUntil([&] { return onWorker.load() >= 4; }));
        repeating.cancel();
        const int atStop = ticks.load();
        spinFor(50ms);
        EXPECT_LE(ticks.load(), atStop + 1); // A firing may be running on the worker meanwhile.
        EXPECT_EQ(elsewhere.load(), 0);
    }
    worker.quit();
    worker.wait();
}

TEST(CustomSchedulerTest, NothingRunsOnceTheContextIsGone)
{
    auto context = std::make_unique<QObject>();
    CustomScheduler scheduler(*context);
    int ran = 0;
    scheduler.schedule([&] { ++ran; });
    scheduler.scheduleAfter(scheduler.now() + 5ms, 0ms, [&] { ++ran; });
    auto repeating = scheduler.scheduleRepeating(scheduler.now() + 5ms, 5ms, 0ms, [&] { ++ran; });
    context.reset();
    scheduler.schedule([&] { ++ran; });
    scheduler.scheduleAfter(scheduler.now(), 0ms, [&] { ++ran; });
    spinFor(50ms);
    EXPECT_EQ(ran, 0);
}

TEST(CustomSchedulerTest, AFailingActionIsLoggedAndTheLoopGoesOn)
{
    testing::ScopedLogCapture log;
    auto& scheduler = CustomScheduler::main();
    bool after = false;
    scheduler.schedule([] { throw std::runtime_error("broken job"); });
    scheduler.schedule([&] { after = true; });
    ASSERT_TRUE(spinUntil([&] { return after; }));
    EXPECT_EQ(log.sink().count(platform::LogLevel::fault), 1u);
}

} // namespace
} // namespace vardun
