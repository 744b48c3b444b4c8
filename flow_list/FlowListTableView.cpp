#include "flow_list/FlowListTableView.h"

#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/TableRows.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace vardun {

FlowListTableView::FlowListTableView(QWidget* parent) : BaseTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

IndexSet FlowListTableView::selectedRows() const { return selectedRowIndexes(*this); }

IndexSet FlowListTableView::selectedAndClickedRowIndexes() const
{
    return vardun::selectedAndClickedRowIndexes(*this, clickedRow_);
}

IndexSet FlowListTableView::contextMenuRowIndexes() const
{
    return vardun::contextMenuRowIndexes(*this, clickedRow_);
}

void FlowListTableView::mousePressEvent(QMouseEvent* event)
{
    clickedRow_ = indexAt(event->position().toPoint()).row();
    BaseTableView::mousePressEvent(event);
}

void FlowListTableView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!contextMenu_)
        return;
    clickedRow_ = indexAt(viewport()->mapFromGlobal(event->globalPos())).row();
    QMenu* menu = contextMenu_;
    emit contextMenuAboutToShow(menu);
    viewport()->update();
    menu->exec(event->globalPos());
    emit contextMenuDidClose(menu);
    clickedRow_ = -1;
    viewport()->update();
}

void FlowListTableView::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (deleteKey && !selectedRows().empty()) {
        // The first responder after the table that handles "delete:".
        for (QObject* responder = ResponderChain::nextResponder(this); responder;
             responder = ResponderChain::nextResponder(responder)) {
            if (respondsToSelector(responder, "delete(QObject*)")) {
                QMetaObject::invokeMethod(responder, "delete", Q_ARG(QObject*, this));
                return;
            }
        }
    }
    BaseTableView::keyPressEvent(event);
}

} // namespace vardun
