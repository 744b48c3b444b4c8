#pragma once

#include <cmath>

namespace vardun {

// The six standard ways to round a real number to a whole one.
enum class RoundingRule {
    toNearestOrAwayFromZero, // 2.5 -> 3, -2.5 -> -3
    toNearestOrEven,         // 2.5 -> 2, 3.5 -> 4
    up,                      // toward +infinity
    down,                    // toward -infinity
    towardZero,
    awayFromZero,
};

inline double rounded(double value, RoundingRule rule)
{
    switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero:
        return std::round(value);
    case RoundingRule::toNearestOrEven:
        // Independent of the floating-point environment's rounding mode,
        // unlike std::nearbyint. Halving is exact, so the tie test is too.
        if (std::fabs(value - std::trunc(value)) == 0.5)
            return 2.0 * std::round(value / 2.0);
        return std::round(value);
    case RoundingRule::up:
        return std::ceil(value);
    case RoundingRule::down:
        return std::floor(value);
    case RoundingRule::towardZero:
        return std::trunc(value);
    case RoundingRule::awayFromZero:
        return value < 0 ? std::floor(value) : std::ceil(value);
    }
    return value;
}

} // namespace vardun
