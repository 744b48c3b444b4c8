#pragma once

// The composer's segmented strips (its four tabs, the body kinds): a
// capsule track, the selected segment a capsule in a muted accent colour, a
// tinted capsule under a pressed segment, every segment the same width; all
// dimmed while the window is not active.

#include "ui_common/SegmentedControl.h"

namespace vardun {

// Colours: "ComposerTabBarButtonBackground", "SystemFillColor",
// "ComposerTabBarButtonHighlightOverlay", "ComposerTabBarButtonLabel",
// "ComposerTabBarSeparator".
class EditorNavigationControlCell final : public BaseSegmentedCell {
public:
    struct SegmentAppearance {
        std::optional<QColor> fill;
        QColor labelColor;
    };
    SegmentAppearance segmentAppearance(int segment, bool isActiveWindow) const;
    // A hairline at the segment's leading edge, except the first and where it
    // would touch the selected or the pressed capsule.
    bool drawsSeparatorBefore(int segment) const;

protected:
    void drawSegment(int segment, const QRectF& frame, QPainter& painter) const override;
};

class EditorNavigationControl : public BaseSegmentedControl {
    Q_OBJECT

public:
    explicit EditorNavigationControl(QWidget* parent = nullptr);

    // Whether the track is drawn while the window is not the main one.
    virtual bool drawsBackgroundWhenInactive() const { return true; }
    bool isInActiveWindow() const;

    // Every segment as wide as the widest label needs, or an equal share of
    // the control's width when that is more.
    void fillEqually();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace vardun
