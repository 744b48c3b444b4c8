#pragma once

// Find matches inside table cell texts: highlighted character ranges, one of
// which may be the focused (current) match, each drawn with its own text
// format, with other formats while the row is selected in the focused table
// (emphasized). The delegate draws them in the cells; the field-editor
// helper keeps them visible while the user selects text in a cell's editor
// and takes them off again when the editing ends.
//
// Ranges are in UTF-16 units of the cell's text and are clamped to it: a
// range reaching past the end is cut there, one starting past it is skipped.

#include "foundation/view_utils/BuiltinExtensions.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTextLayout>

#include <optional>

namespace vardun {

// The part of `range` inside a text of `textLength`; none when nothing is.
std::optional<TextRange> clampedRange(const TextRange& range, qsizetype textLength);

struct HighlightFormats {
    std::optional<QTextCharFormat> highlighted;
    std::optional<QTextCharFormat> highlightedFocused;
    std::optional<QTextCharFormat> emphasized;
    std::optional<QTextCharFormat> emphasizedFocused;
};

// The formats of a cell's text: `labelColor` over all of it, then, when
// there are ranges and a highlighted format, each clamped range in order
// with its format: the focused one (the emphasized focused one when
// emphasized and set) for the range equal to `focused` when a focused
// format is set, the highlighted one (or emphasized) for the others.
QList<QTextLayout::FormatRange> highlightFormatRanges(qsizetype textLength, const QColor& labelColor,
                                                      const HighlightFormats& formats,
                                                      const std::optional<QList<TextRange>>& ranges,
                                                      const std::optional<TextRange>& focused, bool emphasized);

// Draws each cell's display text with the highlights of its index: the
// ranges (a QList<TextRange>) under highlightedRangesRole, the focused one
// (a TextRange) under focusedRangeRole.
class HighlightableTableCellView : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int highlightedRangesRole = Qt::UserRole + 0x4801;
    static constexpr int focusedRangeRole = Qt::UserRole + 0x4802;

    explicit HighlightableTableCellView(QObject* parent = nullptr);

    // Invalid (the default): the palette's text colour, its highlighted
    // text colour in a selected row.
    QColor labelColor() const { return labelColor_; }
    void setLabelColor(const QColor& color) { labelColor_ = color; }
    HighlightFormats formats;

    // The text laid out inside the cell with these insets, from the top;
    // none (the default) centres it vertically in the style's text area.
    const std::optional<QMarginsF>& currentInsets() const { return currentInsets_; }
    void setupConstraintsIfNeeded(const QMarginsF& insets);

    // Word-wrapped lines across the cell instead of one line (the size hint
    // then grows with the lines at the column's width), and the text placed
    // by the index's horizontal alignment instead of at the leading edge.
    // Both off by default.
    bool wrapsText = false;
    bool followsTextAlignment = false;
    // A single line too long for the cell ends in an ellipsis.
    bool truncatesTail = false;

    // Selected, in an active window, in the table that has the focus.
    static bool isEmphasized(const QStyleOptionViewItem& option);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A read-only editor in which the highlights stay while text is selected.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

private:
    QColor labelColor_;
    std::optional<QMarginsF> currentInsets_;
};

// Keeps highlights in a text editor's document: after every change of its
// characters they are set again; when the editing ends they are removed.
// The editor's selection shows the palette's highlight colours even in an
// inactive window.
class HighlightableTextFieldCell : public QObject {
    Q_OBJECT

public:
    explicit HighlightableTextFieldCell(QObject* parent = nullptr);

    // An editor to use instead of a new one (held weakly).
    QPointer<QTextEdit> fieldEditor;
    std::optional<QTextCharFormat> highlightedAttributes;
    std::optional<QTextCharFormat> highlightedAttributesFocused;
    std::optional<QList<TextRange>> highlightedRanges;
    std::optional<TextRange> focusedRange;

    // The stored editor while it exists, else a new single-line read-only
    // one owned by `parent`.
    QTextEdit* fieldEditorFor(QWidget* parent);
    // Follows the editor's document and sets its selection colours.
    QTextEdit* setUpFieldEditorAttributes(QTextEdit* editor);
    // Stops following and removes the highlight formats' properties.
    void endEditing(QTextEdit* editor);

private:
    void applyHighlights(QTextDocument& document);

    QPointer<QTextDocument> followed_;
    QMetaObject::Connection contentsConnection_;
    bool applying_ = false; // Our own format changes are not edits.
};

} // namespace vardun
