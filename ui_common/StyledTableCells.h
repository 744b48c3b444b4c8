#pragma once

// Table cells that stay readable on a selected row. A row selected in the
// active window is painted in the strong highlight (its background style is
// emphasized); text in its own colours (dimmed numbers, coloured spans of a
// styled URL) would lose contrast there, so these cells draw it in the
// highlighted-text colour while the background is emphasized.
//
// Cells are item delegates. SubtleTableCellView dims the item's text;
// StyledTableCellView draws an AttributedString held by the item's display
// role. The model keeps the styled original, so the recoloured copy never
// replaces it; a plain string in the display role is drawn as usual.

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <optional>

namespace vardun {

enum class BackgroundStyle { normal, emphasized };

// Emphasized for a selected item in the active window, which the style
// paints in the strong highlight.
BackgroundStyle backgroundStyle(const QStyleOptionViewItem& option);

// Text with character formats over ranges of it.
struct AttributedString {
    QString string;
    QList<QTextLayout::FormatRange> formats;
};

// A copy in which every character's foreground is `color`; fonts and other
// formats unchanged.
AttributedString withForeground(const AttributedString& text, const QColor& color);

// Text in the secondary text colour on normal rows, in the highlighted-text
// colour on emphasized ones.
class SubtleTableCellView : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit SubtleTableCellView(QObject* parent = nullptr);

    // The text colour on rows that are not emphasized: the secondary text
    // colour of the palette the cell is drawn with, unless one was set.
    virtual QColor labelColor(const QPalette& palette) const;
    void setLabelColor(const std::optional<QColor>& color) { labelColor_ = color; }

    QColor textColor(const QStyleOptionViewItem& option) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::optional<QColor> labelColor_;
};

// An AttributedString in its own colours, or all in the highlighted-text
// colour on an emphasized row.
class StyledTableCellView : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit StyledTableCellView(QObject* parent = nullptr);

    // What is drawn for the item: none when its display role holds no
    // AttributedString.
    std::optional<AttributedString> shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vardun

Q_DECLARE_METATYPE(vardun::AttributedString)
