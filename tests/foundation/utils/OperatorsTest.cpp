#include "foundation/utils/Subject.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vardun {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Records what a subscriber receives; safe across threads.
template <class T>
struct Recorder {
    mutable std::mutex mutex;
    std::vector<T> values;
    std::vector<Completion> completions;
    bool allOnMain = true;

    Subscriber<T> subscriber()
    {
        return Subscriber<T> {[this](const T& v) {
                                  std::lock_guard lock(mutex);
                                  values.push_back(v);
                                  allOnMain = allOnMain && onMainThread();
                              },
                              [this](const Completion& c) {
                                  std::lock_guard lock(mutex);
                                  completions.push_back(c);
                                  allOnMain = allOnMain && onMainThread();
                              }};
    }
    std::vector<T> snapshot() const
    {
        std::lock_guard lock(mutex);
        return values;
    }
    size_t valueCount() const
    {
        std::lock_guard lock(mutex);
        return values.size();
    }
    size_t completionCount() const
    {
        std::lock_guard lock(mutex);
        return completions.size();
    }
};

// A publisher that sends `values` and finishes inside subscribe().
Publisher<int> just(std::vector<int> values)
{
    return Publisher<int>([values](Subscriber<int> s) {
        for (int v : values)
            s.onValue(v);
        s.onCompletion(Completion::finished());
        return AnyCancellable();
    });
}

Completion failure()
{
    return Completion::failure(std::make_exception_ptr(std::runtime_error("inner")));
}

TEST(OperatorsTest, MapFilterAndCompactMapTransformInOrder)
{
    PassthroughSubject<int> subject;
    Recorder<std::string> r;
    auto c = subject.publisher()
                 .filter([](int v) { return v % 2 == 0; })
                 .compactMap([](int v) { return v == 4 ? std::nullopt : std::optional<int>(v * 10); })
                 .map([](int v) { return std::to_string(v); })
                 .subscribe(r.subscriber());
    for (int v = 1; v <= 6; ++v)
        subject.send(v);
    subject.send(Completion::finished());
    EXPECT_EQ(r.values, (std::vector<std::string> {"20", "60"}));
    EXPECT_EQ(r.completions.size(), 1u);
}

TEST(OperatorsTest, RemoveDuplicatesDropsOnlyRepeatsOfTheLastValue)
{
    struct Case {
        std::vector<int> input;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {{1, 1, 2, 2, 2, 1, 3, 3}, {1, 2, 1, 3}},
        {{5, 5, 5}, {5}},
        {{1, 2, 3}, {1, 2, 3}},
        {{}, {}},
    };
    for (const auto& tc : cases) {
        PassthroughSubject<int> subject;
        Recorder<int> r;
        auto c = subject.publisher().removeDuplicates().subscribe(r.subscriber());
        for (int v : tc.input)
            subject.send(v);
        EXPECT_EQ(r.values, tc.expected);
    }
}

TEST(OperatorsTest, RemoveDuplicatesWithAPredicate)
{
    PassthroughSubject<int> subject;
    Recorder<int> r;
    // Equal when in the same decade.
    auto c =
        subject.publisher().removeDuplicates([](int a, int b) { return a / 10 == b / 10; }).subscribe(r.subscriber());
    for (int v : {1, 5, 12, 19, 3, 4})
        subject.send(v);
    EXPECT_EQ(r.values, (std::vector<int> {1, 12, 3}));
}

TEST(OperatorsTest, RemoveDuplicatesKeepsStatePerSubscriber)
{
    PassthroughSubject<int> subject;
    auto deduplicated = subject.publisher().removeDuplicates();
    Recorder<int> a;
    Recorder<int> b;
    auto ca = deduplicated.subscribe(a.subscriber());
    subject.send(1);
    auto cb = deduplicated.subscribe(b.subscriber());
    subject.send(1);
    EXPECT_EQ(a.values, std::vector<int> {1});
    EXPECT_EQ(b.values, std::vector<int> {1});
}

TEST(OperatorsTest, FirstDeliversOneValueFinishesAndStopsTheUpstream)
{
    PassthroughSubject<int> subject;
    int transformed = 0;
    Recorder<int> r;
    auto c = subject.publisher()
                 .map([&](int v) {
                     ++transformed;
                     return v;
                 })
                 .first()
                 .subscribe(r.subscriber());
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(r.values, std::vector<int> {1});
    ASSERT_EQ(r.completions.size(), 1u);
    EXPECT_TRUE(r.completions[0].isFinished());
    EXPECT_EQ(transformed, 1); // The upstream was cancelled.
}

TEST(OperatorsTest, FirstPassesOnACompletionBeforeAnyValue)
{
    PassthroughSubject<int> subject;
    Recorder<int> r;
    auto c = subject.publisher().first().subscribe(r.subscriber());
    subject.send(failure());
    EXPECT_TRUE(r.values.empty());
    ASSERT_EQ(r.completions.size(), 1u);
    EXPECT_TRUE(r.completions[0].isFailure());

    Recorder<int> sync;
    auto d = just({4, 5}).first().subscribe(sync.subscriber());
    EXPECT_EQ(sync.values, std::vector<int> {4});
    EXPECT_EQ(sync.completions.size(), 1u);
}

TEST(FlatMapTest, KeepsEveryInnerPublisherLiveAndFinishesAfterAllOfThem)
{
    PassthroughSubject<int> upstream;
    std::vector<std::unique_ptr<PassthroughSubject<int>>> inners;
    for (int i = 0; i < 3; ++i)
        inners.push_back(std::make_unique<PassthroughSubject<int>>());
    Recorder<int> r;
    auto c = upstream.publisher()
                 .flatMap([&](int i) { return inners[i]->publisher().map([i](int v) { return i * 100 + v; }); })
                 .subscribe(r.subscriber());
    upstream.send(0);
    upstream.send(1);
    inners[0]->send(1);
    inners[1]->send(1);
    upstream.send(2);
    inners[2]->send(1);
    inners[0]->send(2);
    EXPECT_EQ(r.values, (std::vector<int> {1, 101, 201, 2}));

    upstream.send(Completion::finished());
    inners[0]->send(Completion::finished());
    inners[1]->send(Completion::finished());
    inners[2]->send(3);
    EXPECT_TRUE(r.completions.empty()); // One inner is still live.
    inners[2]->send(Completion::finished());
    EXPECT_EQ(r.values.back(), 203);
    ASSERT_EQ(r.completions.size(), 1u);
    EXPECT_TRUE(r.completions[0].isFinished());
}

TEST(FlatMapTest, AnInnerFailureEndsEverything)
{
    PassthroughSubject<int> upstream;
    PassthroughSubject<int> healthy;
    PassthroughSubject<int> failing;
    Recorder<int> r;
    auto c = upstream.publisher()
                 .flatMap([&](int i) { return i == 0 ? healthy.publisher() : failing.publisher(); })
                 .subscribe(r.subscriber());
    upstream.send(0);
    upstream.send(1);
    healthy.send(10);
    failing.send(failure());
    healthy.send(11);
    upstream.send(0);
    healthy.send(12);
    EXPECT_EQ(r.values, std::vector<int> {10});
    ASSERT_EQ(r.completions.size(), 1u);
    EXPECT_TRUE(r.completions[0].isFailure());
}

TEST(FlatMapTest, InnerPublishersThatFinishAtOnce)
{
    PassthroughSubject<int> upstream;
    Recorder<int> r;
    auto c = upstream.publisher().flatMap([](int n) { return just(std::vector<int>(n, n)); }).subscribe(r.subscriber());
    upstream.send(1);
    upstream.send(2);
    EXPECT_TRUE(r.completions.empty());
    upstream.send(Completion::finished());
    EXPECT_EQ(r.values, (std::vector<int> {1, 2, 2}));
    EXPECT_EQ(r.completions.size(), 1u);

    Recorder<int> all;
    auto d = just({1, 2}).flatMap([](int n) { return just({n, -n}); }).subscribe(all.subscriber());
    EXPECT_EQ(all.values, (std::vector<int> {1, -1, 2, -2}));
    EXPECT_EQ(all.completions.size(), 1u);
}

TEST(DebounceTest, ABurstThenQuietGivesTheLastValueOnce)
{
    PassthroughSubject<int> subject;
    Recorder<int> r;
    auto c = subject.publisher().debounce(200ms, CustomScheduler::main()).subscribe(r.subscriber());
    // The burst lasts longer than the interval: the timer set by the first
    // value must not let anything through while newer values keep coming.
    for (int v = 1; v <= 30; ++v) {
        subject.send(v);
        spinFor(10ms);
    }
    EXPECT_TRUE(r.values.empty());
    ASSERT_TRUE(spinUntil([&] { return r.valueCount() == 1; }));
    spinFor(300ms);
    EXPECT_EQ(r.values, std::vector<int> {30});
    EXPECT_TRUE(r.allOnMain);
}

TEST(DebounceTest, ValuesFurtherApartThanTheIntervalAllPass)
{
    PassthroughSubject<int> subject;
    Recorder<int> r;
    auto c = subject.publisher().debounce(30ms, CustomScheduler::main()).subscribe(r.subscriber());
    for (int v = 1; v <= 3; ++v) {
        subject.send(v);
        ASSERT_TRUE(spinUntil([&] { return r.valueCount() == size_t(v); }));
        spinFor(60ms);
    }
    EXPECT_EQ(r.values, (std::vector<int> {1, 2, 3}));
}

TEST(DebounceTest, SendsFromAWorkerArriveOnTheSchedulerAndCompletionFlushes)
{
    PassthroughSubject<int> subject;
    Recorder<int> r;
    // An interval no run lasts: what arrives came with the completion.
    auto c = subject.publisher().debounce(1h, CustomScheduler::main()).subscribe(r.subscriber());
    std::thread([&] {
        subject.send(1);
        subject.send(2);
        subject.send(Completion::finished());
    }).join();
    ASSERT_TRUE(spinUntil([&] { return r.completionCount() == 1; }));
    EXPECT_EQ(r.values, std::vector<int> {2});
    EXPECT_TRUE(r.allOnMain);
}

TEST(DebounceTest, SettingsWatcherChainDeliversDistinctSettledValues)
{
    PassthroughSubject<int> subject;
    Recorder<int> r;
    auto c = subject.publisher().debounce(40ms, CustomScheduler::main()).removeDuplicates().subscribe(r.subscriber());
    auto burst = [&](std::vector<int> values) {
        for (int v : values)
            subject.send(v);
        spinFor(150ms);
    };
    burst({1, 2});
    burst({3, 2});
    burst({2});
    burst({4});
    ASSERT_TRUE(spinUntil([&] { return r.valueCount() >= 2; }));
    EXPECT_EQ(r.values, (std::vector<int> {2, 4}));
}

TEST(CollectByTimeTest, ValuesFromManyThreadsArriveOnceInBatchesOnTheMainThread)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 3000;
    PassthroughSubject<int> subject;
    Recorder<std::vector<int>> r;
    auto c = subject.publisher().collectByTime(20ms, CustomScheduler::main()).subscribe(r.subscriber());

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                subject.send(t * kPerThread + i);
                if (i % 100 == 0)
                    std::this_thread::sleep_for(2ms); // Spread over several intervals.
            }
        });
    }
    auto total = [&] {
        size_t n = 0;
        for (const auto& batch : r.snapshot())
            n += batch.size();
        return n;
    };
    // The main loop keeps running while the workers send.
    ASSERT_TRUE(spinUntil([&] { return total() == size_t(kThreads * kPerThread); }));
    for (auto& t : threads)
        t.join();
    spinFor(60ms);

    const auto batches = r.snapshot();
    EXPECT_TRUE(r.allOnMain);
    EXPECT_GT(batches.size(), 1u);
    std::vector<std::vector<int>> perThread(kThreads);
    for (const auto& batch : batches) {
        EXPECT_FALSE(batch.empty());
        for (int v : batch)
            perThread[v / kPerThread].push_back(v % kPerThread);
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(perThread[t].size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(perThread[t][i], i);
    }
}

TEST(CollectByTimeTest, CompletionFlushesWhatIsHeldThenCompletes)
{
    PassthroughSubject<int> subject;
    Recorder<std::vector<int>> r;
    // An interval no run lasts: what arrives came with the completion.
    auto c = subject.publisher().collectByTime(1h, CustomScheduler::main()).subscribe(r.subscriber());
    subject.send(1);
    subject.send(2);
    subject.send(Completion::finished());
    EXPECT_TRUE(r.values.empty()); // Through the scheduler, after earlier batches.
    ASSERT_TRUE(spinUntil([&] { return r.completionCount() == 1; }));
    EXPECT_EQ(r.values, (std::vector<std::vector<int>> {{1, 2}}));
}

TEST(CollectByTimeTest, NothingIsDeliveredForQuietIntervals)
{
    PassthroughSubject<int> subject;
    Recorder<std::vector<int>> r;
    auto c = subject.publisher().collectByTime(10ms, CustomScheduler::main()).subscribe(r.subscriber());
    spinFor(80ms);
    EXPECT_TRUE(r.values.empty());
    subject.send(1);
    ASSERT_TRUE(spinUntil([&] { return r.valueCount() == 1; }));
    spinFor(80ms);
    EXPECT_EQ(r.values, (std::vector<std::vector<int>> {{1}}));
}

TEST(JoinByTimeTest, BatchesFromManyThreadsArriveJoinedInOrderOnTheMainThread)
{
    constexpr int kThreads = 4;
    constexpr int kBatches = 200;
    constexpr int kPerBatch = 5;
    PassthroughSubject<std::vector<int>> subject;
    Recorder<std::vector<int>> r;
    auto c = joinByTime(subject.publisher(), 20ms, CustomScheduler::main()).subscribe(r.subscriber());

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int b = 0; b < kBatches; ++b) {
                std::vector<int> batch;
                for (int i = 0; i < kPerBatch; ++i)
                    batch.push_back(t * kBatches * kPerBatch + b * kPerBatch + i);
                subject.send(batch);
                if (b % 20 == 0)
                    std::this_thread::sleep_for(2ms);
            }
            subject.send(std::vector<int> {}); // an empty batch adds nothing
        });
    }
    constexpr size_t kTotal = size_t(kThreads) * kBatches * kPerBatch;
    auto total = [&] {
        size_t n = 0;
        for (const auto& batch : r.snapshot())
            n += batch.size();
        return n;
    };
    ASSERT_TRUE(spinUntil([&] { return total() == kTotal; }));
    for (auto& t : threads)
        t.join();
    spinFor(60ms);

    const auto joined = r.snapshot();
    EXPECT_TRUE(r.allOnMain);
    EXPECT_LT(joined.size(), size_t(kThreads * kBatches)) << "batches of one interval arrive as one";
    std::vector<std::vector<int>> perThread(kThreads);
    for (const auto& batch : joined) {
        EXPECT_FALSE(batch.empty());
        for (int v : batch)
            perThread[v / (kBatches * kPerBatch)].push_back(v % (kBatches * kPerBatch));
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(perThread[t].size(), size_t(kBatches * kPerBatch));
        for (int i = 0; i < kBatches * kPerBatch; ++i)
            ASSERT_EQ(perThread[t][i], i);
    }
}

TEST(JoinByTimeTest, CompletionDeliversWhatIsHeldThenCompletes)
{
    PassthroughSubject<std::vector<int>> subject;
    Recorder<std::vector<int>> r;
    // An interval no run lasts: what arrives came with the completion.
    auto c = joinByTime(subject.publisher(), 1h, CustomScheduler::main()).subscribe(r.subscriber());
    subject.send(std::vector<int> {1, 2});
    subject.send(std::vector<int> {3});
    subject.send(Completion::finished());
    subject.send(std::vector<int> {4}); // after the completion: dropped
    ASSERT_TRUE(spinUntil([&] { return r.completionCount() == 1; }));
    EXPECT_EQ(r.values, (std::vector<std::vector<int>> {{1, 2, 3}}));
}

TEST(ReceiveOnTest, DeliversOnTheMainThreadInOrder)
{
    PassthroughSubject<int> subject;
    Recorder<int> r;
    auto c = subject.publisher().removeDuplicates().receiveOn(CustomScheduler::main()).subscribe(r.subscriber());
    // The main loop runs while the worker sends.
    std::thread worker([&] {
        for (int round = 0; round < 100; ++round) {
            for (int v : {1, 1, 2, 2})
                subject.send(round * 10 + v);
        }
        subject.send(Completion::finished());
    });
    const bool completed = spinUntil([&] { return r.completionCount() == 1; });
    worker.join();
    ASSERT_TRUE(completed);
    std::vector<int> expected;
    for (int round = 0; round < 100; ++round) {
        expected.push_back(round * 10 + 1);
        expected.push_back(round * 10 + 2);
    }
    EXPECT_EQ(r.snapshot(), expected);
    EXPECT_TRUE(r.allOnMain);
}

TEST(ReceiveOnTest, CancelInsideAHandlerDropsWhatIsAlreadyQueued)
{
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    AnyCancellable c;
    c = subject.publisher().receiveOn(CustomScheduler::main()).sink([&](const int& v) {
        seen.push_back(v);
        c.cancel();
    });
    subject.send(1);
    subject.send(2);
    subject.send(3);
    spinFor(50ms);
    EXPECT_EQ(seen, std::vector<int> {1});
}

TEST(OperatorLifetimeTest, ReleasingTheHandleReleasesEveryOperatorsState)
{
    struct Chain {
        const char* name;
        std::function<AnyCancellable(Publisher<int>, std::function<void()>)> subscribe;
    };
    auto& main = CustomScheduler::main();
    const std::vector<Chain> chains = {
        {"removeDuplicates",
         [](Publisher<int> p, std::function<void()> f) { return p.removeDuplicates().sink([f](const int&) { f(); }); }},
        {"debounce", [&](Publisher<int> p,
                         std::function<void()> f) { return p.debounce(1ms, main).sink([f](const int&) { f(); }); }},
        {"collectByTime",
         [&](Publisher<int> p, std::function<void()> f) {
             return p.collectByTime(1ms, main).sink([f](const std::vector<int>&) { f(); });
         }},
        {"joinByTime",
         [&](Publisher<int> p, std::function<void()> f) {
             auto batches = p.map([](int v) { return std::vector<int> {v}; });
             return joinByTime(batches, 1ms, main).sink([f](const std::vector<int>&) { f(); });
         }},
        {"receiveOn",
         [&](Publisher<int> p, std::function<void()> f) { return p.receiveOn(main).sink([f](const int&) { f(); }); }},
        {"deferFirst",
         [&](Publisher<int> p, std::function<void()> f) { return p.deferFirst(main).sink([f](const int&) { f(); }); }},
        {"flatMap",
         [](Publisher<int> p, std::function<void()> f) {
             return p.flatMap([p](int) { return p; }).sink([f](const int&) { f(); });
         }},
        {"first", [](Publisher<int> p, std::function<void()> f) { return p.first().sink([f](const int&) { f(); }); }},
    };
    for (bool complete : {false, true}) {
        for (const auto& chain : chains) {
            SCOPED_TRACE(std::string(chain.name) + (complete ? " after completion" : ""));
            PassthroughSubject<int> subject;
            auto token = std::make_shared<int>(0);
            std::weak_ptr<int> watch = token;
            int delivered = 0;
            auto c = chain.subscribe(subject.publisher(), [token, &delivered] { ++delivered; });
            token.reset();
            subject.send(1);
            subject.send(2);
            ASSERT_TRUE(spinUntil([&] { return delivered > 0; }));
            if (complete) {
                subject.send(Completion::finished());
                spinFor(20ms);
            }
            c.cancel();
            // Pending timers and posted calls let go once they have run.
            EXPECT_TRUE(spinUntil([&] { return watch.expired(); }, 2s));
        }
    }
}

} // namespace
} // namespace vardun
