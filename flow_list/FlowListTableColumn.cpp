#include "flow_list/FlowListTableColumn.h"

#include "core/text/StyledText.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/TableColumnBuilder.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

namespace vardun {

namespace {

constexpr double kStatusIndicatorWidth = 28;
constexpr double kDotSize = 6;

Qt::Alignment alignmentOf(FlowListColumn::HeaderAlignment alignment)
{
    switch (alignment) {
    case FlowListColumn::HeaderAlignment::center:
        return Qt::AlignHCenter;
    case FlowListColumn::HeaderAlignment::right:
        return Qt::AlignRight;
    case FlowListColumn::HeaderAlignment::natural:
        break;
    }
    return Qt::AlignLeft;
}

TableColumnBuilder builder(const FlowListColumn& column, const TableHeaderCellFactory& headerCellClass)
{
    return TableColumnBuilder(
               column.rawValue(), tableColumnClass<FlowListTableColumn>(), headerCellClass,
               [&column](TableColumn& made) { static_cast<FlowListTableColumn&>(made).setRepresentation(column); })
        .title(column.title())
        .sortDescriptor(column.rawValue(), true);
}

} // namespace

QRectF StatusIndicatorTableHeaderCell::dotRect(const QRectF& frame, bool highDensity)
{
    return QRectF(frame.left() + (frame.width() - kDotSize) * 0.5,
                  frame.top() + (frame.height() - kDotSize) * 0.5 + (highDensity ? 0.5 : 0), kDotSize, kDotSize);
}

void StatusIndicatorTableHeaderCell::drawInterior(QPainter& painter, const QRectF& frame, const QWidget* header)
{
    if (!header)
        return;
    QColor color = header->palette().color(QPalette::WindowText);
    color.setAlphaF(appearanceOf(header->palette()) == Appearance::light ? 0.35f : 0.6f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(dotRect(frame, header->devicePixelRatioF() > 1.001));
    painter.restore();
}

std::shared_ptr<FlowListTableColumn> makeTableColumn(const FlowListColumn& column, std::optional<double> width)
{
    if (column.caseValue() == FlowListColumn::Case::icon) {
        // Resizing stays as the column comes: the limits keep it at 28.
        auto made = builder(column, tableHeaderCellClass<StatusIndicatorTableHeaderCell>())
                        .sortDescriptor(std::nullopt)
                        .headerAlignment(Qt::AlignHCenter)
                        .width(kStatusIndicatorWidth)
                        .constrains(kStatusIndicatorWidth, kStatusIndicatorWidth)
                        .column();
        return std::static_pointer_cast<FlowListTableColumn>(made);
    }
    TableColumnBuilder made = builder(column, tableHeaderCellClass<BaseTableHeaderCell>());
    if (column.headerAlignment() != FlowListColumn::HeaderAlignment::natural)
        made = made.headerAlignment(alignmentOf(column.headerAlignment()));
    // The width before the limits: a width outside them is brought inside.
    made.width(width.value_or(column.defaultWidth()))
        .constrains(column.minimumWidth(), column.maximumWidth())
        .resizingOptions(TableColumn::userResizing);
    return std::static_pointer_cast<FlowListTableColumn>(made.column());
}

QFont cellFont(const FlowListColumn& column, const FontOptions& options)
{
    QFont font = options.isMonospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(options.fontSize);
    font.setWeight(QFont::Normal);
    // Qt 6.4 cannot switch a font's tabular digits on; the desktops' sans
    // fonts (DejaVu, Noto, Cantarell) draw digits of one width already.
    (void)column;
    return font;
}

FontOptions currentFontOptions()
{
    return FontOptions {static_cast<int>(Keys::tableFontSize().get().intValue), Keys::useMonospacedFont().get()};
}

QFont cellFont(const FlowListColumn& column)
{
    return cellFont(column, currentFontOptions());
}

} // namespace vardun
