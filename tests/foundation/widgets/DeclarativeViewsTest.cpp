#include "foundation/widgets/DeclarativeViews.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <vector>

namespace vardun {
namespace {

// QColor keeps 16 bits of alpha.
constexpr double kAlphaStep = 1.0 / 65535;

class HintWidget : public QWidget {
public:
    HintWidget(QSize hint, QWidget* parent) : QWidget(parent), hint_(hint) {}
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

TEST(DeclarativeColorsTest, OpacityShorthandsMultiplyTheOpacity)
{
    EXPECT_NEAR(withQuaternaryOpacity(Qt::black).alphaF(), 0.18, kAlphaStep);
    EXPECT_EQ(withQuaternaryOpacity(Qt::black).rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(withSecondaryOpacity(Qt::red).alphaF(), 0.5, kAlphaStep);
    EXPECT_NEAR(withTertiaryOpacity(Qt::red).alphaF(), 0.25, kAlphaStep);
    EXPECT_NEAR(withSecondaryOpacity(withSecondaryOpacity(Qt::red)).alphaF(), 0.25, kAlphaStep);
}

TEST(DeclarativeColorsTest, SystemColorsFollowTheApplicationPalette)
{
    const QPalette original = QApplication::palette();
    int changes = 0;
    auto connection = QObject::connect(&SystemColors::shared(), &SystemColors::objectWillChange, [&] { ++changes; });
    EXPECT_EQ(SystemColors::shared().bezelAccentColor(), original.color(QPalette::Highlight));

    QPalette accented = original;
    accented.setColor(QPalette::Highlight, QColor(0xd0, 0x30, 0x80));
    QApplication::setPalette(accented);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(SystemColors::shared().bezelAccentColor(), QColor(0xd0, 0x30, 0x80));

    QApplication::setPalette(original);
    QObject::disconnect(connection);
}

// Alpha of each pixel of the divider's one row, drawn on transparency.
std::vector<int> rowAlphas(DashedDivider& divider)
{
    QImage image(divider.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    divider.render(&image, {}, {}, QWidget::DrawChildren);
    std::vector<int> alphas;
    for (int x = 0; x < image.width(); ++x)
        alphas.push_back(qAlpha(image.pixel(x, 0)));
    return alphas;
}

TEST(DashedDividerTest, DrawsItsDashesAndASolidLineWithoutThem)
{
    DashedDivider dashed({2, 2});
    dashed.resize(12, 1);
    const std::vector<int> alphas = rowAlphas(dashed);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(alphas[x] > 0, x % 4 < 2) << "x " << x;

    DashedDivider solid({});
    solid.resize(12, 1);
    for (int alpha : rowAlphas(solid))
        EXPECT_GT(alpha, 0);
    EXPECT_EQ(solid.height(), 1);
}

TEST(DashedDividerTest, PenByAppearanceAndPattern)
{
    const QPen light = DashedDivider::pen({4, 2}, Appearance::light);
    EXPECT_NEAR(light.color().alphaF(), 0.45, kAlphaStep);
    EXPECT_EQ(light.dashPattern(), (QList<qreal> {4, 2}));
    EXPECT_EQ(light.capStyle(), Qt::FlatCap);
    EXPECT_EQ(light.widthF(), 1);
    EXPECT_NEAR(DashedDivider::pen({4, 2}, Appearance::dark).color().alphaF(), 0.3, kAlphaStep);
    EXPECT_EQ(DashedDivider::pen({3}, Appearance::light).dashPattern(), (QList<qreal> {3, 3}));
    EXPECT_EQ(DashedDivider::pen({1, 2, 3}, Appearance::light).dashPattern(), (QList<qreal> {1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(DashedDivider::pen({}, Appearance::light).style(), Qt::SolidLine);
}

TEST(EqualWidthHStackTest, EveryWidgetGetsTheWidestSlot)
{
    QWidget container;
    auto* stack = new EqualWidthHStack(&container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    QList<QWidget*> widgets;
    for (const QSize hint : {QSize(30, 10), QSize(50, 20), QSize(40, 16)}) {
        widgets.append(new HintWidget(hint, &container));
        stack->addWidget(widgets.back());
    }
    EXPECT_EQ(stack->sizeHint(), QSize(150, 20));
    stack->setGeometry(QRect(10, 0, 400, 60));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(widgets[i]->geometry(), QRect(10 + 50 * i, 20, 50, 20)) << i;
        EXPECT_EQ(widgets[i]->geometry().center().x() + 1, 10 + 25 + 50 * i) << "centred in its slot";
    }

    stack->setSpacing(6);
    EXPECT_EQ(stack->sizeHint(), QSize(162, 20)) << "spacing between, not after the last";
    widgets[1]->hide();
    EXPECT_EQ(stack->sizeHint(), QSize(86, 16)) << "hidden widgets take no slot";
    stack->setGeometry(QRect(0, 0, 86, 16));
    EXPECT_EQ(widgets[2]->geometry(), QRect(46, 0, 40, 16));

    QWidget empty;
    auto* none = new EqualWidthHStack(&empty);
    none->setContentsMargins(0, 0, 0, 0);
    EXPECT_EQ(none->sizeHint(), QSize(0, 0));
}

TEST(BlurDisabledTest, BlursAndDisablesOnlyWhileTheFlagHolds)
{
    QWidget widget;
    blurDisabled(widget, true, 4);
    EXPECT_FALSE(widget.isEnabled());
    auto* blur = qobject_cast<QGraphicsBlurEffect*>(widget.graphicsEffect());
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->blurRadius(), 4);
    blurDisabled(widget, true, 8);
    EXPECT_EQ(widget.graphicsEffect(), blur);
    EXPECT_EQ(blur->blurRadius(), 8);

    blurDisabled(widget, false, 8);
    EXPECT_TRUE(widget.isEnabled());
    EXPECT_EQ(widget.graphicsEffect(), nullptr);

    auto* faded = new QGraphicsOpacityEffect;
    widget.setGraphicsEffect(faded);
    blurDisabled(widget, false, 3);
    EXPECT_EQ(widget.graphicsEffect(), faded) << "another effect stays";
}

TEST(MeasureSizeTest, ReportsOnlyChangedSizes)
{
    QWidget widget;
    std::vector<QSize> sizes;
    measureSize(widget, [&](QSize size) { sizes.push_back(size); });
    widget.resize(100, 50);
    widget.show();
    widget.resize(100, 50);
    widget.resize(120, 50);
    widget.resize(120, 50);
    EXPECT_EQ(sizes, (std::vector<QSize> {QSize(100, 50), QSize(120, 50)}));
}

} // namespace
} // namespace vardun
