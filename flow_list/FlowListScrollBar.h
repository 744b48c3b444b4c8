#pragma once

#include <QImage>
#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace vardun {

// The flow table's scroll bar. When only its range, steps or value change
// (every delivery in a growing list, every scroll), it repaints the handle's
// old and new places and the arrows, which grey out at the ends, instead of
// the whole bar: the groove of a window thousands of pixels tall takes
// milliseconds to fill, and its pixels do not depend on the handle. Styles
// whose scroll bars fade in and out get the usual whole repaint. The
// groove is kept as an image: the style draws it slowly, over the whole
// length whatever the clip.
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
    QStyleOptionSlider paintOption() const;
    const QImage& groove(const QStyleOptionSlider& option);

    struct GrooveKey {
        QSize size;
        qreal ratio = 0;
        qint64 palette = 0;
        const QStyle* style = nullptr;
        int state = 0;
        int active = 0;
        bool operator==(const GrooveKey&) const = default;
    };
    GrooveKey grooveKey_;
    QImage groove_; // the whole bar's groove, drawn once for its key

    QRect paintedHandle_; // where the handle was last painted; null: unknown
    QStyle::SubControl pressedControl_ = QStyle::SC_None;
    bool pointerOutsidePressedControl_ = false;
};

} // namespace vardun
