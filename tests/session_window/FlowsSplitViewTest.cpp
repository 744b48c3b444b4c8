#include "session_window/FlowsSplitView.h"

#include "sessions/Session.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/TextMetrics.h"
#include "session_window/FlowNavigationBar.h"
#include "session_window/FlowsViewController.h"
#include "tests/sessions/SessionTestSupport.h"
#include "ui_common/SplitViewAutosave.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace vardun {
namespace {

// The flows pane as the window shows it, 500 pixels high.
class FlowsSplitViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        pane = std::make_unique<FlowsViewController>(session);
        pane->resize(600, 500);
        pane->show();
        QApplication::processEvents();
        controller = pane->splitViewController();
        split = controller->splitView();
        bar = split->navigationBar();
        list = split->allPanes().first();
        detail = split->allPanes().last();
        split->setDividerPosition(200);
    }

    void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
    {
        const QPointF global = target->mapToGlobal(QPointF(local));
        QMouseEvent event(type, QPointF(local), global, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // A press, a move `dy` pixels down and a release, all to the widget
    // pressed, as Qt's implicit grab delivers them.
    void drag(QWidget* target, QPoint local, int dy)
    {
        sendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton);
        sendMouse(target, QEvent::MouseMove, local + QPoint(0, dy), Qt::LeftButton);
        sendMouse(target, QEvent::MouseButtonRelease, local + QPoint(0, dy), Qt::NoButton);
    }

    testing::ManualScheduler scheduler;
    std::shared_ptr<Session> session;
    std::unique_ptr<FlowsViewController> pane;
    FlowsSplitViewController* controller = nullptr;
    FlowsSplitView* split = nullptr;
    FlowNavigationBarController* bar = nullptr;
    QWidget* list = nullptr;
    QWidget* detail = nullptr;
};

TEST_F(FlowsSplitViewTest, TheBarCoversTheDividerAndOnePixelOfEachPane)
{
    EXPECT_EQ(split->handleWidth(), 29);
    EXPECT_EQ(list->geometry(), QRect(0, 0, 600, 200));
    EXPECT_EQ(detail->geometry().top(), 229);
    EXPECT_EQ(bar->geometry(), QRect(0, 199, 600, 31));

    FlowsSplitView bare;
    EXPECT_EQ(bare.handleWidth(), 1);
}

TEST_F(FlowsSplitViewTest, WithTheListCollapsedTheBarSitsOnTheDetail)
{
    controller->toggleListPane();
    EXPECT_TRUE(split->isFirstPaneCollapsed());
    EXPECT_EQ(detail->geometry().top(), 29);
    EXPECT_EQ(bar->geometry().bottom() + 1, detail->geometry().top() + 1);
    EXPECT_EQ(bar->height(), 31);
}

TEST_F(FlowsSplitViewTest, TogglingTheListRestoresItsProportionButNotBelowItsMinimum)
{
    controller->toggleListPane();
    controller->toggleListPane();
    EXPECT_EQ(split->dividerPosition(), 200);
    EXPECT_FALSE(controller->collapsedByDoubleClick());

    controller->toggleListPane();
    pane->resize(600, 250); // Usable 221: 200/471 of it is 93.
    QApplication::processEvents();
    controller->toggleListPane();
    EXPECT_EQ(split->dividerPosition(), 134);
}

TEST_F(FlowsSplitViewTest, AfterACollapseByDraggingTheListComesBackInTheMiddle)
{
    split->setDividerPosition(0);
    ASSERT_TRUE(split->isFirstPaneCollapsed());
    controller->toggleListPane();
    EXPECT_EQ(split->dividerPosition(), static_cast<int>(std::floor((500 - 29) * 0.5)));
}

TEST_F(FlowsSplitViewTest, ADoubleClickOnTheDividerTogglesTheList)
{
    QSplitterHandle* divider = split->handle(1);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(10, 10), divider->mapToGlobal(QPointF(10, 10)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &doubleClick);
    EXPECT_TRUE(split->isFirstPaneCollapsed());
    EXPECT_TRUE(controller->collapsedByDoubleClick());
}

TEST_F(FlowsSplitViewTest, ThePressesBesideTheControlDragTheDivider)
{
    session->selectedFlows().send({testing::makeTestFlow().flow});
    FlowNavigationControl* control = bar->bar()->navControl();
    ASSERT_GT(control->x(), 10);

    drag(bar->bar(), QPoint(5, 15), 40);
    EXPECT_EQ(split->dividerPosition(), 240);

    // The control's top 3 pixels belong to the divider too.
    drag(control, QPoint(control->width() - 5, 1), -20);
    EXPECT_EQ(split->dividerPosition(), 220);
    EXPECT_EQ(control->selectedSegment(), 0);

    // Inside its part, the control takes the click.
    const QPoint lastSegment(control->width() - 5, 15);
    sendMouse(control, QEvent::MouseButtonPress, lastSegment, Qt::LeftButton);
    sendMouse(control, QEvent::MouseButtonRelease, lastSegment, Qt::NoButton);
    EXPECT_EQ(control->selectedSegment(), control->segmentCount() - 1);
    EXPECT_EQ(split->dividerPosition(), 220);
}

TEST_F(FlowsSplitViewTest, ControlHitRectLeavesTheStripsNextToTheDivider)
{
    session->selectedFlows().send({testing::makeTestFlow().flow});
    const QRectF frame = bar->bar()->navControl()->geometry();
    EXPECT_EQ(bar->bar()->controlHitRect(), frame.adjusted(0, 3, 0, 0));
    controller->toggleListPane();
    EXPECT_EQ(bar->bar()->controlHitRect(), frame.adjusted(0, 0, 0, -4));
    bar->bar()->navControl()->hide();
    EXPECT_TRUE(bar->bar()->controlHitRect().isNull());
}

TEST_F(FlowsSplitViewTest, AutosavingFirstNeverLeavesAPaneCollapsedLaterKeepsTheWindowsLayout)
{
    controller->toggleListPane();
    controller->setLayoutAutosaveEnabled(true);
    EXPECT_EQ(splitViewAutosaveName(*split), QStringLiteral("FlowsSplitView"));
    EXPECT_TRUE(split->areAllPanesVisible());
    EXPECT_EQ(split->dividerPosition(), (500 - 29) / 2);

    // Switching on again, or off twice, does nothing.
    split->setDividerPosition(300);
    controller->setLayoutAutosaveEnabled(true);
    EXPECT_EQ(split->dividerPosition(), 300);

    controller->setLayoutAutosaveEnabled(false);
    EXPECT_TRUE(splitViewAutosaveName(*split).isEmpty());
    controller->setLayoutAutosaveEnabled(false);
    split->setDividerPosition(100);
    controller->setLayoutAutosaveEnabled(true);
    EXPECT_EQ(split->dividerPosition(), 300);

    controller->setLayoutAutosaveEnabled(false);
    controller->toggleListPane();
    controller->setLayoutAutosaveEnabled(true);
    EXPECT_TRUE(split->isFirstPaneCollapsed());
}

TEST(FlowNavigationBarTest, SegmentsAreTheirLabelsPlus22AndTheControlStaysCentred)
{
    FlowNavigationBarController controller;
    controller.resize(500, 31);
    controller.show();
    const QStringList titles {"Headers", "Request", "Response", "Combined"};
    QList<NavigationItem> items;
    for (const QString& title : titles)
        items.append(NavigationItem(QVariant(title), title));
    controller.setItems(items, QVariant(titles.front()));

    BaseSegmentedControl* control = controller.navigationControl();
    double total = 3;
    for (int i = 0; i < titles.size(); ++i) {
        const double expected = std::round(labelSize(titles[i], control->font()).width() + 22);
        EXPECT_EQ(control->widthForSegment(i), expected);
        total += expected;
    }
    EXPECT_EQ(control->width(), static_cast<int>(total));
    EXPECT_EQ(control->height(), 31);
    EXPECT_EQ(control->x(), (500 - control->width()) / 2);
    EXPECT_EQ(controller.sizeHint(), QSize(-1, 31));
}

TEST(FlowNavigationBarTest, AnAppearanceChangeLeavesOneBackgroundBelowTheControlAndTwoBorders)
{
    FlowNavigationBarController controller;
    FlowNavigationBar* bar = controller.bar();
    controller.setPalette(lightPalette());
    controller.setPalette(darkPalette());
    const auto backgrounds = bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    int light = 0, dark = 0, borders = 0;
    for (QWidget* child : backgrounds) {
        light += dynamic_cast<FlowNavigationBar::LightBackground*>(child) != nullptr;
        dark += dynamic_cast<FlowNavigationBar::DarkBackground*>(child) != nullptr;
        borders += dynamic_cast<FlowNavigationBar::BackgroundBorder*>(child) != nullptr;
    }
    EXPECT_EQ(light, 0);
    EXPECT_EQ(dark, 1);
    EXPECT_EQ(borders, 2);
    // Qt stacks later children above earlier ones: the control comes last.
    EXPECT_EQ(backgrounds.last(), bar->navControl());
}

} // namespace
} // namespace vardun
