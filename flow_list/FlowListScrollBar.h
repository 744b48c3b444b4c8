#pragma once

#include <QRect>
#include <QScrollBar>
#include <QStyle>

namespace vardun {

// The flow table's scroll bar. When only its range, steps or value change
// (every delivery in a growing list, every scroll), it repaints the handle's
// old and new places and the arrows, which grey out at the ends, instead of
// the whole bar: the groove of a window thousands of pixels tall takes
// milliseconds to fill, and its pixels do not depend on the handle. Styles
// whose scroll bars fade in and out get the usual whole repaint. A part
// of the bar is painted without the style's groove over the whole length.
class FlowListScrollBar : public QScrollBar {
public:
    explicit FlowListScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect subControl(QStyle::SubControl control) const;

    QRect paintedHandle_; // where the handle was last painted; null: unknown
    QStyle::SubControl pressedControl_ = QStyle::SC_None;
    bool pointerOutsidePressedControl_ = false;
};

} // namespace vardun
