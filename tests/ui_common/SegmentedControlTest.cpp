#include "ui_common/SegmentedControl.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace vardun {
namespace {

class TrackingCell : public BaseSegmentedCell {
public:
    bool needsRolloverTracking() const override { return true; }
};

void setWidths(BaseSegmentedControl& control, std::initializer_list<double> widths)
{
    control.setSegmentCount(static_cast<int>(widths.size()));
    int i = 0;
    for (double width : widths)
        control.setWidthForSegment(width, i++);
}

TEST(SegmentedControlTest, GeometryOfSegmentsAndSeparators)
{
    BaseSegmentedControl control;
    control.resize(10, 30);
    setWidths(control, {40, 50, 60});
    control.setSeparatorWidth(1);
    const BaseSegmentedCell& cell = control.cell();
    EXPECT_EQ(cell.rectForSegment(0), QRectF(0, 0, 40, 30));
    EXPECT_EQ(cell.rectForSegment(1), QRectF(41, 0, 50, 30));
    EXPECT_EQ(cell.rectForSegment(2), QRectF(92, 0, 60, 30));
    EXPECT_EQ(cell.separatorRectForSegment(1), QRectF(40, 0, 1, 30));
    EXPECT_EQ(cell.separatorRectForSegment(2), QRectF(91, 0, 1, 30));
    EXPECT_EQ(control.intrinsicContentSize(), QSizeF(152, 30));

    // Out of range, and the gap in front of the first segment.
    for (int segment : {-1, 3, 7}) {
        EXPECT_TRUE(cell.rectForSegment(segment).isNull()) << segment;
        EXPECT_FALSE(cell.imageRectForSegment(segment)) << segment;
    }
    for (int segment : {-1, 0, 3})
        EXPECT_TRUE(cell.separatorRectForSegment(segment).isNull()) << segment;
}

TEST(SegmentedControlTest, FractionalWidthsAndSeparators)
{
    BaseSegmentedControl control;
    setWidths(control, {40.2, 50});
    control.setSeparatorWidth(1.5);
    // The step between segments is truncated, the gap itself is not; widths
    // round up only in the intrinsic width.
    EXPECT_EQ(control.cell().rectForSegment(1).x(), 41.2);
    EXPECT_EQ(control.cell().separatorRectForSegment(1).width(), 1.5);
    EXPECT_EQ(control.intrinsicContentSize().width(), 1 + 41 + 50);

    setWidths(control, {33.1});
    EXPECT_EQ(control.intrinsicContentSize().width(), 34);
    control.setSegmentCount(0);
    EXPECT_EQ(control.intrinsicContentSize().width(), 0);
    EXPECT_EQ(control.intrinsicContentSize().height(), BaseSegmentedControl::defaultHeight);
}

TEST(SegmentedControlTest, ImageCentredOnWholePixels)
{
    BaseSegmentedControl control;
    control.resize(41, 22);
    setWidths(control, {41});
    EXPECT_FALSE(control.cell().imageRectForSegment(0)); // no image
    QPixmap image(16, 16);
    image.fill(Qt::red);
    control.setImageForSegment(image, 0);
    // 12.5 is rounded down on a screen of ratio 1 (the offscreen one).
    EXPECT_EQ(control.cell().imageRectForSegment(0), QRectF(12, 3, 16, 16));
}

TEST(SegmentedControlTest, HoverFollowsThePointerOnlyWhenTheCellAsks)
{
    BaseSegmentedControl plain;
    setWidths(plain, {40, 50});
    EXPECT_FALSE(plain.isTrackingHover());

    BaseSegmentedControl control(std::make_unique<TrackingCell>());
    control.resize(200, 22);
    setWidths(control, {40, 50});
    control.setSeparatorWidth(4);
    EXPECT_TRUE(control.isTrackingHover());

    auto move = [&](double x) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 5), control.mapToGlobal(QPointF(x, 5)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&control, &event);
        return control.cell().hoveringSegment();
    };
    EXPECT_EQ(move(10), 0);
    EXPECT_EQ(move(42), -1); // over the gap
    EXPECT_EQ(move(50), 1);
    EXPECT_EQ(move(150), -1); // right of the last segment

    move(10);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&control, &leave);
    EXPECT_EQ(control.cell().hoveringSegment(), -1);
}

TEST(SegmentedControlTest, ClickSelectsTheSegmentUnderTheRelease)
{
    BaseSegmentedControl control;
    control.resize(200, 22);
    setWidths(control, {40, 50});
    int clicked = 0;
    QObject::connect(&control, &BaseSegmentedControl::clicked, [&] { ++clicked; });
    auto click = [&](double pressX, double releaseX) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(pressX, 5), control.mapToGlobal(QPointF(pressX, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(releaseX, 5), control.mapToGlobal(QPointF(releaseX, 5)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&control, &press);
        QApplication::sendEvent(&control, &release);
    };
    click(50, 60);
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_EQ(clicked, 1);
    click(10, 60);   // dragged off the pressed segment
    click(150, 150); // no segment
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_EQ(clicked, 1);
}

} // namespace
} // namespace vardun
