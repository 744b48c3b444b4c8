// What a tab opens belongs to the tab, as it would to a window of its own:
// the detached quick filters, the image's Quick Preview and the info bar's
// copy tip go behind with their tab, come back with it, and stay with it
// as its group dissolves, as it joins another window and as it is torn
// off, above the window showing it, which keeps the main look while they
// are in front.

#include "app/AppDelegate.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Windows.h"
#include "hosting/InspectorChoice.h"
#include "inspectors/ImageInspector.h"
#include "search_bar/SearchBar.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace std::chrono_literals;

// The floating things a tab opens, each opened the user's way in the tab
// in front.
enum class Owned { quickFilters, quickPreview, copyTip };

std::string ownedName(Owned owned)
{
    switch (owned) {
    case Owned::quickFilters:
        return "DetachedQuickFilters";
    case Owned::quickPreview:
        return "QuickPreview";
    case Owned::copyTip:
        return "CopyURLTip";
    }
    return {};
}

class TabOwnedWindowsTest : public testing::ApplicationTest, public ::testing::WithParamInterface<Owned> {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        Keys::shownCopyURLHint().set(GetParam() != Owned::copyTip);
        makeDelegate();
    }

    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    SessionWindowManager& windows() { return delegate->sessionWindowManager(); }

    // The tab's session holding an image response, selected.
    static void selectImageFlow(SessionWindowController* tab)
    {
        testing::refill(tab, 1, [](int) { return testing::imageExchange(); });
    }

    // Opens the floating thing of the test's kind in `tab`, in front.
    QWidget* open(SessionWindowController* tab)
    {
        switch (GetParam()) {
        case Owned::quickFilters:
            return testing::detachQuickFilters(tab);
        case Owned::quickPreview:
            return openQuickPreview(tab);
        case Owned::copyTip:
            return openCopyTip(tab);
        }
        return nullptr;
    }

    // An image response shown in the Response inspector's Image tab, its
    // Quick Preview button clicked.
    static QWidget* openQuickPreview(SessionWindowController* tab)
    {
        selectImageFlow(tab);
        ImageInspector* inspector = testing::showResponseImage(tab);
        if (!inspector || !testing::spinUntil([&] { return inspector->quickLookButton()->isEnabled(); }))
            return nullptr;
        QTest::mouseClick(inspector->quickLookButton(), Qt::LeftButton);
        if (!testing::spinUntil([&] { return inspector->previewWindow() != nullptr; }))
            return nullptr;
        return inspector->previewWindow();
    }

    // A flow selected the first time: the info bar's request line shows
    // its tip.
    static QWidget* openCopyTip(SessionWindowController* tab)
    {
        selectImageFlow(tab);
        QWidget* tip = nullptr;
        testing::spinUntil([&] {
            tip = tab->window()->findChild<QWidget*>(QStringLiteral("CopyURLTip"));
            return tip && tip->isVisible();
        });
        return tip;
    }

    // Where `owned` stands as `tab` is in front or behind: shown with it,
    // owned by it and above the window showing it, which keeps the main look
    // while `owned` is the active window.
    static void expectWithItsTab(const QPointer<QWidget>& owned, SessionWindowController* tab, bool inFront)
    {
        ASSERT_TRUE(owned) << "it went";
        QWidget* window = tab->window();
        EXPECT_EQ(windowOf(owned->isWindow() ? owned->parentWidget() : owned.data()), window) << "owned by its tab";
        EXPECT_TRUE(testing::spinUntil([&] { return owned->isVisible() == inFront; }, testing::kFollowUpLimit))
            << (inFront ? "hidden with its tab in front" : "shown over another tab");
        if (!inFront || !owned->isWindow())
            return;
        EXPECT_EQ(owned->windowHandle()->transientParent(), window->window()->windowHandle())
            << "not above the window showing its tab";
        // The user works in the window, then in what its tab opened.
        QWidget* top = window->window();
        ASSERT_NO_FATAL_FAILURE(testing::activate(*top));
        ASSERT_NO_FATAL_FAILURE(testing::activate(*owned));
        EXPECT_TRUE(hasActiveAppearance(*window)) << "its window lost the main look";
        ASSERT_NO_FATAL_FAILURE(testing::activate(*top));
    }
};

TEST_P(TabOwnedWindowsTest, StaysWithItsTab)
{
    SessionWindowController* first = openWindowInFront();
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
    ASSERT_EQ(windows().windowControllers().size(), 2u);
    SessionWindowController* tab = windows().windowControllers().back();
    ASSERT_TRUE(testing::waitUntilInFront(tab));
    ASSERT_EQ(WindowTabGroup::selectedWindowOf(WindowTabGroup::hostOf(first->window())), tab->window());
    QPointer<QWidget> owned = open(tab);
    ASSERT_TRUE(owned) << "it did not open";
    ASSERT_NO_FATAL_FAILURE(expectWithItsTab(owned, tab, true));

    // Another tab brought forward, then its own again.
    ASSERT_NO_FATAL_FAILURE(testing::clickTab(first));
    ASSERT_NO_FATAL_FAILURE(expectWithItsTab(owned, tab, false));
    ASSERT_NO_FATAL_FAILURE(testing::clickTab(tab));
    ASSERT_NO_FATAL_FAILURE(expectWithItsTab(owned, tab, true));

    // The tab dropped on another window joins its tabs; the group it left
    // dissolves.
    SessionWindowController* other = openWindowInFront();
    WindowTabGroup* group = WindowTabGroup::of(tab->window());
    ASSERT_NE(group, nullptr);
    WindowTabDragData drag(tab->window());
    ASSERT_TRUE(other->performTabDragOperation({group->findChild<QTabBar*>(), &drag}));
    settle();
    ASSERT_EQ(WindowTabGroup::of(tab->window()), WindowTabGroup::of(other->window()));
    ASSERT_EQ(WindowTabGroup::of(first->window()), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectWithItsTab(owned, tab, true));

    // The other tab closes: the group dissolves, the tab is a window alone.
    other->window()->close();
    settle();
    ASSERT_EQ(WindowTabGroup::of(tab->window()), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectWithItsTab(owned, tab, true));

    // A new tab in its window, then the tab torn off.
    SessionWindowController* newTab = testing::openTab(windows());
    ASSERT_EQ(WindowTabGroup::of(newTab->window()), WindowTabGroup::of(tab->window()));
    ASSERT_NO_FATAL_FAILURE(expectWithItsTab(owned, tab, false));
    WindowTabGroup::tearOff(tab->window(), QPoint(60, 40));
    settle();
    ASSERT_EQ(WindowTabGroup::of(tab->window()), nullptr);
    ASSERT_NO_FATAL_FAILURE(expectWithItsTab(owned, tab, true));
}

// A floating window closed, its tab moved on while it was closed, then
// opened again: it stands over the window now showing its tab, not the one
// it first stood over, which lives on with the other tabs. (The copy tip
// shows once per user and lies inside its window.) What puts it there is
// Qt: the move, or the popover's change of window flags, left it no native
// window, and the one Qt makes as it shows again stands over its parent's
// top level. keepAboveItsWindow() is for a window that stays shown through
// the move (StaysWithItsTab).
class TabOwnedWindowReopenedTest : public TabOwnedWindowsTest {};

TEST_P(TabOwnedWindowReopenedTest, IsMadeAnewOverTheWindowNowShowingItsTab)
{
    enum class Move { intoAnotherWindow, tornOff };
    for (const Move move : {Move::intoAnotherWindow, Move::tornOff}) {
        SCOPED_TRACE(move == Move::intoAnotherWindow ? "dropped on another window" : "torn off");
        // A window of three tabs, the middle one in front.
        SessionWindowController* first = openWindowInFront();
        SessionWindowController* tab = windows().openNewSession(nullptr, true);
        settle();
        SessionWindowController* last = windows().openNewSession(nullptr, true);
        settle();
        QWidget* oldHost = WindowTabGroup::hostOf(first->window());
        ASSERT_EQ(WindowTabGroup::of(tab->window()), WindowTabGroup::of(last->window()));
        ASSERT_NO_FATAL_FAILURE(testing::activate(*oldHost));
        ASSERT_NO_FATAL_FAILURE(testing::clickTab(tab));
        QPointer<QWidget> owned = open(tab);
        ASSERT_TRUE(owned) << "it did not open";
        ASSERT_EQ(owned->windowHandle()->transientParent(), oldHost->windowHandle());
        // Closed the user's way: the funnel again, Escape in the preview.
        if (GetParam() == Owned::quickFilters)
            QTest::mouseClick(tab->window()->findChild<SearchBar*>()->filterButton(), Qt::LeftButton);
        else
            QTest::keyClick(owned->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(testing::spinUntil([&] { return !owned->isVisible(); }));

        SessionWindowController* other = nullptr;
        if (move == Move::intoAnotherWindow) {
            other = openWindowInFront();
            WindowTabDragData drag(tab->window());
            ASSERT_TRUE(other->performTabDragOperation({oldHost->findChild<QTabBar*>(), &drag}));
        } else {
            WindowTabGroup::tearOff(tab->window(), QPoint(60, 40));
        }
        settle();
        QWidget* newTop = tab->window()->window();
        ASSERT_NE(newTop, oldHost);
        ASSERT_EQ(WindowTabGroup::of(first->window()), WindowTabGroup::of(last->window())) << "the old window lives on";
        ASSERT_NO_FATAL_FAILURE(testing::activate(*newTop));

        QPointer<QWidget> again = open(tab);
        ASSERT_TRUE(again) << "it did not open again";
        EXPECT_EQ(again->windowHandle()->transientParent(), newTop->windowHandle())
            << "it stands over the window its tab left";
        closeSessionWindows();
    }
}

// The status panel is about the tab whose button it hangs from: it closes
// as that tab goes behind another, here brought forward as a flow is
// revealed there from another window (nothing pressed in the host).
class TabStatusPanelTest : public testing::ApplicationTest {
protected:
    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }
};

TEST_F(TabStatusPanelTest, ClosesAsItsTabGoesBehind)
{
    makeDelegate();
    SessionWindowController* first = delegate->sessionWindowManager().openNewSession(nullptr);
    settle();
    testing::activate(*first->window());
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
    SessionWindowController* tab = delegate->sessionWindowManager().windowControllers().back();
    ASSERT_NE(tab, first);
    ASSERT_TRUE(testing::waitUntilInFront(tab));

    StatusPanelWindow* panel = testing::openStatusPanel(tab);
    ASSERT_NE(panel, nullptr);

    first->showWindow();
    ASSERT_EQ(WindowTabGroup::selectedWindowOf(WindowTabGroup::hostOf(tab->window())), first->window());
    EXPECT_TRUE(testing::spinUntil([&] { return !panel->isVisible(); }, testing::kFollowUpLimit))
        << "shown over the other tab";
}

INSTANTIATE_TEST_SUITE_P(, TabOwnedWindowsTest,
                         ::testing::Values(Owned::quickFilters, Owned::quickPreview, Owned::copyTip),
                         [](const ::testing::TestParamInfo<Owned>& info) { return ownedName(info.param); });
INSTANTIATE_TEST_SUITE_P(, TabOwnedWindowReopenedTest, ::testing::Values(Owned::quickFilters, Owned::quickPreview),
                         [](const ::testing::TestParamInfo<Owned>& info) { return ownedName(info.param); });

} // namespace
} // namespace vardun
