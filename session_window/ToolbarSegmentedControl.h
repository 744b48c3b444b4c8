#pragma once

// A segmented control of image-only segments drawn like the toolbar's
// buttons: each image tinted in the label colour, a capsule behind the
// selected or hovered segment, thin separators between plain neighbours.
// Nothing builds one in code yet; it is there for the windows that want it.

#include "ui_common/SegmentedControl.h"

#include <QPainterPath>

namespace vardun {

class ToolbarSegmentedControl;

class ToolbarSegmentedCell final : public BaseSegmentedCell {
public:
    bool needsRolloverTracking() const override { return true; }

    // The capsule of `segment` (inset by 2 on every side); empty for a
    // segment without a rectangle.
    QPainterPath capsulePath(int segment) const;
    // The focus ring follows the capsule of the key segment.
    QPainterPath focusRingMask(int keySegment) const { return capsulePath(keySegment); }

    // The colour of the capsule behind `segment`, none for no capsule.
    std::optional<QColor> capsuleColor(int segment) const;
    // Whether the separator in front of `segment` is drawn.
    bool drawsSeparator(int segment) const;
    // The opacity of the segment's image.
    double imageOpacity(int segment) const;

protected:
    void drawSegment(int segment, const QRectF& frame, QPainter& painter) const override;

private:
    const ToolbarSegmentedControl* toolbarControl() const;
};

class ToolbarSegmentedControl final : public BaseSegmentedControl {
    Q_OBJECT

public:
    explicit ToolbarSegmentedControl(QWidget* parent = nullptr);

    ToolbarSegmentedCell& toolbarCell() const { return static_cast<ToolbarSegmentedCell&>(cell()); }

    // Also makes the segment as wide as the image plus 16 (images are
    // drawn at their own size, never scaled).
    void setImage(const QPixmap& image, int segment);

    // The segment with the keyboard focus: the selected one while the
    // control has the focus, else -1.
    int keySegment() const { return hasFocus() ? selectedSegment() : -1; }

    // "GlassButtonHighlight" and "ToolbarSegmentSeparator", light and dark.
    static QColor glassButtonHighlight(const QPalette& palette);
    static QColor toolbarSegmentSeparator(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vardun
