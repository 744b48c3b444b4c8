#include "hosting/SessionWindowDefinitions.h"
#include "session_window/WindowSplitViewController.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "ui_common/SplitViewAutosave.h"
#include "ui_common/WindowSplitView.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTabBar>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using SessionWindowControllerTest = testing::ShellWindowTest;

const QString kFrameName = QString::fromLatin1(SessionWindowIdentifier::frameAutosaveName);

TEST_F(SessionWindowControllerTest, TheFirstWindowTakesTheSavedFrameWhileLaterOnesArePlacedByTheManager)
{
    const auto storedFrame = [this] { return stored(windowFrameDefaultsKey(kFrameName)); };
    auto* first = open(sessionManager->newSession());
    EXPECT_EQ(WindowTabGroup::tabbingIdentifier(first->window()), QStringLiteral("OSTSessionWindow"));
    EXPECT_EQ(windowFrameAutosaveName(*first->window()), kFrameName);
    EXPECT_EQ(first->window()->size(), QSize(1100, 700)) << "nothing saved yet: the default size";

    // Moving the window saves its frame a moment later.
    const QRect frame(40, 50, 700, 500);
    first->window()->setGeometry(frame);
    ASSERT_TRUE(testing::spinUntil([&] { return storedFrame().has_value(); }));

    // The name is taken: the next window neither restores nor saves.
    auto* second = open(sessionManager->newSession(), first->window(), false);
    EXPECT_TRUE(windowFrameAutosaveName(*second->window()).isEmpty());
    EXPECT_NE(second->window()->geometry(), frame);
    const auto before = storedFrame();
    second->window()->setGeometry(QRect(10, 10, 640, 480));
    second->window()->close();
    settle();
    EXPECT_EQ(storedFrame(), before);

    // Closing saves the last frame at once and lets the name go.
    first->window()->setGeometry(QRect(60, 70, 720, 480));
    first->window()->close();
    settle();
    auto* third = open(sessionManager->newSession());
    EXPECT_EQ(windowFrameAutosaveName(*third->window()), kFrameName);
    EXPECT_EQ(third->window()->geometry(), QRect(60, 70, 720, 480));
}

TEST_F(SessionWindowControllerTest, TheStatusBarCountGroupsItsDigitsLikeTheSearchBar)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* controller = open(sessionManager->newSession());
    auto* label = controller->window()->findChild<QLabel*>(QStringLiteral("flowCountLabel"));
    ASSERT_NE(label, nullptr);
    const struct {
        qsizetype count;
        const char* text;
    } rows[] = {{0, "0 flows"}, {1, "1 flow"}, {999, "999 flows"}, {200023, "200,023 flows"}};
    for (const auto& row : rows) {
        controller->session()->filteredFlowCountSubject().send(row.count);
        EXPECT_EQ(label->text(), QString::fromLatin1(row.text));
    }
    QLocale::setDefault(previous);
}

// Two tab groups [a, b] and [e, f] (the second tab selected in each) and a
// window c of its own; `source` stands for the tab bar a drag starts from.
class TabDropTest : public SessionWindowControllerTest {
protected:
    void SetUp() override
    {
        SessionWindowControllerTest::SetUp();
        a = open(sessionManager->newSession());
        b = open(sessionManager->newSession(), a->window(), true);
        c = open(sessionManager->newSession());
        e = open(sessionManager->newSession());
        f = open(sessionManager->newSession(), e->window(), true);
    }

    // The drag of `window`'s tab; owns its data.
    WindowTabDragInfo dragOf(QWidget* window)
    {
        data.push_back(std::make_unique<WindowTabDragData>(window));
        return {&source, data.back().get()};
    }
    static QList<QWidget*> tabs(SessionWindowController* controller)
    {
        const WindowTabGroup* group = WindowTabGroup::of(controller->window());
        return group ? group->windows() : QList<QWidget*> {};
    }
    // The windows whose split view carries the shared layout name.
    std::vector<SessionWindowController*> layoutSavers() const
    {
        std::vector<SessionWindowController*> savers;
        for (SessionWindowController* controller : manager->windowControllers()) {
            if (!splitViewAutosaveName(*controller->splitViewController()->splitView()).isEmpty())
                savers.push_back(controller);
        }
        return savers;
    }

    QObject source;
    std::vector<std::unique_ptr<QMimeData>> data;
    SessionWindowController* a = nullptr;
    SessionWindowController* b = nullptr;
    SessionWindowController* c = nullptr;
    SessionWindowController* e = nullptr;
    SessionWindowController* f = nullptr;
};

TEST_F(TabDropTest, ADroppedTabJoinsTheWindowAsItsLastTabInFrontAndItsOldGroupDissolves)
{
    const WindowTabDragInfo drag = dragOf(b->window());
    QPointer<QWidget> abandoned = WindowTabGroup::hostOf(a->window());
    EXPECT_EQ(c->tabDraggingEntered(drag), Qt::MoveAction);
    EXPECT_EQ(c->tabDraggingUpdated(drag), Qt::MoveAction);
    ASSERT_TRUE(c->performTabDragOperation(drag));
    // In front in the active window, once its old group has gone.
    ASSERT_TRUE(testing::spinUntil([&] {
        return tabs(c).size() == 2 && QApplication::activeWindow() == WindowTabGroup::hostOf(b->window())
               && WindowTabGroup::of(a->window()) == nullptr && a->window()->isVisible();
    }));
    EXPECT_EQ(tabs(c), (QList<QWidget*> {c->window(), b->window()}));
    EXPECT_EQ(WindowTabGroup::of(c->window())->selectedWindow(), b->window());
    EXPECT_EQ(QApplication::activeWindow(), WindowTabGroup::hostOf(b->window()));
    EXPECT_EQ(WindowTabGroup::of(a->window()), nullptr);
    EXPECT_TRUE(a->window()->isWindow());
    EXPECT_TRUE(a->window()->isVisible());
    EXPECT_TRUE(testing::waitUntilGone(abandoned)) << "the window the group had is deleted";

    // Dropped onto the first tab of a group, a tab still goes to the end.
    abandoned = WindowTabGroup::hostOf(e->window());
    ASSERT_TRUE(c->performTabDragOperation(dragOf(e->window())));
    ASSERT_TRUE(testing::spinUntil([&] { return tabs(c).size() == 3 && WindowTabGroup::of(f->window()) == nullptr; }));
    EXPECT_EQ(tabs(c), (QList<QWidget*> {c->window(), b->window(), e->window()}));
    EXPECT_EQ(WindowTabGroup::of(c->window())->selectedWindow(), e->window());
    EXPECT_EQ(WindowTabGroup::of(f->window()), nullptr);
    EXPECT_TRUE(testing::waitUntilGone(abandoned)) << "the window the group had is deleted";
    EXPECT_EQ(manager->windowControllers().size(), 5u);
}

TEST_F(TabDropTest, DropsWithoutASourceOrOfAnythingButAnotherSessionWindowsTabAreRefused)
{
    QMainWindow plain; // Tabs of its own kind only.
    auto text = std::make_unique<QMimeData>();
    text->setText(QStringLiteral("OSTSessionWindow"));
    auto* gone = new QWidget;
    const WindowTabDragInfo goneDrag = dragOf(gone);
    delete gone;
    const struct {
        const char* what;
        WindowTabDragInfo drag;
        SessionWindowController* target;
    } rows[] = {
        {"no source", {nullptr, dragOf(b->window()).mimeData}, c},
        {"other data", {&source, text.get()}, c},
        {"no data", {&source, nullptr}, c},
        {"a window that is gone", goneDrag, c},
        {"a window of another kind", dragOf(&plain), c},
        {"the window itself", dragOf(c->window()), c},
        {"a tab of the same group", dragOf(b->window()), a},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.target->tabDraggingEntered(row.drag), Qt::IgnoreAction) << row.what;
        EXPECT_EQ(row.target->tabDraggingUpdated(row.drag), Qt::IgnoreAction) << row.what;
        EXPECT_FALSE(row.target->performTabDragOperation(row.drag)) << row.what;
    }
    // Through the window's own drag events: a drag from outside the
    // application (it has no source here) is left alone.
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction | kWindowTabStaysAction, dragOf(b->window()).mimeData,
                          Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->window(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    ASSERT_TRUE(testing::runQueued()) << "what the refused drops queued has run";
    EXPECT_EQ(tabs(a), (QList<QWidget*> {a->window(), b->window()}));
    EXPECT_EQ(WindowTabGroup::of(c->window()), nullptr);
    EXPECT_TRUE(plain.isWindow());
}

// Over its own window a tab is taken on the tab bar alone, where it goes to
// the place it is let go at; nobody takes it anywhere else, so that it tears
// off there (a window filling the screen leaves nowhere else to let go).
// Another window's tab joins wherever it is let go on the window.
TEST_F(TabDropTest, OverItsOwnWindowATabIsTakenOnTheTabBarAloneWhereItGoesWhereItIsLetGo)
{
    WindowTabGroup* host = WindowTabGroup::of(a->window());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return host->isVisible() && b->window()->isVisible(); }));
    const auto* bar = host->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    // A tab's middle, or for -1 the bar's row past the tabs.
    const auto onBar = [&](int index) {
        const QPoint middle = bar->mapTo(host, bar->tabRect(std::max(index, 0)).center());
        return index >= 0 ? middle : QPoint(host->width() - 4, middle.y());
    };
    const int barBottom = bar->mapTo(host, QPoint(0, bar->height())).y();
    ASSERT_LT(onBar(1).x(), onBar(-1).x()) << "the row goes on past the tabs";
    const QPoint contents[] = {host->rect().center(), QPoint(onBar(0).x(), barBottom + 2)};
    const QEvent::Type steps[] = {QEvent::DragEnter, QEvent::DragMove, QEvent::Drop};

    // Over the tabs' windows, then over the host as a drag left alone there
    // goes on to it: left alone at every step, and nothing moves.
    for (SessionWindowController* over : {a, b}) {
        for (const QEvent::Type step : steps)
            EXPECT_EQ(SessionWindowController::tabDragAnswer(over->window(), step, dragOf(b->window())),
                      Qt::IgnoreAction)
                << "over the window of " << (over == a ? "the other tab" : "the dragged tab") << ", step " << step;
    }
    for (const QPoint& point : contents) {
        ASSERT_GE(point.y(), barBottom);
        for (const QEvent::Type step : steps)
            EXPECT_EQ(host->tabDragAnswer(point, step, dragOf(b->window())), Qt::IgnoreAction)
                << "over the host at " << point.x() << "," << point.y() << ", step " << step;
    }
    ASSERT_TRUE(testing::runQueued());
    EXPECT_EQ(tabs(a), (QList<QWidget*> {a->window(), b->window()}));

    const struct {
        const char* where;
        int place;
        QList<QWidget*> after;
    } rows[] = {
        {"on its own tab", 1, {a->window(), b->window()}},
        {"on the first tab", 0, {b->window(), a->window()}},
        {"past the tabs", -1, {a->window(), b->window()}},
    };
    // The keyboard in the dragged tab, as a user's is: the page a move takes
    // out of the tabs for a moment hands its focus on meanwhile.
    ASSERT_NO_FATAL_FAILURE(testing::activate(*host));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        QWidget* focusable = nullptr;
        for (QWidget* widget : b->window()->findChildren<QWidget*>()) {
            if (widget->isVisible() && widget->isEnabled() && widget->focusPolicy() & Qt::TabFocus) {
                focusable = widget;
                break;
            }
        }
        ASSERT_NE(focusable, nullptr);
        focusable->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testing::spinUntil([&] { return focusable->hasFocus(); }, testing::kFollowUpLimit));
        const QPoint point = onBar(row.place);
        EXPECT_EQ(host->tabDragAnswer(point, QEvent::DragEnter, dragOf(b->window())), Qt::MoveAction);
        EXPECT_EQ(host->tabDragAnswer(point, QEvent::DragMove, dragOf(b->window())), Qt::MoveAction);
        EXPECT_EQ(host->tabDragAnswer(point, QEvent::Drop, dragOf(b->window())), Qt::MoveAction);
        EXPECT_EQ(tabs(a), row.after);
        EXPECT_EQ(host->selectedWindow(), b->window()) << "the dropped tab stays in front";
        EXPECT_TRUE(b->window()->isVisible());
        EXPECT_EQ(WindowTabGroup::hostOf(b->window()), host);
    }

    // Drags of anything else over the host's bar: what the window in front
    // answers.
    QMainWindow plain; // Tabs of its own kind only.
    for (const QEvent::Type step : steps) {
        EXPECT_EQ(host->tabDragAnswer(onBar(0), step, {nullptr, dragOf(f->window()).mimeData}), Qt::IgnoreAction)
            << "no source: left alone, step " << step;
        EXPECT_EQ(host->tabDragAnswer(onBar(0), step, dragOf(&plain)), kWindowTabStaysAction)
            << "a tab that may not join stays, step " << step;
    }
    // Another window's tab, over the host's content and its bar: it joins,
    // the last tab and in front.
    EXPECT_EQ(host->tabDragAnswer(contents[0], QEvent::DragMove, dragOf(f->window())), Qt::MoveAction);
    EXPECT_EQ(host->tabDragAnswer(onBar(0), QEvent::DragEnter, dragOf(f->window())), Qt::MoveAction);
    EXPECT_EQ(host->tabDragAnswer(onBar(0), QEvent::Drop, dragOf(f->window())), Qt::MoveAction);
    ASSERT_TRUE(testing::spinUntil([&] { return WindowTabGroup::of(e->window()) == nullptr; }));
    EXPECT_EQ(tabs(a), (QList<QWidget*> {a->window(), b->window(), f->window()}));
    EXPECT_EQ(host->selectedWindow(), f->window());
}

TEST_F(TabDropTest, TheLayoutAutosaveFollowsTheMovedTabAndOneWindowAtMostHoldsIt)
{
    ASSERT_NO_FATAL_FAILURE(testing::activate(*c->window()));
    ASSERT_TRUE(testing::spinUntil([&] { return SessionWindowController::layoutAutosaveOwner() == c; }));

    // c, the owner, becomes a tab behind the dropped one: it lets go, and
    // only the tab in front of the active window takes the layout.
    QPointer<QWidget> abandoned = WindowTabGroup::hostOf(a->window());
    ASSERT_TRUE(c->performTabDragOperation(dragOf(b->window())));
    EXPECT_NE(SessionWindowController::layoutAutosaveOwner(), c);
    ASSERT_TRUE(testing::spinUntil([&] { return SessionWindowController::layoutAutosaveOwner() == b; }));
    EXPECT_EQ(SessionWindowController::layoutAutosaveOwner(), b);
    EXPECT_EQ(layoutSavers(), std::vector {b});
    EXPECT_TRUE(testing::waitUntilGone(abandoned)) << "the window the group had is deleted";

    // Torn off, the owner's tab lets go; as the active window of its own it
    // takes the layout again.
    abandoned = WindowTabGroup::hostOf(b->window());
    WindowTabGroup::hostOf(b->window())->resize(600, 400);
    WindowTabGroup::tearOff(b->window(), QPoint(120, 90));
    EXPECT_TRUE(layoutSavers().size() <= 1);
    ASSERT_TRUE(testing::spinUntil([&] {
        return b->window()->isWindow() && WindowTabGroup::of(c->window()) == nullptr
               && SessionWindowController::layoutAutosaveOwner() == b;
    }));
    EXPECT_TRUE(b->window()->isWindow());
    EXPECT_EQ(b->window()->pos(), QPoint(120, 90));
    EXPECT_EQ(WindowTabGroup::of(c->window()), nullptr) << "one window left: no group";
    EXPECT_EQ(SessionWindowController::layoutAutosaveOwner(), b);
    EXPECT_EQ(layoutSavers(), std::vector {b});
    EXPECT_TRUE(testing::waitUntilGone(abandoned)) << "the window the group had is deleted";
}

// A tab torn off lands whole on the screen it is dropped on, wherever the
// pointer let it go: moved in from the edges as far as needed, and made
// smaller only when it is larger than the screen.
TEST_F(TabDropTest, ATornOffTabIsKeptOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* where;
        QSize size;
        QPoint dropped;
    } rows[] = {
        {"inside", {600, 400}, {120, 90}},
        {"low on the screen", {600, 400}, {100, area.bottom() - 60}},
        {"past the right edge", {600, 400}, {area.right() - 100, 80}},
        {"at a negative x", {600, 400}, {-300, 80}},
        {"above the top", {600, 400}, {50, -200}},
        {"larger than the screen", {area.width() + 200, area.height() + 100}, {40, 40}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        if (!WindowTabGroup::of(b->window())) {
            a->window()->resize(row.size);
            ASSERT_TRUE(a->performTabDragOperation(dragOf(b->window())));
            ASSERT_TRUE(testing::spinUntil([&] {
                return WindowTabGroup::of(b->window())
                       && WindowTabGroup::of(b->window()) == WindowTabGroup::of(a->window());
            }));
        }
        const QPointer<QWidget> abandoned = WindowTabGroup::hostOf(b->window());
        abandoned->resize(row.size);
        const QSize border = abandoned->frameGeometry().size() - abandoned->size();
        WindowTabGroup::tearOff(b->window(), row.dropped);
        // The frame's size, not below the smallest, which may be larger
        // than the screen.
        const QSize fitting =
            (row.size + border).boundedTo(area.size()).expandedTo(b->window()->minimumSize() + border);
        const auto onScreen = [&] {
            const QRect frame = b->window()->frameGeometry();
            return frame.size() == fitting
                   && (area.size().expandedTo(fitting) == area.size() ? area.contains(frame)
                                                                      : frame.topLeft() == area.topLeft());
        };
        EXPECT_TRUE(
            testing::spinUntil([&] { return b->window()->isWindow() && b->window()->isVisible() && onScreen(); }));
        ASSERT_TRUE(b->window()->isWindow());
        const QRect frame = b->window()->frameGeometry();
        EXPECT_EQ(frame.size(), fitting) << "the host's size, made smaller only to fit";
        if (area.size().expandedTo(fitting) == area.size()) {
            EXPECT_TRUE(area.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        } else {
            EXPECT_EQ(frame.topLeft(), area.topLeft());
        }
        if (QByteArray(row.where) == "inside")
            EXPECT_EQ(b->window()->pos(), row.dropped) << "left where it was dropped";
        EXPECT_TRUE(testing::waitUntilGone(abandoned)) << "the window the group had is deleted";
    }
}

} // namespace
} // namespace vardun
