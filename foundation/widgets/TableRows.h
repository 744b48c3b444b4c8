#pragma once

// Which rows of a table a command acts on, which rows are visible, centring a
// row, repainting rows and ending a cell's editing.
//
// Tables are item views over the rows of their root index. Qt has no clicked
// row of its own: whoever handles the click or the context-menu event passes
// the row under it (QAbstractItemView::indexAt(pos).row()), -1 for none.
// Selected rows are rows with at least one selected cell. Main thread only.

#include "foundation/view_utils/Geometry.h"
#include "foundation/view_utils/IndexSet.h"

#include <QAbstractItemView>
#include <QModelIndex>
#include <QTableView>
#include <QTreeView>

#include <vector>

namespace vardun {

IndexSet selectedRowIndexes(const QAbstractItemView& view);
// The same rows as a vector, ascending: Select All of a million rows builds
// no set of them.
std::vector<int> selectedRowList(const QAbstractItemView& view);

bool hasSelectedOrClickedRows(const IndexSet& selected, std::int64_t clickedRow);
// The selected rows when there is no clicked row or it is selected; else only the clicked row.
IndexSet selectedAndClickedRowIndexes(const IndexSet& selected, std::int64_t clickedRow);
// None without a clicked row; the selected rows when it is selected; else only the clicked row.
IndexSet contextMenuRowIndexes(const IndexSet& selected, std::int64_t clickedRow);

bool hasSelectedOrClickedRows(const QAbstractItemView& view, int clickedRow);
IndexSet selectedAndClickedRowIndexes(const QAbstractItemView& view, int clickedRow);
IndexSet contextMenuRowIndexes(const QAbstractItemView& view, int clickedRow);

// True without rows; otherwise whether the last row reaches into the viewport.
bool isLastRowVisible(const QTableView& table);
// As isLastRowVisible(), with the viewport less `insets`: the parts of it
// covered by something drawn over the table.
bool isLastRowVisibleIgnoringContentInsets(const QTableView& table, const geometry::EdgeInsets& insets);

// The rows, shown or scrolled partly into view, that the viewport spans; hidden rows are left out.
IndexSet visibleRows(const QTableView& table);

// Scrolls vertically so that `row` sits in the middle of the viewport, or as
// near as the table's extent allows; the horizontal position stays. Animated:
// the scroll bar slides there. Nothing for a row outside the table.
void scrollRowToCenter(QTableView& table, int row, bool animated);

// Scrolls vertically only as far as needed to show `row` whole; the
// horizontal position stays. Nothing for a row outside the table.
void scrollRowToVisible(QTableView& table, int row);

// Repaints every cell of `rows`, reading them anew from the model; rows
// outside the table are passed over.
void reloadRows(QAbstractItemView& view, const IndexSet& rows);

// When a cell of a selected row is being edited, gives the focus back to the
// view, which ends the editing the way leaving the editor does (the delegate
// commits the text).
void resignCellFirstResponder(QAbstractItemView& view);

// Whether `item` is selected; false when it is not shown (invalid, hidden or
// under a collapsed ancestor).
bool isItemSelected(const QTreeView& outline, const QModelIndex& item);

} // namespace vardun
