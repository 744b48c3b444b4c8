#include "ui_common/HighlightableTableCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vardun {

std::optional<TextRange> clampedRange(const TextRange& range, qsizetype textLength)
{
    const qsizetype start = std::max<qsizetype>(range.location, 0);
    if (start >= textLength || range.length <= 0)
        return std::nullopt;
    // Written so that no sum can overflow, whatever the range holds.
    const qsizetype end = range.location < 0 ? std::min<qsizetype>(textLength, range.length + range.location)
                                             : (range.length > textLength - start ? textLength : start + range.length);
    if (end <= start)
        return std::nullopt;
    return TextRange {start, end - start};
}

namespace {

const QTextCharFormat& chosenFormat(const TextRange& range, const HighlightFormats& formats,
                                    const std::optional<TextRange>& focused, bool emphasized)
{
    if (focused && *focused == range && formats.highlightedFocused)
        return emphasized && formats.emphasizedFocused ? *formats.emphasizedFocused : *formats.highlightedFocused;
    return emphasized && formats.emphasized ? *formats.emphasized : *formats.highlighted;
}

QList<TextRange> rangesOf(const QModelIndex& index)
{
    const QVariant value = index.data(HighlightableTableCellView::highlightedRangesRole);
    return value.canConvert<QList<TextRange>>() ? value.value<QList<TextRange>>() : QList<TextRange>();
}

std::optional<TextRange> focusedRangeOf(const QModelIndex& index)
{
    const QVariant value = index.data(HighlightableTableCellView::focusedRangeRole);
    if (!value.canConvert<TextRange>())
        return std::nullopt;
    return value.value<TextRange>();
}

std::optional<QList<TextRange>> optionalRangesOf(const QModelIndex& index)
{
    if (!index.data(HighlightableTableCellView::highlightedRangesRole).isValid())
        return std::nullopt;
    return rangesOf(index);
}

} // namespace

QList<QTextLayout::FormatRange> highlightFormatRanges(qsizetype textLength, const QColor& labelColor,
                                                      const HighlightFormats& formats,
                                                      const std::optional<QList<TextRange>>& ranges,
                                                      const std::optional<TextRange>& focused, bool emphasized)
{
    QList<QTextLayout::FormatRange> result;
    QTextCharFormat label;
    label.setForeground(labelColor);
    result.append({0, static_cast<int>(textLength), label});
    if (!ranges || !formats.highlighted)
        return result;
    for (const TextRange& range : *ranges) {
        if (auto inside = clampedRange(range, textLength)) {
            result.append({static_cast<int>(inside->location), static_cast<int>(inside->length),
                           chosenFormat(range, formats, focused, emphasized)});
        }
    }
    return result;
}

// ---- HighlightableTableCellView -----------------------------------------------------

HighlightableTableCellView::HighlightableTableCellView(QObject* parent) : QStyledItemDelegate(parent) {}

void HighlightableTableCellView::setupConstraintsIfNeeded(const QMarginsF& insets)
{
    if (currentInsets_ == insets)
        return;
    currentInsets_ = insets;
}

bool HighlightableTableCellView::isEmphasized(const QStyleOptionViewItem& option)
{
    return option.state.testFlag(QStyle::State_Selected) && option.state.testFlag(QStyle::State_Active) && option.widget
           && option.widget->hasFocus();
}

void HighlightableTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QString text = item.text;
    item.text.clear();
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    const bool selected = item.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = item.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                 : QPalette::Inactive;
    const QColor color = labelColor_.isValid()
                             ? labelColor_
                             : item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

    QRectF area;
    if (currentInsets_) {
        area = QRectF(item.rect).marginsRemoved(*currentInsets_);
    } else {
        area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
        // The style's text margin, as QStyledItemDelegate leaves it.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
        area.adjust(margin, 0, -margin, 0);
    }

    if (truncatesTail && !wrapsText) {
        // Cut at the tail: the kept head is unchanged, so the ranges in it
        // still hold; those past it are clamped to the shorter text.
        text = QFontMetricsF(item.font).elidedText(text, Qt::ElideRight, area.width());
    }
    QTextLayout layout(text, item.font);
    QTextOption textOption;
    textOption.setWrapMode(wrapsText ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    if (followsTextAlignment)
        textOption.setAlignment(item.displayAlignment & Qt::AlignHorizontal_Mask);
    layout.setTextOption(textOption);
    layout.setFormats(highlightFormatRanges(text.size(), color, formats, optionalRangesOf(index), focusedRangeOf(index),
                                            isEmphasized(option)));
    layout.beginLayout();
    double height = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (wrapsText || followsTextAlignment)
            line.setLineWidth(area.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
        if (!wrapsText)
            break;
    }
    layout.endLayout();
    if (layout.lineCount() == 0)
        return;

    const double y = currentInsets_ ? area.top() : area.center().y() - layout.lineAt(0).height() / 2;
    painter->save();
    painter->setClipRect(area);
    layout.draw(painter, QPointF(area.left(), y));
    painter->restore();
}

QSize HighlightableTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    if (!wrapsText || !currentInsets_ || option.rect.width() <= 0)
        return base;
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const double width = std::max(1.0, option.rect.width() - currentInsets_->left() - currentInsets_->right());
    QTextLayout layout(item.text, item.font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    if (layout.lineCount() == 0)
        height = QFontMetricsF(item.font).height();
    return QSize(base.width(), int(std::ceil(height + currentInsets_->top() + currentInsets_->bottom())));
}

QWidget* HighlightableTableCellView::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                  const QModelIndex& index) const
{
    auto* cell = new HighlightableTextFieldCell;
    cell->highlightedAttributes = formats.highlighted;
    cell->highlightedAttributesFocused = formats.highlightedFocused;
    cell->highlightedRanges = optionalRangesOf(index);
    cell->focusedRange = focusedRangeOf(index);
    QTextEdit* editor = cell->fieldEditorFor(parent);
    cell->setParent(editor);
    cell->setUpFieldEditorAttributes(editor);
    return editor;
}

void HighlightableTableCellView::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* text = qobject_cast<QTextEdit*>(editor))
        text->setPlainText(index.data(Qt::DisplayRole).toString());
}

void HighlightableTableCellView::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The editor only selects text.
}

void HighlightableTableCellView::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    if (auto* cell = editor->findChild<HighlightableTextFieldCell*>(QString(), Qt::FindDirectChildrenOnly))
        cell->endEditing(qobject_cast<QTextEdit*>(editor));
    QStyledItemDelegate::destroyEditor(editor, index);
}

// ---- HighlightableTextFieldCell -----------------------------------------------------

HighlightableTextFieldCell::HighlightableTextFieldCell(QObject* parent) : QObject(parent) {}

QTextEdit* HighlightableTextFieldCell::fieldEditorFor(QWidget* parent)
{
    if (fieldEditor)
        return fieldEditor;
    auto* editor = new QTextEdit(parent);
    editor->setReadOnly(true);
    editor->setAcceptRichText(false);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor->setLineWrapMode(QTextEdit::NoWrap);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->document()->setDocumentMargin(0);
    return editor;
}

QTextEdit* HighlightableTextFieldCell::setUpFieldEditorAttributes(QTextEdit* editor)
{
    if (!editor)
        return nullptr;
    QObject::disconnect(contentsConnection_);
    followed_ = editor->document();
    contentsConnection_ = connect(followed_, &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (applying_ || (removed == 0 && added == 0) || !followed_)
            return;
        applyHighlights(*followed_);
    });
    // The selection shows the selected-content colours, also while the
    // window is not the active one.
    QPalette palette = editor->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(group, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    editor->setPalette(palette);
    if (!followed_->isEmpty())
        applyHighlights(*followed_);
    return editor;
}

void HighlightableTextFieldCell::applyHighlights(QTextDocument& document)
{
    if (!highlightedRanges || !highlightedAttributes)
        return;
    const qsizetype length = document.characterCount() - 1; // without the final paragraph separator
    applying_ = true;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const TextRange& range : *highlightedRanges) {
        const auto inside = clampedRange(range, length);
        if (!inside)
            continue;
        const bool focused = focusedRange && *focusedRange == range && highlightedAttributesFocused;
        cursor.setPosition(static_cast<int>(inside->location));
        cursor.setPosition(static_cast<int>(inside->location + inside->length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(focused ? *highlightedAttributesFocused : *highlightedAttributes);
    }
    cursor.endEditBlock();
    applying_ = false;
}

namespace {

// Clears the properties that `keys` sets from the characters of `range`,
// leaving every other property of them as it is.
void removeFormatProperties(QTextDocument& document, const TextRange& range, const QTextCharFormat& keys)
{
    struct Piece {
        int start, end;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    const int start = static_cast<int>(range.location);
    const int end = static_cast<int>(range.location + range.length);
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(fragment.position(), start);
            const int to = std::min(fragment.position() + fragment.length(), end);
            if (from >= to)
                continue;
            QTextCharFormat format = fragment.charFormat();
            for (int key : keys.properties().keys())
                format.clearProperty(key);
            pieces.push_back({from, to, format});
        }
    }
    QTextCursor cursor(&document);
    for (const Piece& piece : pieces) {
        cursor.setPosition(piece.start);
        cursor.setPosition(piece.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
}

} // namespace

void HighlightableTextFieldCell::endEditing(QTextEdit* editor)
{
    if (!editor)
        return;
    QObject::disconnect(contentsConnection_);
    followed_ = nullptr;
    QTextDocument& document = *editor->document();
    const qsizetype length = document.characterCount() - 1;
    if (highlightedRanges && highlightedAttributes) {
        for (const TextRange& range : *highlightedRanges) {
            if (auto inside = clampedRange(range, length))
                removeFormatProperties(document, *inside, *highlightedAttributes);
        }
    }
    if (highlightedAttributesFocused && focusedRange) {
        if (auto inside = clampedRange(*focusedRange, length))
            removeFormatProperties(document, *inside, *highlightedAttributesFocused);
    }
}

} // namespace vardun

#include "moc_HighlightableTableCell.cpp"
