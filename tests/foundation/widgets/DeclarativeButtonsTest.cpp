#include "foundation/widgets/DeclarativeButtons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vardun {
namespace {

TEST(MacOSPlainButtonStyleTest, PressedShiftByAppearance)
{
    const MacOSPlainButtonStyle style{0.1, -0.1};
    EXPECT_EQ(style.brightnessShift(false, Appearance::light), 0);
    EXPECT_EQ(style.brightnessShift(false, Appearance::dark), 0);
    EXPECT_EQ(style.brightnessShift(true, Appearance::light), 0.1);
    EXPECT_EQ(style.brightnessShift(true, Appearance::dark), -0.1);

    EXPECT_EQ(shiftedBrightness(QColor(100, 100, 100), 0.1), QColor(126, 126, 126));
    EXPECT_EQ(shiftedBrightness(QColor(250, 10, 128, 77), 0.1), QColor(255, 36, 154, 77));
    EXPECT_EQ(shiftedBrightness(QColor(20, 200, 5), -0.1), QColor(0, 175, 0));
}

QPalette paletteOf(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::ButtonText, text);
    return palette;
}

// The darkest and the brightest grey of the label's opaque pixels.
std::pair<int, int> labelRange(QWidget& button)
{
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image, {}, {}, QWidget::DrawChildren);
    int darkest = 255, brightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) {
                darkest = std::min(darkest, qGray(pixel));
                brightest = std::max(brightest, qGray(pixel));
            }
        }
    }
    return {darkest, brightest};
}

TEST(PlainButtonTest, TheLabelShiftsWhilePressed)
{
    PlainButton light(QStringLiteral("MMMM"), {0.2, -0.2});
    light.setPalette(paletteOf(Qt::white, Qt::black));
    light.resize(light.sizeHint());
    EXPECT_LE(labelRange(light).first, 5);
    light.setDown(true);
    EXPECT_GE(labelRange(light).first, 45) << "brightened";

    PlainButton dark(QStringLiteral("MMMM"), {0.2, -0.2});
    dark.setPalette(paletteOf(Qt::black, Qt::white));
    dark.resize(dark.sizeHint());
    EXPECT_GE(labelRange(dark).second, 250);
    dark.setDown(true);
    EXPECT_LE(labelRange(dark).second, 210) << "darkened";
}

void send(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, w.mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(&w, &event);
}

TEST(StatefulBorderlessButtonTest, TellsEachChangeOfThePressedState)
{
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(0, 0, 100, 20));
    StatefulBorderlessButton button(QStringLiteral("Pin"), Qt::gray, Qt::blue, ellipse);
    std::vector<bool> states;
    QObject::connect(&button, &StatefulBorderlessButton::isPressedChanged, [&](bool p) { states.push_back(p); });
    button.resize(100, 20);
    button.show();
    EXPECT_TRUE(states.empty()) << "not told when first shown";

    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    send(button, QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton);
    EXPECT_TRUE(button.isPressed());
    send(button, QEvent::MouseButtonRelease, {50, 10}, Qt::NoButton);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(clicks, 1);

    send(button, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
    EXPECT_EQ(states.size(), 2u) << "outside the content shape";

    send(button, QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton);
    send(button, QEvent::MouseMove, {99, 19}, Qt::LeftButton);
    EXPECT_EQ(states, (std::vector<bool>{true, false, true, false})) << "dragged out of the shape";
    send(button, QEvent::MouseMove, {50, 10}, Qt::LeftButton);
    send(button, QEvent::MouseButtonRelease, {50, 10}, Qt::NoButton);
    EXPECT_EQ(states, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(SheetActionButtonTest, ShowsItsTitleAsGivenAndTakesTheWidthOffered)
{
    int runs = 0;
    QWidget sheet;
    auto* layout = new QHBoxLayout(&sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* save = new SheetActionButton(QStringLiteral("Save & Close"), [&] { ++runs; });
    auto* ok = new SheetActionButton(QStringLiteral("K"), {});
    layout->addWidget(save);
    sheet.resize(300, 40);
    sheet.show();
    EXPECT_EQ(save->text(), QStringLiteral("Save && Close")) << "no mnemonic";
    EXPECT_EQ(save->width(), 300);
    save->click();
    EXPECT_EQ(runs, 1);

    layout->addWidget(ok);
    sheet.resize(10, 40);
    layout->activate();
    EXPECT_GE(ok->width(), 48);
    ok->click(); // An empty action is harmless.
}

TEST(BindHostingWindowTest, FollowsTheWindowThroughMovesOfTheViewAndItsAncestors)
{
    QWidget windowA, windowB;
    QWidget* container = new QWidget;
    QWidget* view = new QWidget(container);
    std::vector<QWidget*> told;
    bindHostingWindow(*view, [&](QWidget* w) { told.push_back(w); });
    EXPECT_EQ(told, std::vector<QWidget*>{container}) << "told at once";

    container->setParent(&windowA);
    EXPECT_EQ(told.back(), &windowA) << "an ancestor moved";
    container->setParent(&windowB);
    EXPECT_EQ(told.back(), &windowB);
    view->setParent(nullptr);
    EXPECT_EQ(told.back(), nullptr) << "removed from its window";
    EXPECT_EQ(told.size(), 4u);
    container->setParent(&windowA);
    EXPECT_EQ(told.size(), 4u) << "the old ancestors are no longer watched";
    view->setParent(&windowA);
    EXPECT_EQ(told.back(), &windowA);
    delete view;
}

} // namespace
} // namespace vardun
