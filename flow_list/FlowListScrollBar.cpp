#include "flow_list/FlowListScrollBar.h"

#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace vardun {

FlowListScrollBar::FlowListScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

QRect FlowListScrollBar::subControl(QStyle::SubControl control) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
}

void FlowListScrollBar::sliderChange(SliderChange change)
{
    const bool partial = change != SliderOrientationChange && !paintedHandle_.isNull()
                         && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
    if (!partial) {
        paintedHandle_ = QRect();
        QScrollBar::sliderChange(change);
        return;
    }
    const QRect handle = subControl(QStyle::SC_ScrollBarSlider);
    if (handle == paintedHandle_) {
        update(subControl(QStyle::SC_ScrollBarAddLine) | subControl(QStyle::SC_ScrollBarSubLine));
        return;
    }
    // Styles draw the handle's outline and shadow a pixel or two outside
    // its rectangle.
    constexpr int margin = 4;
    QRegion dirty(paintedHandle_.adjusted(-margin, -margin, margin, margin));
    dirty += handle.adjusted(-margin, -margin, margin, margin);
    dirty += subControl(QStyle::SC_ScrollBarAddLine);
    dirty += subControl(QStyle::SC_ScrollBarSubLine);
    update(dirty);
}

QStyleOptionSlider FlowListScrollBar::paintOption() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // What the bar shows pressed or under the pointer, as it decides it.
    if (pressedControl_ != QStyle::SC_None) {
        option.activeSubControls = pressedControl_;
        if (!pointerOutsidePressedControl_)
            option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        option.activeSubControls = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option,
                                                                  mapFromGlobal(QCursor::pos()), this);
    }
    return option;
}

const QImage& FlowListScrollBar::groove(const QStyleOptionSlider& option)
{
    const qreal ratio = devicePixelRatioF();
    GrooveKey key {size(),
                   ratio,
                   palette().cacheKey(),
                   style(),
                   static_cast<int>(option.state),
                   static_cast<int>(option.activeSubControls)};
    if (key == grooveKey_ && !groove_.isNull())
        return groove_;
    grooveKey_ = key;
    // The style paints a groove thousands of pixels long in tens of
    // milliseconds, on every repaint whatever the clip. Along the bar its
    // pixels repeat but for the ends: one short groove is drawn, and the
    // long one made of its two ends and copies of its middle.
    constexpr int end = 48;
    constexpr int middle = 64;
    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? height() : width();
    const int shortLength = std::min(length, 2 * end + middle);
    const QSize shortSize = vertical ? QSize(width(), shortLength) : QSize(shortLength, height());
    QImage piece(shortSize * ratio, QImage::Format_ARGB32_Premultiplied);
    piece.setDevicePixelRatio(ratio);
    piece.fill(Qt::transparent);
    {
        QStyleOptionSlider grooveOption = option;
        grooveOption.subControls = QStyle::SC_ScrollBarGroove;
        grooveOption.rect = QRect(QPoint(0, 0), shortSize);
        QPainter painter(&piece);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &grooveOption, &painter, this);
    }
    if (shortLength == length) {
        groove_ = piece;
        return groove_;
    }
    groove_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    groove_.setDevicePixelRatio(ratio);
    groove_.fill(Qt::transparent);
    QPainter painter(&groove_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A span of the piece, in its pixels; the same span on the bar.
    const auto along = [&](int from, int to) {
        return vertical ? QRectF(0, from * ratio, width() * ratio, (to - from) * ratio)
                        : QRectF(from * ratio, 0, (to - from) * ratio, height() * ratio);
    };
    const auto at = [&](int from, int to) {
        return vertical ? QRectF(0, from, width(), to - from) : QRectF(from, 0, to - from, height());
    };
    painter.drawImage(at(0, end), piece, along(0, end));
    for (int from = end; from < length - end; from += middle) {
        const int to = std::min(from + middle, length - end);
        painter.drawImage(at(from, to), piece, along(end, end + (to - from)));
    }
    painter.drawImage(at(length - end, length), piece, along(shortLength - end, shortLength));
    return groove_;
}

void FlowListScrollBar::paintEvent(QPaintEvent* event)
{
    const QStyleOptionSlider option = paintOption();
    const QImage& grooveImage = groove(option);
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    for (const QRect& part : event->region())
        painter.drawImage(QRectF(part), grooveImage,
                          QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    QStyleOptionSlider controls = option;
    controls.subControls = QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &controls, &painter, this);
    paintedHandle_ = subControl(QStyle::SC_ScrollBarSlider);
}

void FlowListScrollBar::mousePressEvent(QMouseEvent* event)
{
    QScrollBar::mousePressEvent(event);
    // What the bar shows pressed, as the bar itself decides it.
    if (event->isAccepted() && (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        pressedControl_ = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, event->position().toPoint(),
                                                         this);
        pointerOutsidePressedControl_ = false;
    }
}

void FlowListScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    QScrollBar::mouseMoveEvent(event);
    if (pressedControl_ != QStyle::SC_None && pressedControl_ != QStyle::SC_ScrollBarSlider) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        pointerOutsidePressedControl_ = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option,
                                                                       event->position().toPoint(), this)
                                        != pressedControl_;
    }
}

void FlowListScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    QScrollBar::mouseReleaseEvent(event);
    if (!(event->buttons() & (Qt::LeftButton | Qt::MiddleButton)))
        pressedControl_ = QStyle::SC_None;
}

void FlowListScrollBar::resizeEvent(QResizeEvent* event)
{
    paintedHandle_ = QRect();
    QScrollBar::resizeEvent(event);
}

void FlowListScrollBar::changeEvent(QEvent* event)
{
    // A new style, palette or enabled state repaints everything anyway.
    paintedHandle_ = QRect();
    QScrollBar::changeEvent(event);
}

} // namespace vardun
