#include "foundation/widgets/TableRows.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>

namespace vardun {

namespace {

int rowCount(const QAbstractItemView& view)
{
    return view.model() ? view.model()->rowCount(view.rootIndex()) : 0;
}

bool isLastRowInside(const QTableView& table, const QRect& visible)
{
    const int count = rowCount(table);
    if (count == 0)
        return true;
    const int last = count - 1;
    const QRect rowRect(visible.x(), table.rowViewportPosition(last), visible.width(), table.rowHeight(last));
    return rowRect.intersects(visible);
}

} // namespace

IndexSet selectedRowIndexes(const QAbstractItemView& view)
{
    const std::vector<int> rows = selectedRowList(view);
    return IndexSet(rows.begin(), rows.end());
}

std::vector<int> selectedRowList(const QAbstractItemView& view)
{
    std::vector<int> rows;
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return rows;
    // Ranges rather than cells: a million selected rows are a few ranges.
    for (const QItemSelectionRange& range : selection->selection()) {
        if (range.parent() != view.rootIndex())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    // Ranges come in the order they were selected, and may overlap.
    if (!std::is_sorted(rows.begin(), rows.end()) || std::adjacent_find(rows.begin(), rows.end()) != rows.end()) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    return rows;
}

bool hasSelectedOrClickedRows(const IndexSet& selected, std::int64_t clickedRow)
{
    return !selected.empty() || clickedRow >= 0;
}

IndexSet selectedAndClickedRowIndexes(const IndexSet& selected, std::int64_t clickedRow)
{
    if (clickedRow < 0 || selected.contains(clickedRow))
        return selected;
    return {clickedRow};
}

IndexSet contextMenuRowIndexes(const IndexSet& selected, std::int64_t clickedRow)
{
    if (clickedRow < 0)
        return {};
    return selectedAndClickedRowIndexes(selected, clickedRow);
}

bool hasSelectedOrClickedRows(const QAbstractItemView& view, int clickedRow)
{
    return hasSelectedOrClickedRows(selectedRowIndexes(view), clickedRow);
}

IndexSet selectedAndClickedRowIndexes(const QAbstractItemView& view, int clickedRow)
{
    return selectedAndClickedRowIndexes(selectedRowIndexes(view), clickedRow);
}

IndexSet contextMenuRowIndexes(const QAbstractItemView& view, int clickedRow)
{
    return contextMenuRowIndexes(selectedRowIndexes(view), clickedRow);
}

bool isLastRowVisible(const QTableView& table)
{
    return isLastRowInside(table, table.viewport()->rect());
}

bool isLastRowVisibleIgnoringContentInsets(const QTableView& table, const geometry::EdgeInsets& insets)
{
    const QRectF visible = geometry::shrink(QRectF(table.viewport()->rect()), insets, true);
    return isLastRowInside(table, visible.toAlignedRect());
}

IndexSet visibleRows(const QTableView& table)
{
    IndexSet rows;
    const int first = table.rowAt(0);
    if (first < 0)
        return rows;
    int last = table.rowAt(table.viewport()->height() - 1);
    if (last < 0)
        last = rowCount(table) - 1;
    for (int row = first; row <= last; ++row)
        if (!table.isRowHidden(row))
            rows.insert(row);
    return rows;
}

void scrollRowToCenter(QTableView& table, int row, bool animated)
{
    if (row < 0 || row >= rowCount(table))
        return;
    QScrollBar* vertical = table.verticalScrollBar();
    QScrollBar* horizontal = table.horizontalScrollBar();
    const int startY = vertical->value();
    const int keptX = horizontal->value();
    // scrollTo() finds the centred position in either scroll mode and keeps
    // it within the scroll bar's range.
    table.scrollTo(table.model()->index(row, 0, table.rootIndex()), QAbstractItemView::PositionAtCenter);
    horizontal->setValue(keptX);
    const int targetY = vertical->value();
    if (!animated || targetY == startY)
        return;
    vertical->setValue(startY);
    auto* slide = new QPropertyAnimation(vertical, "value", vertical);
    slide->setDuration(200);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(targetY);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void scrollRowToVisible(QTableView& table, int row)
{
    if (row < 0 || row >= rowCount(table))
        return;
    const int keptX = table.horizontalScrollBar()->value();
    table.scrollTo(table.model()->index(row, 0, table.rootIndex()), QAbstractItemView::EnsureVisible);
    table.horizontalScrollBar()->setValue(keptX);
}

void reloadRows(QAbstractItemView& view, const IndexSet& rows)
{
    const QAbstractItemModel* model = view.model();
    if (!model)
        return;
    const QModelIndex root = view.rootIndex();
    const int count = model->rowCount(root);
    const int columns = model->columnCount(root);
    for (const std::int64_t row : rows) {
        if (row < 0 || row >= count)
            continue;
        for (int column = 0; column < columns; ++column)
            view.update(model->index(static_cast<int>(row), column, root));
    }
}

void resignCellFirstResponder(QAbstractItemView& view)
{
    // An open editor is a child of the viewport that holds the focus.
    QWidget* focus = QApplication::focusWidget();
    QWidget* editor = focus;
    while (editor && editor->parentWidget() != view.viewport())
        editor = editor->parentWidget();
    if (!editor)
        return;
    const QModelIndex edited = view.indexAt(editor->geometry().center());
    if (edited.isValid() && selectedRowIndexes(view).contains(edited.row()))
        view.setFocus(Qt::OtherFocusReason);
}

bool isItemSelected(const QTreeView& outline, const QModelIndex& item)
{
    if (!item.isValid() || !outline.selectionModel())
        return false;
    const QModelIndex root = outline.rootIndex();
    QModelIndex index = item;
    while (index != root) {
        if (!index.isValid()) // not below the root
            return false;
        const QModelIndex parent = index.parent();
        if (outline.isRowHidden(index.row(), parent) || (parent != root && !outline.isExpanded(parent)))
            return false;
        index = parent;
    }
    return outline.selectionModel()->isSelected(item.siblingAtColumn(0));
}

} // namespace vardun
