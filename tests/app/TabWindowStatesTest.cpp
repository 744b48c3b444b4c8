// A session window keeps its maximized or full screen state through its
// tabs: a new tab's window takes it, and the window left alone as the new
// tab closes keeps it. Leaving the state, the window comes back to the frame
// it had before, and the frame it saves as it closes holds that frame with
// the state, so that a window opened later comes back to it too. Each step
// tells the group of it once. A tab torn off such a window leaves no focus
// behind in the window it left.

#include "app/AppDelegate.h"
#include "foundation/settings_keys/Keys.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/ui_common/SavedWindowFrame.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vardun {
namespace {

using testing::described;

class TabWindowStatesTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        makeDelegate();
    }

    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    SessionWindowManager& windows() { return delegate->sessionWindowManager(); }

    // A session window of its own where the user left it, in front.
    SessionWindowController* openWindowAt(const QRect& frame)
    {
        SessionWindowController* controller = windows().openNewSession(nullptr);
        QWidget* window = controller->window();
        EXPECT_TRUE(testing::spinUntil([&] { return window->isVisible(); }));
        window->setGeometry(frame);
        EXPECT_TRUE(testing::spinUntil([&] { return window->geometry() == frame; }, testing::kFollowUpLimit))
            << described(window->geometry());
        testing::activate(*window);
        return controller;
    }

    // Ctrl+T in the one window there is: `tab` is the new tab, once it is
    // in front.
    void pressNewTab(SessionWindowController*& tab)
    {
        testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
        ASSERT_EQ(windows().windowControllers().size(), 2u);
        tab = windows().windowControllers().back();
        ASSERT_TRUE(testing::waitUntilInFront(tab));
    }

    // The state set as the window system sets it, once the window has it.
    static void enter(QWidget& window, Qt::WindowState state)
    {
        window.setWindowState(window.windowState() | state);
        ASSERT_TRUE(testing::spinUntil([&] { return window.windowState().testFlag(state); }, testing::kFollowUpLimit));
    }

    // Left, once the window has its frame back (the screen's is never it).
    static void leave(QWidget& window, Qt::WindowState state, const QRect& frame)
    {
        window.setWindowState(window.windowState() & ~state);
        EXPECT_TRUE(testing::spinUntil([&] { return !window.windowState().testFlag(state); }, testing::kFollowUpLimit));
        EXPECT_TRUE(testing::spinUntil([&] { return window.geometry() == frame; }, testing::kFollowUpLimit))
            << "left for " << described(window.geometry()) << ", not " << described(frame);
    }

    const QString frameName = QString::fromLatin1(SessionWindowIdentifier::frameAutosaveName);
};

TEST_F(TabWindowStatesTest, AWindowKeepsItsStateThroughANewTabAndComesBackToItsFrame)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(screen.left() + 41, screen.top() + 37, 620, 430);
    const struct {
        const char* what;
        Qt::WindowState state;
        // Entered by the window alone, before Ctrl+T; else by the window of
        // two tabs.
        bool beforeTheTab;
    } cases[] = {
        {"full screen, then a new tab", Qt::WindowFullScreen, true},
        {"a new tab, then full screen", Qt::WindowFullScreen, false},
        {"maximized, then a new tab", Qt::WindowMaximized, true},
        {"a new tab, then maximized", Qt::WindowMaximized, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionWindowController* first = openWindowAt(frame);
        ASSERT_NE(first, nullptr);
        if (c.beforeTheTab)
            ASSERT_NO_FATAL_FAILURE(enter(*first->window(), c.state));

        SessionWindowController* tab = nullptr;
        ASSERT_NO_FATAL_FAILURE(pressNewTab(tab));
        QPointer<QWidget> host = WindowTabGroup::hostOf(tab->window());
        ASSERT_NE(host, tab->window());
        if (c.beforeTheTab)
            EXPECT_TRUE(
                testing::spinUntil([&] { return host->windowState().testFlag(c.state); }, testing::kFollowUpLimit))
                << "the window of two tabs is not in the window's state";
        else
            ASSERT_NO_FATAL_FAILURE(enter(*host, c.state));

        // The new tab closed by its key (it has nothing to save): the window
        // left alone keeps the state.
        testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
        QWidget* window = first->window();
        ASSERT_TRUE(testing::spinUntil([&] { return window->isWindow() && window->isVisible() && !host; }));
        EXPECT_TRUE(
            testing::spinUntil([&] { return window->windowState().testFlag(c.state); }, testing::kFollowUpLimit))
            << "the window left alone lost the state";
        ASSERT_NO_FATAL_FAILURE(leave(*window, c.state, frame));

        // In the state again, closed: the frame saved holds the state and
        // the frame to come back to.
        ASSERT_NO_FATAL_FAILURE(enter(*window, c.state));
        closeSessionWindows();
        const auto saved = testing::savedFrame(frameName);
        ASSERT_TRUE(saved.has_value()) << "no frame saved";
        EXPECT_TRUE(saved->first.testFlag(c.state)) << "the saved frame is not in the state";
        EXPECT_EQ(saved->second, frame) << "the saved frame comes back to " << described(saved->second);

        // A window opened later (as at the next start) takes the frame: in
        // the state, and back where it was as it leaves it.
        SessionWindowController* later = windows().openNewSession(nullptr);
        QWidget* again = later->window();
        ASSERT_TRUE(testing::spinUntil([&] { return again->isVisible(); }));
        EXPECT_TRUE(
            testing::spinUntil([&] { return again->windowState().testFlag(c.state); }, testing::kFollowUpLimit));
        ASSERT_NO_FATAL_FAILURE(leave(*again, c.state, frame));
        closeSessionWindows();
    }
}

// windowTabsDidChange is posted once for each change of a window's tabs:
// the user's step, whatever the group does to carry it out.
TEST_F(TabWindowStatesTest, EachChangeOfTheTabsIsToldOnce)
{
    int posts = 0;
    QObject listener;
    QObject::connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted, &listener,
                     [&](const QString& name) {
                         if (name == QLatin1String(SessionWindowNotification::windowTabsDidChange))
                             ++posts;
                     });
    SessionWindowController* first = windows().openNewSession(nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return first->window()->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(testing::activate(*first->window()));
    // Each step, then the posts it made once what it queued has run.
    auto postsOf = [&](const std::function<void()>& step) {
        posts = 0;
        step();
        EXPECT_TRUE(testing::runQueued());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return posts;
    };
    SessionWindowController* second = nullptr;
    SessionWindowController* third = nullptr;
    EXPECT_EQ(postsOf([&] {
                  testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
                  second = windows().windowControllers().back();
                  ASSERT_TRUE(testing::waitUntilInFront(second));
              }),
              1)
        << "a window's first new tab";
    EXPECT_EQ(postsOf([&] {
                  testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
                  third = windows().windowControllers().back();
                  ASSERT_TRUE(testing::waitUntilInFront(third));
              }),
              1)
        << "a third tab";
    EXPECT_EQ(postsOf([&] { testing::clickTab(first); }), 1) << "another tab clicked to the front";
    EXPECT_EQ(postsOf([&] {
                  testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
                  ASSERT_TRUE(testing::spinUntil([&] { return !testing::isOpen(windows(), first); }));
              }),
              1)
        << "the tab in front closed";
    QPointer<QWidget> host = WindowTabGroup::hostOf(second->window());
    EXPECT_EQ(postsOf([&] {
                  testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
                  ASSERT_TRUE(testing::waitUntilGone(host));
              }),
              1)
        << "the tab in front of two closed";
}

// A tab torn off a window that was maximized or full screen before its
// first tab: neither the window of tabs, going, nor either window keeps a
// focus widget in another window, and both close.
TEST_F(TabWindowStatesTest, ATabTornOffAWindowInAStateLeavesNoFocusBehindAndBothClose)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(screen.left() + 41, screen.top() + 37, 620, 430);
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(state == Qt::WindowMaximized ? "maximized" : "full screen");
        SessionWindowController* first = openWindowAt(frame);
        ASSERT_NO_FATAL_FAILURE(enter(*first->window(), state));
        SessionWindowController* tab = nullptr;
        ASSERT_NO_FATAL_FAILURE(pressNewTab(tab));
        QPointer<QWidget> host = WindowTabGroup::hostOf(tab->window());
        ASSERT_NE(host, tab->window());

        WindowTabGroup::tearOff(tab->window(), QPoint(60, 40));
        ASSERT_TRUE(testing::spinUntil(
            [&] { return tab->window()->isWindow() && tab->window()->isVisible() && first->window()->isWindow(); }));
        // While the window of tabs waits to be deleted, as it may until quit.
        EXPECT_EQ(testing::focusHeldOutside(), std::vector<std::string> {});
        closeSessionWindows();
        EXPECT_TRUE(testing::waitUntilGone(host)) << "the window of tabs stays";
    }
}

} // namespace
} // namespace vardun
