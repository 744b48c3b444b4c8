// The window events of a session window reach it as a tab too: Qt tells a
// window's activation and state to the top level, the tabs' host, alone.
// The tab in front of the active host becomes the active window as a
// window of its own does (its session's dot and the pane layout follow),
// and a tab's state is its host's.

#include "app/AppDelegate.h"
#include "foundation/settings_keys/Keys.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"

#include <QApplication>
#include <QTest>

#include <map>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// Counts the events of one type each watched widget receives.
class EventCounter final : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : type_(type) {}
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int count(QWidget* widget) const
    {
        const auto found = counts_.find(widget);
        return found == counts_.end() ? 0 : found->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == type_)
            ++counts_[watched];
        return false;
    }

private:
    QEvent::Type type_;
    std::map<QObject*, int> counts_;
};

class TabWindowEventsTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        makeDelegate();
        first = delegate->sessionWindowManager().openNewSession(nullptr);
        settle();
        testing::activate(*first->window());
        testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
        ASSERT_EQ(delegate->sessionWindowManager().windowControllers().size(), 2u);
        second = delegate->sessionWindowManager().windowControllers().back();
        ASSERT_TRUE(testing::waitUntilInFront(second));
        host = WindowTabGroup::hostOf(second->window());
        ASSERT_NE(host, second->window());
        ASSERT_EQ(WindowTabGroup::selectedWindowOf(host), second->window());
    }

    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    // Counts the times `tab` becomes the active window.
    void countBecomingMain(SessionWindowController* tab)
    {
        tab->window()->didBecomeMain = [this, tab, was = tab->window()->didBecomeMain] {
            ++becameMain[tab];
            was();
        };
    }

    SessionWindowController* first = nullptr;
    SessionWindowController* second = nullptr;
    QWidget* host = nullptr;
    std::map<SessionWindowController*, int> becameMain;
};

TEST_F(TabWindowEventsTest, TheTabInFrontBecomesTheActiveWindowWithItsHost)
{
    countBecomingMain(first);
    countBecomingMain(second);
    QWidget other;
    other.resize(100, 100);
    other.show();

    // Back from another window: the tab in front, not the one behind.
    ASSERT_NO_FATAL_FAILURE(testing::activate(other));
    ASSERT_NO_FATAL_FAILURE(testing::activate(*host));
    EXPECT_TRUE(testing::spinUntil([&] { return becameMain[second] == 1; }, testing::kFollowUpLimit));
    EXPECT_EQ(becameMain[first], 0);
    EXPECT_EQ(SessionWindowController::layoutAutosaveOwner(), second);

    // Another tab brought forward in the active host.
    ASSERT_NO_FATAL_FAILURE(testing::clickTab(first));
    EXPECT_TRUE(testing::spinUntil([&] { return becameMain[first] == 1; }, testing::kFollowUpLimit));
    EXPECT_EQ(becameMain[second], 1);
    EXPECT_EQ(SessionWindowController::layoutAutosaveOwner(), first);

    // A tab brought forward while the host is not active becomes the
    // active window only with the host.
    ASSERT_NO_FATAL_FAILURE(testing::activate(other));
    ASSERT_TRUE(WindowTabGroup::of(second->window())->selectWindow(second->window()));
    settle();
    EXPECT_EQ(becameMain[second], 1);
    ASSERT_NO_FATAL_FAILURE(testing::activate(*host));
    EXPECT_TRUE(testing::spinUntil([&] { return becameMain[second] == 2; }, testing::kFollowUpLimit));
    EXPECT_EQ(becameMain[first], 1);
}

TEST_F(TabWindowEventsTest, ATabHasItsHostsStateAndATabLeavingHasItsOwn)
{
    EventCounter told(QEvent::WindowStateChange);
    told.watch(first->window());
    told.watch(second->window());

    host->setWindowState(host->windowState() | Qt::WindowFullScreen);
    ASSERT_TRUE(testing::spinUntil([&] { return host->isFullScreen(); }));
    for (SessionWindowController* tab : {first, second}) {
        EXPECT_TRUE(tab->window()->isFullScreen());
        EXPECT_EQ(told.count(tab->window()), 1);
    }
    host->setWindowState(host->windowState() & ~Qt::WindowFullScreen);
    ASSERT_TRUE(testing::spinUntil([&] { return !host->isFullScreen(); }));
    for (SessionWindowController* tab : {first, second}) {
        EXPECT_FALSE(tab->window()->isFullScreen());
        EXPECT_EQ(told.count(tab->window()), 2);
    }

    // Torn off a window in full screen, a tab becomes a window of its own
    // where it is dropped; the window left keeps the full screen.
    host->setWindowState(host->windowState() | Qt::WindowFullScreen);
    ASSERT_TRUE(testing::spinUntil([&] { return host->isFullScreen(); }));
    WindowTabGroup::tearOff(second->window(), QPoint(40, 30));
    settle();
    ASSERT_TRUE(second->window()->isWindow());
    EXPECT_FALSE(second->window()->isFullScreen());
    ASSERT_TRUE(first->window()->isWindow());
    EXPECT_TRUE(testing::spinUntil([&] { return first->window()->isFullScreen(); }, testing::kFollowUpLimit));
}

} // namespace
} // namespace vardun
