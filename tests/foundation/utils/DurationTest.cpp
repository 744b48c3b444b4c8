#include "foundation/utils/Duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vardun {
namespace {

using namespace std::chrono_literals;

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kAtto = Duration::kAttosecondsPerSecond;

struct ComponentsCase {
    const char* name;
    Duration duration;
    std::int64_t seconds;
    std::int64_t attoseconds;
};

TEST(DurationTest, NormalisesComponentsToTheSignOfTheWhole)
{
    const ComponentsCase cases[] = {
        {"1500ms", 1500ms, 1, kAtto / 2},
        {"-1500ms", -1500ms, -1, -kAtto / 2},
        {"2h", 2h, 7200, 0},
        {"1ns", 1ns, 0, 1'000'000'000},
        {"a third of a second", std::chrono::duration<std::int64_t, std::ratio<1, 3>>(1), 0, kAtto / 3},
        {"double seconds", std::chrono::duration<double>(1.5), 1, kAtto / 2},
        {"1 s less 1 as", Duration::fromComponents(1, -1), 0, kAtto - 1},
        {"-1 s plus 1 as", Duration::fromComponents(-1, 1), 0, -(kAtto - 1)},
        {"attoseconds carry", Duration::fromComponents(1, kAtto + 5), 2, 5},
        {"fromSeconds(-0.25)", Duration::fromSeconds(-0.25), 0, -kAtto / 4},
        {"fromMilliseconds(-2500)", Duration::fromMilliseconds(-2500), -2, -kAtto / 2},
        {"NaN", Duration::fromSeconds(std::nan("")), 0, 0},
        {"beyond Int64 seconds", Duration::fromSeconds(1e300), kMax, kAtto - 1},
        {"beyond Int64 seconds, negative", Duration::fromMilliseconds(-1e300), kMin, -(kAtto - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.duration.seconds(), c.seconds);
        EXPECT_EQ(c.duration.attoseconds(), c.attoseconds);
    }
}

struct ReadingCase {
    const char* name;
    Duration duration;
    std::int64_t milliseconds;
    std::int64_t nanoseconds;
    double timeInterval;
};

TEST(DurationTest, WholeUnitReadingsTruncateAndSaturate)
{
    const ReadingCase cases[] = {
        {"1.5 s", Duration::fromSeconds(1.5), 1500, 1'500'000'000, 1.5},
        {"-1.5 s", Duration::fromSeconds(-1.5), -1500, -1'500'000'000, -1.5},
        // The whole part is kept exact, not taken from 1.234 s.
        {"1234 ms from a real number", Duration::fromMilliseconds(1234), 1234, 1'234'000'000, 1.234},
        {"1 ms less 1 as", Duration::fromAttoseconds(kAtto / 1000 - 1), 0, 999'999, (kAtto / 1000 - 1) / 1e18},
        {"-1.9999 ms", Duration::fromAttoseconds(-1'999'900'000'000'000), -1, -1'999'900, -1.9999e-3},
        {"1e16 s: the product overflows", Duration::fromSeconds(1e16), kMax, kMax, 1e16},
        {"-1e16 s: the product overflows", -Duration::fromSeconds(1e16), kMin, kMin, -1e16},
        // seconds · 1000 fits; adding the 999 ms of the attoseconds does not.
        {"the sum overflows", Duration::fromComponents(kMax / 1000, kAtto - 1), kMax, kMax,
         static_cast<double>(kMax / 1000) + 1},
        {"the sum overflows, negative", Duration::fromComponents(kMin / 1000, -(kAtto - 1)), kMin, kMin,
         static_cast<double>(kMin / 1000) - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.duration.milliseconds(), c.milliseconds);
        EXPECT_EQ(c.duration.nanoseconds(), c.nanoseconds);
        EXPECT_DOUBLE_EQ(c.duration.timeInterval(), c.timeInterval);
    }
}

TEST(DurationTest, OrdersAndAddsAcrossZero)
{
    const Duration half = 500ms;
    EXPECT_LT(-half, Duration::zero());
    EXPECT_LT(Duration(-1500ms), -half);
    EXPECT_LT(Duration(-1100ms), Duration(-1ms));
    EXPECT_EQ(half - Duration(1500ms), Duration(-1s));
    EXPECT_EQ(Duration(-300ms) + Duration(1s), Duration(700ms));
}

} // namespace
} // namespace vardun
