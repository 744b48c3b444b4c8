#include "foundation/widgets/TextMetrics.h"
#include "inspectors/InspectorIdentifier.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspector_views/MessageNavigationControl.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace vardun {
namespace {

using I = InspectorIdentifier;

void click(QWidget& widget, QPoint point)
{
    const QPointF at(point);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

TEST(MessageNavigationControlTest, SeparatorSegmentsAreAlwaysDisabled)
{
    MessageNavigationControl control;
    EXPECT_DOUBLE_EQ(control.font().pointSizeF(), QApplication::font().pointSizeF() * 12 / 13);
    control.setSegmentCount(3);
    control.setLabelForSegment(QStringLiteral("Headers"), 0);
    control.setLabelForSegment(QStringLiteral("|"), 1);
    control.setLabelForSegment(QStringLiteral("Text"), 2);
    EXPECT_TRUE(control.isEnabledForSegment(0));
    EXPECT_FALSE(control.isEnabledForSegment(1));

    control.setEnabledForSegment(true, 1);
    EXPECT_FALSE(control.isEnabledForSegment(1));

    // Another label enables the segment again, even one disabled before.
    control.setEnabledForSegment(false, 2);
    control.setLabelForSegment(QStringLiteral("|"), 2);
    control.setLabelForSegment(QStringLiteral("Hex"), 2);
    EXPECT_TRUE(control.isEnabledForSegment(2));
    control.setEnabledForSegment(false, 0);
    EXPECT_FALSE(control.isEnabledForSegment(0));
}

TEST(MessageNavigationControlTest, AClickOnTheSeparatorSelectsNothing)
{
    MessageNavigationControl control;
    control.setSegmentCount(3);
    for (int i = 0; i < 3; ++i) {
        control.setLabelForSegment(i == 1 ? QStringLiteral("|") : QStringLiteral("Tab"), i);
        control.setWidthForSegment(40, i);
    }
    control.setSelectedSegment(0);
    control.resize(120, 22);
    int clicks = 0;
    QObject::connect(&control, &BaseSegmentedControl::clicked, [&clicks] { ++clicks; });
    click(control, QPoint(60, 10));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(control.selectedSegment(), 0);
    click(control, QPoint(100, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(control.selectedSegment(), 2);
}

TEST(MessageNavigationControlTest, PillsFollowSelectionBeforeHover)
{
    MessageNavigationControl control;
    control.setSegmentCount(3);
    control.setLabelForSegment(QStringLiteral("Headers"), 0);
    control.setLabelForSegment(QStringLiteral("|"), 1);
    control.setLabelForSegment(QStringLiteral("Text"), 2);
    control.setSelectedSegment(0);
    auto& cell = static_cast<MessageNavigationControlCell&>(control.cell());

    cell.setHoveringSegment(0);
    const auto selectedAndHovered = cell.segmentAppearance(0);
    ASSERT_TRUE(selectedAndHovered && selectedAndHovered->pillColor);
    const QColor hover = requiredNamedViewColor(QStringLiteral("ActionBarSegmentedHover"), control.palette());
    EXPECT_NE(*selectedAndHovered->pillColor, hover);

    cell.setHoveringSegment(2);
    const auto hovered = cell.segmentAppearance(2);
    ASSERT_TRUE(hovered && hovered->pillColor);
    EXPECT_EQ(*hovered->pillColor, hover);

    cell.setHoveringSegment(-1);
    const auto plain = cell.segmentAppearance(2);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->pillColor);

    const auto separator = cell.segmentAppearance(1);
    ASSERT_TRUE(separator);
    EXPECT_TRUE(separator->separator);
    EXPECT_FALSE(separator->pillColor);
    EXPECT_FALSE(cell.segmentAppearance(3));
}

TEST(MessageNavigationBarControllerTest, SegmentsAreTheirLabelsPlus16AndTheSeparator9)
{
    MessageNavigationBarController bar;
    const QList<NavigationItem> items {navigationItem(I::messageHeaders()), navigationItem(I::messageSeparator()),
                                       navigationItem(I::messageText()), navigationItem(I::messageHex())};
    bar.setItems(items, QVariant(I::messageText().rawValue()));
    MessageNavigationControl* control = bar.messageNavigationControl();
    ASSERT_EQ(control->segmentCount(), 4);
    EXPECT_EQ(control->selectedSegment(), 2);
    const QFont font = control->font();
    EXPECT_DOUBLE_EQ(control->widthForSegment(0), std::round(labelSize(QStringLiteral("Headers"), font).width() + 16));
    EXPECT_DOUBLE_EQ(control->widthForSegment(1), 9);
    EXPECT_DOUBLE_EQ(control->widthForSegment(2), std::round(labelSize(QStringLiteral("Text"), font).width() + 16));
    EXPECT_FALSE(control->isEnabledForSegment(1));
    double total = 0;
    for (int i = 0; i < 4; ++i)
        total += control->widthForSegment(i);
    EXPECT_EQ(control->width(), static_cast<int>(total));

    EXPECT_DOUBLE_EQ(messageSegmentWidth(QStringLiteral("|"), font), 9);
    const double raw = labelSize(QStringLiteral("Cookies"), font).width() + 16;
    EXPECT_DOUBLE_EQ(messageSegmentWidth(QStringLiteral("Cookies"), font), std::round(raw));
}

TEST(MessageNavigationBarControllerTest, TheStripHoldsTabsAccessoryAreaAndCategoryButton)
{
    MessageNavigationBarController bar;
    bar.setItems({navigationItem(I::messageHeaders()), navigationItem(I::messageText())},
                 QVariant(I::messageHeaders().rawValue()));
    bar.resize(500, 30);
    bar.show();
    QCoreApplication::processEvents();
    const QRect control = bar.messageNavigationControl()->geometry();
    const QRect container = bar.accessoryViewContainer()->geometry();
    const QRect button = bar.categoryButton()->geometry();
    EXPECT_EQ(control.left(), 6);
    EXPECT_EQ(container.left(), control.right() + 1 + 8);
    EXPECT_EQ(button.width(), 25);
    EXPECT_EQ(button.left(), container.right() + 1 + 4);
    EXPECT_EQ(button.right() + 1, 500 - 4);
    EXPECT_EQ(control.bottom() + 1, 29);
}

} // namespace
} // namespace vardun
