#pragma once

// Named edits of points, sizes and rectangles, so that layout code reads as a
// chain of them. A rectangle is (x, y, w, h) with minX = x, maxX = x + w,
// minY = y, maxY = y + h: plain coordinates, without Qt's top/bottom reading
// and without normalising negative sizes. Every function returns a new value.

#include "foundation/view_utils/RoundingRule.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <span>

namespace vardun::geometry {

using vardun::rounded; // rounded(value, rule) and rounded(value, rule, condition) for plain numbers.

enum class RectEdge { minX, minY, maxX, maxY };

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

inline double minX(const QRectF& r)
{
    return r.x();
}
inline double maxX(const QRectF& r)
{
    return r.x() + r.width();
}
inline double minY(const QRectF& r)
{
    return r.y();
}
inline double maxY(const QRectF& r)
{
    return r.y() + r.height();
}

// ---- Points -----------------------------------------------------------------

inline QPointF moved(const QPointF& p, const QPointF& offset)
{
    return {p.x() + offset.x(), p.y() + offset.y()};
}
inline QPointF moved(const QPointF& p, double dx, double dy)
{
    return {p.x() + dx, p.y() + dy};
}
// Each coordinate rounded down: (1.7, -1.2) -> (1, -2).
QPointF integral(const QPointF& p);

// ---- Sizes ------------------------------------------------------------------

// `size` scaled by one factor so that it fits inside `target`; never enlarged.
QSizeF aspectScale(const QSizeF& size, const QSizeF& target);
QSizeF rounded(const QSizeF& size, RoundingRule rule);
QSizeF widthRounded(const QSizeF& size, RoundingRule rule);
QSizeF heightRounded(const QSizeF& size, RoundingRule rule);
// A rectangle of `size` centred in `rect` (not rounded).
QRectF centered(const QSizeF& size, const QRectF& rect);

// ---- Rectangles -------------------------------------------------------------

inline QRectF rectOfSize(const QSizeF& size)
{
    return {0, 0, size.width(), size.height()};
}
inline QPointF center(const QRectF& r)
{
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

inline QRectF shift(const QRectF& r, const QPointF& origin)
{
    return {origin.x(), origin.y(), r.width(), r.height()};
}
inline QRectF shiftTo(const QRectF& r, double x, double y)
{
    return {x, y, r.width(), r.height()};
}
inline QRectF shiftToX(const QRectF& r, double x)
{
    return {x, r.y(), r.width(), r.height()};
}
inline QRectF shiftToY(const QRectF& r, double y)
{
    return {r.x(), y, r.width(), r.height()};
}
inline QRectF shiftByX(const QRectF& r, double dx)
{
    return {r.x() + dx, r.y(), r.width(), r.height()};
}
inline QRectF shiftByY(const QRectF& r, double dy)
{
    return {r.x(), r.y() + dy, r.width(), r.height()};
}
inline QRectF shiftBy(const QRectF& r, double dx, double dy)
{
    return {r.x() + dx, r.y() + dy, r.width(), r.height()};
}
inline QRectF addingPoint(const QRectF& r, const QPointF& p)
{
    return shiftBy(r, p.x(), p.y());
}

inline QRectF resize(const QRectF& r, const QSizeF& size)
{
    return {r.x(), r.y(), size.width(), size.height()};
}
inline QRectF resizeTo(const QRectF& r, double w, double h)
{
    return {r.x(), r.y(), w, h};
}
inline QRectF resizeToWidth(const QRectF& r, double w)
{
    return {r.x(), r.y(), w, r.height()};
}
inline QRectF resizeToHeight(const QRectF& r, double h)
{
    return {r.x(), r.y(), r.width(), h};
}
inline QRectF resizeByWidth(const QRectF& r, double dw)
{
    return {r.x(), r.y(), r.width() + dw, r.height()};
}
inline QRectF resizeByHeight(const QRectF& r, double dh)
{
    return {r.x(), r.y(), r.width(), r.height() + dh};
}
inline QRectF resizeBy(const QRectF& r, double dw, double dh)
{
    return {r.x(), r.y(), r.width() + dw, r.height() + dh};
}

// Strips of thickness t along one side.
inline QRectF left(const QRectF& r, double t)
{
    return resizeToWidth(r, t);
}
inline QRectF lower(const QRectF& r, double t)
{
    return resizeToHeight(r, t);
}
inline QRectF right(const QRectF& r, double t)
{
    return {maxX(r) - t, r.y(), t, r.height()};
}
inline QRectF higher(const QRectF& r, double t)
{
    return {r.x(), maxY(r) - t, r.width(), t};
}

// `amount` cut off at, or added at, one edge; the opposite edge stays.
QRectF chop(const QRectF& r, double amount, RectEdge edge);
QRectF grow(const QRectF& r, double amount, RectEdge edge);

inline QRectF expandHorizontally(const QRectF& r, double d)
{
    return {r.x() - d, r.y(), r.width() + 2 * d, r.height()};
}
inline QRectF expandVertically(const QRectF& r, double d)
{
    return {r.x(), r.y() - d, r.width(), r.height() + 2 * d};
}
inline QRectF expand(const QRectF& r, double d)
{
    return {r.x() - d, r.y() - d, r.width() + 2 * d, r.height() + 2 * d};
}
inline QRectF squeezeHorizontally(const QRectF& r, double d)
{
    return expandHorizontally(r, -d);
}
inline QRectF squeezeVertically(const QRectF& r, double d)
{
    return expandVertically(r, -d);
}
inline QRectF squeeze(const QRectF& r, double d)
{
    return expand(r, -d);
}

// `r` without the insets; which inset moves the origin on y depends on
// whether the origin is at the top.
QRectF shrink(const QRectF& r, const EdgeInsets& insets, bool originAtTop);

// The part of a size inside the insets, in unit-square coordinates of that size.
QRectF scaledCenter(const QSizeF& size, const EdgeInsets& insets, bool originAtTop);

// The free strips of `r` around `row`, rectangles given left to right: for
// each one the strip left of it over r's full height, then the strips below
// and above it in its column, and finally the strip right of the last one;
// strips of 0.001 or less are left out. No rectangles give just `r`. The row
// is measured from r's origin (exact when r's origin is (0, 0)).
// Main thread only: the result is built in one reused list, so a call
// allocates nothing once the previous result has been released; a result
// already handed out is never changed (QList shares it copy-on-write).
QList<QRectF> partitionHorizontally(const QRectF& r, std::span<const QRectF> row);

} // namespace vardun::geometry
