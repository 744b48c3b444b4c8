#include "flow_list/FlowListScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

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
    QScrollBar::paintEvent(event);
    paintedHandle_ = subControl(QStyle::SC_ScrollBarSlider);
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
