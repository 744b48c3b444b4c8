#include "foundation/utils/GradualRelease.h"

#include <deque>
#include <memory>

#include <gtest/gtest.h>

using namespace vardun;

namespace {

// Runs one scheduled action per turn(), in the order scheduled, once due.
class TurnScheduler final : public Scheduler {
public:
    TimePoint now() const override { return now_; }
    Stride minimumTolerance() const override { return Stride::zero(); }
    void schedule(std::function<void()> action) override { tasks_.push_back({now_, std::move(action)}); }
    void scheduleAfter(TimePoint time, Stride, std::function<void()> action) override
    {
        tasks_.push_back({time, std::move(action)});
    }
    AnyCancellable scheduleRepeating(TimePoint, Stride, Stride, std::function<void()>) override { return {}; }

    // False when nothing is due.
    bool turn()
    {
        if (tasks_.empty() || tasks_.front().due > now_)
            return false;
        auto action = std::move(tasks_.front().action);
        tasks_.pop_front();
        action();
        return true;
    }
    void advance(Stride by) { now_ += by; }
    size_t scheduled() const { return tasks_.size(); }

private:
    struct Task {
        TimePoint due;
        std::function<void()> action;
    };
    TimePoint now_ {};
    std::deque<Task> tasks_;
};

} // namespace

TEST(GradualRelease, DropsAFewReferencesATurnOnceDue)
{
    struct Case {
        const char* name;
        Scheduler::Stride startAfter;
    };
    for (const Case& c :
         {Case {"at once", Scheduler::Stride::zero()}, Case {"a second later", std::chrono::seconds(1)}}) {
        TurnScheduler scheduler;
        std::vector<std::shared_ptr<int>> items;
        std::vector<std::weak_ptr<int>> watched;
        for (int i = 0; i < 5; ++i) {
            items.push_back(std::make_shared<int>(i));
            watched.push_back(items.back());
        }
        const std::shared_ptr<int> keptElsewhere = items[4];
        const auto alive = [&] {
            return std::count_if(watched.begin(), watched.end(), [](const auto& w) { return !w.expired(); });
        };
        releaseGradually(std::move(items), scheduler, 2, c.startAfter);
        EXPECT_EQ(alive(), 5) << c.name << ": nothing goes inside the call";
        if (c.startAfter > Scheduler::Stride::zero()) {
            EXPECT_FALSE(scheduler.turn()) << c.name;
            scheduler.advance(c.startAfter);
        }
        ASSERT_TRUE(scheduler.turn()) << c.name;
        EXPECT_EQ(alive(), 4) << c.name << ": the last two, one of them still held elsewhere";
        EXPECT_FALSE(watched[3].lock()) << c.name;
        EXPECT_EQ(*watched[4].lock(), 4) << c.name;
        ASSERT_TRUE(scheduler.turn()) << c.name;
        EXPECT_EQ(alive(), 2) << c.name;
        ASSERT_TRUE(scheduler.turn()) << c.name;
        EXPECT_EQ(alive(), 1) << c.name << ": only the one held elsewhere";
        EXPECT_EQ(scheduler.scheduled(), 0u) << c.name << ": done";
    }
    TurnScheduler scheduler;
    releaseGradually(std::vector<std::shared_ptr<int>> {}, scheduler);
    EXPECT_EQ(scheduler.scheduled(), 0u) << "nothing to release, nothing scheduled";
}

TEST(ReleaseQueue, WaitsForQuietThenReleasesAFewATurn)
{
    TurnScheduler scheduler;
    const auto second = std::chrono::seconds(1);
    std::vector<std::weak_ptr<int>> watched;
    const auto batch = [&](int n) {
        std::vector<std::shared_ptr<int>> items;
        for (int i = 0; i < n; ++i) {
            items.push_back(std::make_shared<int>(i));
            watched.push_back(items.back());
        }
        return items;
    };
    const auto alive = [&] {
        return std::count_if(watched.begin(), watched.end(), [](const auto& w) { return !w.expired(); });
    };
    {
        ReleaseQueue<std::shared_ptr<int>> queue(scheduler, 2, second, 100);
        queue.add(batch(3));
        scheduler.advance(std::chrono::milliseconds(600));
        queue.add(batch(2));
        scheduler.advance(std::chrono::milliseconds(600));
        while (scheduler.turn()) {
        }
        EXPECT_EQ(alive(), 5) << "each add puts the start back";
        scheduler.advance(std::chrono::milliseconds(400));
        ASSERT_TRUE(scheduler.turn());
        EXPECT_EQ(alive(), 3);
        EXPECT_EQ(queue.held(), 3u);
        queue.add(batch(1));
        while (scheduler.turn()) {
        }
        EXPECT_EQ(alive(), 4) << "an add in the middle stops the release until quiet again";
        scheduler.advance(second);
        while (scheduler.turn()) {
        }
        EXPECT_EQ(alive(), 0);
        EXPECT_EQ(queue.held(), 0u);
        EXPECT_EQ(scheduler.scheduled(), 0u);
    }
    watched.clear();
    {
        ReleaseQueue<std::shared_ptr<int>> queue(scheduler, 2, second, 3);
        queue.add(batch(2));
        queue.add(batch(2)); // over the limit: the start is not put back again
        scheduler.advance(second);
        ASSERT_TRUE(scheduler.turn());
        EXPECT_EQ(alive(), 2);
        queue.add(batch(2));
        ASSERT_TRUE(scheduler.turn());
        EXPECT_EQ(alive(), 2) << "still over the limit: no pause";
        queue.add(batch(3));
    }
    EXPECT_EQ(alive(), 5) << "a queue that goes leaves its items to a gradual release";
    while (scheduler.turn()) {
    }
    EXPECT_EQ(alive(), 0);
}
