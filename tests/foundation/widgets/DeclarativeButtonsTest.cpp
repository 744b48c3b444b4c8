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
    const MacOSPlainButtonStyle style {0.1, -0.1};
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
    // The text's own grey is the darkest label pixel on light, the brightest on dark.
    const struct {
        const char* name;
        QColor window, text;
        int released, pressed; // that grey, within 5
    } cases[] = {
        {"light brightens", Qt::white, Qt::black, 0, 51},
        {"dark darkens", Qt::black, Qt::white, 255, 204},
    };
    for (const auto& c : cases) {
        PlainButton button(QStringLiteral("MMMM"), {0.2, -0.2});
        button.setPalette(paletteOf(c.window, c.text));
        button.resize(button.sizeHint());
        const auto textGrey = [&] {
            const auto [darkest, brightest] = labelRange(button);
            return c.text == Qt::black ? darkest : brightest;
        };
        EXPECT_NEAR(textGrey(), c.released, 5) << c.name;
        button.setDown(true);
        EXPECT_NEAR(textGrey(), c.pressed, 5) << c.name;
    }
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
    EXPECT_EQ(states, (std::vector<bool> {true, false}));
    EXPECT_EQ(clicks, 1);

    send(button, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
    EXPECT_EQ(states.size(), 2u) << "outside the content shape";

    send(button, QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton);
    send(button, QEvent::MouseMove, {99, 19}, Qt::LeftButton);
    EXPECT_EQ(states, (std::vector<bool> {true, false, true, false})) << "dragged out of the shape";
    send(button, QEvent::MouseMove, {50, 10}, Qt::LeftButton);
    send(button, QEvent::MouseButtonRelease, {50, 10}, Qt::NoButton);
    EXPECT_EQ(states, (std::vector<bool> {true, false, true, false, true, false}));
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
    EXPECT_EQ(told, std::vector<QWidget*> {container}) << "told at once";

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
