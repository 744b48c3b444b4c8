#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>
#include <ratio>
#include <type_traits>

namespace vardun {

// A signed 128-bit count, for exact sums of seconds and attoseconds.
__extension__ typedef __int128 Int128;

// A span of time with attosecond precision: `seconds` + `attoseconds` / 10^18.
// Both components carry the sign of the whole (-1.5 s is -1 s and -5·10^17 as),
// and |attoseconds| < 10^18. Durations beyond ±(2^63 − 1) seconds saturate
// at their creation.
class Duration {
public:
    static constexpr std::int64_t kAttosecondsPerSecond = 1'000'000'000'000'000'000;

    constexpr Duration() = default;

    // Exact for every integral tick type; floating ticks go through fromSeconds().
    template <class Rep, class Period>
    constexpr Duration(std::chrono::duration<Rep, Period> value) // NOLINT: converts like chrono does
    {
        if constexpr (std::is_floating_point_v<Rep>) {
            *this = fromSeconds(std::chrono::duration<double>(value).count());
        } else {
            // seconds = count · num / den; the rest of that division, scaled
            // to attoseconds, stays below 10^18 · den and cannot overflow.
            const Int128 scaled = Int128(value.count()) * Period::num;
            const Int128 rest = scaled % Period::den;
            *this = fromTotalAttoseconds(0, scaled / Period::den, rest * kAttosecondsPerSecond / Period::den);
        }
    }

    // Normalises any mix of signs; `fromComponents(1, -1)` is 1 s less one attosecond.
    static constexpr Duration fromComponents(std::int64_t seconds, std::int64_t attoseconds)
    {
        return fromTotalAttoseconds(0, seconds, attoseconds);
    }
    static constexpr Duration fromAttoseconds(Int128 attoseconds) { return fromTotalAttoseconds(attoseconds, 0, 0); }
    // Not-a-number gives zero; values beyond the range saturate.
    static Duration fromSeconds(double seconds);
    static Duration fromMilliseconds(double milliseconds);
    static constexpr Duration zero() { return {}; }

    constexpr std::int64_t seconds() const { return seconds_; }
    constexpr std::int64_t attoseconds() const { return attoseconds_; }
    constexpr Int128 totalAttoseconds() const { return Int128(seconds_) * kAttosecondsPerSecond + attoseconds_; }

    // Whole milliseconds, truncated toward zero; saturates at the Int64 limits.
    std::int64_t milliseconds() const;
    // Whole nanoseconds, truncated toward zero; saturates at the Int64 limits.
    std::int64_t nanoseconds() const;
    // Seconds as a real number.
    double timeInterval() const;

    constexpr Duration operator-() const { return fromAttoseconds(-totalAttoseconds()); }
    friend constexpr Duration operator+(Duration a, Duration b)
    {
        return fromAttoseconds(a.totalAttoseconds() + b.totalAttoseconds());
    }
    friend constexpr Duration operator-(Duration a, Duration b)
    {
        return fromAttoseconds(a.totalAttoseconds() - b.totalAttoseconds());
    }
    friend constexpr bool operator==(Duration, Duration) = default;
    friend constexpr std::strong_ordering operator<=>(Duration a, Duration b)
    {
        if (auto c = a.seconds_ <=> b.seconds_; c != 0)
            return c;
        return a.attoseconds_ <=> b.attoseconds_;
    }

private:
    // base + seconds · 10^18 + attoseconds, with the seconds clamped to Int64.
    static constexpr Duration fromTotalAttoseconds(Int128 base, Int128 seconds, Int128 attoseconds)
    {
        const Int128 total = base + attoseconds;
        Int128 wholeSeconds = seconds + total / kAttosecondsPerSecond;
        Int128 rest = total % kAttosecondsPerSecond;
        // Bring the rest to the sign of the whole.
        if (wholeSeconds > 0 && rest < 0) {
            --wholeSeconds;
            rest += kAttosecondsPerSecond;
        } else if (wholeSeconds < 0 && rest > 0) {
            ++wholeSeconds;
            rest -= kAttosecondsPerSecond;
        }
        Duration d;
        constexpr auto max = std::numeric_limits<std::int64_t>::max();
        constexpr auto min = std::numeric_limits<std::int64_t>::min();
        if (wholeSeconds > max) {
            d.seconds_ = max;
            d.attoseconds_ = kAttosecondsPerSecond - 1;
        } else if (wholeSeconds < min) {
            d.seconds_ = min;
            d.attoseconds_ = -(kAttosecondsPerSecond - 1);
        } else {
            d.seconds_ = static_cast<std::int64_t>(wholeSeconds);
            d.attoseconds_ = static_cast<std::int64_t>(rest);
        }
        return d;
    }

    std::int64_t seconds_ = 0;
    std::int64_t attoseconds_ = 0;
};

} // namespace vardun
