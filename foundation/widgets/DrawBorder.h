#pragma once

// The hairline border along the upper or lower side of a view: one line in a
// major colour, optionally doubled by a thinner line in a minor colour just
// inside it, filled with a chosen composition mode (copy by default).
//
// Edges name coordinates, not sides: in a widget's coordinates (y grows
// downward) minY is the top side and maxY the bottom one. Doubled, each line
// is half a pixel thick: together they take the place of the single line.

#include "foundation/view_utils/Geometry.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <optional>
#include <span>

QT_BEGIN_NAMESPACE
class QPalette;
QT_END_NAMESPACE

namespace vardun {

struct BorderSegment {
    QRectF rect;
    QColor color;
    friend bool operator==(const BorderSegment&, const BorderSegment&) = default;
};

struct DrawBorder {
    explicit DrawBorder(QColor majorColor, std::optional<QColor> minorColor = std::nullopt,
                        QPainter::CompositionMode compositingOperation = QPainter::CompositionMode_Source)
        : majorColor(std::move(majorColor))
        , minorColor(std::move(minorColor))
        , compositingOperation(compositingOperation)
    {
    }

    QColor majorColor;                // the outer line
    std::optional<QColor> minorColor; // the inner line; none draws one line only
    QPainter::CompositionMode compositingOperation;

    // A separator in the palette's colours, light or dark by appearanceOf():
    // light: Mid, with Light inside; dark: Shadow, with Midlight inside.
    static DrawBorder separator(const QPalette& palette, bool doubled = false);

    // The rectangles draw() fills, in order. Nothing for the edges minX and
    // maxX, for a rectangle 0.5 wide or 1 high (within 0.001). The result
    // lives in one list reused by every call: valid until the next call.
    // Main thread only.
    std::span<const BorderSegment> segments(const QRectF& rect, geometry::RectEdge edge) const;

    // Fills segments() with `painter`, whose composition mode is restored
    // afterwards. Allocates nothing once the reused list holds two entries.
    // Main thread only.
    void draw(QPainter& painter, const QRectF& rect, geometry::RectEdge edge) const;
};

} // namespace vardun
