#include "foundation/widgets/Paths.h"

#include "foundation/widgets/RoundedRectPath.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

void strokeScaled(QPainterPath& path, QPainter& painter, double direction)
{
    const double width = painter.pen().widthF();
    if (std::abs(width) < std::ldexp(1.0, -26))
        return;
    const QRectF bounds = path.boundingRect();
    const auto factor = [&](double extent) { return extent == 0 ? 1.0 : (extent + direction * width) / extent; };
    const QPointF middle = bounds.center();
    QTransform transform;
    transform.translate(middle.x(), middle.y());
    transform.scale(factor(bounds.width()), factor(bounds.height()));
    transform.translate(-middle.x(), -middle.y());
    path = transform.map(path);
    painter.strokePath(path, painter.pen());
}

} // namespace

QPainterPath roundedRectPath(const QRectF& rect, double cornerRadius)
{
    return continuousRoundedRectPath(rect, cornerRadius, cornerRadius);
}

QPainterPath roundedRectPath(const QRectF& rect, RectCorners corners, double radius)
{
    const double used = std::min(std::min(rect.width(), rect.height()) * 0.5, std::max(radius, 0.0));
    const double minX = rect.x();
    const double minY = rect.y();
    const double maxX = rect.x() + rect.width();
    const double maxY = rect.y() + rect.height();

    QPainterPath path;
    path.moveTo(minX, minY + used);
    // Each corner: an arc of the used radius whose circle touches both of its
    // edges (arcTo() draws the line to its start), or a sharp corner.
    const auto corner = [&](RectCorner which, QPointF point, QPointF centre, double startAngle) {
        if (!corners.testFlag(which) || used <= 0) {
            path.lineTo(point);
            return;
        }
        path.arcTo(QRectF(centre.x() - used, centre.y() - used, 2 * used, 2 * used), startAngle, -90);
    };
    corner(RectCorner::topLeft, {minX, minY}, {minX + used, minY + used}, 180);
    corner(RectCorner::topRight, {maxX, minY}, {maxX - used, minY + used}, 90);
    corner(RectCorner::bottomRight, {maxX, maxY}, {maxX - used, maxY - used}, 0);
    corner(RectCorner::bottomLeft, {minX, maxY}, {minX + used, maxY - used}, 270);
    path.closeSubpath();
    return path;
}

void innerStroke(QPainterPath& path, QPainter& painter)
{
    strokeScaled(path, painter, -1);
}

void outerStroke(QPainterPath& path, QPainter& painter)
{
    strokeScaled(path, painter, +1);
}

} // namespace vardun
