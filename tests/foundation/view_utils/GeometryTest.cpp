#include "foundation/view_utils/Geometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
// Readable failure messages.
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QSizeF& s, std::ostream* os)
{
    *os << s.width() << " x " << s.height();
}
inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}
QT_END_NAMESPACE

namespace vardun::geometry {
namespace {

const QRectF kBounds(0, 0, 100, 50);

TEST(GeometryTest, RectangleEdits)
{
    const EdgeInsets insets {.top = 1, .left = 2, .bottom = 3, .right = 4};
    const struct {
        const char* name;
        QRectF actual;
        QRectF expected;
    } cases[] = {
        {"chop minX", chop(kBounds, 10, RectEdge::minX), {10, 0, 90, 50}},
        {"chop minY", chop(kBounds, 10, RectEdge::minY), {0, 10, 100, 40}},
        {"chop maxX", chop(kBounds, 10, RectEdge::maxX), {0, 0, 90, 50}},
        {"chop maxY", chop(kBounds, 10, RectEdge::maxY), {0, 0, 100, 40}},
        {"grow minX", grow(kBounds, 10, RectEdge::minX), {-10, 0, 110, 50}},
        {"grow minY", grow(kBounds, 10, RectEdge::minY), {0, -10, 100, 60}},
        {"grow maxX", grow(kBounds, 10, RectEdge::maxX), {0, 0, 110, 50}},
        {"grow maxY", grow(kBounds, 10, RectEdge::maxY), {0, 0, 100, 60}},
        {"right strip", right(kBounds, 5), {95, 0, 5, 50}},
        {"higher strip", higher(kBounds, 5), {0, 45, 100, 5}},
        {"left strip", left(kBounds, 5), {0, 0, 5, 50}},
        {"lower strip", lower(kBounds, 5), {0, 0, 100, 5}},
        {"expand", expand(kBounds, 2), {-2, -2, 104, 54}},
        {"expand horizontally", expandHorizontally(kBounds, 2), {-2, 0, 104, 50}},
        {"squeeze", squeeze(kBounds, 2), {2, 2, 96, 46}},
        {"squeeze vertically", squeezeVertically(kBounds, 2), {0, 2, 100, 46}},
        {"shrink, origin at the top", shrink(kBounds, insets, true), {2, 1, 94, 46}},
        {"shrink, origin at the bottom", shrink(kBounds, insets, false), {2, 3, 94, 46}},
        {"scaled center, origin at the top", scaledCenter({100, 50}, insets, true), {0.02, 0.02, 0.94, 0.92}},
        {"scaled center, origin at the bottom", scaledCenter({100, 50}, insets, false), {0.02, 0.06, 0.94, 0.92}},
        {"centered", centered({10, 5}, {10, 10, 25, 20}), {17.5, 17.5, 10, 5}},
        {"shift by", shiftBy(kBounds, 3, -4), {3, -4, 100, 50}},
        {"adding a point", addingPoint({1, 1, 2, 2}, {3, 4}), {4, 5, 2, 2}},
        {"resize by", resizeBy(kBounds, -10, 5), {0, 0, 90, 55}},
        // No normalising, as QRectF::normalized() would do.
        {"negative width kept", chop(kBounds, 120, RectEdge::maxX), {0, 0, -20, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(GeometryTest, SizesAndPoints)
{
    const struct {
        QSizeF size;
        QSizeF target;
        QSizeF expected;
    } fits[] = {
        {{200, 100}, {100, 100}, {100, 50}}, {{50, 50}, {100, 100}, {50, 50}},    {{100, 200}, {100, 100}, {50, 100}},
        {{200, 400}, {100, 100}, {50, 100}}, {{400, 200}, {100, 100}, {100, 50}},
    };
    for (const auto& c : fits)
        EXPECT_EQ(aspectScale(c.size, c.target), c.expected) << c.size.width() << " x " << c.size.height();

    EXPECT_EQ(rounded(QSizeF(1.5, 2.5), RoundingRule::toNearestOrEven), QSizeF(2, 2));
    EXPECT_EQ(widthRounded(QSizeF(1.5, 2.5), RoundingRule::up), QSizeF(2, 2.5));
    EXPECT_EQ(heightRounded(QSizeF(1.5, 2.5), RoundingRule::down), QSizeF(1.5, 2));
    EXPECT_EQ(integral(QPointF(1.7, -1.2)), QPointF(1, -2));
    EXPECT_EQ(moved(QPointF(1, 2), QPointF(3, -4)), QPointF(4, -2));
    EXPECT_EQ(center(QRectF(10, 20, 4, 6)), QPointF(12, 23));
}

TEST(GeometryTest, PartitionHorizontallyCutsTheFreeStrips)
{
    const struct {
        const char* name;
        QRectF bounds;
        std::vector<QRectF> row;
        QList<QRectF> expected;
    } cases[] = {
        {"no rectangles", kBounds, {}, {kBounds}},
        {"full-height divider", kBounds, {{40, 0, 2, 50}}, {{0, 0, 40, 50}, {42, 0, 58, 50}}},
        {"divider with space below and above",
         kBounds,
         {{40, 10, 2, 30}},
         {{0, 0, 40, 50}, {40, 0, 2, 10}, {40, 40, 2, 10}, {42, 0, 58, 50}}},
        {"two dividers", kBounds, {{10, 0, 5, 50}, {30, 0, 5, 50}}, {{0, 0, 10, 50}, {15, 0, 15, 50}, {35, 0, 65, 50}}},
        {"left gap of 0.001", kBounds, {{0.001, 0, 10, 50}}, {{10.001, 0, 89.999, 50}}},
        {"left gap of 0.0011", kBounds, {{0.0011, 0, 10, 50}}, {{0, 0, 0.0011, 50}, {10.0011, 0, 89.9989, 50}}},
        {"gap below of 0.001", kBounds, {{40, 0.001, 2, 49.999}}, {{0, 0, 40, 50}, {42, 0, 58, 50}}},
        {"gap below of 0.0011",
         kBounds,
         {{40, 0.0011, 2, 49.9989}},
         {{0, 0, 40, 50}, {40, 0, 2, 0.0011}, {42, 0, 58, 50}}},
        {"right gap of 0.001", {0, 0, 0.002, 50}, {{0, 0, 0.001, 50}}, {}},
        {"right gap of 0.0011", {0, 0, 0.0021, 50}, {{0, 0, 0.001, 50}}, {{0.001, 0, 0.0011, 50}}},
        // The column strips and the right strip measure the row from the
        // bounds' origin, the left strips in the bounds' own coordinates.
        {"bounds away from the origin",
         {10, 20, 100, 50},
         {{40, 10, 2, 30}},
         {{10, 20, 30, 50}, {40, 20, 2, 10}, {40, 60, 2, 10}, {52, 20, 58, 50}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(partitionHorizontally(c.bounds, c.row), c.expected) << c.name;
}

TEST(GeometryTest, PartitionResultsSurviveLaterCalls)
{
    const std::vector<QRectF> divider {{40, 0, 2, 50}};
    const QList<QRectF> first = partitionHorizontally(kBounds, divider);
    const QList<QRectF> second = partitionHorizontally(kBounds, {});
    EXPECT_EQ(first, (QList<QRectF> {{0, 0, 40, 50}, {42, 0, 58, 50}}));
    EXPECT_EQ(second, QList<QRectF> {kBounds});
}

} // namespace
} // namespace vardun::geometry
