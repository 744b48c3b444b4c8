#include "ui_common/SegmentedControl.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Windows.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>

namespace vardun {

namespace {

// The whole-number part of the separator width, the step between segments.
// A width that is not finite or does not fit counts as no gap.
double wholeSeparatorWidth(double width)
{
    if (!std::isfinite(width) || std::abs(width) > 1e15)
        return 0;
    return std::trunc(width);
}

} // namespace

// ---- BaseSegmentedCell ----------------------------------------------------------

QRectF BaseSegmentedCell::rectForSegment(int segment) const
{
    if (!control_ || segment < 0 || segment >= control_->segmentCount())
        return {};
    const double gap = wholeSeparatorWidth(control_->separatorWidth());
    double x = segment * gap;
    for (int i = 0; i < segment; ++i)
        x += control_->widthForSegment(i);
    return {x, 0, control_->widthForSegment(segment), static_cast<double>(control_->height())};
}

QRectF BaseSegmentedCell::separatorRectForSegment(int segment) const
{
    if (!control_ || segment < 1 || segment >= control_->segmentCount())
        return {};
    const double gap = wholeSeparatorWidth(control_->separatorWidth());
    double x = (segment - 1) * gap;
    for (int i = 0; i < segment; ++i)
        x += control_->widthForSegment(i);
    return {x, 0, control_->separatorWidth(), static_cast<double>(control_->height())};
}

std::optional<QRectF> BaseSegmentedCell::imageRectForSegment(int segment) const
{
    const QRectF frame = rectForSegment(segment);
    if (frame.isNull() || control_->imageForSegment(segment).isNull())
        return std::nullopt;
    const QSizeF size = control_->imageForSegment(segment).deviceIndependentSize();
    QPointF origin = frame.topLeft() + QPointF(frame.width() - size.width(), frame.height() - size.height()) * 0.5;
    if (!isOnRetinaScreen(*control_->window()))
        origin = {std::floor(origin.x()), std::floor(origin.y())};
    return QRectF(origin, size);
}

BaseSegmentedCell::LabelDrawingAttributes BaseSegmentedCell::labelDrawingAttributes(const QColor& labelColor) const
{
    return {control_ ? control_->font() : QFont(), labelColor};
}

int BaseSegmentedCell::segmentAt(const QPointF& point) const
{
    if (!control_)
        return -1;
    for (int i = 0; i < control_->segmentCount(); ++i) {
        if (rectForSegment(i).contains(point))
            return i;
    }
    return -1;
}

void BaseSegmentedCell::draw(QPainter& painter) const
{
    if (!control_)
        return;
    for (int i = 0; i < control_->segmentCount(); ++i)
        drawSegment(i, rectForSegment(i), painter);
}

void BaseSegmentedCell::drawSegment(int segment, const QRectF& frame, QPainter& painter) const
{
    if (auto imageRect = imageRectForSegment(segment)) {
        painter.drawPixmap(*imageRect, control_->imageForSegment(segment), QRectF());
        return;
    }
    const QPalette& palette = control_->palette();
    const QColor color = segment == control_->selectedSegment() ? labelAccentColor(palette)
                                                                : palette.color(QPalette::WindowText);
    const LabelDrawingAttributes attributes = labelDrawingAttributes(color);
    painter.setFont(attributes.font);
    painter.setPen(attributes.foregroundColor);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, control_->labelForSegment(segment));
}

// ---- BaseSegmentedControl -------------------------------------------------------

BaseSegmentedControl::BaseSegmentedControl(std::unique_ptr<BaseSegmentedCell> cell, QWidget* parent)
    : QWidget(parent), cell_(cell ? std::move(cell) : std::make_unique<BaseSegmentedCell>())
{
    cell_->control_ = this;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(0, defaultHeight);
    updateTrackingAreas();
}

BaseSegmentedControl::~BaseSegmentedControl() = default;

void BaseSegmentedControl::setSeparatorWidth(double width)
{
    separatorWidth_ = width;
    updateGeometry();
    update();
}

void BaseSegmentedControl::setSegmentCount(int count)
{
    segments_.resize(static_cast<size_t>(std::max(count, 0)));
    if (!validSegment(selectedSegment_))
        selectedSegment_ = -1;
    if (!validSegment(cell_->hoveringSegment()))
        cell_->setHoveringSegment(-1);
    updateGeometry();
    update();
}

void BaseSegmentedControl::setSelectedSegment(int segment)
{
    selectedSegment_ = validSegment(segment) ? segment : -1;
    update();
}

template <class T>
T BaseSegmentedControl::segmentField(int segment, T Segment::*field) const
{
    return validSegment(segment) ? segments_[static_cast<size_t>(segment)].*field : T();
}

template <class T>
void BaseSegmentedControl::setSegmentField(int segment, T Segment::*field, T value)
{
    if (!validSegment(segment))
        return;
    segments_[static_cast<size_t>(segment)].*field = std::move(value);
    updateGeometry();
    update();
}

QString BaseSegmentedControl::labelForSegment(int segment) const
{
    return segmentField(segment, &Segment::label);
}

void BaseSegmentedControl::setLabelForSegment(const QString& label, int segment)
{
    setSegmentField(segment, &Segment::label, label);
}

bool BaseSegmentedControl::isEnabledForSegment(int segment) const
{
    return segmentField(segment, &Segment::enabled);
}

void BaseSegmentedControl::setEnabledForSegment(bool enabled, int segment)
{
    setSegmentField(segment, &Segment::enabled, enabled);
}

QPixmap BaseSegmentedControl::imageForSegment(int segment) const
{
    return segmentField(segment, &Segment::image);
}

void BaseSegmentedControl::setImageForSegment(const QPixmap& image, int segment)
{
    setSegmentField(segment, &Segment::image, image);
}

double BaseSegmentedControl::widthForSegment(int segment) const
{
    return segmentField(segment, &Segment::width);
}

void BaseSegmentedControl::setWidthForSegment(double width, int segment)
{
    setSegmentField(segment, &Segment::width, std::max(width, 0.0));
}

QSizeF BaseSegmentedControl::intrinsicContentSize() const
{
    double width = wholeSeparatorWidth(separatorWidth_) * std::max(segmentCount() - 1, 0);
    for (const Segment& segment : segments_)
        width += std::ceil(segment.width);
    return {width, static_cast<double>(height())};
}

QSize BaseSegmentedControl::sizeHint() const
{
    const QSizeF size = intrinsicContentSize();
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(size.height())};
}

void BaseSegmentedControl::sizeToFit()
{
    resize(sizeHint());
}

void BaseSegmentedControl::updateTrackingAreas()
{
    const bool tracking = cell_->needsRolloverTracking();
    setMouseTracking(tracking);
    if (!tracking)
        return;
    // A control moved or resized under a resting pointer hovers at once.
    if (window() && isVisible()) {
        const QPointF point = mapFromGlobal(QCursor::pos());
        if (rect().contains(point.toPoint())) {
            detectHoveringSegment(point);
            update();
        } else {
            cell_->setHoveringSegment(-1);
            update();
        }
    }
}

void BaseSegmentedControl::detectHoveringSegment(const QPointF& point)
{
    if (!hasMouseTracking())
        return;
    const int previous = cell_->hoveringSegment();
    const int hovered = cell_->segmentAt(point);
    cell_->setHoveringSegment(hovered);
    // Over a gap the last highlight stays until the next repaint.
    if (hovered >= 0 && hovered != previous)
        update();
}

void BaseSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    cell_->draw(painter);
}

void BaseSegmentedControl::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    detectHoveringSegment(event->position());
    update();
}

void BaseSegmentedControl::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    cell_->setHoveringSegment(-1);
    update();
}

void BaseSegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    detectHoveringSegment(event->position());
}

void BaseSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int segment = cell_->segmentAt(event->position());
    pressedSegment_ = isEnabledForSegment(segment) ? segment : -1;
    update();
    event->accept();
}

void BaseSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int pressed = std::exchange(pressedSegment_, -1);
    update();
    if (pressed < 0 || cell_->segmentAt(event->position()) != pressed)
        return;
    setSelectedSegment(pressed);
    emit clicked();
}

void BaseSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTrackingAreas();
}

void BaseSegmentedControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTrackingAreas();
}

} // namespace vardun

#include "moc_SegmentedControl.cpp"
