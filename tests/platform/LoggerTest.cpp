#include "platform/Logger.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace vardun::platform {
namespace {

TEST(Logger, RecordsCarryLevelSubsystemCategoryAndTheWholeMessage)
{
    vardun::testing::ScopedLogCapture capture;
    const Logger core(LogCategory::core);
    const Logger helper(LogCategory::privilegedHelper, "com.vardunapp.Vardun.Helper");
    core.error(QStringLiteral("Proxy server could not start: %1")
                   .arg(QString::fromUtf8("port 8888 in use \u2014 EADDRINUSE")));
    helper.notice("started");
    core.fault(std::string("embedded\0nul", 12));
    std::thread([&] { core.debug("from a worker"); }).join();

    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].subsystem, "com.vardunapp.Vardun");
    EXPECT_EQ(records[0].category, "Core");
    EXPECT_EQ(records[0].message, "Proxy server could not start: port 8888 in use \u2014 EADDRINUSE");
    EXPECT_EQ(records[1].subsystem, "com.vardunapp.Vardun.Helper");
    EXPECT_EQ(records[1].category, "PrivilegedHelper");
    EXPECT_EQ(records[2].message.size(), 12u);
    EXPECT_EQ(records[3].level, LogLevel::debug);
    EXPECT_STREQ(toString(LogLevel::notice), "default");
}

// journalctl matches whole values; these fields are what the log commands
// (foundation/utils/LogCommandBuilder) select by.
TEST(Logger, JournalFieldsCarryTheCategoryAndItsDottedAncestors)
{
    using Fields = std::vector<std::string>;
    const std::string message("two\nlines\0nul", 14);
    EXPECT_EQ(journalFields({LogLevel::error, "com.vardunapp.Vardun", "Rules.Eval.Step", message}),
              (Fields {"MESSAGE=" + message, "PRIORITY=3", "SYSLOG_IDENTIFIER=vardun",
                       "VARDUN_SUBSYSTEM=com.vardunapp.Vardun", "VARDUN_CATEGORY=Rules.Eval.Step",
                       "VARDUN_CATEGORY_PREFIX=Rules.", "VARDUN_CATEGORY_PREFIX=Rules.Eval."}));
    EXPECT_EQ(
        journalFields({LogLevel::notice, "s", "Core", "m"}),
        (Fields {"MESSAGE=m", "PRIORITY=5", "SYSLOG_IDENTIFIER=vardun", "VARDUN_SUBSYSTEM=s", "VARDUN_CATEGORY=Core"}));
    EXPECT_EQ(journalFields({LogLevel::debug, "s", "a..", "m"}).back(), "VARDUN_CATEGORY_PREFIX=a..");
}

TEST(Logger, RestoringTheSinkStopsTheCapture)
{
    std::shared_ptr<vardun::testing::RecordingLogSink> sink;
    {
        vardun::testing::ScopedLogCapture capture;
        Logger("Default").notice("kept");
        sink = std::static_pointer_cast<vardun::testing::RecordingLogSink>(capture.sink().shared_from_this());
    }
    Logger("Default").notice("not kept");
    EXPECT_EQ(sink->records().size(), 1u);
}

} // namespace
} // namespace vardun::platform
