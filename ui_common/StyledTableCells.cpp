#include "ui_common/StyledTableCells.h"

#include "foundation/widgets/DeclarativeViews.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace vardun {

namespace {

std::optional<AttributedString> attributedStringOf(const QModelIndex& index)
{
    const QVariant value = index.data(Qt::DisplayRole);
    if (value.metaType() != QMetaType::fromType<AttributedString>())
        return std::nullopt;
    return value.value<AttributedString>();
}

QTextLayout& laidOut(QTextLayout& layout, const AttributedString& text, const QFont& font)
{
    layout.setText(text.string);
    layout.setFont(font);
    layout.setFormats(QList<QTextLayout::FormatRange>(text.formats.begin(), text.formats.end()));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    return layout;
}

} // namespace

BackgroundStyle backgroundStyle(const QStyleOptionViewItem& option)
{
    const bool emphasized = option.state.testFlag(QStyle::State_Selected)
                            && option.state.testFlag(QStyle::State_Active);
    return emphasized ? BackgroundStyle::emphasized : BackgroundStyle::normal;
}

AttributedString withForeground(const AttributedString& text, const QColor& color)
{
    AttributedString result = text;
    for (QTextLayout::FormatRange& range : result.formats)
        range.format.setForeground(color);
    // The characters no range covers get the colour too.
    QTextLayout::FormatRange all;
    all.start = 0;
    all.length = static_cast<int>(text.string.size());
    all.format.setForeground(color);
    result.formats.prepend(all);
    return result;
}

SubtleTableCellView::SubtleTableCellView(QObject* parent) : QStyledItemDelegate(parent) {}

QColor SubtleTableCellView::labelColor(const QPalette& palette) const
{
    return labelColor_.value_or(withSecondaryOpacity(palette.color(QPalette::Text)));
}

QColor SubtleTableCellView::textColor(const QStyleOptionViewItem& option) const
{
    if (backgroundStyle(option) == BackgroundStyle::emphasized)
        return option.palette.color(QPalette::Active, QPalette::HighlightedText);
    return labelColor(option.palette);
}

void SubtleTableCellView::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QColor color = textColor(*option);
    option->palette.setColor(QPalette::Text, color);
    option->palette.setColor(QPalette::HighlightedText, color);
}

StyledTableCellView::StyledTableCellView(QObject* parent) : QStyledItemDelegate(parent) {}

std::optional<AttributedString> StyledTableCellView::shownText(const QStyleOptionViewItem& option,
                                                               const QModelIndex& index) const
{
    std::optional<AttributedString> text = attributedStringOf(index);
    if (text && backgroundStyle(option) == BackgroundStyle::emphasized)
        return withForeground(*text, option.palette.color(QPalette::Active, QPalette::HighlightedText));
    return text;
}

void StyledTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::optional<AttributedString> text = shownText(option, index);
    if (!text) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &background, widget).adjusted(2, 0, -2, 0);
    QTextLayout layout;
    laidOut(layout, *text, option.font);
    const double y = textRect.top() + (textRect.height() - layout.boundingRect().height()) / 2;
    painter->save();
    painter->setClipRect(textRect);
    painter->setPen(option.palette.color(QPalette::Text));
    layout.draw(painter, QPointF(textRect.left(), y));
    painter->restore();
}

QSize StyledTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::optional<AttributedString> text = attributedStringOf(index);
    if (!text)
        return QStyledItemDelegate::sizeHint(option, index);
    QTextLayout layout;
    const QRectF bounds = laidOut(layout, *text, option.font).boundingRect();
    return QSize(
        static_cast<int>(std::ceil(layout.lineAt(0).naturalTextWidth())) + 8,
        std::max(QStyledItemDelegate::sizeHint(option, index).height(), static_cast<int>(std::ceil(bounds.height()))));
}

} // namespace vardun

#include "moc_StyledTableCells.cpp"
