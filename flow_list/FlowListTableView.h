#pragma once

// The flow table's view. Rows are the rows of a FlowList; the model, the
// painters and the columns are set by the flow list controller.
//
// It keeps what the platform's table kept for its owner: the columns in
// display order (the header may show the model's columns in another
// order), the sort descriptor that a click on a header asks for, the rows
// a context menu was opened for, and the commands its keys send along the
// responder chain.

#include "flow_list/model/FlowSortDescriptor.h"
#include "foundation/view_utils/IndexSet.h"
#include "ui_common/TableViewBase.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <chrono>

#include <memory>
#include <optional>

class QMenu;

namespace vardun {

class FlowListTableColumn;
class FlowListTableModel;

// The Edit menu's Delete and Copy as responder-chain selectors ("delete"
// cannot name a C++ method).
inline constexpr const char* kDeleteAction = "performDelete(QObject*)";
inline constexpr const char* kCopyAction = "copy(QObject*)";

// The alternate rows' bands where a table has no cells, in viewport
// coordinates: right of its columns (`cellsRight`) beside each odd row, and
// below its last row across the whole width, where the alternation goes on
// in rows `rowHeight` high. Rows start at `firstRowTop`; `rowCount` of them
// have cells.
QList<QRect> alternateBandsBeyondCells(const QRect& viewport, int cellsRight, int firstRowTop, int rowCount,
                                       int rowHeight);

class FlowListTableView : public BaseTableView {
    Q_OBJECT

public:
    explicit FlowListTableView(QWidget* parent = nullptr);

    // The row a context menu was opened on (or the last click), -1 for none:
    // Qt has no clicked row of its own.
    int clickedRow() const { return clickedRow_; }
    void setClickedRow(int row) { clickedRow_ = row; }

    IndexSet selectedRows() const;
    // The selection, or the clicked row alone when it lies outside it.
    IndexSet selectedAndClickedRowIndexes() const;
    // None without a clicked row; else as selectedAndClickedRowIndexes().
    IndexSet contextMenuRowIndexes() const;

    // The rows' context menu (not owned); contextMenuAboutToShow() is sent
    // with it after the clicked row is set, so that its owner can fill it.
    QMenu* contextMenu() const { return contextMenu_; }
    void setContextMenu(QMenu* menu) { contextMenu_ = menu; }

    // While the rows' context menu is open: a selected row it acts on is
    // drawn with a light fill instead of the selection.
    bool isContextMenuHighlighted(int row) const;

    // The model; its columns go on the header. Not owned.
    void setFlowListModel(FlowListTableModel* model);
    FlowListTableModel* flowListModel() const { return model_; }

    // Columns in display order.
    QList<std::shared_ptr<FlowListTableColumn>> tableColumns() const;
    // The display index of the column with that identifier, -1 for none.
    int columnWithIdentifier(const QString& identifier) const;
    void addTableColumn(std::shared_ptr<FlowListTableColumn> column);
    void removeTableColumn(const QString& identifier);
    // Display indexes.
    void moveColumn(int from, int to);
    // The display index of the column at `x` in header coordinates, -1 for none.
    int headerColumnAt(int x) const;
    // The last column takes the width left of the table's, within its limits.
    void sizeLastColumnToFit();

    // The table's one sort descriptor; none is arrival order. Setting a
    // different one shows it on the header and sends sortDescriptorChanged.
    const std::optional<FlowSortDescriptor>& sortDescriptor() const { return sortDescriptor_; }
    void setSortDescriptor(const std::optional<FlowSortDescriptor>& descriptor);

    // The menu of the header (not owned); headerMenuWillOpen() comes first
    // with the display index of the column under the pointer of a right
    // click, -1 beside the columns and for a menu asked from the keyboard
    // (no insertion point then).
    void setHeaderMenu(QMenu* menu) { headerMenu_ = menu; }
    QMenu* headerMenu() const { return headerMenu_; }

    // Painting a page of rows never drawn can hold the event loop longer
    // than it should (a window a thousand rows tall over a million flows):
    // once the loop's turn has run this long, what it ran before the paint
    // included, the rest of the rows are painted on later turns; at least
    // one slice of rows is painted each time. Until then a row that shows
    // its own cells (only refreshed) keeps them, any other is drawn blank,
    // in its stripe; blank rows are painted first. Renders and grabs are
    // whole.
    void setPaintBudget(std::chrono::milliseconds budget);
    static constexpr std::chrono::milliseconds kDefaultPaintBudget {40};
    bool hasDeferredRows() const { return !deferredRows_.isEmpty(); }

    void reset() override;

signals:
    void contextMenuAboutToShow(QMenu* menu);
    void contextMenuDidClose(QMenu* menu);
    void sortDescriptorChanged(const std::optional<vardun::FlowSortDescriptor>& previous);
    // A header was clicked with Ctrl: no sort is asked for.
    void didClickTableColumn(int column, Qt::KeyboardModifiers modifiers);
    void columnDidResize(int column);
    void columnDidMove(int from, int to);
    void headerMenuWillOpen(int column, bool fromMouse);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A right press leaves the selection as it is: the rows' context menu
    // acts on the row it opens on, which the selection must not follow.
    void mousePressEvent(QMouseEvent* event) override;
    // Delete and Forward Delete send the delete action along the responder
    // chain when rows are selected; Copy sends the copy action; Home and End
    // keep the horizontal scroll.
    void keyPressEvent(QKeyEvent* event) override;
    // Home and End go to the first and last row, in the current cell's
    // column, as a list's do; a table's own would move along the row's
    // cells.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Also tells the model how many rows the viewport shows.
    void updateGeometries() override;

private:
    void headerClicked(int section);
    void showSortIndicator();
    bool sendAlongChain(const char* selector);
    void drawContextMenuRing(QPainter& painter, int row);
    bool paintsIntoWindow(QPainter& painter) const;
    // `backgroundDrawn`: the region's rows are blank, in their stripes.
    void paintRows(const QRegion& region, bool backgroundDrawn);
    bool paintCells(const QRegion& region, bool backgroundDrawn);
    void paintBlankRows(const QRegion& region);
    // The window's pixels under the viewport are no longer known, from the
    // top of `row` down.
    void forgetPixels(int row = 0);

    // What the pixels the window's backing store keeps were painted into:
    // another store, size or place, and none of them is known.
    struct WindowPixels {
        const void* store = nullptr;
        QSize storeSize;
        QPoint offset; // of the viewport in the window
        QSize size;
        qreal devicePixelRatio = 0;
        int rowHeight = 0;
        bool operator==(const WindowPixels&) const = default;
    };

    std::chrono::milliseconds paintBudget_ = kDefaultPaintBudget;
    // In viewport coordinates: rows left for a later turn; of all rows,
    // those that show their own cells (maybe out of date) and those drawn
    // blank. Elsewhere the pixels may be another row's or none.
    QRegion deferredRows_;
    QRegion ownRows_;
    QRegion blankRows_;
    WindowPixels windowPixels_;
    // The first row of the last slice of out-of-date rows painted while
    // some wait: the next paint goes on after it.
    int staleRowsPainted_ = -1;
    QTimer deferredPaint_;
    int clickedRow_ = -1;
    QPointer<QMenu> contextMenu_;
    QPointer<QMenu> headerMenu_;
    IndexSet contextMenuRows_;            // While the rows' context menu is open.
    FlowListTableModel* model_ = nullptr; // Not owned.
    std::optional<FlowSortDescriptor> sortDescriptor_;
    bool movingColumn_ = false; // Our own moves are not the user's.
    int resizedColumn_ = -1;    // Being resized by the user.
};

} // namespace vardun
