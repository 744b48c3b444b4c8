#include "flow_list/FlowListCells.h"

#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/DeclarativeViews.h"
#include "foundation/widgets/Images.h"
#include "session_window/StatusRowView.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace vardun {

namespace {

int scaled(double inset, double scale) { return static_cast<int>(std::round(inset * scale)); }

bool isDark(const QPalette& palette) { return appearanceOf(palette) == Appearance::dark; }

// Our drawings of the status images, in a box 10 pixels high centred in
// `box`: filled shapes in `fill`, lines in `stroke` (1.5 wide).
void statusIndicatorPaths(const QString& name, const QRectF& box, QPainterPath& fill, QPainterPath& stroke)
{
    const QPointF c = box.center();
    const double r = 4.5;
    if (name == QLatin1String("FlowIconLocked")) {
        fill.addRoundedRect(QRectF(c.x() - 4, c.y() - 1, 8, 6), 1.2, 1.2);
        stroke.moveTo(c.x() - 2.5, c.y() - 1);
        stroke.lineTo(c.x() - 2.5, c.y() - 2.5);
        stroke.arcTo(QRectF(c.x() - 2.5, c.y() - 5, 5, 5), 180, -180);
        stroke.lineTo(c.x() + 2.5, c.y() - 1);
    } else if (name == QLatin1String("FlowIconDiscontinued")) {
        stroke.addEllipse(c, r - 0.75, r - 0.75);
        stroke.moveTo(c.x() - 2.6, c.y() + 2.6);
        stroke.lineTo(c.x() + 2.6, c.y() - 2.6);
    } else if (name == QLatin1String("FlowIconWebSocket")) {
        // Two arrows passing each other.
        stroke.moveTo(c.x() - 4.5, c.y() - 2);
        stroke.lineTo(c.x() + 4.5, c.y() - 2);
        stroke.moveTo(c.x() + 2, c.y() - 4.5);
        stroke.lineTo(c.x() + 4.5, c.y() - 2);
        stroke.lineTo(c.x() + 2, c.y() + 0.5);
        stroke.moveTo(c.x() + 4.5, c.y() + 2.5);
        stroke.lineTo(c.x() - 4.5, c.y() + 2.5);
        stroke.moveTo(c.x() - 2, c.y() + 0);
        stroke.lineTo(c.x() - 4.5, c.y() + 2.5);
        stroke.lineTo(c.x() - 2, c.y() + 5);
    } else if (name == QLatin1String("FlowIconRedirection")) {
        // A path that turns back and goes on to the right.
        stroke.moveTo(c.x() - 4, c.y() + 4);
        stroke.lineTo(c.x() - 4, c.y() - 0.5);
        stroke.arcTo(QRectF(c.x() - 4, c.y() - 3.5, 6, 6), 180, -90);
        stroke.lineTo(c.x() + 4, c.y() - 3.5);
        stroke.moveTo(c.x() + 1.5, c.y() - 6);
        stroke.lineTo(c.x() + 4, c.y() - 3.5);
        stroke.lineTo(c.x() + 1.5, c.y() - 1);
    } else if (name == QLatin1String("FlowIconEqual")) {
        fill.addRoundedRect(QRectF(c.x() - 4, c.y() - 3, 8, 2), 0.8, 0.8);
        fill.addRoundedRect(QRectF(c.x() - 4, c.y() + 1, 8, 2), 0.8, 0.8);
    } else if (name == QLatin1String("FlowIconSSE")) {
        // A source and its waves.
        fill.addEllipse(QPointF(c.x() - 3, c.y() + 3), 1.6, 1.6);
        stroke.moveTo(c.x() - 3, c.y() - 1.5);
        stroke.arcTo(QRectF(c.x() - 7.5, c.y() - 1.5, 9, 9), 90, -90);
        stroke.moveTo(c.x() - 3, c.y() - 5);
        stroke.arcTo(QRectF(c.x() - 11, c.y() - 5, 16, 16), 90, -90);
    } else if (name == QLatin1String("FlowIconUpload")) {
        stroke.moveTo(c.x(), c.y() + 4.5);
        stroke.lineTo(c.x(), c.y() - 4);
        stroke.moveTo(c.x() - 3.5, c.y() - 0.5);
        stroke.lineTo(c.x(), c.y() - 4);
        stroke.lineTo(c.x() + 3.5, c.y() - 0.5);
    } else {
        // FlowIconCircle, and any name we do not know.
        fill.addEllipse(c, 4, 4);
    }
}

// The text cut at its tail to `width`, an ellipsis added.
void drawElidedLayout(QPainter& painter, QTextLayout& layout, const QRectF& rect, Qt::Alignment alignment,
                      const QFont& font, const QColor& ellipsisColor)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setLineWidth(1e6);
    layout.endLayout();
    const double natural = line.naturalTextWidth();
    const double y = rect.top() + (rect.height() - line.height()) / 2;
    if (natural <= rect.width()) {
        double x = rect.left();
        if (alignment & Qt::AlignRight)
            x = rect.right() - natural;
        else if (alignment & Qt::AlignHCenter)
            x = rect.left() + (rect.width() - natural) / 2;
        layout.draw(&painter, QPointF(x, y));
        return;
    }
    const QString ellipsis(QChar(0x2026));
    const double ellipsisWidth = QFontMetricsF(font).horizontalAdvance(ellipsis);
    const int cut = line.xToCursor(std::max(0.0, rect.width() - ellipsisWidth), QTextLine::CursorBetweenCharacters);
    const double kept = line.cursorToX(cut);
    painter.save();
    painter.setClipRect(QRectF(rect.left(), rect.top(), kept, rect.height()), Qt::IntersectClip);
    layout.draw(&painter, QPointF(rect.left(), y));
    painter.restore();
    painter.setFont(font);
    painter.setPen(ellipsisColor);
    painter.drawText(QRectF(rect.left() + kept, rect.top(), ellipsisWidth + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
}

} // namespace

FlowListCellInsets cellInsets(FlowListCellKind kind, double insetsScale)
{
    switch (kind) {
    case FlowListCellKind::textImage:
        return {scaled(4, insetsScale), scaled(4, insetsScale), scaled(6, insetsScale)};
    case FlowListCellKind::statusIndicator:
        return {};
    case FlowListCellKind::number:
    case FlowListCellKind::text:
    case FlowListCellKind::styledText:
        break;
    }
    return {0, scaled(6, insetsScale), scaled(6, insetsScale)};
}

QRectF cellImageRect(FlowListCellKind kind, const QRectF& cell, double insetsScale)
{
    if (kind == FlowListCellKind::textImage)
        return QRectF(cell.left() + cellInsets(kind, insetsScale).imageLeading, cell.center().y() - 8, 16, 16);
    if (kind == FlowListCellKind::statusIndicator)
        return QRectF(cell.center().x() - 10, cell.center().y() - 8, 20, 16);
    return {};
}

QRectF cellTextRect(FlowListCellKind kind, const QRectF& cell, double insetsScale)
{
    const FlowListCellInsets insets = cellInsets(kind, insetsScale);
    double left = cell.left() + insets.textLeading;
    if (kind == FlowListCellKind::textImage)
        left = cellImageRect(kind, cell, insetsScale).right() + insets.textLeading;
    return QRectF(left, cell.top(), std::max(0.0, cell.right() - insets.textTrailing - left), cell.height());
}

QRectF fittedCellTextRect(FlowListCellKind kind, const QRectF& cell, double insetsScale, Qt::Alignment alignment,
                          double textWidth)
{
    const QRectF rect = cellTextRect(kind, cell, insetsScale);
    if (!(alignment & Qt::AlignRight) || textWidth <= rect.width())
        return rect;
    // Sizes and durations are read from the right: one cut short ("867 by…")
    // reads as another. The leading inset is only the gap to the column
    // before, and fonts wider than the widths were made for fill it.
    const double left = std::min(rect.left(), std::max(cell.left() + kRightAlignedTextLeadingGap, rect.right() - textWidth));
    return QRectF(left, rect.top(), rect.right() - left, rect.height());
}

QColor systemColor(SystemColor color, const QPalette& palette)
{
    switch (color) {
    case SystemColor::green: return statusColor(StatusColor::green, palette);
    case SystemColor::red: return statusColor(StatusColor::red, palette);
    case SystemColor::gray: return statusColor(StatusColor::gray, palette);
    case SystemColor::orange: return statusColor(StatusColor::orange, palette);
    case SystemColor::mint: return isDark(palette) ? QColor(99, 230, 226) : QColor(0, 199, 190);
    case SystemColor::purple: return isDark(palette) ? QColor(191, 90, 242) : QColor(175, 82, 222);
    }
    return {};
}

std::optional<QColor> tintColor(const FlowListTint& tint, const QPalette& palette)
{
    if (const auto* color = std::get_if<SystemColor>(&tint))
        return systemColor(*color, palette);
    const QString& name = std::get<QString>(tint);
    const bool dark = isDark(palette);
    // The application's colours of WebSocket and event-stream exchanges and
    // of successful uploads.
    if (name == QLatin1String("StatusIndicatorWebSocket"))
        return dark ? QColor(100, 210, 255) : QColor(50, 173, 230);
    if (name == QLatin1String("StdUpload"))
        return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
    return std::nullopt;
}

QColor styledTextColor(const QString& name, const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    if (name == kPathSlashColor)
        return withTertiaryOpacity(text);
    if (name == kSecondaryLabelColor)
        return withSecondaryOpacity(text);
    return text;
}

AttributedString attributedString(const StyledText& text, const QPalette& palette)
{
    AttributedString result {text.text(), {}};
    for (const StyledText::Run& run : text.runs()) {
        QTextLayout::FormatRange range;
        range.start = run.start;
        range.length = run.length;
        const StyledAttributes& attributes = run.attributes;
        if (attributes.font) {
            // Sizes and faces come from the cell's font; a run asks only for weight.
            if (attributes.font->weight == StyledFontWeight::medium)
                range.format.setFontWeight(QFont::Medium);
        }
        if (attributes.color)
            range.format.setForeground(styledTextColor(*attributes.color, palette));
        if (attributes.kern && *attributes.kern != 0) {
            range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            range.format.setFontLetterSpacing(*attributes.kern);
        }
        result.formats.append(range);
    }
    return result;
}

void drawStatusIndicator(QPainter& painter, const QRectF& box, const QString& imageName, const QColor& tint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (auto image = namedImage(imageName, {})) {
        const QIcon icon = tinted(image->icon, tint);
        icon.paint(&painter, box.toAlignedRect());
        painter.restore();
        return;
    }
    QPainterPath fill;
    QPainterPath stroke;
    statusIndicatorPaths(imageName, box, fill, stroke);
    painter.fillPath(fill, tint);
    QPen pen(tint, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(stroke, pen);
    painter.restore();
}

QColor contextMenuHighlightFill(const QPalette& palette)
{
    const QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
    const bool dark = isDark(palette);
    return blended(selection, dark ? 0.5 : 0.85, dark ? QColor(Qt::black) : QColor(Qt::white)).value_or(selection);
}

FlowListCellDelegate::FlowListCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize FlowListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows have the table's one height; the width is the column's.
    (void)index;
    return QSize(option.rect.width(), option.rect.height());
}

void FlowListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    // Rows are selected whole: no focus frame around one cell.
    background.state &= ~QStyle::State_HasFocus;

    const auto* table = qobject_cast<const FlowListTableView*>(option.widget);
    const bool contextMenuHighlighted = table && table->isContextMenuHighlighted(index.row());
    const bool selected = !contextMenuHighlighted && option.state.testFlag(QStyle::State_Selected);
    if (contextMenuHighlighted) {
        background.state &= ~QStyle::State_Selected;
        painter->fillRect(option.rect, contextMenuHighlightFill(option.palette));
    } else {
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    }

    const auto kind = static_cast<FlowListCellKind>(index.data(FlowListTableModel::cellKindRole).toInt());
    const QPalette::ColorGroup group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QColor selectedText = option.palette.color(group, QPalette::HighlightedText);
    const QColor normalText = option.palette.color(group, QPalette::Text);
    const QRectF cell = option.rect;

    switch (kind) {
    case FlowListCellKind::statusIndicator: {
        const QString name = index.data(FlowListTableModel::imageNameRole).toString();
        if (name.isEmpty())
            return;
        std::optional<QColor> tint;
        const QVariant tintValue = index.data(FlowListTableModel::tintRole);
        if (tintValue.isValid())
            tint = tintColor(tintValue.value<FlowListTint>(), option.palette);
        drawStatusIndicator(*painter, cellImageRect(kind, cell, 1), name, tint.value_or(normalText));
        return;
    }
    case FlowListCellKind::number:
        // Numbers are dimmed but on an emphasized row.
        drawText(*painter, index, kind, cell, selected ? selectedText : withSecondaryOpacity(normalText));
        return;
    case FlowListCellKind::text:
        drawText(*painter, index, kind, cell, selected ? selectedText : normalText);
        return;
    case FlowListCellKind::styledText: {
        const QVariant styled = index.data(FlowListTableModel::styledTextRole);
        if (!styled.isValid()) {
            drawText(*painter, index, kind, cell, selected ? selectedText : normalText);
            return;
        }
        QStyleOptionViewItem textOption = option;
        textOption.font = index.data(Qt::FontRole).value<QFont>();
        drawStyledText(*painter, textOption, styled.value<StyledText>(), cellTextRect(kind, cell, insetsScale_),
                       selected ? std::optional<QColor>(selectedText) : std::nullopt);
        return;
    }
    case FlowListCellKind::textImage: {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            icon.paint(painter, cellImageRect(kind, cell, insetsScale_).toAlignedRect());
        drawText(*painter, index, kind, cell, selected ? selectedText : normalText);
        return;
    }
    }
}

void FlowListCellDelegate::drawText(QPainter& painter, const QModelIndex& index, FlowListCellKind kind,
                                    const QRectF& cell, const QColor& color) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    const QFontMetricsF metrics(font);
    const QRectF rect = fittedCellTextRect(kind, cell, insetsScale_, alignment, metrics.horizontalAdvance(text));
    if (rect.width() <= 0)
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
                     shown);
    painter.restore();
}

void FlowListCellDelegate::drawStyledText(QPainter& painter, const QStyleOptionViewItem& option, const StyledText& text,
                                          const QRectF& rect, const std::optional<QColor>& color) const
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const QFont font = option.font;
    const QPalette& palette = option.palette;
    const QColor base = color.value_or(palette.color(QPalette::Text));
    AttributedString attributed = attributedString(text, palette);
    if (color) {
        attributed = withForeground(attributed, *color);
    } else {
        // Characters without a colour of their own take the text colour.
        QTextLayout::FormatRange all;
        all.start = 0;
        all.length = static_cast<int>(text.text().size());
        all.format.setForeground(base);
        attributed.formats.prepend(all);
    }
    QTextLayout layout(attributed.string, font);
    layout.setFormats(attributed.formats);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    painter.save();
    drawElidedLayout(painter, layout, rect, Qt::AlignLeft, font, base);
    painter.restore();
}

} // namespace vardun
