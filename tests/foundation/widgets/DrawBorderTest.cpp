#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/DrawBorder.h"
#include "tests/foundation/widgets/ColorPrinting.h"
#include "tests/support/RectPrinting.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace vardun {

inline void PrintTo(const BorderSegment& s, std::ostream* os)
{
    PrintTo(s.rect, os);
    *os << " ";
    PrintTo(s.color, os);
}

namespace {

using geometry::RectEdge;

const QColor kMajor(0x20, 0x40, 0x60);
const QColor kMinor(0xe0, 0xd0, 0xc0);
const QRectF kBounds(0, 0, 200, 30);

TEST(DrawBorderTest, SegmentsOfEachEdge)
{
    const DrawBorder single(kMajor);
    const DrawBorder doubled(kMajor, kMinor);
    const struct {
        const char* name;
        const DrawBorder& border;
        QRectF rect;
        RectEdge edge;
        std::vector<BorderSegment> expected;
    } cases[] = {
        {"maxY", single, kBounds, RectEdge::maxY, {{{0, 29, 200, 1}, kMajor}}},
        {"maxY doubled",
         doubled,
         kBounds,
         RectEdge::maxY,
         {{{0, 29.5, 200, 0.5}, kMajor}, {{0, 29, 200, 0.5}, kMinor}}},
        {"minY", single, kBounds, RectEdge::minY, {{{0, 0, 200, 1}, kMajor}}},
        {"minY doubled", doubled, kBounds, RectEdge::minY, {{{0, 0, 200, 0.5}, kMajor}, {{0, 0.5, 200, 0.5}, kMinor}}},
        {"maxY away from the origin",
         doubled,
         {10, 20, 200, 30},
         RectEdge::maxY,
         {{{10, 49.5, 200, 0.5}, kMajor}, {{10, 49, 200, 0.5}, kMinor}}},
        {"minY away from the origin", single, {10, 20, 200, 30}, RectEdge::minY, {{{10, 20, 200, 1}, kMajor}}},
        {"minX", doubled, kBounds, RectEdge::minX, {}},
        {"maxX", single, kBounds, RectEdge::maxX, {}},
        {"0.5 wide", single, {0, 0, 0.5, 30}, RectEdge::maxY, {}},
        {"0.5009 wide", single, {0, 0, 0.5009, 30}, RectEdge::minY, {}},
        {"0.502 wide", single, {0, 0, 0.502, 30}, RectEdge::minY, {{{0, 0, 0.502, 1}, kMajor}}},
        {"1 high", doubled, {0, 0, 200, 1}, RectEdge::maxY, {}},
        {"2 high", single, {0, 0, 200, 2}, RectEdge::maxY, {{{0, 1, 200, 1}, kMajor}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = c.border.segments(c.rect, c.edge);
        EXPECT_EQ(std::vector<BorderSegment>(segments.begin(), segments.end()), c.expected);
    }
}

TEST(DrawBorderTest, RedrawsReuseOneList)
{
    const DrawBorder doubled(kMajor, kMinor);
    const DrawBorder single(kMinor);
    const auto first = doubled.segments(kBounds, RectEdge::maxY);
    const BorderSegment* storage = first.data();
    const auto second = single.segments({0, 0, 50, 10}, RectEdge::minY);
    const auto third = doubled.segments({0, 0, 50, 10}, RectEdge::minY);
    EXPECT_EQ(second.data(), storage);
    EXPECT_EQ(third.data(), storage);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[1].color, kMinor);
}

TEST(DrawBorderTest, AppearanceFromTheWindowColour)
{
    const struct {
        QColor window;
        Appearance expected;
    } cases[] = {
        {Qt::white, Appearance::light},         {QColor("#ececec"), Appearance::light},
        {QColor("#808080"), Appearance::light}, {QColor("#7f7f7f"), Appearance::dark},
        {QColor("#323232"), Appearance::dark},  {Qt::black, Appearance::dark},
        {QColor(0, 0, 255), Appearance::dark},  {QColor(255, 255, 0), Appearance::light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.name().toStdString());
        QPalette palette(c.window, c.window);
        EXPECT_EQ(appearanceOf(palette), c.expected);
    }
}

// Colours compared as #aarrggbb: QColor's == tells colour specs apart too.
std::string argb(const QColor& c)
{
    return c.name(QColor::HexArgb).toStdString();
}

// The image of a separator drawn on a 200 x 30 window at 2x: one device row
// per half point, so both lines of a doubled border show.
QImage drawnSeparator(const QPalette& palette, bool doubled, RectEdge edge)
{
    QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    DrawBorder::separator(palette, doubled).draw(painter, kBounds, edge);
    return image;
}

TEST(DrawBorderTest, SeparatorsInLightAndDarkPalettes)
{
    const QPalette light(QColor("#efefef"), QColor("#efefef"));
    const QPalette dark(QColor("#353535"), QColor("#2a2a2a"));
    const struct {
        const char* name;
        const QPalette& palette;
        QPalette::ColorRole major;
        QPalette::ColorRole minor;
    } palettes[] = {
        {"light", light, QPalette::Mid, QPalette::Light},
        {"dark", dark, QPalette::Shadow, QPalette::Midlight},
    };
    for (const auto& p : palettes) {
        const QColor window = p.palette.color(QPalette::Window);
        const QColor major = p.palette.color(p.major);
        const QColor minor = p.palette.color(p.minor);
        ASSERT_NE(argb(major), argb(window)) << p.name;
        ASSERT_NE(argb(minor), argb(window)) << p.name;
        ASSERT_NE(argb(minor), argb(major)) << p.name;

        // Device rows from the top: the border's rows, and the window's rows
        // just inside and in the middle.
        const struct {
            const char* name;
            bool doubled;
            RectEdge edge;
            std::vector<std::pair<int, QColor>> rows;
        } cases[] = {
            {"minY", false, RectEdge::minY, {{0, major}, {1, major}, {2, window}, {30, window}, {59, window}}},
            {"minY doubled", true, RectEdge::minY, {{0, major}, {1, minor}, {2, window}, {59, window}}},
            {"maxY", false, RectEdge::maxY, {{59, major}, {58, major}, {57, window}, {30, window}, {0, window}}},
            {"maxY doubled", true, RectEdge::maxY, {{59, major}, {58, minor}, {57, window}, {0, window}}},
            {"minX", true, RectEdge::minX, {{0, window}, {30, window}, {59, window}}},
            {"maxX", false, RectEdge::maxX, {{0, window}, {59, window}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.name);
            const QImage image = drawnSeparator(p.palette, c.doubled, c.edge);
            for (const auto& [row, colour] : c.rows) {
                SCOPED_TRACE(row);
                for (int x : {0, 1, 200, 398, 399})
                    EXPECT_EQ(argb(image.pixelColor(x, row)), argb(colour)) << "x " << x;
            }
        }
    }
}

TEST(DrawBorderTest, CompositionModeIsUsedAndRestored)
{
    const QColor translucent(255, 0, 0, 128);
    const auto drawn = [&](DrawBorder border) {
        QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        border.draw(painter, {0, 0, 20, 10}, RectEdge::maxY);
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
        painter.end();
        return image.pixelColor(5, 9);
    };
    // Copy (the default) puts the colour itself, alpha and all.
    const QColor copied = drawn(DrawBorder(translucent));
    EXPECT_EQ(copied.alpha(), 128);
    EXPECT_EQ(copied.red(), 255);
    EXPECT_EQ(copied.green(), 0);
    // Source-over blends it with the white below.
    const QColor blended = drawn(DrawBorder(translucent, std::nullopt, QPainter::CompositionMode_SourceOver));
    EXPECT_EQ(blended.alpha(), 255);
    EXPECT_EQ(blended.red(), 255);
    EXPECT_GT(blended.green(), 100);
}

} // namespace
} // namespace vardun
