#pragma once

// The painting of the flow table's cells, one kind per FlowListCellKind:
// numbers (dimmed), the status indicator, plain text, styled text (the
// path and URL in their own colours), and text after a 16-pixel image.
// The horizontal insets grow with the table font by `insetsScale`.
//
// A row whose context menu is open (FlowListTableView) is filled with a
// light tint of the selection instead of the selection, and its text keeps
// its normal colours. Main thread only.

#include "core/StyledText.h"
#include "flow_list/model/FlowListCellContents.h"
#include "flow_list/model/FlowListColumn.h"
#include "ui_common/StyledTableCells.h"

#include <QColor>
#include <QPalette>
#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;

namespace vardun {

// The insets of a cell, in pixels: where the image starts (text+image
// cells), where the text starts after it, and the text's distance from the
// trailing edge. Half-way values round away from zero.
struct FlowListCellInsets {
    int imageLeading = 0;
    int textLeading = 0;
    int textTrailing = 0;
    bool operator==(const FlowListCellInsets&) const = default;
};
FlowListCellInsets cellInsets(FlowListCellKind kind, double insetsScale);

// The image's box in a cell: 16 x 16 after the leading inset (text+image),
// 20 x 16 in the middle (status indicator); none for the other kinds.
QRectF cellImageRect(FlowListCellKind kind, const QRectF& cell, double insetsScale);
// Where the text goes (vertically the whole cell).
QRectF cellTextRect(FlowListCellKind kind, const QRectF& cell, double insetsScale);
// Where a text `textWidth` wide is drawn: the text rect, except that
// right-aligned text too wide for it may reach into the leading inset, up to
// kRightAlignedTextLeadingGap from the cell's edge, before it is cut.
QRectF fittedCellTextRect(FlowListCellKind kind, const QRectF& cell, double insetsScale, Qt::Alignment alignment,
                          double textWidth);
inline constexpr double kRightAlignedTextLeadingGap = 2;

// The desktop colour of a system colour and of the named tints, light or
// dark after the palette; none for an unknown name.
QColor systemColor(SystemColor color, const QPalette& palette);
std::optional<QColor> tintColor(const FlowListTint& tint, const QPalette& palette);
// The named colours of the styled texts ("PathSlash", "secondaryLabel").
QColor styledTextColor(const QString& name, const QPalette& palette);

// The styled text as text layout formats (weights, colours, kerning) in the
// palette's colours; the font is the cell's.
AttributedString attributedString(const StyledText& text, const QPalette& palette);

// Draws a status indicator image, tinted, centred in `box`: the bundled
// image of that name when there is one, else our own drawing of it.
void drawStatusIndicator(QPainter& painter, const QRectF& box, const QString& imageName, const QColor& tint);

// The fill of a row whose context menu is open: the selection colour
// blended toward white (light) or black (dark).
QColor contextMenuHighlightFill(const QPalette& palette);

class FlowListCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit FlowListCellDelegate(QObject* parent = nullptr);

    double insetsScale() const { return insetsScale_; }
    void setInsetsScale(double scale) { insetsScale_ = scale; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void drawText(QPainter& painter, const QModelIndex& index, FlowListCellKind kind, const QRectF& cell,
                  const QColor& color) const;
    void drawStyledText(QPainter& painter, const QStyleOptionViewItem& option, const StyledText& text,
                        const QRectF& rect, const std::optional<QColor>& color) const;

    double insetsScale_ = 1.0;
};

} // namespace vardun
