// Lines that can come once a request: a burst goes through, the rest of the
// interval is left out, and the next line after it says how many were.

#include "runtime/Log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostra::runtime::LimitedLog;
using ostra::runtime::LogLevel;
using namespace std::chrono_literals;

std::vector<std::string> messages(vardun::testing::RecordingLogSink& sink)
{
    std::vector<std::string> lines;
    for (const auto& record : sink.records())
        lines.push_back(record.message);
    return lines;
}

TEST(LimitedLogTest, ABurstGoesThroughAndTheRestIsCountedOnTheNextLine)
{
    vardun::testing::ScopedLogCapture capture;
    LimitedLog limited("Engine.Test", 2, 200ms);
    for (int i = 0; i < 5; ++i)
        limited.log(LogLevel::debug, "line " + std::to_string(i));
    EXPECT_EQ(messages(capture.sink()), (std::vector<std::string> {"line 0", "line 1"}));

    std::this_thread::sleep_for(250ms);
    limited.log(LogLevel::error, "later");
    limited.log(LogLevel::error, "after");
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].message, "later (3 more like it were not logged)");
    EXPECT_EQ(records[2].level, vardun::platform::LogLevel::error);
    EXPECT_EQ(records[2].category, "Engine.Test");
    EXPECT_EQ(records[3].message, "after");
    EXPECT_EQ(records[0].level, vardun::platform::LogLevel::debug);
}

TEST(LimitedLogTest, AQuietIntervalStartsAFreshBurstWithoutANote)
{
    vardun::testing::ScopedLogCapture capture;
    LimitedLog limited("Engine.Test", 1, 100ms);
    limited.log(LogLevel::debug, "first");
    std::this_thread::sleep_for(150ms);
    limited.log(LogLevel::debug, "second");
    limited.log(LogLevel::debug, "third");
    EXPECT_EQ(messages(capture.sink()), (std::vector<std::string> {"first", "second"}));
}

} // namespace
