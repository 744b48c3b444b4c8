#include "foundation/utils/Subject.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vardun {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

// Events as "v<value>", "finished" and "failure", with where they arrived.
struct Log {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<bool> onMain;

    Subscriber<int> subscriber()
    {
        return Subscriber<int> {[this](const int& v) { add("v" + std::to_string(v)); },
                                [this](const Completion& c) { add(c.isFinished() ? "finished" : "failure"); }};
    }
    void add(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        onMain.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

using Events = std::vector<std::string>;

// Sends `values`, then finishes when `finish`, all inside subscribe().
Publisher<int> sendingAtSubscription(std::vector<int> values, bool finish)
{
    return Publisher<int>([values, finish](Subscriber<int> s) {
        for (int v : values)
            s.onValue(v);
        if (finish)
            s.onCompletion(Completion::finished());
        return AnyCancellable();
    });
}

TEST(DeferredFirstTest, ValuesSentDuringSubscriptionArriveThroughTheScheduler)
{
    struct Case {
        const char* name;
        std::vector<int> values;
        bool finish;
        Events duringSubscribe;
        Events afterLoop;
    };
    const std::vector<Case> cases = {
        {"three values", {1, 2, 3}, false, {}, {"v1", "v2", "v3"}},
        {"one value then finished", {1}, true, {}, {"v1", "finished"}},
        {"finished before any value", {}, true, {"finished"}, {"finished"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Log log;
        auto deferred = sendingAtSubscription(tc.values, tc.finish).deferFirst(CustomScheduler::main());
        auto c = deferred.subscribe(log.subscriber());
        EXPECT_EQ(log.snapshot(), tc.duringSubscribe);
        spinFor(30ms);
        EXPECT_EQ(log.snapshot(), tc.afterLoop);
    }
}

TEST(DeferredFirstTest, CancellingBeforeTheScheduledDeliveryMeansNothingArrives)
{
    for (bool finish : {false, true}) {
        Log log;
        auto c = sendingAtSubscription({1, 2}, finish).deferFirst(CustomScheduler::main()).subscribe(log.subscriber());
        c.cancel();
        spinFor(30ms);
        EXPECT_TRUE(log.snapshot().empty());
    }
}

TEST(DeferredFirstTest, AfterTheFirstValueValuesPassStraightThroughOnTheSendingThread)
{
    PassthroughSubject<int> subject;
    Log log;
    auto c = subject.publisher().deferFirst(CustomScheduler::main()).subscribe(log.subscriber());
    subject.send(1);
    EXPECT_TRUE(log.snapshot().empty());
    ASSERT_TRUE(spinUntil([&] { return log.size() == 1; }));
    subject.send(2);
    EXPECT_EQ(log.snapshot(), (Events {"v1", "v2"}));
    std::thread([&] {
        subject.send(3);
        subject.send(Completion::finished());
    }).join();
    EXPECT_EQ(log.snapshot(), (Events {"v1", "v2", "v3", "finished"}));
    EXPECT_EQ(log.onMain, (std::vector<bool> {true, true, false, false}));
}

TEST(DeferredFirstTest, ValuesCausedDuringTheDrainKeepArrivalOrderAndCompletionComesLast)
{
    PassthroughSubject<int> subject;
    Log log;
    auto c = subject.publisher()
                 .deferFirst(CustomScheduler::main())
                 .sink(
                     [&](const int& v) {
                         log.add("v" + std::to_string(v));
                         // Both arrive while the drain runs: after what is buffered already.
                         if (v == 1)
                             subject.send(10);
                         if (v == 2)
                             subject.send(Completion::finished());
                     },
                     [&](const Completion&) { log.add("finished"); });
    subject.send(1);
    subject.send(2);
    subject.send(3);
    EXPECT_TRUE(log.snapshot().empty());
    ASSERT_TRUE(spinUntil([&] { return log.size() == 5; }));
    EXPECT_EQ(log.snapshot(), (Events {"v1", "v2", "v3", "v10", "finished"}));
}

TEST(DeferredFirstTest, EachSubscriberDefersItsOwnFirstValue)
{
    PassthroughSubject<int> subject;
    auto deferred = subject.publisher().deferFirst(CustomScheduler::main());
    Log a;
    Log b;
    auto ca = deferred.subscribe(a.subscriber());
    subject.send(1);
    ASSERT_TRUE(spinUntil([&] { return a.size() == 1; }));
    auto cb = deferred.subscribe(b.subscriber());
    subject.send(2);
    EXPECT_EQ(a.snapshot(), (Events {"v1", "v2"}));
    EXPECT_TRUE(b.snapshot().empty());
    ASSERT_TRUE(spinUntil([&] { return b.size() == 1; }));
    EXPECT_EQ(b.snapshot(), Events {"v2"});
}

TEST(DeferredFirstTest, ConcurrentSendersWhileDeferringLoseAndReorderNothing)
{
    constexpr int kThreads = 6;
    constexpr int kPerThread = 4000;
    PassthroughSubject<int> subject;
    std::mutex mutex;
    std::vector<std::vector<int>> perThread(kThreads);
    std::atomic<int> total {0};
    auto c = subject.publisher().deferFirst(CustomScheduler::main()).sink([&](const int& v) {
        std::lock_guard lock(mutex);
        perThread[v / kPerThread].push_back(v % kPerThread);
        total.fetch_add(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                subject.send(t * kPerThread + i);
        });
    }
    // The deferred first value and the drain run here while the senders go on.
    ASSERT_TRUE(spinUntil([&] { return total.load() == kThreads * kPerThread; }));
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(perThread[t].size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(perThread[t][i], i);
    }
}

} // namespace
} // namespace vardun
