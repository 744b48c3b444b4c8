#include "foundation/utils/Subject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace vardun {
namespace {

using namespace std::chrono_literals;

struct SubjectRecorder {
    std::vector<int> values;
    std::vector<Completion> completions;

    Subscriber<int> subscriber()
    {
        return Subscriber<int> {[this](const int& v) { values.push_back(v); },
                                [this](const Completion& c) { completions.push_back(c); }};
    }
};

TEST(PassthroughSubjectTest, DeliversSynchronouslyToTheSubscribersPresentAtEachSend)
{
    PassthroughSubject<int> subject;
    SubjectRecorder early;
    SubjectRecorder late;
    auto first = subject.publisher().subscribe(early.subscriber());
    subject.send(1);
    EXPECT_EQ(early.values, std::vector<int> {1});
    auto second = subject.publisher().subscribe(late.subscriber());
    subject.send(2);
    subject.send(3);
    EXPECT_EQ(early.values, (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(late.values, (std::vector<int> {2, 3}));
}

TEST(PassthroughSubjectTest, CancelAndDestroyStopDelivery)
{
    PassthroughSubject<int> subject;
    SubjectRecorder cancelled;
    SubjectRecorder destroyed;
    auto a = subject.publisher().subscribe(cancelled.subscriber());
    auto b = std::make_unique<AnyCancellable>(subject.publisher().subscribe(destroyed.subscriber()));
    subject.send(1);
    a.cancel();
    a.cancel(); // Idempotent.
    b.reset();
    subject.send(2);
    subject.send(Completion::finished());
    EXPECT_EQ(cancelled.values, std::vector<int> {1});
    EXPECT_EQ(destroyed.values, std::vector<int> {1});
    EXPECT_TRUE(cancelled.completions.empty());
    EXPECT_TRUE(destroyed.completions.empty());
}

struct CompletionCase {
    const char* name;
    bool failure;
};

class SubjectCompletionTest : public ::testing::TestWithParam<CompletionCase> {
protected:
    Completion completion() const
    {
        return GetParam().failure ? Completion::failure(std::make_exception_ptr(std::runtime_error("boom")))
                                  : Completion::finished();
    }
    void expectSame(const Completion& c) const
    {
        EXPECT_EQ(c.isFailure(), GetParam().failure);
        if (GetParam().failure) {
            EXPECT_THROW(std::rethrow_exception(c.error()), std::runtime_error);
        }
    }
};

TEST_P(SubjectCompletionTest, PassthroughIgnoresLaterSendsAndCompletesNewSubscribersAtOnce)
{
    PassthroughSubject<int> subject;
    SubjectRecorder before;
    auto a = subject.publisher().subscribe(before.subscriber());
    subject.send(1);
    subject.send(completion());
    subject.send(2);
    subject.send(Completion::finished());
    EXPECT_EQ(before.values, std::vector<int> {1});
    ASSERT_EQ(before.completions.size(), 1u);
    expectSame(before.completions[0]);

    SubjectRecorder after;
    auto b = subject.publisher().subscribe(after.subscriber());
    EXPECT_TRUE(after.values.empty());
    ASSERT_EQ(after.completions.size(), 1u);
    expectSame(after.completions[0]);
}

TEST_P(SubjectCompletionTest, PassthroughCompletedBeforeAnyoneAskedStillCompletesNewSubscribers)
{
    // Its state is made on first use; a completion makes it, a value does not
    // need to (nobody could have received it).
    PassthroughSubject<int> subject;
    subject.send(1);
    subject.send(completion());
    subject.send(2);
    SubjectRecorder after;
    auto a = subject.publisher().subscribe(after.subscriber());
    EXPECT_TRUE(after.values.empty());
    ASSERT_EQ(after.completions.size(), 1u);
    expectSame(after.completions[0]);
}

TEST_P(SubjectCompletionTest, CurrentValueGivesOnlyTheCompletionAfterIt)
{
    CurrentValueSubject<int> subject(1);
    subject.send(completion());
    subject.send(2);
    EXPECT_EQ(subject.value(), 1);
    SubjectRecorder after;
    auto b = subject.publisher().subscribe(after.subscriber());
    EXPECT_TRUE(after.values.empty());
    ASSERT_EQ(after.completions.size(), 1u);
    expectSame(after.completions[0]);
}

INSTANTIATE_TEST_SUITE_P(Completions, SubjectCompletionTest,
                         ::testing::Values(CompletionCase {"finished", false}, CompletionCase {"failure", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CurrentValueSubjectTest, NewSubscriberGetsTheCurrentValueAtOnceThenEveryNewOne)
{
    CurrentValueSubject<int> subject(7);
    SubjectRecorder r;
    auto c = subject.publisher().subscribe(r.subscriber());
    EXPECT_EQ(r.values, std::vector<int> {7});
    subject.send(7);
    subject.send(8);
    EXPECT_EQ(r.values, (std::vector<int> {7, 7, 8}));
    EXPECT_EQ(subject.value(), 8);
}

TEST(CurrentValueSubjectTest, StoresBeforeDelivering)
{
    CurrentValueSubject<int> subject(0);
    std::vector<int> seen;
    auto c = subject.publisher().sink([&](const int&) { seen.push_back(subject.value()); });
    subject.send(5);
    EXPECT_EQ(seen, (std::vector<int> {0, 5}));
}

TEST(SubjectReentrancyTest, HandlersMayCancelSubscribeAndSend)
{
    PassthroughSubject<int> subject;
    std::vector<int> selfCancelling;
    std::vector<int> other;
    std::vector<int> addedInHandler;
    AnyCancellable self;
    AnyCancellable added;
    self = subject.publisher().sink([&](const int& v) {
        selfCancelling.push_back(v);
        if (v == 2)
            self = AnyCancellable(); // Destroys the handle from inside its own delivery.
    });
    auto keep = subject.publisher().sink([&](const int& v) {
        other.push_back(v);
        if (v == 1)
            added = subject.publisher().sink([&](const int& w) { addedInHandler.push_back(w); });
        if (v == 3)
            subject.send(30);
    });
    for (int v : {1, 2, 3, 4})
        subject.send(v);
    EXPECT_EQ(selfCancelling, (std::vector<int> {1, 2}));
    EXPECT_EQ(other, (std::vector<int> {1, 2, 3, 30, 4}));
    // A send from inside a handler is delivered in full before the outer
    // send reaches the subscribers after that handler.
    EXPECT_EQ(addedInHandler, (std::vector<int> {2, 30, 3, 4}));
}

TEST(SubjectReentrancyTest, ASendFromTheFirstHandlerFollowsTheCurrentValue)
{
    CurrentValueSubject<int> subject(1);
    std::vector<int> seen;
    auto c = subject.publisher().sink([&](const int& v) {
        seen.push_back(v);
        if (v == 1)
            subject.send(2);
    });
    EXPECT_EQ(seen, (std::vector<int> {1, 2}));
    EXPECT_EQ(subject.value(), 2);
}

TEST(SubjectLifetimeTest, CancellingReleasesTheSubscriberAndItsState)
{
    PassthroughSubject<int> subject;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    auto c = subject.publisher().sink([token](const int&) {});
    token.reset();
    EXPECT_FALSE(watch.expired());
    c.cancel();
    EXPECT_TRUE(watch.expired());
}

TEST(SubjectThreadingTest, ManyThreadsSendingAtOnceDeliverEveryValueExactlyOnce)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 5000;
    PassthroughSubject<int> subject;
    std::mutex mutex;
    std::vector<std::vector<int>> perThread(kThreads);
    std::atomic<int> second {0};
    auto a = subject.publisher().sink([&](const int& v) {
        std::lock_guard lock(mutex);
        perThread[v / kPerThread].push_back(v % kPerThread);
    });
    auto b = subject.publisher().sink([&](const int&) { second.fetch_add(1); });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                subject.send(t * kPerThread + i);
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(second.load(), kThreads * kPerThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(perThread[t].size(), size_t(kPerThread)) << "thread " << t;
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(perThread[t][i], i) << "thread " << t; // Each sender's order holds.
    }
}

TEST(SubjectThreadingTest, PublishersAskedForFirstOnManyThreadsShareOneSubject)
{
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        PassthroughSubject<int> subject;
        std::atomic<int> delivered {0};
        std::vector<AnyCancellable> subscriptions(kThreads);
        std::atomic<bool> go {false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                subscriptions[t] = subject.publisher().sink([&](const int&) { delivered.fetch_add(1); });
            });
        }
        go.store(true);
        for (auto& t : threads)
            t.join();
        subject.send(1);
        ASSERT_EQ(delivered.load(), kThreads) << "round " << round;
    }
}

TEST(SubjectThreadingTest, NoNewDeliveryStartsAfterCancelFromAnotherThreadReturns)
{
    PassthroughSubject<int> subject;
    std::atomic<int> received {0};
    std::atomic<bool> stop {false};
    auto c = subject.publisher().sink([&](const int&) { received.fetch_add(1); });
    std::thread sender([&] {
        while (!stop.load())
            subject.send(1);
    });
    while (received.load() < 1000)
        std::this_thread::yield();
    c.cancel();
    const int atCancel = received.load();
    std::this_thread::sleep_for(20ms);
    const int later = received.load();
    stop.store(true);
    sender.join();
    // One delivery may have been under way on the sender when cancel() returned.
    EXPECT_LE(later - atCancel, 1);
}

TEST(SubjectThreadingTest, SubscribersComingAndGoingWhileOthersSend)
{
    PassthroughSubject<int> subject;
    std::atomic<int> steady {0};
    auto keep = subject.publisher().sink([&](const int&) { steady.fetch_add(1); });
    std::atomic<bool> stop {false};
    std::vector<std::thread> senders;
    std::atomic<int> sent {0};
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            while (!stop.load()) {
                subject.send(1);
                sent.fetch_add(1);
            }
        });
    }
    std::thread churn([&] {
        for (int i = 0; i < 2000; ++i) {
            auto c = subject.publisher().sink([](const int&) {});
            if (i % 2)
                c.cancel();
        }
    });
    churn.join();
    stop.store(true);
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(steady.load(), sent.load());
}

TEST(SubjectThreadingTest, CurrentValueNeverArrivesAfterANewerValueSentMeanwhile)
{
    CurrentValueSubject<int> subject(0);
    std::atomic<bool> stop {false};
    std::thread sender([&] {
        for (int i = 1; !stop.load(); ++i)
            subject.send(i);
    });
    struct Seen {
        std::mutex mutex;
        std::vector<int> values;
        bool first = true;
    };
    std::vector<std::shared_ptr<Seen>> all;
    std::vector<AnyCancellable> handles;
    for (int i = 0; i < 50; ++i) {
        auto seen = std::make_shared<Seen>();
        all.push_back(seen);
        handles.push_back(subject.publisher().sink([seen](const int& v) {
            std::unique_lock lock(seen->mutex);
            if (std::exchange(seen->first, false)) {
                // A slow first handler: newer values are sent meanwhile.
                lock.unlock();
                std::this_thread::sleep_for(1ms);
                lock.lock();
            }
            seen->values.push_back(v);
        }));
    }
    stop.store(true);
    sender.join();
    const int last = subject.value();
    for (const auto& seen : all) {
        std::lock_guard lock(seen->mutex);
        ASSERT_FALSE(seen->values.empty());
        for (size_t i = 1; i < seen->values.size(); ++i)
            ASSERT_LT(seen->values[i - 1], seen->values[i]);
        EXPECT_EQ(seen->values.back(), last);
    }
}

} // namespace
} // namespace vardun
