#include "inspectors/streaming/StreamListStyle.h"

#include <QHeaderView>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vardun {

void StreamTableView::setGridStyleMask(TextFindableTableListStylePolicy::GridStyle mask)
{
    gridStyleMask_ = mask;
    viewport()->update();
}

void StreamTableView::selectRowAlone(int row)
{
    selectionModel()->select(model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

template <class Handle>
bool StreamTableView::handleEvent(Handle handle)
{
    const QPointer<StreamTableView> self(this);
    ++eventsBeingHandled_;
    const bool handled = handle();
    if (self && --eventsBeingHandled_ == 0 && std::exchange(selectionChangedInEvent_, false))
        emit selectionSettled();
    return handled;
}

bool StreamTableView::event(QEvent* event)
{
    return handleEvent([&] { return BaseTableView::event(event); });
}

bool StreamTableView::viewportEvent(QEvent* event)
{
    // The viewport's clicks reach the table here, not through event().
    return handleEvent([&] { return BaseTableView::viewportEvent(event); });
}

void StreamTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    BaseTableView::selectionChanged(selected, deselected);
    if (eventsBeingHandled_ > 0)
        selectionChangedInEvent_ = true;
    else
        emit selectionSettled();
}

void StreamTableView::paintEvent(QPaintEvent* event)
{
    BaseTableView::paintEvent(event);
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0)
        return;
    QPainter painter(viewport());
    QColor color = palette().color(QPalette::Mid);
    color.setAlphaF(0.35);
    QPen pen(color, 0);
    pen.setStyle(gridStyleMask_ == TextFindableTableListStylePolicy::GridStyle::solidHorizontal ? Qt::SolidLine
                                                                                                : Qt::DashLine);
    painter.setPen(pen);
    const int first = std::max(0, rowAt(0));
    const int last = rowAt(viewport()->height() - 1) < 0 ? rows - 1 : rowAt(viewport()->height() - 1);
    for (int row = first; row <= last; ++row) {
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.drawLine(0, y, viewport()->width(), y);
    }
}

TextFindableTableListStylePolicy::ResolvedStyle applyStreamListFontOptions(
    StreamTableView& table, const inspector::ListFontOptionsWatcher& fonts,
    const std::vector<InspectorListInsetsScalableCell*>& cells)
{
    const auto style = TextFindableTableListStylePolicy::resolvedStyle(
        static_cast<int>(fonts.tableFontSize().intValue));
    table.setGridStyleMask(style.gridStyleMask);
    for (InspectorListInsetsScalableCell* cell : cells)
        cell->setInsetsScale(style.cellInsetsScale);
    const double rowHeight = std::ceil(fonts.lineHeight(QFont::Normal) + std::round(8 * style.cellInsetsScale));
    table.verticalHeader()->setMinimumSectionSize(1);
    table.verticalHeader()->setDefaultSectionSize(static_cast<int>(rowHeight));
    table.viewport()->update();
    return style;
}

QString streamListTimeText(const std::optional<QDateTime>& time)
{
    return time ? time->toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")) : QString();
}

} // namespace vardun

#include "moc_StreamListStyle.cpp"
