// The keyboard focus in a window with tabs, as a user meets it: the window
// activated again after another, tabs switched by a click and by the Window
// menu, a tab closed. The tab in front gets back the widget that had its
// focus (its flow list the first time), as a window of its own does, so that
// the arrows and Delete act on its list at once; the tab bar never takes the
// keys.

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/services/ApplicationServices.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionWindowDispatcher.h"
#include "search_bar/SearchBar.h"
#include "search_bar/SearchBarController.h"
#include "search_bar/SearchBarSearchField.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QTabBar>
#include <QTest>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::activate;
using testing::clickTab;
using testing::listOf;
using testing::pickInMenuBar;
using testing::press;
using testing::refill;
using testing::searchBarOf;

class TabbedWindowFocusTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        makeDelegate();
        SessionWindowManager& windows = delegate->sessionWindowManager();
        std::tie(first, second) = testing::openTwoTabs(windows);
        ASSERT_NE(WindowTabGroup::of(first->window()), nullptr);
        ASSERT_EQ(WindowTabGroup::of(first->window()), WindowTabGroup::of(second->window()));
        refill(first, 3);
        refill(second, 3);
    }

    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    static QWidget* tableOf(SessionWindowController* tab) { return listOf(tab).tableView(); }

    static QWidget* searchFieldOf(SessionWindowController* tab) { return searchBarOf(tab).view()->searchField(); }

    static size_t flowCount(SessionWindowController* tab) { return tab->session()->allFlows().size(); }

    static int selectedRow(SessionWindowController* tab)
    {
        const auto selected = tab->session()->selectedFlows().value().vector();
        if (selected.size() != 1)
            return -1;
        return static_cast<int>(
            tab->dispatcher().flowListHandler()->displayedFlowIDs().indexOf(selected.front()->flowID()));
    }

    static std::string focusName()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->metaObject()->className() : "nothing";
    }

    // The tab the user means in `tab`'s window, as the application answers it.
    static SessionWindowController* inFront(SessionWindowController* tab)
    {
        return SessionWindowController::shownIn(WindowTabGroup::hostOf(tab->window()));
    }

    // A click on a tab, its Window menu item, the window's activation or a
    // tab's close is done for its outcome: the tests wait for the tab in
    // front, and for the focus where they expect it.
    static void waitUntilInFront(SessionWindowController* tab)
    {
        ASSERT_TRUE(testing::waitUntilInFront(tab)) << tab->session()->title().toStdString() << " is not in front";
        ASSERT_EQ(inFront(tab), tab) << "the application means another tab";
    }

    static bool focusComesTo(const QWidget* widget)
    {
        return testing::spinUntil([&] { return QApplication::focusWidget() == widget; });
    }

    static void pickTabInWindowMenu(SessionWindowController* tab)
    {
        ASSERT_TRUE(pickInMenuBar(QStringLiteral("&Window"), tab->session()->title()));
        waitUntilInFront(tab);
    }

    // A click into `widget` (its viewport, for a list), once it has the focus.
    static void clickInto(QWidget* widget)
    {
        QWidget* target = widget;
        if (auto* view = qobject_cast<QAbstractScrollArea*>(widget))
            target = view->viewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 5));
        ASSERT_TRUE(focusComesTo(widget)) << "the focus is on " << focusName();
    }

    // The arrows and Delete act on the list of `tab`, in front, and leave
    // `other` alone.
    static void keysActOnTheListOf(SessionWindowController* tab, SessionWindowController* other)
    {
        waitUntilInFront(tab);
        EXPECT_TRUE(focusComesTo(tableOf(tab))) << "the focus is on " << focusName();
        const size_t flows = flowCount(tab);
        const size_t others = flowCount(other);
        const int row = selectedRow(tab);
        ASSERT_GE(row, 0);
        ASSERT_LT(static_cast<size_t>(row + 1), flows) << "a row below the selection";
        press(QKeySequence(Qt::Key_Down));
        EXPECT_EQ(selectedRow(tab), row + 1) << "Down moves the selection";
        EXPECT_EQ(inFront(tab), tab) << "the tab stays in front";
        press(QKeySequence(Qt::Key_Delete));
        EXPECT_EQ(flowCount(tab), flows - 1) << "Delete deletes the selected request";
        EXPECT_EQ(flowCount(other), others) << "the other tab";
        EXPECT_EQ(inFront(tab), tab);
    }

    SessionWindowController* first = nullptr;
    SessionWindowController* second = nullptr;
};

// Back in the window after another: the tab in front has the focus where
// it left it, on its list and elsewhere, whichever tab is in front, also
// after a tab beside it closed.
TEST_F(TabbedWindowFocusTest, ActivatingTheWindowGivesTheTabInFrontItsFocusBack)
{
    SessionWindowController* alone = delegate->sessionWindowManager().openNewSession(nullptr);
    settle();
    ASSERT_EQ(WindowTabGroup::of(alone->window()), nullptr);
    QWidget* host = WindowTabGroup::hostOf(first->window());
    for (SessionWindowController* tab : {second, first}) {
        SessionWindowController* other = tab == first ? second : first;
        SCOPED_TRACE(tab->session()->title().toStdString() + " in front");
        refill(tab, 3);
        activate(*host);
        clickTab(tab);
        ASSERT_EQ(inFront(tab), tab);

        clickInto(searchFieldOf(tab));
        ASSERT_EQ(QApplication::focusWidget(), searchFieldOf(tab));
        activate(*alone->window());
        activate(*host);
        EXPECT_TRUE(focusComesTo(searchFieldOf(tab))) << "the search field has the focus back, not " << focusName();

        clickInto(tableOf(tab));
        activate(*alone->window());
        activate(*host);
        keysActOnTheListOf(tab, other);

        // A new tab closed at once: back in the window after another, the
        // tab that came to the front takes the keys.
        refill(first, 3);
        refill(second, 3);
        activate(*host);
        SessionWindowController* closing = testing::openTab(delegate->sessionWindowManager());
        ASSERT_EQ(WindowTabGroup::hostOf(closing->window()), host);
        press(QKeySequence(Qt::CTRL | Qt::Key_W));
        ASSERT_TRUE(
            testing::spinUntil([&] { return delegate->sessionWindowManager().windowControllers().size() == 3; }));
        activate(*alone->window());
        activate(*host);
        SessionWindowController* front = inFront(first);
        ASSERT_TRUE(front == first || front == second);
        keysActOnTheListOf(front, front == first ? second : first);
    }
}

// Each tab has a focus of its own: a tab brought forward (by a click on its
// tab, by the Window menu) takes the keys where it had them, its list the
// first time it comes forward.
TEST_F(TabbedWindowFocusTest, EachTabBroughtForwardTakesTheKeysWhereItHadThem)
{
    QWidget* host = WindowTabGroup::hostOf(first->window());
    activate(*host);
    ASSERT_EQ(inFront(second), second);
    // The first session's window became a tab as the second joined it.
    clickTab(first);
    keysActOnTheListOf(first, second);
    clickInto(searchFieldOf(first));
    ASSERT_EQ(QApplication::focusWidget(), searchFieldOf(first));

    clickTab(second);
    keysActOnTheListOf(second, first);
    clickTab(first);
    EXPECT_TRUE(focusComesTo(searchFieldOf(first))) << "the focus is on " << focusName();

    refill(second, 3);
    pickTabInWindowMenu(second);
    keysActOnTheListOf(second, first);
    clickInto(searchFieldOf(second));
    pickTabInWindowMenu(first);
    EXPECT_TRUE(focusComesTo(searchFieldOf(first))) << "the focus is on " << focusName();
    clickInto(tableOf(first));
    pickTabInWindowMenu(second);
    EXPECT_TRUE(focusComesTo(searchFieldOf(second))) << "the focus is on " << focusName();
    refill(first, 3);
    pickTabInWindowMenu(first);
    keysActOnTheListOf(first, second);
}

// A tab closed with its key: the tab that comes to the front takes the keys
// on its list, and so does the window left alone once the last tab beside
// it has closed.
TEST_F(TabbedWindowFocusTest, AfterATabClosesTheTabInFrontTakesTheKeys)
{
    QWidget* host = WindowTabGroup::hostOf(first->window());
    activate(*host);
    SessionWindowController* third = testing::openTab(delegate->sessionWindowManager());
    ASSERT_EQ(WindowTabGroup::hostOf(third->window()), host);
    ASSERT_EQ(inFront(third), third);
    clickTab(second);
    clickInto(tableOf(second));
    clickTab(third);

    press(QKeySequence(Qt::CTRL | Qt::Key_W));
    ASSERT_TRUE(testing::spinUntil([&] { return delegate->sessionWindowManager().windowControllers().size() == 2; }));
    ASSERT_EQ(QApplication::activeWindow(), host);
    SessionWindowController* shown = inFront(first);
    ASSERT_TRUE(shown == first || shown == second);
    SessionWindowController* behind = shown == first ? second : first;
    keysActOnTheListOf(shown, behind);

    // The tab in front closes without a question.
    Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
    press(QKeySequence(Qt::CTRL | Qt::Key_W));
    ASSERT_TRUE(testing::spinUntil([&] { return delegate->sessionWindowManager().windowControllers().size() == 1; }));
    ASSERT_EQ(WindowTabGroup::of(behind->window()), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(behind->window()));
    EXPECT_TRUE(focusComesTo(tableOf(behind))) << "the focus is on " << focusName();
    const size_t flows = flowCount(behind);
    press(QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(flowCount(behind), flows - 1) << "Delete deletes in the window left alone";
}

// A tab with the keys torn off, or dropped on another window: it takes the
// keys on its list in its new window, and no window keeps a focus widget in
// another, neither the window of tabs it left (which waits to be deleted,
// as it may until quit) nor the window left alone; then every window closes.
TEST_F(TabbedWindowFocusTest, ATabMovedToAnotherWindowLeavesNoFocusBehind)
{
    SessionWindowManager& windows = delegate->sessionWindowManager();
    enum class Move { tornOff, droppedOnAnotherWindow };
    for (const Move move : {Move::tornOff, Move::droppedOnAnotherWindow}) {
        SCOPED_TRACE(move == Move::tornOff ? "torn off" : "dropped on another window");
        if (!first) {
            std::tie(first, second) = testing::openTwoTabs(windows);
            refill(second, 3);
        }
        SessionWindowController* other = nullptr;
        if (move == Move::droppedOnAnotherWindow) {
            other = windows.openNewSession(nullptr);
            ASSERT_TRUE(testing::spinUntil([&] { return other->window()->isVisible(); }));
        }
        ASSERT_NO_FATAL_FAILURE(testing::showInFront(second));
        ASSERT_NO_FATAL_FAILURE(clickInto(tableOf(second)));
        QPointer<QWidget> host = WindowTabGroup::hostOf(second->window());

        if (move == Move::tornOff) {
            WindowTabGroup::tearOff(second->window(), QPoint(60, 40));
        } else {
            WindowTabDragData drag(second->window());
            ASSERT_TRUE(other->performTabDragOperation({host->findChild<QTabBar*>(), &drag}));
        }
        // Waited for without deleting what waits to be deleted (as
        // QTest::qWait() would): the window of tabs is still there.
        ASSERT_TRUE(testing::spinUntil([&] {
            return WindowTabGroup::of(first->window()) == nullptr && QApplication::focusWidget() == tableOf(second);
        })) << "the focus is on "
            << focusName();
        EXPECT_TRUE(host) << "the window of tabs has gone already";
        EXPECT_EQ(testing::focusHeldOutside(), std::vector<std::string> {});

        closeSessionWindows();
        EXPECT_TRUE(testing::waitUntilGone(host)) << "the window of tabs stays";
        first = second = nullptr;
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab (and Ctrl+PageDown, Ctrl+PageUp) go round the
// tabs of the window from every widget of the tab in front, the flow list's
// and the sidebar's items included, which would take Ctrl+Tab for
// themselves; the tab that comes forward takes the keys where it had them.
TEST_F(TabbedWindowFocusTest, TheTabKeysGoRoundTheTabsFromEveryWidget)
{
    QWidget* host = WindowTabGroup::hostOf(first->window());
    activate(*host);
    SessionWindowController* third = testing::openTab(delegate->sessionWindowManager());
    ASSERT_EQ(WindowTabGroup::hostOf(third->window()), host);
    const std::vector<SessionWindowController*> order = {first, second, third};
    const auto front = [&] { return inFront(first); };
    clickTab(first);
    ASSERT_EQ(front(), first);

    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    const Key keys[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
        {Qt::Key_PageDown, Qt::ControlModifier, 1},
        {Qt::Key_PageUp, Qt::ControlModifier, -1},
    };
    // Round the three tabs and back, by each key from the list of the tab in front.
    for (const Key& key : keys) {
        SCOPED_TRACE(QKeySequence(key.key | key.modifiers).toString().toStdString());
        for (int i = 1; i <= 3; ++i) {
            clickInto(tableOf(front()));
            const SessionWindowController* expected = order[(i * key.step % 3 + 3) % 3];
            press(QKeySequence(key.key | key.modifiers));
            ASSERT_EQ(front(), expected) << "press " << i;
            EXPECT_EQ(QApplication::activeWindow(), host);
        }
    }

    // Every widget of the tab that takes the focus.
    const QList<QWidget*> widgets = first->window()->findChildren<QWidget*>();
    int tried = 0;
    for (QWidget* widget : widgets) {
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(first->window()) || !widget->isEnabled())
            continue;
        SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") + widget->objectName().toStdString() + " "
                     + widget->accessibleName().toStdString());
        clickTab(first);
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
        ++tried;
        press(QKeySequence(Qt::CTRL | Qt::Key_Tab));
        EXPECT_EQ(front(), second) << "Ctrl+Tab from it";
        EXPECT_EQ(QApplication::focusWidget(), tableOf(second)) << "the focus is on " << focusName();
        press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
        EXPECT_EQ(front(), first) << "Ctrl+Shift+Tab back";
        EXPECT_EQ(QApplication::focusWidget(), widget) << "back where it was, not on " << focusName();
    }
    EXPECT_GE(tried, 3) << "the list, the sidebar, the search field at least";

    // Listed in the Window menu, and picked there as well.
    clickTab(second);
    ASSERT_TRUE(pickInMenuBar(QStringLiteral("&Window"), QStringLiteral("Show Next Tab")));
    EXPECT_EQ(front(), third);
    ASSERT_TRUE(pickInMenuBar(QStringLiteral("&Window"), QStringLiteral("Show Previous Tab")));
    EXPECT_EQ(front(), second);
}

// In a window of its own the tab keys go to the window's widgets, and the
// Window menu's tab items are disabled.
TEST_F(TabbedWindowFocusTest, AWindowWithoutTabsLeavesTheTabKeysToItsWidgets)
{
    SessionWindowController* alone = delegate->sessionWindowManager().openNewSession(nullptr);
    settle();
    ASSERT_EQ(WindowTabGroup::of(alone->window()), nullptr);
    activate(*alone->window());
    MainMenu& menu = delegate->mainMenu();
    for (const char* id : {"selectNextTab:", "selectPreviousTab:"}) {
        QAction* item = menu.action(QString::fromLatin1(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_FALSE(delegate->commands().validate(item)) << id;
    }
    QWidget* field = searchFieldOf(alone);
    clickInto(field);
    ASSERT_EQ(QApplication::focusWidget(), field);
    // What the field hears of the key: nothing when the window takes it.
    struct CtrlTabHeard final : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
            if (key && key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier)
                ++count;
            return false;
        }
    } heard;
    field->installEventFilter(&heard);
    press(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    field->removeEventFilter(&heard);
    EXPECT_EQ(heard.count, 1) << "Ctrl+Tab did not reach the focused field";
    EXPECT_EQ(QApplication::activeWindow(), alone->window());
}

// What is sent to the window without a target and without a focus widget
// (the host of the tabs being Qt's active window) reaches the tab in front.
TEST_F(TabbedWindowFocusTest, TheResponderChainGoesFromTheHostToTheTabInFront)
{
    QWidget* host = WindowTabGroup::hostOf(first->window());
    activate(*host);
    for (SessionWindowController* tab : {first, second}) {
        SessionWindowController* other = tab == first ? second : first;
        SCOPED_TRACE(tab->session()->title().toStdString() + " in front");
        clickTab(tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QApplication::focusWidget()->clearFocus();
        ASSERT_EQ(QApplication::focusWidget(), nullptr);
        ASSERT_EQ(ResponderChain::firstResponder(), host);
        const size_t flows = flowCount(tab);
        const size_t others = flowCount(other);
        QObject sender;
        EXPECT_TRUE(ResponderChain::sendAction("deleteRequest(QObject*)", &sender));
        EXPECT_EQ(flowCount(tab), flows - 1);
        EXPECT_EQ(flowCount(other), others) << "the other tab";
    }
}

} // namespace
} // namespace vardun
