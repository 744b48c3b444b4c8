#include "session_window/ToolbarSegmentedControl.h"

#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/Colors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <gtest/gtest.h>

namespace vardun {
namespace {

QPixmap square(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::black);
    return pixmap;
}

class ToolbarSegmentedControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        control.setSegmentCount(3);
        control.setSeparatorWidth(1);
        for (int i = 0; i < 3; ++i)
            control.setImage(square(16), i);
        control.resize(control.sizeHint());
    }

    ToolbarSegmentedControl control;
    ToolbarSegmentedCell& cell() { return control.toolbarCell(); }
};

TEST_F(ToolbarSegmentedControlTest, AnImageMakesItsSegmentSixteenWiderAndANullImageLeavesTheWidth)
{
    EXPECT_EQ(control.widthForSegment(0), 32);
    control.setImage(QPixmap(), 1);
    EXPECT_EQ(control.widthForSegment(1), 32);
    EXPECT_TRUE(cell().needsRolloverTracking());
    EXPECT_TRUE(control.isTrackingHover());
}

TEST_F(ToolbarSegmentedControlTest, SeparatorsShowOnlyBetweenPlainNeighbours)
{
    const struct {
        int selected;
        int hovered;
        bool before1;
        bool before2;
    } rows[] = {
        {-1, -1, true, true}, {0, -1, false, true}, {1, -1, false, false}, {-1, 2, true, false}, {2, 0, false, false}};
    for (const auto& row : rows) {
        control.setSelectedSegment(row.selected);
        cell().setHoveringSegment(row.hovered);
        EXPECT_FALSE(cell().drawsSeparator(0));
        EXPECT_EQ(cell().drawsSeparator(1), row.before1) << row.selected << "/" << row.hovered;
        EXPECT_EQ(cell().drawsSeparator(2), row.before2) << row.selected << "/" << row.hovered;
    }
}

TEST_F(ToolbarSegmentedControlTest, CapsulesAreOnlyBehindSelectedOrHoveredSegmentsAndPressedIsStronger)
{
    applyAppearance(Appearances::light);
    control.setPalette(QApplication::palette());
    control.setSelectedSegment(0);
    cell().setHoveringSegment(1);
    const QColor highlight = ToolbarSegmentedControl::glassButtonHighlight(control.palette());
    EXPECT_EQ(cell().capsuleColor(0), darken(highlight, 0.05));
    EXPECT_FALSE(cell().capsuleColor(2).has_value());
    // Hovered in a window that is not the main one: the faint fill.
    ASSERT_TRUE(cell().capsuleColor(1).has_value());
    EXPECT_NE(cell().capsuleColor(1), highlight);

    const QPainterPath capsule = cell().capsulePath(0);
    EXPECT_EQ(capsule.boundingRect(), cell().rectForSegment(0).adjusted(2, 2, -2, -2));
    EXPECT_TRUE(cell().capsulePath(7).isEmpty());
    applyAppearance(Appearances::system);
}

TEST_F(ToolbarSegmentedControlTest, OutsideTheMainWindowOnlyTheHoveredImageIsOpaque)
{
    cell().setHoveringSegment(2);
    EXPECT_EQ(cell().imageOpacity(0), 0.5);
    EXPECT_EQ(cell().imageOpacity(2), 1.0);
}

TEST_F(ToolbarSegmentedControlTest, ASegmentWithoutAnImageDrawsNothing)
{
    control.show();
    QApplication::processEvents();
    control.setSegmentCount(1);
    control.setImageForSegment(QPixmap(), 0);
    control.setSelectedSegment(0);
    QImage image(control.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    cell().draw(painter);
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    }
    // With its image the selected segment gets its capsule.
    control.setImage(square(16), 0);
    image.fill(Qt::transparent);
    painter.begin(&image);
    cell().draw(painter);
    painter.end();
    EXPECT_GT(qAlpha(image.pixel(4, image.height() / 2)), 0);
}

} // namespace
} // namespace vardun
