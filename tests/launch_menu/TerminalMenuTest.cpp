#include "tests/launch_menu/LaunchMenuTestSupport.h"

#include <csignal>

namespace vardun::testing {
namespace {

using TerminalMenuTest = LaunchMenuFixture;

QStringList launchTestTitles(const std::vector<LaunchMenuController::TerminalItem>& items)
{
    QStringList titles;
    for (const auto& item : items)
        titles << item.title;
    return titles;
}

TEST_F(TerminalMenuTest, ListsTheTerminalsFoundInOrderEnabledWhileTheProxyRuns)
{
    {
        const auto items = controller().terminalMenuItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].title, "No Supported Terminals Found");
        EXPECT_FALSE(items[0].enabled);
        EXPECT_FALSE(items[0].application.has_value());
    }
    const QString wezterm = writeRecorder("wezterm");
    writeRecorder("xterm");
    writeRecorder("gnome-terminal");
    // The icon comes from the terminal's own desktop entry.
    writeEntry("org.wezfurlong.wezterm", "Name=WezTerm\nIcon=org.wezfurlong.wezterm\nExec=" + wezterm + " start\n");
    auto items = controller().terminalMenuItems();
    EXPECT_EQ(launchTestTitles(items), (QStringList {"GNOME Terminal", "XTerm", "WezTerm"}));
    for (const auto& item : items)
        EXPECT_TRUE(item.enabled) << item.title.toStdString();
    EXPECT_EQ(items[2].icon, "org.wezfurlong.wezterm");
    EXPECT_EQ(items[1].icon, "utilities-terminal");

    proxy_.reset();
    items = controller().terminalMenuItems();
    ASSERT_EQ(items.size(), 3u);
    for (const auto& item : items)
        EXPECT_FALSE(item.enabled) << item.title.toStdString();
}

TEST_F(TerminalMenuTest, OpensTheTerminalWithTheProxyShellAndWatchesItsExit)
{
    writeRecorder("xterm");
    const auto items = controller().terminalMenuItems();
    ASSERT_TRUE(items[0].application.has_value());
    controller().openTerminalWithProxy(*items[0].application);
    const ProgramRecord launched = record("xterm");
    ASSERT_EQ(launched.arguments.size(), 4);
    EXPECT_EQ(launched.arguments.mid(0, 3), (QStringList {"-e", "/bin/sh", "-c"}));
    EXPECT_TRUE(launched.arguments[3].contains("http_proxy='http://127.0.0.1:9090'"));
    EXPECT_TRUE(launched.arguments[3].contains("SSL_CERT_FILE='" + path("ca-bundle.pem") + "'"));
    EXPECT_EQ(launched.environment.value("HTTP_PROXY"), "http://127.0.0.1:9090");
    EXPECT_EQ(bundleEnsured_, 1);
    // A normal exit says nothing.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(prompts_.alerts.empty());
}

TEST_F(TerminalMenuTest, Failures)
{
    ScopedLogCapture log;
    writeRecorder("konsole", 3);
    const auto konsole = controller().terminalMenuItems()[0].application.value();
    controller().openTerminalWithProxy(konsole);
    record("konsole");
    ASSERT_TRUE(spinUntil([&] { return !prompts_.alerts.empty(); }));
    EXPECT_EQ(prompts_.alerts[0].message, "Unable to open Konsole");
    EXPECT_EQ(prompts_.alerts[0].informativeText, "The terminal command exited with status 3.");
    EXPECT_EQ(log.sink().count(platform::LogLevel::error), 1u);

    QFile::remove(konsole.program);
    controller().openTerminalWithProxy(konsole);
    ASSERT_EQ(prompts_.alerts.size(), 2u);
    EXPECT_EQ(prompts_.alerts[1].message, "Unable to open Konsole");
    EXPECT_EQ(prompts_.alerts[1].informativeText, "The Konsole executable could not be found.");

    // The proxy stopped after the submenu opened: only a beep.
    proxy_.reset();
    const int beepsBefore = prompts_.beeps;
    controller().openTerminalWithProxy(konsole);
    EXPECT_EQ(prompts_.beeps, beepsBefore + 1);
    EXPECT_EQ(prompts_.alerts.size(), 2u);
}

// A desktop or shell that ignores SIGCHLD passes that on to Vardun: the
// kernel would reap the terminal itself and its exit status be lost.
TEST_F(TerminalMenuTest, FailureSeenWhenStartedIgnoringChildExits)
{
    struct sigaction inherited {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &inherited), 0);
    writeRecorder("konsole", 3);
    const auto konsole = controller().terminalMenuItems()[0].application.value();
    controller().openTerminalWithProxy(konsole);
    // The record is written just before the exit; a busy machine may take
    // seconds to get there.
    record("konsole");
    const bool alerted = spinUntil([&] { return !prompts_.alerts.empty(); });
    ::sigaction(SIGCHLD, &inherited, nullptr);
    ASSERT_TRUE(alerted);
    EXPECT_EQ(prompts_.alerts[0].informativeText, "The terminal command exited with status 3.");
}

} // namespace
} // namespace vardun::testing
