#pragma once

// The flow table's view. Rows are the rows of a FlowList; the model, the
// painters and the columns are set by the flow list controller.

#include "foundation/view_utils/IndexSet.h"
#include "ui_common/TableViewBase.h"

#include <QMenu>
#include <QPointer>

class QMenu;

namespace vardun {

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

signals:
    void contextMenuAboutToShow(QMenu* menu);
    void contextMenuDidClose(QMenu* menu);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Delete and Forward Delete send "delete:" along the responder chain
    // when rows are selected.
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int clickedRow_ = -1;
    QPointer<QMenu> contextMenu_;
};

} // namespace vardun
