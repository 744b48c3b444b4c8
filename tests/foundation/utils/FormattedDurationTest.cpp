#include "foundation/utils/FormattedDuration.h"

#include <gtest/gtest.h>

#include <limits>

namespace vardun {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

struct FormatCase {
    Duration duration;
    const char* standard;
    const char* subMillisecond;
};

TEST(FormattedDurationTest, WritesTheShortFormOfEachRange)
{
    const FormatCase cases[] = {
        {Duration::zero(), "0ms", "0ms"},
        {milliseconds(-5), "0ms", "0ms"},
        {microseconds(4), "0ms", "0ms"},
        {microseconds(250), "0ms", "0.25ms"},
        {microseconds(500), "1ms", "0.50ms"},
        {microseconds(996), "1ms", "1ms"},
        {microseconds(12'500), "13ms", "13ms"},
        {microseconds(999'400), "999ms", "999ms"},
        {microseconds(999'500), "1s", "1s"},
        {milliseconds(1004), "1s", "1s"},
        {milliseconds(1005), "1.01s", "1.01s"},
        {milliseconds(1234), "1.23s", "1.23s"},
        {milliseconds(1500), "1.50s", "1.50s"},
        {milliseconds(59'999), "60s", "60s"},
        {milliseconds(599'994), "599.99s", "599.99s"},
        {milliseconds(599'995), "10min", "10min"},
        {milliseconds(930'000), "15.5min", "15.5min"},
        {milliseconds(3'596'999), "59.9min", "59.9min"},
        {milliseconds(3'597'000), "1h", "1h"},
        {milliseconds(5'400'000), "1.5h", "1.5h"},
        {milliseconds(123'456'789), "34.3h", "34.3h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(FormattedDuration(c.duration).description(), QString::fromUtf8(c.standard));
        EXPECT_EQ(FormattedDuration(c.duration, DurationPrecision::subMillisecond).description(),
                  QString::fromUtf8(c.subMillisecond));
    }
}

TEST(FormattedDurationTest, LongestDurationIsWrittenInHours)
{
    // Beyond 2^63 ms the whole milliseconds no longer fit in Int64.
    const Duration longest = Duration::fromComponents(std::numeric_limits<std::int64_t>::max(), 0);
    const QString text = FormattedDuration(longest).description();
    EXPECT_TRUE(text.startsWith(QStringLiteral("2562047788015215"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('h'))) << text.toStdString();
}

} // namespace
} // namespace vardun
