#pragma once

// The 31-pixel band between the flow list and the flow detail: one text
// segment per inspector that fits the selection, on a light or dark
// background with a 1-pixel border along its top and bottom. It lies over
// the flows split's divider, so everything in it but the control belongs to
// the divider: presses elsewhere drag the divider and it shows the divider's
// cursor.

#include "ui_common/NavigationControlBar.h"
#include "ui_common/SegmentedControl.h"

#include <QCursor>
#include <QRectF>
#include <QWidget>

namespace vardun {

class FlowsSplitView;

// The colours of the bar, light and dark: "FlowNavBarBorder",
// "FlowNavBarLabel", "FlowNavBarSeparator".
QColor flowNavigationBarColor(const char* name, const QPalette& palette);

// Segments drawn as plain centred labels with thin separators between them;
// the selected one differs only by colour and weight.
class FlowNavigationControlCell final : public BaseSegmentedCell {
public:
    // The pointer is followed so that the control can show the divider's
    // cursor over the strips that belong to the divider.
    bool needsRolloverTracking() const override { return true; }

protected:
    void drawSegment(int segment, const QRectF& frame, QPainter& painter) const override;
};

class FlowNavigationControl final : public BaseSegmentedControl {
    Q_OBJECT

public:
    explicit FlowNavigationControl(QWidget* parent = nullptr);

    // The segment under a press that has not ended; -1 for none.
    int pressedSegment() const { return pressedSegment_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Whether the bar gives this point (control coordinates) to the control.
    bool takesPoint(const QPointF& point) const;

    int pressedSegment_ = -1;
    // A press outside the control's part goes on to the divider, and so do
    // the moves and release that follow it.
    bool passingThrough_ = false;
};

class FlowNavigationBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 31;

    class LightBackground final : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };
    // The title-bar material: a plain fill of the window colour.
    class DarkBackground final : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };
    class BackgroundBorder final : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    // The control becomes a child of the bar, centred, spanning its height.
    explicit FlowNavigationBar(FlowNavigationControl* navControl, QWidget* parent = nullptr);

    FlowNavigationControl* navControl() const { return navControl_; }

    // No width of its own; 31 high.
    QSize sizeHint() const override;

    // The part of the bar (bar coordinates) that belongs to the control:
    // empty when the control is hidden or the bar has no width; in the flows
    // split, less the top 3 pixels (next to the list) or, with the list
    // collapsed, the bottom 4.
    QRectF controlHitRect() const;

    // Replaces the background and both borders.
    void updateBackground();

    // The flows split whose divider the bar covers; null elsewhere.
    FlowsSplitView* splitView() const;
    // The cursor of the bar outside the control's part.
    void setDividerCursor(const QCursor& cursor);
    const QCursor& dividerCursor() const { return dividerCursor_; }

    // Hands a mouse event the bar does not take to the divider beneath it.
    // False when there is no divider.
    bool passToDivider(QMouseEvent* event);

    // Centres the control (after its width changed) and spreads the
    // background and borders over the bar.
    void updateLayout();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Every mouse event reaching the bar itself goes to the divider.
    bool event(QEvent* event) override;

private:
    FlowNavigationControl* navControl_;
    QWidget* background_ = nullptr;
    BackgroundBorder* topBorder_ = nullptr;
    BackgroundBorder* bottomBorder_ = nullptr;
    QCursor dividerCursor_ {Qt::SplitVCursor};
};

// The navigation control bar of the flows pane; its view is the bar, which
// fills it.
class FlowNavigationBarController final : public NavigationControlController {
    Q_OBJECT

public:
    explicit FlowNavigationBarController(QWidget* parent = nullptr);

    FlowNavigationBar* bar() const { return bar_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Each segment gets its label's width plus 22, rounded.
    void adjustNavigationControl() override;

private:
    FlowNavigationBar* bar_;
};

} // namespace vardun
