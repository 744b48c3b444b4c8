#include "ui_common/ScrollSupport.h"

#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/DrawBorder.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(FullHeightDummyScrollViewTest, ClicksReachTheWidgetBehind)
{
    QWidget pane;
    pane.resize(200, 200);
    auto* button = new QPushButton(QStringLiteral("Behind"), &pane);
    button->setGeometry(20, 20, 100, 30);
    auto* dummy = new FullHeightDummyScrollView(&pane);
    dummy->setGeometry(pane.rect()); // above the button
    pane.show();
    EXPECT_EQ(pane.childAt(QPoint(50, 30)), button);
    EXPECT_EQ(pane.childAt(QPoint(150, 150)), nullptr);
    EXPECT_EQ(dummy->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(dummy->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(HorizontalLineTest, OnePixelHighAcrossTheLayout)
{
    QWidget pane;
    auto* layout = new QVBoxLayout(&pane);
    auto* line = new HorizontalLine;
    layout->addWidget(line);
    layout->addStretch();
    pane.resize(120, 300);
    pane.setPalette(darkPalette());
    pane.show();
    QApplication::processEvents();
    EXPECT_EQ(line->height(), 1);
    EXPECT_EQ(line->width(), 120 - layout->contentsMargins().left() - layout->contentsMargins().right());
    EXPECT_EQ(line->grab().toImage().pixelColor(10, 0), DrawBorder::separator(darkPalette()).majorColor);
}

} // namespace
} // namespace vardun
