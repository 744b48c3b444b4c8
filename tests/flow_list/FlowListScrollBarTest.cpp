#include "flow_list/FlowListScrollBar.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vardun::testing {
namespace {

// The bar repaints only the handle's places and the arrows when its range
// or value changes: what the window shows must still be what a whole
// repaint draws, at each step, the handle moving both ways, shrinking and
// the value reaching either end (the arrows grey out there).
TEST(FlowListScrollBarTest, WhatIsShownAfterRangeAndValueChangesIsTheWholeBar)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    FlowListScrollBar bar(Qt::Vertical);
    bar.setStyle(fusion.get());
    bar.resize(bar.sizeHint().width(), 600);
    bar.setRange(0, 1000);
    bar.setPageStep(600);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    spinFor(std::chrono::milliseconds(20));

    struct Step {
        int maximum;
        int value;
    };
    const Step steps[] = {{1000, 1000}, {3000, 3000}, {3000, 1500}, {20000, 20000}, {20000, 0}, {20000, 7000},
                          {400, 200},   {400, 400},   {0, 0},       {5000, 5000}};
    for (const Step& step : steps) {
        bar.setMaximum(step.maximum);
        bar.setValue(step.value);
        // update() posts the repaint: the first pass of the loop paints.
        spinFor(std::chrono::milliseconds(20));
        const QImage shown = bar.screen()->grabWindow(bar.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_TRUE(shown == whole) << "maximum " << step.maximum << ", value " << step.value;
    }
}

// While the handle is held (the user drags as rows arrive), the parts
// repainted show it pressed, as a whole repaint does.
TEST(FlowListScrollBarTest, AHeldHandleStaysPressedInThePartsRepainted)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    FlowListScrollBar bar(Qt::Vertical);
    bar.setStyle(fusion.get());
    bar.resize(bar.sizeHint().width(), 600);
    bar.setRange(0, 1000);
    bar.setPageStep(600);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    spinFor(std::chrono::milliseconds(20));
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    const QRect handle = fusion->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    QTest::mousePress(&bar, Qt::LeftButton, {}, handle.center());
    ASSERT_TRUE(bar.isSliderDown());
    for (const int maximum : {2000, 4000, 8000}) {
        bar.setMaximum(maximum);
        spinFor(std::chrono::milliseconds(20));
        const QImage shown = bar.screen()->grabWindow(bar.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == whole) << "maximum " << maximum;
    }
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, handle.center());
    bar.setMaximum(9000);
    spinFor(std::chrono::milliseconds(20));
    const QImage shown = bar.screen()->grabWindow(bar.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == bar.grab().toImage().convertToFormat(QImage::Format_RGB32)) << "released";
}

} // namespace
} // namespace vardun::testing
