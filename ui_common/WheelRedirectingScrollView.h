#pragma once

// A scroll area for content that only scrolls sideways (a single row of
// items): the turns of a classic mouse wheel scroll it horizontally, so
// users without a touchpad or a horizontal wheel can move through the row.
// Touchpad scrolling (events with a scroll phase) with its momentum, and
// wheel turns with Shift held, are left as they are.

#include <QScrollArea>
#include <QWheelEvent>

#include <memory>

namespace vardun {

class VerticalWheelRedirectingScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit VerticalWheelRedirectingScrollView(QWidget* parent = nullptr);

    // Whole wheel steps (120 eighths of a degree each) that a vertical turn
    // becomes: the direction from the event's scrolling delta (its pixel
    // delta, else its angle delta), the amount the angle delta in steps,
    // rounded away from zero. 0 when the scrolling delta is 0.
    static int redirectedSteps(double angleDeltaY, double scrollingDeltaY);

    // The horizontal event `event` becomes, or null when it passes unchanged:
    // a wheel event of another phase or with momentum, with Shift held, or
    // at a point outside `bounds`. `position` is the event's point in the
    // coordinates of `bounds`.
    static std::unique_ptr<QWheelEvent> redirected(const QWheelEvent& event, const QPointF& position,
                                                   const QRectF& bounds);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace vardun
