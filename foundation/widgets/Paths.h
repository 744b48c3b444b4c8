#pragma once

// Rounded rectangles with all or chosen corners rounded, and strokes that lie
// wholly inside or outside a path's bounds.

#include <QFlags>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace vardun {

// Corners in widget coordinates (y grows downward): topLeft is at the
// smallest x and y, bottomRight at the largest.
enum class RectCorner : unsigned {
    none = 0,
    topLeft = 1,
    topRight = 2,
    bottomLeft = 4,
    bottomRight = 8,
    allCorners = 15,
};
Q_DECLARE_FLAGS(RectCorners, RectCorner)
Q_DECLARE_OPERATORS_FOR_FLAGS(RectCorners)

// Every corner rounded with `cornerRadius`.
QPainterPath roundedRectPath(const QRectF& rect, double cornerRadius);

// The corners in `corners` rounded with `radius`, at most half the shorter
// side (a radius <= 0 rounds nothing); the others sharp. Clockwise from the
// top-left corner.
QPainterPath roundedRectPath(const QRectF& rect, RectCorners corners, double radius);

// Scale `path` about the middle of its bounds so that each edge moves by half
// the pen's width inward (inner) or outward (outer), then stroke it with the
// painter's pen: the stroke lies just inside or just outside the original
// bounds. The path stays changed. Nothing happens for a pen narrower than
// 2^-26, which includes Qt's cosmetic pen of width 0. An axis along which
// the path has no extent is not scaled.
void innerStroke(QPainterPath& path, QPainter& painter);
void outerStroke(QPainterPath& path, QPainter& painter);

} // namespace vardun
