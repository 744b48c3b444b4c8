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

void FlowListScrollBar::paintEvent(QPaintEvent* event)
{
    const QRegion region = event->region();
    if (region.rectCount() == 1 && region.boundingRect().contains(rect())) {
        QScrollBar::paintEvent(event);
        paintedHandle_ = subControl(QStyle::SC_ScrollBarSlider);
        return;
    }
    // The style paints the groove over the whole bar, whatever the clip: a
    // bar thousands of pixels tall takes milliseconds. The groove's pixels
    // do not change along the bar, so each dirty part gets a groove of its
    // own a little longer than itself (ending where the bar ends), then the
    // handle and arrows are drawn over all of them at once.
    QStyleOptionSlider option;
    initStyleOption(&option);
    if (pressedControl_ != QStyle::SC_None) {
        option.activeSubControls = pressedControl_;
        if (!pointerOutsidePressedControl_)
            option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        option.activeSubControls = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option,
                                                                  mapFromGlobal(QCursor::pos()), this);
    }
    QPainter painter(this);
    const bool vertical = orientation() == Qt::Vertical;
    constexpr int margin = 40;
    const qreal ratio = devicePixelRatioF();
    for (const QRect& part : region) {
        QRect band = rect();
        if (vertical)
            band.setCoords(0, std::max(0, part.top() - margin), width() - 1,
                           std::min(height() - 1, part.bottom() + margin));
        else
            band.setCoords(std::max(0, part.left() - margin), 0, std::min(width() - 1, part.right() + margin),
                           height() - 1);
        // Drawn apart: styles set clips of their own.
        QImage image(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QStyleOptionSlider groove = option;
        groove.subControls = QStyle::SC_ScrollBarGroove;
        groove.rect = QRect(QPoint(0, 0), band.size());
        {
            QPainter bandPainter(&image);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &groove, &bandPainter, this);
        }
        painter.drawImage(QRectF(part), image, QRectF(QRectF(part.translated(-band.topLeft())).topLeft() * ratio,
                                                      QSizeF(part.size()) * ratio));
    }
    painter.setClipRegion(region);
    option.subControls = QStyle::SC_ScrollBarSlider | QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    paintedHandle_ = subControl(QStyle::SC_ScrollBarSlider);
}

void FlowListScrollBar::mousePressEvent(QMouseEvent* event)
{
    QScrollBar::mousePressEvent(event);
    // What the bar shows pressed, as the bar itself decides it.
    if (event->isAccepted() && (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton)) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        pressedControl_ = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, event->position().toPoint(), this);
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
