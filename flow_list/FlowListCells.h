#pragma once

// The painting of the flow table's cells, one kind per FlowListCellKind:
// numbers (dimmed), the status indicator, plain text, styled text (the
// path and URL in their own colours), and text after a 16-pixel image.
// The horizontal insets grow with the table font by `insetsScale`.
//
// A row whose context menu is open (FlowListTableView) is filled with a
// light tint of the selection instead of the selection, and its text keeps
// its normal colours. Main thread only.

#include "core/text/StyledText.h"
#include "flow_list/model/FlowListCellContents.h"
#include "flow_list/model/FlowListColumn.h"
#include "ui_common/StyledTableCells.h"

#include <QCache>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPalette>
#include <QRectF>
#include <QStyledItemDelegate>

#include <vector>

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

// The cell painter. Texts are shaped once: their glyphs, laid out, are kept
// by text, font and (for a text cut short) width, up to
// kPreparedTextBudget bytes, so a repaint of cells already drawn, and any
// cell showing a text drawn before (a host, a size), shapes nothing. Texts
// the table's line layout would treat apart (control characters,
// right-to-left scripts) are drawn as before, every time.
class FlowListCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kPreparedTextBudget = 8 << 20;

    explicit FlowListCellDelegate(QObject* parent = nullptr);
    ~FlowListCellDelegate() override;

    double insetsScale() const { return insetsScale_; }
    void setInsetsScale(double scale) { insetsScale_ = scale; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The bytes the kept glyphs take, and how many texts were shaped for
    // them so far.
    int preparedTextBytes() const { return prepared_.totalCost(); }
    quint64 shapedTextCount() const { return shapedTextCount_; }

    struct PreparedText;

private:
    struct PreparedKey {
        QString text;
        int font = 0; // index in fonts_
        bool styled = false;
        qint64 width = -1; // the width a text was cut to, in 64ths of a pixel; -1: the whole text
        bool operator==(const PreparedKey& other) const
        {
            // The text is most often the very cell's the key was made from.
            return font == other.font && styled == other.styled && width == other.width
                   && ((text.constData() == other.text.constData() && text.size() == other.text.size())
                       || text == other.text);
        }
        friend size_t qHash(const PreparedKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.font, key.styled, key.width);
        }
    };

    void drawText(QPainter& painter, const QString& text, const QFont& font, Qt::Alignment alignment,
                  FlowListCellKind kind, const QRectF& cell, const QColor& color) const;
    void drawStyledText(QPainter& painter, const QPalette& palette, const QFont& font, const StyledText& text,
                        const QRectF& rect, const std::optional<QColor>& color) const;
    int fontIndex(const QFont& font) const;
    // The index of `base` (an index) in the medium weight and with extra
    // spacing, as a styled text's runs ask for it.
    int pieceFontIndex(int base, bool medium, double kern) const;
    bool fillsItemsPlainly(const QStyle* style) const;
    std::unique_ptr<PreparedText> layOutRunByRun(const StyledText& text, const QFont& font) const;
    std::unique_ptr<PreparedText> layOutStyledText(const StyledText& text, const QFont& font, const QPalette& palette,
                                                   const QRectF& rect, const QPaintDevice* device) const;

    const PreparedText* prepared(const PreparedKey& key, const StyledText* styled) const;
    void keep(const PreparedKey& key, PreparedText* text) const;

    double insetsScale_ = 1.0;
    mutable QCache<PreparedKey, PreparedText> prepared_ {kPreparedTextBudget};
    mutable std::vector<QFont> fonts_;
    // The fonts pieceFontIndex() made: each a copy and a change of a font
    // for every run of every new styled text otherwise.
    struct PieceFont {
        int base = 0;
        bool medium = false;
        double kern = 0;
        int index = 0;
    };
    mutable std::vector<PieceFont> pieceFonts_;
    mutable QGlyphRun glyphRun_;
    mutable quint64 shapedTextCount_ = 0;
    mutable const QStyle* knownStyle_ = nullptr;
    mutable bool plainStyle_ = false;
};

} // namespace vardun
