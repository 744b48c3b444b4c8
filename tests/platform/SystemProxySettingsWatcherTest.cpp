#include "platform/AtomicFile.h"
#include "platform/SystemProxySettingsWatcher.h"
#include "platform/XdgPaths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vardun::platform;

namespace {

TEST(SystemProxySettingsWatcherTest, KdeSettingsReplacedInABurstGiveOneCall)
{
    vardun::testing::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    const std::filesystem::path kioslaverc = xdgConfigHome() / "kioslaverc";
    std::filesystem::remove(kioslaverc);
    int calls = 0;
    SystemProxySettingsWatcher watcher([&] { ++calls; });
    watcher.start();
    ASSERT_TRUE(watcher.isWatching());

    // Created, as KDE's tools do: a file put in place.
    writeFileAtomically(kioslaverc, "[Proxy Settings]\nProxyType=0\n");
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return calls == 1; }));

    // Five replacements before the event loop runs: one call.
    for (int i = 1; i <= 5; ++i)
        writeFileAtomically(kioslaverc, "[Proxy Settings]\nProxyType=" + std::to_string(i % 2) + "\n");
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return calls == 2; }));
    vardun::testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(calls, 2);

    // Stopped: changes are no longer told; started again: they are.
    watcher.stop();
    writeFileAtomically(kioslaverc, "[Proxy Settings]\nProxyType=1\n");
    vardun::testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(calls, 2);
    watcher.start();
    writeFileAtomically(kioslaverc, "[Proxy Settings]\nProxyType=0\n");
    EXPECT_TRUE(vardun::testing::spinUntil([&] { return calls == 3; }));
    std::filesystem::remove(kioslaverc);
}

TEST(SystemProxySettingsWatcherTest, NothingToWatchWithoutDesktopSettings)
{
    // No KDE, and no dconf in the tests' environment.
    vardun::testing::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");
    vardun::testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
    SystemProxySettingsWatcher watcher([] {});
    watcher.start();
    EXPECT_FALSE(watcher.isWatching());
}

} // namespace
