#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

namespace vardun {

// The one source of rounded-rectangle paths. Qt has no continuous-curvature
// corners, so the corners are elliptical arcs of the given width and height
// (each at most half the rectangle's side), with the transform applied when
// one is given.
QPainterPath continuousRoundedRectPath(const QRectF& rect, double cornerWidth, double cornerHeight,
                                       const QTransform* transform = nullptr);

} // namespace vardun
