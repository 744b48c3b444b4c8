#include "ui_common/WheelRedirectingScrollView.h"

#include <QDateTime>

#include <cmath>

namespace vardun {

namespace {

constexpr double kAngleDeltaPerStep = 120;

} // namespace

VerticalWheelRedirectingScrollView::VerticalWheelRedirectingScrollView(QWidget* parent) : QScrollArea(parent) {}

int VerticalWheelRedirectingScrollView::redirectedSteps(double angleDeltaY, double scrollingDeltaY)
{
    const double steps = angleDeltaY / kAngleDeltaPerStep;
    if (scrollingDeltaY > 0)
        return static_cast<int>(std::ceil(steps));
    if (scrollingDeltaY < 0)
        return static_cast<int>(std::floor(steps));
    return 0;
}

std::unique_ptr<QWheelEvent> VerticalWheelRedirectingScrollView::redirected(const QWheelEvent& event,
                                                                            const QPointF& position,
                                                                            const QRectF& bounds)
{
    if (event.phase() != Qt::NoScrollPhase || event.modifiers().testFlag(Qt::ShiftModifier)
        || !bounds.contains(position))
        return nullptr;
    const double scrollingDeltaY = event.pixelDelta().isNull() ? event.angleDelta().y() : event.pixelDelta().y();
    const int steps = redirectedSteps(event.angleDelta().y(), scrollingDeltaY);
    auto rewritten = std::make_unique<QWheelEvent>(
        event.position(), event.globalPosition(), QPoint(), QPoint(static_cast<int>(steps * kAngleDeltaPerStep), 0),
        event.buttons(), event.modifiers(), event.phase(), event.inverted(), event.source(), event.pointingDevice());
    rewritten->setTimestamp(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()));
    return rewritten;
}

void VerticalWheelRedirectingScrollView::wheelEvent(QWheelEvent* event)
{
    // Wheel events reach here from the viewport, in its coordinates.
    const QPointF position = viewport()->mapTo(this, event->position().toPoint());
    const std::unique_ptr<QWheelEvent> rewritten = redirected(*event, position, rect());
    if (!rewritten) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollArea::wheelEvent(rewritten.get());
    event->setAccepted(rewritten->isAccepted());
}

} // namespace vardun

#include "moc_WheelRedirectingScrollView.cpp"
