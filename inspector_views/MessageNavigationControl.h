#pragma once

// The tab strip of the message inspectors: each tab a plain label with a
// rounded pill behind it when selected, hovered or pressed; a segment
// labelled "|" is a short vertical bar between groups of tabs and can never
// be selected.

#include "ui_common/SegmentedControl.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

namespace vardun {

// The tabs' font: 12 points where the system font has 13, so a little
// under the desktop's font.
QFont messageNavigationFont();

// Colours: "TabSeparator", "ActionBarSegmentedLabel",
// "ActionBarSegmentedHover", "ActionBarSegmentedHoverPressed".
class MessageNavigationControlCell final : public BaseSegmentedCell {
public:
    bool needsRolloverTracking() const override { return true; }

    // What one segment shows; none draws nothing.
    struct SegmentAppearance {
        bool separator = false;
        QColor labelColor;
        std::optional<QColor> pillColor;
    };
    std::optional<SegmentAppearance> segmentAppearance(int segment) const;

protected:
    void drawSegment(int segment, const QRectF& frame, QPainter& painter) const override;
};

class MessageNavigationControl final : public BaseSegmentedControl {
    Q_OBJECT

public:
    static constexpr const char* separatorLabel = "|";

    // Selects one segment at a time; messageNavigationFont().
    explicit MessageNavigationControl(QWidget* parent = nullptr);

    // A separator segment is disabled; any other label enables its segment.
    void setLabelForSegment(const QString& label, int segment) override;
    // A separator segment stays disabled whatever is asked.
    void setEnabledForSegment(bool enabled, int segment) override;
};

} // namespace vardun
