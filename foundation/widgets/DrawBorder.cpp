#include "foundation/widgets/DrawBorder.h"

#include "foundation/widgets/Appearance.h"

#include <QCoreApplication>
#include <QPalette>
#include <QThread>

#include <cmath>
#include <vector>

namespace vardun {

using geometry::RectEdge;

DrawBorder DrawBorder::separator(const QPalette& palette, bool doubled)
{
    // On a dark window Mid hardly differs from the background; the darkest
    // role keeps the line visible, and a faint highlight stands in for Light.
    const bool dark = appearanceOf(palette) == Appearance::dark;
    std::optional<QColor> minor;
    if (doubled)
        minor = palette.color(dark ? QPalette::Midlight : QPalette::Light);
    return DrawBorder(palette.color(dark ? QPalette::Shadow : QPalette::Mid), minor);
}

std::span<const BorderSegment> DrawBorder::segments(const QRectF& rect, RectEdge edge) const
{
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "DrawBorder", "main thread only");
    constexpr double tolerance = 0.001;
    if (std::abs(rect.width() - 0.5) <= tolerance || std::abs(rect.height() - 1) <= tolerance)
        return {};
    if (edge == RectEdge::minX || edge == RectEdge::maxX)
        return {};

    // Borders are drawn on every repaint: one list, emptied and refilled,
    // keeps that free of allocations.
    static std::vector<BorderSegment> scratch;
    scratch.clear();
    const double thickness = minorColor ? 0.5 : 1;
    const double x = rect.x();
    const double w = rect.width();
    if (edge == RectEdge::minY) {
        scratch.push_back({QRectF(x, rect.y(), w, thickness), majorColor});
        if (minorColor)
            scratch.push_back({QRectF(x, rect.y() + 0.5, w, 0.5), *minorColor});
    } else {
        const double maxY = geometry::maxY(rect);
        scratch.push_back({QRectF(x, maxY - thickness, w, thickness), majorColor});
        if (minorColor)
            scratch.push_back({QRectF(x, maxY - 1, w, 0.5), *minorColor});
    }
    return scratch;
}

void DrawBorder::draw(QPainter& painter, const QRectF& rect, RectEdge edge) const
{
    const std::span<const BorderSegment> list = segments(rect, edge);
    if (list.empty())
        return;
    const QPainter::CompositionMode previous = painter.compositionMode();
    painter.setCompositionMode(compositingOperation);
    for (const BorderSegment& segment : list)
        painter.fillRect(segment.rect, segment.color);
    painter.setCompositionMode(previous);
}

} // namespace vardun
