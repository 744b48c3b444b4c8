#include "foundation/widgets/RoundedRectPath.h"

namespace vardun {

QPainterPath continuousRoundedRectPath(const QRectF& rect, double cornerWidth, double cornerHeight,
                                       const QTransform* transform)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerWidth, cornerHeight, Qt::AbsoluteSize);
    return transform ? transform->map(path) : path;
}

} // namespace vardun
