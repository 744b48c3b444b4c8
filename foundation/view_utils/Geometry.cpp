#include "foundation/view_utils/Geometry.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace vardun::geometry {

QPointF integral(const QPointF& p)
{
    return {std::floor(p.x()), std::floor(p.y())};
}

QSizeF aspectScale(const QSizeF& size, const QSizeF& target)
{
    double factor = 1;
    if (target.width() < size.width()) {
        factor = target.width() / size.width();
        if (target.height() < size.height())
            factor = std::min(factor, target.height() / size.height());
    } else if (target.height() < size.height()) {
        factor = target.height() / size.height();
    }
    return {size.width() * factor, size.height() * factor};
}

QSizeF rounded(const QSizeF& size, RoundingRule rule)
{
    return {vardun::rounded(size.width(), rule), vardun::rounded(size.height(), rule)};
}

QSizeF widthRounded(const QSizeF& size, RoundingRule rule)
{
    return {vardun::rounded(size.width(), rule), size.height()};
}

QSizeF heightRounded(const QSizeF& size, RoundingRule rule)
{
    return {size.width(), vardun::rounded(size.height(), rule)};
}

QRectF centered(const QSizeF& size, const QRectF& rect)
{
    return {rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2, size.width(),
            size.height()};
}

QRectF chop(const QRectF& r, double a, RectEdge edge)
{
    switch (edge) {
    case RectEdge::minX:
        return {r.x() + a, r.y(), r.width() - a, r.height()};
    case RectEdge::minY:
        return {r.x(), r.y() + a, r.width(), r.height() - a};
    case RectEdge::maxX:
        return {r.x(), r.y(), r.width() - a, r.height()};
    case RectEdge::maxY:
        return {r.x(), r.y(), r.width(), r.height() - a};
    }
    return r;
}

QRectF grow(const QRectF& r, double a, RectEdge edge)
{
    return chop(r, -a, edge);
}

QRectF shrink(const QRectF& r, const EdgeInsets& insets, bool originAtTop)
{
    return {r.x() + insets.left, r.y() + (originAtTop ? insets.top : insets.bottom),
            r.width() - (insets.left + insets.right), r.height() - (insets.top + insets.bottom)};
}

QRectF scaledCenter(const QSizeF& size, const EdgeInsets& insets, bool originAtTop)
{
    const double w = size.width();
    const double h = size.height();
    return {insets.left / w, (originAtTop ? insets.top : insets.bottom) / h, (w - insets.right - insets.left) / w,
            (h - insets.bottom - insets.top) / h};
}

QList<QRectF> partitionHorizontally(const QRectF& r, std::span<const QRectF> row)
{
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "partitionHorizontally", "main thread only");
    // Cursor areas are recomputed on every layout pass; reusing one list keeps
    // this free of allocations. QList::clear() keeps the capacity, and takes
    // fresh storage only while a caller still shares the previous result.
    static QList<QRectF> scratch;
    constexpr double threshold = 0.001;

    scratch.clear();
    if (row.empty()) {
        scratch.append(r);
        return scratch;
    }
    double edge = minX(r);
    for (const QRectF& item : row) {
        if (minX(item) - edge > threshold)
            scratch.append(QRectF(edge, minY(r), minX(item) - edge, r.height()));
        if (minY(item) > threshold)
            scratch.append(QRectF(minX(item), minY(r), item.width(), minY(item)));
        if (r.height() - maxY(item) > threshold)
            scratch.append(QRectF(minX(item), minY(r) + maxY(item), item.width(), r.height() - maxY(item)));
        edge = maxX(item);
    }
    const QRectF& last = row.back();
    if (r.width() - maxX(last) > threshold)
        scratch.append(QRectF(minX(r) + maxX(last), minY(r), r.width() - maxX(last), r.height()));
    return scratch;
}

} // namespace vardun::geometry
