#include "foundation/utils/Duration.h"

#include <cmath>

namespace vardun {

namespace {

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();

// Splits `value` units into whole units and a fraction so that the whole part
// stays exact: 1234 ms must not turn into 1.2339999... s on the way.
Duration fromUnits(double value, std::int64_t attosecondsPerUnit)
{
    if (std::isnan(value))
        return Duration::zero();
    // Past ±2^63 seconds the result saturates anyway; this bound keeps the
    // conversion to Int128 defined.
    const double limit = 1e20 * static_cast<double>(Duration::kAttosecondsPerSecond / attosecondsPerUnit);
    if (value >= limit)
        return Duration::fromComponents(kInt64Max, Duration::kAttosecondsPerSecond - 1);
    if (value <= -limit)
        return Duration::fromComponents(kInt64Min, -(Duration::kAttosecondsPerSecond - 1));
    const double whole = std::trunc(value);
    const double fraction = value - whole;
    const auto fractionAttoseconds = std::llround(fraction * static_cast<double>(attosecondsPerUnit));
    return Duration::fromAttoseconds(static_cast<Int128>(whole) * attosecondsPerUnit + fractionAttoseconds);
}

// seconds · factor + attoseconds / divisor, saturating as the readings require:
// an overflowing product goes to the limit of the seconds' sign, an
// overflowing sum to the limit of the product's sign.
std::int64_t wholeUnits(std::int64_t seconds, std::int64_t attoseconds, std::int64_t factor, std::int64_t divisor)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(seconds, factor, &product))
        return seconds >= 0 ? kInt64Max : kInt64Min;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(product, attoseconds / divisor, &sum))
        return product >= 0 ? kInt64Max : kInt64Min;
    return sum;
}

} // namespace

Duration Duration::fromSeconds(double seconds)
{
    return fromUnits(seconds, kAttosecondsPerSecond);
}

Duration Duration::fromMilliseconds(double milliseconds)
{
    return fromUnits(milliseconds, kAttosecondsPerSecond / 1000);
}

std::int64_t Duration::milliseconds() const
{
    return wholeUnits(seconds_, attoseconds_, 1000, 1'000'000'000'000'000);
}

std::int64_t Duration::nanoseconds() const
{
    return wholeUnits(seconds_, attoseconds_, 1'000'000'000, 1'000'000'000);
}

double Duration::timeInterval() const
{
    return static_cast<double>(seconds_) + static_cast<double>(attoseconds_) / 1e18;
}

} // namespace vardun
