#include "platform/GlobalHotKey.h"
#include "tests/platform/OwnXServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vardun::platform {
namespace {

class GlobalHotKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = vardun::testing::notInstalled({"Xvfb", "xdotool"}); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not name its display";
    }
    std::unique_ptr<GlobalHotKey> makeHotKey(int& presses)
    {
        auto hotKey = makeX11GlobalHotKey(server.display());
        if (hotKey)
            hotKey->onActivated = [&presses] { ++presses; };
        return hotKey;
    }

    OwnXServer server;
};

TEST_F(GlobalHotKeyTest, APressAnywhereActivatesOnlyTheGrabbedCombination)
{
    int presses = 0;
    auto hotKey = makeHotKey(presses);
    ASSERT_NE(hotKey, nullptr);
    EXPECT_TRUE(hotKey->unavailableReason().isEmpty());
    ASSERT_EQ(hotKey->setShortcut(Qt::ControlModifier | Qt::AltModifier | Qt::Key_K), HotKeyGrab::grabbed);

    // The server delivers in order: once the grabbed press is in, the
    // others before it would have been too.
    server.press({QStringLiteral("k"), QStringLiteral("ctrl+k"), QStringLiteral("ctrl+alt+k")});
    ASSERT_TRUE(testing::spinUntil([&] { return presses > 0; }));
    EXPECT_EQ(presses, 1);

    // NumLock on does not stop it.
    server.press({QStringLiteral("Num_Lock"), QStringLiteral("ctrl+alt+k"), QStringLiteral("Num_Lock")});
    ASSERT_TRUE(testing::spinUntil([&] { return presses > 1; }));

    // A new combination lets the old one go.
    ASSERT_EQ(hotKey->setShortcut(Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_F5), HotKeyGrab::grabbed);
    server.press({QStringLiteral("ctrl+alt+k"), QStringLiteral("super+shift+F5")});
    ASSERT_TRUE(testing::spinUntil([&] { return presses > 2; }));
    EXPECT_EQ(presses, 3);
}

TEST_F(GlobalHotKeyTest, ACombinationAnotherProgramHoldsIsRefusedUntilItLetsGo)
{
    int ours = 0;
    int theirs = 0;
    auto hotKey = makeHotKey(ours);
    auto other = makeHotKey(theirs);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->setShortcut(Qt::ControlModifier | Qt::Key_Space), HotKeyGrab::grabbed);
    {
        testing::ScopedLogCapture log;
        EXPECT_EQ(hotKey->setShortcut(Qt::ControlModifier | Qt::Key_Space), HotKeyGrab::taken);
        EXPECT_EQ(log.sink().count(LogLevel::notice), 1u);
    }

    ASSERT_EQ(other->setShortcut(QKeyCombination()), HotKeyGrab::grabbed);
    ASSERT_EQ(hotKey->setShortcut(Qt::ControlModifier | Qt::Key_Space), HotKeyGrab::grabbed);
    server.press({QStringLiteral("ctrl+space")});
    ASSERT_TRUE(testing::spinUntil([&] { return ours > 0; }));
    EXPECT_EQ(theirs, 0);

    // A key this keyboard has not is no grab.
    EXPECT_EQ(hotKey->setShortcut(Qt::ControlModifier | Qt::Key_VolumeUp), HotKeyGrab::noKey);
}

TEST_F(GlobalHotKeyTest, AHeldCombinationActivatesOnce)
{
    int presses = 0;
    auto hotKey = makeHotKey(presses);
    ASSERT_NE(hotKey, nullptr);
    const QKeyCombination combination = Qt::ControlModifier | Qt::AltModifier | Qt::Key_K;
    ASSERT_EQ(hotKey->setShortcut(combination), HotKeyGrab::grabbed);

    // Held through dozens of the server's repeats.
    server.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k"), QStringLiteral("sleep"),
                    QStringLiteral("0.5"), QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k")});
    // Asking again is a round trip: every event of the hold is read by its
    // end.
    ASSERT_EQ(hotKey->setShortcut(combination), HotKeyGrab::grabbed);
    EXPECT_EQ(presses, 1);

    // Let go, the next press is a press of its own.
    server.press({QStringLiteral("ctrl+alt+k")});
    ASSERT_TRUE(testing::spinUntil([&] { return presses > 1; }));
    ASSERT_EQ(hotKey->setShortcut(combination), HotKeyGrab::grabbed);
    EXPECT_EQ(presses, 2);
}

TEST(GlobalHotKeyUnavailableTest, WaylandSaysSoOnceAndGrabsNothing)
{
    const struct {
        const char* name;
        const char* sessionType;
        const char* waylandDisplay;
        const char* display;
        const char* reason;
    } cases[] = {
        {"Wayland session", "wayland", "", ":0", kGlobalHotKeyWaylandReason},
        {"Wayland display", "", "wayland-0", ":0", kGlobalHotKeyWaylandReason},
        {"no display", "x11", "", "", kGlobalHotKeyNoDisplayReason},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv session("XDG_SESSION_TYPE", c.sessionType);
        testing::ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        testing::ScopedEnv display("DISPLAY", c.display);
        testing::ScopedLogCapture log;
        auto hotKey = makeGlobalHotKey();
        EXPECT_EQ(hotKey->unavailableReason(), QString::fromLatin1(c.reason)) << c.name;
        EXPECT_EQ(hotKey->setShortcut(Qt::ControlModifier | Qt::Key_K), HotKeyGrab::unavailable) << c.name;
        EXPECT_EQ(hotKey->setShortcut(Qt::ControlModifier | Qt::Key_J), HotKeyGrab::unavailable) << c.name;
        EXPECT_EQ(log.sink().count(LogLevel::notice), 1u) << c.name;
    }
}

TEST(GlobalHotKeyUnavailableTest, KeySymbols)
{
    const struct {
        Qt::Key key;
        unsigned int symbol;
    } cases[] = {
        {Qt::Key_A, 'a'},           {Qt::Key_Z, 'z'},      {Qt::Key_5, '5'},      {Qt::Key_Space, ' '},
        {Qt::Key_Comma, ','},       {Qt::Key_F1, 0xffbe},  {Qt::Key_F12, 0xffc9}, {Qt::Key_Escape, 0xff1b},
        {Qt::Key_PageDown, 0xff56}, {Qt::Key_VolumeUp, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(x11KeySymbol(c.key), c.symbol) << c.key;
}

} // namespace
} // namespace vardun::platform
