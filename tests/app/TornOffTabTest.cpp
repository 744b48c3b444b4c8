#include "session_window/WindowTabGroup.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/ApplicationX11.h"
#include "tests/support/OpenboxUnderTest.h"
#include "tests/support/RectPrinting.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace vardun {
namespace {

// Tabs of a window that fills the screen torn off on an X server of their
// own (tests/app/CMakeLists.txt), scaled by two as a high-density screen
// is: the window manager's pixels are not the windows' there.
class TornOffTabOnADisplay : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            VARDUN_SKIP_BY_DESIGN() << "offscreen, no window manager frames the windows";
        ShellWindowTest::SetUp();
    }
};

bool near(const QPoint& a, const QPoint& b)
{
    // X's frame is in whole device pixels, which the windows' pixels halve.
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

// Let go at the screen's corners, a tab of a maximized window becomes a
// window of the host's normal size whose whole frame, as the window
// manager puts it, lies on the screen's free area, moved in from the edges
// only as far as needed: its frame was asked of openbox before it showed,
// in openbox's pixels, twice the windows'.
TEST_F(TornOffTabOnADisplay, ATabOfAMaximizedWindowLiesWholeOnTheScreenAtItsCorners)
{
    if (const auto missing = testing::notInstalled({"openbox"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    testing::OpenboxUnderTest openbox(qEnvironmentVariable("DISPLAY"));
    SessionWindowController* first = open(sessionManager->newSession());
    SessionWindowController* second = open(sessionManager->newSession(), first->window(), true);
    SessionWindowController* third = open(sessionManager->newSession(), first->window(), true);
    QWidget* host = WindowTabGroup::hostOf(first->window());
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->devicePixelRatioF(), 2.0) << "the suite runs at QT_SCALE_FACTOR=2";
    const QRect area = host->screen()->availableGeometry();
    const QSize normal = QSize(area.width() / 2, area.height() / 2).expandedTo(host->minimumSize());
    host->resize(normal);
    ASSERT_TRUE(testing::spinUntil([&] {
        return !openbox.running() || (host->isVisible() && !host->windowHandle()->frameMargins().isNull());
    })) << "openbox framed no window";
    ASSERT_TRUE(openbox.running()) << "openbox ended at start";
    ASSERT_TRUE(testing::spinUntil([&] { return host->size() == normal; }));
    host->showMaximized();
    ASSERT_TRUE(testing::spinUntil([&] {
        return host->isMaximized() && host->frameGeometry().width() == area.width();
    })) << "not maximized by openbox";

    const struct {
        const char* where;
        SessionWindowController* tab;
        QPoint letGo;
        bool atTop; // At the top right, else at the bottom right.
    } rows[] = {
        {"past the bottom right corner", second, area.bottomRight() - QPoint(30, 20), false},
        {"past the top right corner", third, area.topRight() + QPoint(-50, -30), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        QWidget* torn = row.tab->window();
        WindowTabGroup::tearOff(torn, row.letGo);
        ASSERT_TRUE(testing::spinUntil([&] {
            return torn->isWindow() && torn->isVisible() && !torn->windowHandle()->frameMargins().isNull();
        })) << "not framed";
        // Openbox may tell the frame before it has moved the window there.
        const auto placed = [&] {
            const QRect frame = torn->frameGeometry();
            return row.atTop ? near(frame.topRight(), area.topRight()) : near(frame.bottomRight(), area.bottomRight());
        };
        EXPECT_TRUE(testing::spinUntil(placed, testing::kFollowUpLimit))
            << "its frame " << ::testing::PrintToString(torn->frameGeometry()) << " at the corner of "
            << ::testing::PrintToString(area);
        const QRect frame = torn->frameGeometry();
        EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(frame))
            << ::testing::PrintToString(frame) << " on " << ::testing::PrintToString(area);
        EXPECT_EQ(torn->size(), normal) << "the host's normal size, which fits";
        EXPECT_EQ(torn->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen), Qt::WindowNoState);
    }
    EXPECT_TRUE(first->window()->isMaximized()) << "the window left keeps its state";
}

// A quit asks about a session with unsaved changes in its window, which it
// brings forward first: a tab torn off a moment before, while the window
// manager has not told its frame yet, shows placed where it was let go, not
// where it happened to be.
TEST_F(TornOffTabOnADisplay, ATornOffTabThatAQuitBringsForwardBeforeItsFrameIsToldShowsWhereItWasLetGo)
{
    testing::SilentWindowManager windowManager;
    SessionWindowController* saved = open(sessionManager->newSession());
    SessionWindowController* unsaved = open(unsavedSession(), saved->window(), true);
    QWidget* host = WindowTabGroup::hostOf(saved->window());
    ASSERT_NE(host, nullptr);
    const QRect area = host->screen()->availableGeometry();
    const QSize normal = QSize(area.width() / 2, area.height() / 2).expandedTo(host->minimumSize());
    host->resize(normal);
    host->showMaximized();
    ASSERT_TRUE(testing::spinUntil([&] { return host->isVisible() && host->isMaximized(); }));

    const QPoint letGo(area.left() + 20, area.top() + 30);
    WindowTabGroup::tearOff(unsaved->window(), letGo);
    ASSERT_TRUE(unsaved->window()->isWindow());
    ASSERT_FALSE(unsaved->window()->isVisible()) << "shown before its frame was told";

    std::vector<bool> replies;
    manager->confirmTermination([&](bool mayQuit) { replies.push_back(mayQuit); });
    ASSERT_FALSE(alerts.pending.empty()) << "no question";
    EXPECT_EQ(alerts.pending.front().window, unsaved->window());
    EXPECT_TRUE(unsaved->window()->isVisible());
    // No frame there, as the host has none.
    EXPECT_EQ(unsaved->window()->geometry(), QRect(letGo, normal));
    EXPECT_TRUE(testing::spinUntil([&] { return testing::isMapped(*unsaved->window()); }));
    EXPECT_EQ(unsaved->window()->geometry(), QRect(letGo, normal));

    alerts.answerSheet(testing::kCancel);
    settle();
    EXPECT_EQ(replies, std::vector {false});
}

} // namespace
} // namespace vardun
