#pragma once

#include "foundation/utils/Duration.h"

#include <QString>

namespace vardun {

enum class DurationPrecision {
    standard,
    // Below one millisecond, shows hundredths of a millisecond ("0.25ms").
    subMillisecond,
};

// The short form of a timing: "0ms", "13ms", "1.23s", "15.5min", "34.3h".
// Milliseconds round half away from zero, seconds keep two decimals and go
// up to 599.99s, minutes and hours keep at most one decimal. The text is for
// display only: it uses a point and no digit grouping in every locale.
struct FormattedDuration {
    Duration duration;
    DurationPrecision precision = DurationPrecision::standard;

    explicit FormattedDuration(Duration duration, DurationPrecision precision = DurationPrecision::standard)
        : duration(duration), precision(precision)
    {
    }

    QString description() const;

    friend bool operator==(const FormattedDuration&, const FormattedDuration&) = default;
};

} // namespace vardun
