#include "foundation/utils/EventLoopTurn.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <thread>

namespace vardun {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Two timers due at once run in one turn: the second sees the turn's start,
// before the first's work, not its own; a later turn starts afresh.
TEST(EventLoopTurnTest, WorkDispatchedInOneTurnSharesItsStart)
{
    EventLoopTurn::started(); // the watch from now on
    testing::spinFor(5ms);
    std::optional<Clock::time_point> first, second, later;
    Clock::time_point secondRan;
    QTimer::singleShot(1, [&] {
        first = EventLoopTurn::started();
        std::this_thread::sleep_for(30ms);
    });
    QTimer::singleShot(1, [&] {
        second = EventLoopTurn::started();
        secondRan = Clock::now();
    });
    std::this_thread::sleep_for(10ms); // both overdue when the loop next wakes
    testing::spinFor(20ms);
    QTimer::singleShot(1, [&] { later = EventLoopTurn::started(); });
    testing::spinUntil([&] { return later.has_value(); });

    ASSERT_TRUE(first && second && later);
    EXPECT_EQ(*first, *second);
    EXPECT_GE(secondRan - *second, 30ms);
    EXPECT_GE(*later - *first, 30ms);
}

} // namespace
} // namespace vardun
