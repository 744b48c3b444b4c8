#include "foundation/utils/FormattedDuration.h"

#include <cmath>

namespace vardun {

namespace {

QString twoDigits(Int128 value)
{
    return QStringLiteral("%1").arg(static_cast<qlonglong>(value), 2, 10, QLatin1Char('0'));
}

QString decimal(Int128 value)
{
    return QString::number(static_cast<qlonglong>(value));
}

} // namespace

QString FormattedDuration::description() const
{
    const Int128 attoseconds = duration.totalAttoseconds();
    if (attoseconds <= 0)
        return QStringLiteral("0ms");
    const double milliseconds = static_cast<double>(attoseconds) / 1e15;

    if (precision == DurationPrecision::subMillisecond && milliseconds < 1) {
        const auto hundredths = static_cast<Int128>(std::round(milliseconds * 100));
        if (hundredths < 1)
            return QStringLiteral("0ms");
        if (hundredths > 99)
            return QStringLiteral("1ms");
        return QStringLiteral("0.") + twoDigits(hundredths) + QStringLiteral("ms");
    }

    // Int128 holds every representable duration in milliseconds (about 2^73),
    // so the roundings below never overflow; the hours then fit in Int64.
    const auto n = static_cast<Int128>(std::round(milliseconds));
    if (n < 1)
        return QStringLiteral("0ms");
    if (n <= 999)
        return decimal(n) + QStringLiteral("ms");

    const Int128 centiseconds = (n + 5) / 10 * 10;
    if (centiseconds <= 599'999) {
        const Int128 wholeSeconds = centiseconds / 1000;
        const Int128 fraction = centiseconds % 1000 / 10;
        if (fraction >= 1)
            return decimal(wholeSeconds) + QLatin1Char('.') + twoDigits(fraction) + QLatin1Char('s');
        return decimal(wholeSeconds) + QLatin1Char('s');
    }

    const Int128 tenthsOfMinutes = (n + 3000) / 6000 * 6000;
    if (tenthsOfMinutes < 3'600'000) {
        const Int128 minutes = tenthsOfMinutes / 60'000;
        const Int128 tenth = tenthsOfMinutes % 60'000 / 6000;
        if (tenth >= 1)
            return decimal(minutes) + QLatin1Char('.') + decimal(tenth) + QStringLiteral("min");
        return decimal(minutes) + QStringLiteral("min");
    }

    const Int128 tenthsOfHours = (n + 180'000) / 360'000 * 360'000;
    const Int128 hours = tenthsOfHours / 3'600'000;
    const Int128 tenth = tenthsOfHours % 3'600'000 / 360'000;
    if (tenth >= 1)
        return decimal(hours) + QLatin1Char('.') + decimal(tenth) + QLatin1Char('h');
    return decimal(hours) + QLatin1Char('h');
}

} // namespace vardun
