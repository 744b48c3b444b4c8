#include "shell/HelperStatusMonitor.h"

#include "platform/AtomicFile.h"
#include "shell/SystemProxyController.h"
#include "tests/platform/FakeSystemctl.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vardun {
namespace {

using platform::HelperRegistrationStatus;
using S = HelperRegistrationStatus;

// A registration read that the test answers, can hold at its start, and
// that notes the thread it ran on.
struct ScriptedRead {
    std::atomic<S> answer {S::enabled};
    std::atomic<int> runs {0};
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::vector<std::thread::id> threads;

    HelperStatusMonitor::Read read()
    {
        return [this] {
            std::unique_lock lock(mutex);
            threads.push_back(std::this_thread::get_id());
            opened.wait(lock, [this] { return open; });
            ++runs;
            return answer.load();
        };
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    // Without running the main loop: answers wait there.
    bool waitForRuns(int count)
    {
        for (int i = 0; i < 1000 && runs < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return runs >= count;
    }
};

TEST(HelperStatusMonitorTest, ReadsOffTheMainThreadAndKeepsTheAnswerForTheAsking)
{
    ScriptedRead script;
    HelperStatusMonitor monitor(script.read());
    int changes = 0;
    QObject::connect(&monitor, &HelperStatusMonitor::statusChanged, [&] { ++changes; });
    EXPECT_EQ(monitor.status(), std::nullopt);
    EXPECT_FALSE(monitor.isEnabled());

    monitor.refresh();
    EXPECT_TRUE(monitor.isReading());
    EXPECT_EQ(monitor.status(), std::nullopt) << "answered on the main thread before the loop ran";
    ASSERT_TRUE(testing::spinUntil([&] { return !monitor.isReading(); }));
    EXPECT_EQ(monitor.status(), S::enabled);
    EXPECT_TRUE(monitor.isEnabled());
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(script.threads.size(), 1u);
    EXPECT_NE(script.threads[0], std::this_thread::get_id());

    // Asking is free: nothing runs until the next refresh.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(monitor.isEnabled());
    EXPECT_EQ(script.runs, 1);

    // The same answer again changes nothing; another one is told.
    monitor.refresh();
    ASSERT_TRUE(testing::spinUntil([&] { return !monitor.isReading(); }));
    EXPECT_EQ(changes, 1);
    script.answer = S::requiresApproval;
    monitor.refresh();
    ASSERT_TRUE(testing::spinUntil([&] { return !monitor.isReading(); }));
    EXPECT_EQ(monitor.status(), S::requiresApproval);
    EXPECT_EQ(changes, 2);
}

TEST(HelperStatusMonitorTest, RefreshesWhileAReadWaitsToStartShareIt)
{
    ScriptedRead script;
    HelperStatusMonitor monitor(script.read());
    script.hold();
    monitor.refresh(); // started, held
    ASSERT_TRUE(testing::spinUntil([&] {
        std::lock_guard lock(script.mutex);
        return script.threads.size() == 1;
    }));
    // Window activations in a row: one more read sees them all.
    monitor.refresh();
    monitor.refresh();
    monitor.refresh();
    script.release();
    ASSERT_TRUE(testing::spinUntil([&] { return !monitor.isReading(); }));
    EXPECT_EQ(script.runs, 2);
}

TEST(HelperStatusMonitorTest, AnAnswerOlderThanOneTakenIsDropped)
{
    ScriptedRead script;
    HelperStatusMonitor monitor(script.read());
    int changes = 0;
    QObject::connect(&monitor, &HelperStatusMonitor::statusChanged, [&] { ++changes; });
    script.answer = S::requiresApproval;
    monitor.refresh();
    ASSERT_TRUE(script.waitForRuns(1));

    // An install approved meanwhile reads at once; the older answer, still
    // on its way to the main thread, must not undo it.
    script.answer = S::enabled;
    EXPECT_EQ(monitor.readNow(), S::enabled);
    EXPECT_EQ(monitor.status(), S::enabled);
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(monitor.status(), S::enabled);
    EXPECT_FALSE(monitor.isReading());
    EXPECT_EQ(changes, 1);
}

// The real helper tool over a scratch unit folder, systemctl answered by
// the fake: whether the system proxy can be changed, the question every
// menu validation asks, runs no systemctl; a change does, at once.
TEST(HelperStatusMonitorTest, TheControllerAsksTheCacheAndReadsAgainOnlyToAct)
{
    testing::TemporaryDirectory folder;
    const auto helperProgram = folder.path() / "libexec" / "vardun-helper";
    std::filesystem::create_directories(helperProgram.parent_path());
    platform::writeFileAtomically(helperProgram, "#!/bin/sh\n", 0755);
    testing::FakeSystemctl systemctl;
    platform::PrivilegedHelperTool tool(
        {{helperProgram}, "/usr/bin/vardun", folder.path() / "units", true, systemctl.runner()});
    ASSERT_EQ(tool.install().alert, platform::HelperInstallOutcome::Alert::none);
    HelperStatusMonitor monitor([&] { return tool.status(); });

    SystemProxyServices services = SystemProxyServices::application(monitor);
    services.systemProxyAvailable = [] { return true; };
    services.httpProxyState = [] { return HTTPProxyState::running(9090); };
    SystemProxyController controller(services);
    systemctl.commands.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(controller.canUpdateSystemProxySettings()) << "enabled before any answer";
    EXPECT_TRUE(systemctl.commands.empty());

    monitor.refresh();
    ASSERT_TRUE(testing::spinUntil([&] { return controller.canUpdateSystemProxySettings(); }));
    const std::size_t afterRead = systemctl.commands.size();
    EXPECT_GT(afterRead, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(controller.canUpdateSystemProxySettings());
    EXPECT_EQ(systemctl.commands.size(), afterRead) << "a validation ran systemctl";

    // Disabled by the user since: a change reads the truth before it asks
    // the helper, and the cache learns it too.
    systemctl.isEnabled = "disabled";
    try {
        controller.apply();
        ADD_FAILURE() << "applied through a disabled helper";
    } catch (const SystemProxyControllerError& error) {
        EXPECT_EQ(error.kind(), SystemProxyControllerError::Kind::helperToolUnavailable);
    }
    EXPECT_GT(systemctl.commands.size(), afterRead);
    EXPECT_FALSE(controller.canUpdateSystemProxySettings());
}

} // namespace
} // namespace vardun
