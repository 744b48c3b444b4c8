#include "ui_common/OutlineView.h"

#include "foundation/widgets/EventExtensions.h"
#include "ui_common/MainWindowState.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

namespace vardun {

BaseOutlineView::BaseOutlineView(QWidget* parent) : QTreeView(parent) {}

QMenu* BaseOutlineView::menuForEvent(const QContextMenuEvent& event)
{
    NSOutlineViewContextMenuDelegate* delegate = contextMenuDelegate_.get();
    if (delegate && window() && event.reason() == QContextMenuEvent::Mouse) {
        const QModelIndex item = indexAt(event.pos());
        if (item.isValid()) {
            if (auto menu = delegate->outlineViewContextMenuForItem(*this, item.siblingAtColumn(0)))
                return *menu;
        }
    }
    return menu_;
}

void BaseOutlineView::setExpandedWithDescendants(const QModelIndex& index, bool expanded)
{
    QAbstractItemModel* items = model();
    if (!items || !index.isValid())
        return;
    // With a layout pending, expand and collapse only note the change.
    scheduleDelayedItemsLayout();
    std::vector<QModelIndex> pending {index};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        setExpanded(parent, expanded);
        const int rows = items->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex child = items->index(row, 0, parent);
            if (!(child.flags() & Qt::ItemNeverHasChildren) && items->hasChildren(child))
                pending.push_back(child);
        }
    }
}

void BaseOutlineView::setRowsRecedeOutsideMainWindow(bool recede)
{
    if (recede == rowsRecede_)
        return;
    rowsRecede_ = recede;
    delete mainWindowState_;
    mainWindowState_ = recede ? new MainWindowStateObserver(*this, [this] { viewport()->update(); }) : nullptr;
    viewport()->update();
}

void BaseOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!rowsRecede_ || looksAsInMainWindow(*this)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    painter->save();
    painter->setOpacity(painter->opacity() * 0.5);
    QTreeView::drawRow(painter, option, index);
    painter->restore();
}

void BaseOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = menuForEvent(*event)) {
        menu->popup(event->globalPos());
        event->accept();
        return;
    }
    event->ignore();
}

void BaseOutlineView::mousePressEvent(QMouseEvent* event)
{
    // A left click with Meta is a context click, which Qt does not turn into
    // a context-menu request by itself.
    if (event->button() == Qt::LeftButton && isSecondaryMouseDown(*event)) {
        QContextMenuEvent request(QContextMenuEvent::Mouse, event->position().toPoint(),
                                  event->globalPosition().toPoint(), event->modifiers());
        QApplication::sendEvent(viewport(), &request);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

} // namespace vardun

#include "moc_OutlineView.cpp"
