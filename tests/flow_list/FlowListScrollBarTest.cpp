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

QImage shownBy(QWidget& widget)
{
    return widget.screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// A plain scroll bar beside ours, in the same style, size and state: what
// Qt itself draws.
struct Bars {
    std::unique_ptr<QStyle> fusion {QStyleFactory::create(QStringLiteral("Fusion"))};
    FlowListScrollBar bar {Qt::Vertical};
    QScrollBar plain {Qt::Vertical};

    explicit Bars(int height)
    {
        for (QScrollBar* each : {static_cast<QScrollBar*>(&bar), &plain}) {
            each->setStyle(fusion.get());
            each->resize(each->sizeHint().width(), height);
            each->setRange(0, 1000);
            each->setPageStep(600);
            each->show();
        }
    }
    void set(int maximum, int value)
    {
        for (QScrollBar* each : {static_cast<QScrollBar*>(&bar), &plain}) {
            each->setMaximum(maximum);
            each->setValue(value);
        }
    }
    QImage plainWhole() { return plain.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The bar repaints only the handle's places and the arrows when its range
// or value changes, over a groove it keeps: what the window shows must be
// what Qt draws for the whole bar, at each step, the handle moving both
// ways, shrinking and the value reaching either end (the arrows grey out
// there), for a bar shorter than the groove it draws apart and a tall one.
TEST(FlowListScrollBarTest, WhatIsShownAfterRangeAndValueChangesIsWhatQtDrawsForTheWholeBar)
{
    for (const int height : {120, 600, 3000}) {
        Bars bars(height);
        ASSERT_TRUE(bars.fusion);
        FlowListScrollBar& bar = bars.bar;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        spinFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(shownBy(bar) == bars.plainWhole()) << "height " << height << ", shown first";

        struct Step {
            int maximum;
            int value;
        };
        const Step steps[] = {{1000, 1000},  {3000, 3000}, {3000, 1500}, {20000, 20000}, {20000, 0},
                              {20000, 7000}, {400, 200},   {400, 400},   {0, 0},         {5000, 5000}};
        for (const Step& step : steps) {
            bars.set(step.maximum, step.value);
            // update() posts the repaint: the first pass of the loop paints.
            spinFor(std::chrono::milliseconds(20));
            const QImage shown = shownBy(bar);
            const QImage whole = bars.plainWhole();
            ASSERT_EQ(shown.size(), whole.size());
            EXPECT_TRUE(shown == whole) << "height " << height << ", maximum " << step.maximum << ", value "
                                        << step.value;
        }
    }
}

// While the handle is held (the user drags as rows arrive), the parts
// repainted show it pressed, as a whole repaint does.
TEST(FlowListScrollBarTest, AHeldHandleStaysPressedInThePartsRepainted)
{
    Bars bars(600);
    FlowListScrollBar& bar = bars.bar;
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
    const QRect handle = bars.fusion->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    QTest::mousePress(&bar, Qt::LeftButton, {}, handle.center());
    QTest::mousePress(&bars.plain, Qt::LeftButton, {}, handle.center());
    ASSERT_TRUE(bar.isSliderDown());
    for (const int maximum : {2000, 4000, 8000}) {
        bars.set(maximum, bar.value());
        spinFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(shownBy(bar) == bars.plainWhole()) << "maximum " << maximum;
    }
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, handle.center());
    QTest::mouseRelease(&bars.plain, Qt::LeftButton, {}, handle.center());
    bars.set(9000, bar.value());
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(shownBy(bar) == bars.plainWhole()) << "released";
}

} // namespace
} // namespace vardun::testing
