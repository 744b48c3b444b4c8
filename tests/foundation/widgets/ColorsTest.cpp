#include "foundation/widgets/Colors.h"
#include "tests/foundation/widgets/ColorPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace vardun {
namespace {

constexpr double kTolerance = 1.0 / 512;

void expectNear(const QColor& actual, double r, double g, double b, double a)
{
    SCOPED_TRACE(actual.name(QColor::HexArgb).toStdString());
    const QColor rgb = actual.toRgb();
    EXPECT_NEAR(rgb.redF(), r, kTolerance);
    EXPECT_NEAR(rgb.greenF(), g, kTolerance);
    EXPECT_NEAR(rgb.blueF(), b, kTolerance);
    EXPECT_NEAR(rgb.alphaF(), a, kTolerance);
}

void expectSame(const QColor& actual, const QColor& expected)
{
    const QColor e = expected.toRgb();
    expectNear(actual, e.redF(), e.greenF(), e.blueF(), e.alphaF());
}

QPalette palette(const QColor& window, const QColor& accent)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Highlight, accent);
    return p;
}

const QPalette kLightGraphite = palette(QColor(0xF0, 0xF0, 0xF0), QColor(0x80, 0x80, 0x80));
const QPalette kDarkGraphite = palette(QColor(0x20, 0x20, 0x20), QColor(0x60, 0x60, 0x60));
const QPalette kLightGreen = palette(QColor(0xF0, 0xF0, 0xF0), QColor(0x20, 0xA0, 0x40));
const QPalette kDarkGreen = palette(QColor(0x20, 0x20, 0x20), QColor(0x20, 0xA0, 0x40));
const QColor kLightGray(0x8E, 0x8E, 0x93);
const QColor kDarkGray(0x98, 0x98, 0x9D);

QColor blend(const QColor& a, double f, const QColor& b)
{
    return *blended(a, f, b);
}

TEST(ColorsTest, GraphiteAccentsStartFromTheBlue)
{
    ASSERT_TRUE(isSystemGraphiteTinted(kLightGraphite));
    const QColor blue = accentBlueColor();
    expectSame(detailAccentColor(kLightGraphite), blend(*shadow(blue, 0.12), 0.5, kLightGray));
    expectSame(labelAccentColor(kLightGraphite), blend(*shadow(blue, 0.33), 0.5, kLightGray));
    expectSame(interactiveControlAccentColor(kLightGraphite), blend(blue, 0.5, kLightGray));

    expectSame(detailAccentColor(kDarkGraphite), blend(*highlight(blue, 0.12), 0.5, kDarkGray));
    expectSame(labelAccentColor(kDarkGraphite), blend(*highlight(blue, 0.67), 0.5, kDarkGray));
}

TEST(ColorsTest, ColouredAccentsFollowTheHighlight)
{
    ASSERT_FALSE(isSystemGraphiteTinted(kLightGreen));
    const QColor green = kLightGreen.color(QPalette::Highlight);
    expectSame(detailAccentColor(kLightGreen), *shadow(green, 0.12));
    expectSame(detailAccentColor(kDarkGreen), *highlight(green, 0.12));
    expectSame(labelAccentColor(kDarkGreen), detailAccentColor(kDarkGreen));
    expectSame(interactiveControlAccentColor(kLightGreen), green);

    QColor bezel = detailAccentColor(kLightGreen);
    bezel.setAlphaF(0.85f);
    expectSame(bezelAccentColor(kLightGreen), bezel);
}

TEST(ColorsTest, DesaturatedAccent)
{
    const QColor green = kLightGreen.color(QPalette::Highlight);
    const QColor gray = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    expectSame(desaturatedAccentColor(Appearance::dark, false, kDarkGreen), blend(green, 0.25, gray));
    expectSame(desaturatedAccentColor(Appearance::light, false, kLightGreen), blend(green, 0.4, gray));
    expectSame(desaturatedAccentColor(Appearance::light, true, kLightGreen), *darken(blend(green, 0.4, gray), 0.25));
    expectSame(desaturatedAccentColor(Appearance::dark, true, kDarkGreen), *lighten(blend(green, 0.25, gray), 0.15));
}

TEST(ColorsTest, DarkenAndLightenKeepAlpha)
{
    // Red at alpha 0.5 darkened by 0.5: red halves, alpha stays exactly 0.5.
    const QColor halfRed = QColor::fromRgbF(1, 0, 0, 0.5f);
    expectNear(*darken(halfRed, 0.5), 0.5, 0, 0, 0.5);
    expectNear(*lighten(halfRed, 0.5), 1, 0.5, 0.5, 0.5);
    // An HSV colour keeps its alpha the same way.
    expectNear(*darken(QColor::fromHsvF(0, 1, 1, 0.25f), 0.5), 0.5, 0, 0, 0.25);
    // Opaque colours take the plain shadow.
    expectNear(*darken(QColor(Qt::white), 0.25), 0.75, 0.75, 0.75, 1);

    // CMYK with alpha: the highlight of the colour itself, alpha included.
    const QColor cmyk = QColor::fromCmykF(0, 1, 1, 0, 0.5f);
    expectSame(*lighten(cmyk, 0.5), *highlight(cmyk, 0.5));
    EXPECT_NEAR(lighten(cmyk, 0.5)->alphaF(), 0.75, kTolerance);

    EXPECT_FALSE(darken(QColor(), 0.5));
    EXPECT_FALSE(lighten(QColor(), 0.5));
}

TEST(ColorsTest, HexValue)
{
    const struct {
        QColor color;
        const char* expected;
    } cases[] = {
        {QColor::fromRgbF(1, 0, 0), "FF0000"},
        {QColor::fromRgbF(1, 0, 0, 0.5f), "FF000080"},
        {QColor(0x12, 0xAB, 0xEF, 0xFF), "12ABEF"},
        {QColor(0x12, 0xAB, 0xEF, 0x01), "12ABEF01"},
        {QColor::fromHsv(120, 255, 255), "00FF00"},
        {QColor::fromCmykF(0, 0, 0, 1), "000000"},
        {QColor::fromRgbF(1.5f, -0.25f, 0.5f).toExtendedRgb(), "FF0080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexValue(c.color), QString::fromLatin1(c.expected)) << c.expected;
    EXPECT_FALSE(hexValue(QColor()));
}

TEST(ColorsTest, ReadingHexValue)
{
    const struct {
        const char* text;
        std::optional<QColor> expected;
    } cases[] = {
        {" #ff8000\n", QColor::fromRgbF(1, 128 / 255.0f, 0, 1)},
        {"#FF800080", QColor::fromRgbF(1, 128 / 255.0f, 0, 128 / 255.0f)},
        {"FF8000", QColor::fromRgbF(1, 128 / 255.0f, 0, 1)},
        {"+FF800", QColor::fromRgbF(0x0F / 255.0f, 0xF8 / 255.0f, 0, 1)},
        {"+FF80000", QColor::fromRgbF(0x0F / 255.0f, 0xF8 / 255.0f, 0, 0)},
        {"F80", std::nullopt},
        {"FF80008", std::nullopt},
        {"#FF80008", std::nullopt},
        {"##FF8000", std::nullopt},
        {"FF80G0", std::nullopt},
        {"FF 800", std::nullopt},
        {"-FF800", std::nullopt},
        {"++FF80", std::nullopt},
        {"0xFF80", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> color = colorFromHexValue(QString::fromLatin1(c.text));
        ASSERT_EQ(color.has_value(), c.expected.has_value());
        if (color)
            expectSame(*color, *c.expected);
    }
    // A written form reads back as the same colour.
    const QColor colour(0x12, 0xAB, 0xEF, 0x40);
    expectSame(*colorFromHexValue(*hexValue(colour)), colour);
}

TEST(ColorsTest, Grayscale)
{
    expectNear(grayscale(QColor::fromRgbF(1, 1, 1, 0.3f)), 1, 1, 1, 0.3);
    expectNear(grayscale(QColor::fromRgbF(1, 0, 0)), 0.299, 0.299, 0.299, 1);
    expectNear(grayscale(QColor::fromRgbF(0, 0, 1, 0.5f)), 0.114, 0.114, 0.114, 0.5);
    EXPECT_FALSE(grayscale(QColor()).isValid());
}

TEST(ColorsTest, ThinSplitViewDivider)
{
    EXPECT_EQ(thinSplitViewDivider(kLightGreen), kLightGreen.color(QPalette::Mid));
    EXPECT_EQ(thinSplitViewDivider(kDarkGreen), QColor(Qt::black));
}

} // namespace
} // namespace vardun
