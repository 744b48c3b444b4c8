// A session window keeps the look of the main window while its own panel is
// in front: the user works in the detached quick filters, and the sidebar
// and the search bar still look as they do in front. Another window in
// front takes that look away, and the panel back in front gives it back.
// The same holds for the tab in front of a window with tabs, whose host is
// the window the window manager activates. The search bar's width follows
// the window's as it is resized.

#include "hosting/SessionToolbarItems.h"
#include "hosting/SessionWindowDispatcher.h"
#include "hosting/SessionWindowDefinitions.h"
#include "search_bar/QuickFilterPopover.h"
#include "search_bar/SearchBar.h"
#include "search_bar/SearchBarController.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowSplitViewController.h"
#include "session_window/WindowTabGroup.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarHeader.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarSearchField.h"
#include "status_panel/StatusPanelWindow.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/support/Pixels.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <vector>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::activate;
using testing::mostSaturated;

enum class Arrangement { alone, tabbed };

double opacityOf(const QWidget& widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

class MainWindowLookTest : public testing::ApplicationTest, public ::testing::WithParamInterface<Arrangement> {
protected:
    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    // The session window in front, active, with its sidebar filled: a window
    // alone, or the second of two tabs, made by New Tab (Ctrl+T) in the
    // first. `controller` is the window's, `tab` its own widget (a page of
    // the host's tabs when tabbed), `window` the top level the user sees.
    void openSessionWindow()
    {
        makeDelegate();
        controller = delegate->sessionWindowManager().openNewSession(nullptr);
        window = controller->window();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        activate(*window);
        if (GetParam() == Arrangement::tabbed) {
            testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
            const auto& controllers = delegate->sessionWindowManager().windowControllers();
            ASSERT_EQ(controllers.size(), 2u);
            controller = controllers.back();
            ASSERT_TRUE(testing::waitUntilInFront(controller));
            WindowTabGroup* group = WindowTabGroup::of(controller->window());
            ASSERT_NE(group, nullptr);
            ASSERT_EQ(group->windows().size(), 2);
            ASSERT_EQ(group->selectedWindow(), controller->window()) << "the new tab in front";
            window = WindowTabGroup::hostOf(controller->window());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            activate(*window);
        }
        tab = controller->window();
        SidebarOutlineView& outline = *controller->splitViewController()->sidebarController()->outlineView();
        ASSERT_TRUE(testing::spinUntil([&] { return outline.model() && outline.model()->rowCount() > 0; }));
        settle();
    }

    SessionWindowController* controller = nullptr;
    QWidget* tab = nullptr;
    QWidget* window = nullptr;
};

TEST_P(MainWindowLookTest, ASessionWindowKeepsItsLookWhileItsDetachedQuickFiltersAreInFront)
{
    ASSERT_NO_FATAL_FAILURE(openSessionWindow());
    SidebarController& sidebar = *controller->splitViewController()->sidebarController();
    SidebarOutlineView& outline = *sidebar.outlineView();
    auto* bar = tab->findChild<SearchBar*>();
    ASSERT_NE(bar, nullptr);
    SearchBarQuickFilterButton* button = bar->filterButton();

    // The sidebar's rows as the window in front draws them.
    const QRect rows(outline.viewport()->mapTo(window, QPoint()), outline.viewport()->size());
    const auto rowsPicture = [&] { return window->grab(rows).toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage front = rowsPicture();

    // The popover dragged off by its title becomes a window of its own.
    QuickFilterController* popover = testing::detachQuickFilters(controller);
    ASSERT_NE(popover, nullptr);
    ASSERT_EQ(popover->windowType(), Qt::Tool);

    // The user works in the window, then clicks in the panel: the window
    // manager makes it the active window, and the switch turns the quick
    // filters on.
    activate(*window);
    activate(*popover);
    QTest::mouseClick(popover->onOffSwitch(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return button->isActive(); }));
    ASSERT_FALSE(window->isActiveWindow());
    settle();
    EXPECT_EQ(rowsPicture(), front) << "the sidebar's rows whole";
    EXPECT_GE(mostSaturated(button->grab().toImage()), 100) << "the funnel in its accent";
    EXPECT_EQ(bar->dimming(), 1.0);
    EXPECT_EQ(opacityOf(*sidebar.header()), 1.0);
    EXPECT_EQ(sidebar.searchField()->windowStateOpacity(), 1.0);

    // Another window in front: from the panel, so the session window hears
    // of no activation of its own.
    QWidget other;
    other.resize(100, 100);
    other.show();
    activate(other);
    EXPECT_TRUE(testing::spinUntil([&] { return rowsPicture() != front; })) << "the rows recede";
    EXPECT_TRUE(testing::spinUntil([&] { return mostSaturated(button->grab().toImage()) <= 12; })) << "the funnel grey";
    EXPECT_EQ(bar->dimming(), 0.5);
    EXPECT_EQ(opacityOf(*sidebar.header()), 0.5);
    EXPECT_EQ(sidebar.searchField()->windowStateOpacity(), 0.5);

    // The panel in front again.
    activate(*popover);
    EXPECT_TRUE(testing::spinUntil([&] { return rowsPicture() == front; })) << "the rows whole again";
    EXPECT_TRUE(testing::spinUntil([&] { return mostSaturated(button->grab().toImage()) >= 100; }))
        << "the funnel in its accent again";
    EXPECT_EQ(bar->dimming(), 1.0);
    popover->close();
}

// The status panel is attached to its window (transient for it, not its
// child): while it has the keyboard, the window keeps its look.
TEST_P(MainWindowLookTest, ASessionWindowKeepsItsLookWhileItsStatusPanelIsInFront)
{
    ASSERT_NO_FATAL_FAILURE(openSessionWindow());
    SidebarController& sidebar = *controller->splitViewController()->sidebarController();
    SidebarOutlineView& outline = *sidebar.outlineView();
    const QRect rows(outline.viewport()->mapTo(window, QPoint()), outline.viewport()->size());
    const auto rowsPicture = [&] { return window->grab(rows).toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage front = rowsPicture();

    StatusPanelWindow* panel = testing::openStatusPanel(controller);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::activeWindow() == panel; }, std::chrono::seconds(5)));
    ASSERT_FALSE(window->isActiveWindow());
    settle();
    EXPECT_EQ(rowsPicture(), front) << "the sidebar's rows whole";
    EXPECT_EQ(opacityOf(*sidebar.header()), 1.0);
    EXPECT_EQ(sidebar.searchField()->windowStateOpacity(), 1.0);
    EXPECT_EQ(tab->findChild<SearchBar*>()->dimming(), 1.0);

    // Another window in front closes the panel, and the look goes.
    QWidget other;
    other.resize(100, 100);
    other.show();
    activate(other);
    EXPECT_TRUE(testing::spinUntil([&] { return rowsPicture() != front; }, std::chrono::seconds(5)))
        << "the rows recede";
    EXPECT_EQ(opacityOf(*sidebar.header()), 0.5);
}

// The search bar takes four tenths of its window's width as the user
// resizes the window; with tabs, the tab behind too, once it comes to the
// front.
TEST_P(MainWindowLookTest, TheSearchBarTakesFourTenthsOfTheWindowAsItIsResized)
{
    ASSERT_NO_FATAL_FAILURE(openSessionWindow());
    const auto barOf = [](SessionWindowController* shown) { return testing::searchBarOf(shown).view(); };
    for (const std::pair<int, int>& widths : {std::pair {1000, 400}, std::pair {1399, 559}, std::pair {800, 320}}) {
        SCOPED_TRACE(widths.first);
        window->resize(widths.first, 700);
        ASSERT_EQ(window->width(), widths.first);
        EXPECT_TRUE(testing::spinUntil([&] { return barOf(controller)->maximumWidth() == widths.second; }))
            << barOf(controller)->maximumWidth();
    }
    if (GetParam() == Arrangement::tabbed) {
        SessionWindowController* behind = delegate->sessionWindowManager().windowControllers().front();
        ASSERT_NE(behind, controller);
        window->resize(1100, 700);
        WindowTabGroup::bringForward(behind->window());
        EXPECT_TRUE(testing::spinUntil([&] { return barOf(behind)->maximumWidth() == 440; }))
            << "the tab brought forward: " << barOf(behind)->maximumWidth();
    }
}

INSTANTIATE_TEST_SUITE_P(, MainWindowLookTest, ::testing::Values(Arrangement::alone, Arrangement::tabbed),
                         [](const ::testing::TestParamInfo<Arrangement>& info) {
                             return info.param == Arrangement::alone ? "WindowAlone" : "TabInFrontOfTwo";
                         });

} // namespace
} // namespace vardun
