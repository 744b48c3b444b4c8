#include "core/text/BodySizeLimit.h"

#include <cmath>

namespace vardun {

namespace {

// `bytes` in `unit`s to the tenth, without a tenth of zero.
QString inUnits(qint64 bytes, double unit, const char* name)
{
    const double tenths = std::round(static_cast<double>(bytes) / unit * 10.0) / 10.0;
    QString figure = QString::number(tenths, 'f', 1);
    if (figure.endsWith(QLatin1String(".0")))
        figure.chop(2);
    return figure + QLatin1Char(' ') + QLatin1String(name);
}

} // namespace

const std::vector<BodySizeLimit>& bodySizeLimits()
{
    static const std::vector<BodySizeLimit> limits {
        {QStringLiteral("64 KB"), 65536},      {QStringLiteral("128 KB"), 131072},
        {QStringLiteral("256 KB"), 262144},    {QStringLiteral("512 KB"), 524288},
        {QStringLiteral("1 MB"), 1000000},     {QStringLiteral("2 MB"), 2000000},
        {QStringLiteral("5 MB"), 5000000},     {QStringLiteral("10 MB"), 10000000},
        {QStringLiteral("25 MB"), 25000000},   {QStringLiteral("50 MB"), 50000000},
        {QStringLiteral("100 MB"), 100000000}, {QStringLiteral("250 MB"), 250000000},
        {QStringLiteral("500 MB"), 500000000}, {QStringLiteral("1 GB"), 1000000000},
    };
    return limits;
}

QString bodySizeLimitName(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Unlimited");
    for (const BodySizeLimit& limit : bodySizeLimits()) {
        if (limit.bytes == bytes)
            return limit.title;
    }
    if (bytes < 1024)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    if (bytes < 1'000'000)
        return inUnits(bytes, 1024.0, "KB");
    // 999,950,000 bytes would round to "1000 MB".
    if (bytes < 1'000'000'000 && std::round(static_cast<double>(bytes) / 1e6 * 10.0) < 10'000.0)
        return inUnits(bytes, 1e6, "MB");
    return inUnits(bytes, 1e9, "GB");
}

} // namespace vardun
