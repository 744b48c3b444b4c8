#include "sidebar/SidebarOutlineView.h"

#include "foundation/widgets/ResponderChain.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <optional>

namespace vardun {

SidebarOutlineView::SidebarOutlineView(QWidget* parent) : BaseOutlineView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIndentation(14);
    // Tab reaches the outline; a click does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
    setExpandsOnDoubleClick(false);
    setRowsRecedeOutsideMainWindow(true);
}

std::vector<std::shared_ptr<SidebarItem>> SidebarOutlineView::selectedItems() const
{
    std::vector<std::shared_ptr<SidebarItem>> out;
    auto* model = outlineModel();
    if (!model || !selectionModel())
        return out;
    for (const QModelIndex& index : model->picturedIndexes())
        if (selectionModel()->isSelected(index))
            if (auto item = model->itemPointer(index))
                out.push_back(std::move(item));
    return out;
}

bool SidebarOutlineView::isSelected(const QModelIndex& index) const
{
    return index.isValid() && selectionModel() && selectionModel()->isSelected(index);
}

void SidebarOutlineView::expandCategories()
{
    auto* model = outlineModel();
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (model->category(index))
            expand(index);
    }
}

void SidebarOutlineView::preservingSelection(const std::function<void()>& change)
{
    auto* model = outlineModel();
    if (!model) {
        change();
        return;
    }
    // Selected and expanded rows are pictured: the view was given them.
    const int scrolledTo = verticalScrollBar()->value();
    const int scrolledAcross = horizontalScrollBar()->value();
    // The row at the top of the view, and how far it is scrolled past: new
    // rows sorting above it must not push the rows under the pointer down.
    const QModelIndex top = scrolledTo > 0 ? indexAt(QPoint(0, 0)) : QModelIndex();
    const SidebarItem* topItem = model->item(top);
    const std::optional<SidebarItemEntry> topEntry = topItem ? std::optional(topItem->entry())
                                                             : std::optional<SidebarItemEntry>();
    const SidebarCategory* topCategory = model->category(top);
    const int topOffset = top.isValid() ? visualRect(top).top() : 0;
    std::vector<SidebarItemEntry> selected;
    std::vector<SidebarItemEntry> expanded;
    for (const QModelIndex& index : model->picturedIndexes()) {
        const SidebarItem* item = model->item(index);
        if (!item)
            continue;
        if (isSelected(index))
            selected.push_back(item->entry());
        if (isExpanded(index))
            expanded.push_back(item->entry());
    }
    // The ring of an open menu stays on its row.
    std::optional<SidebarItemEntry> ringed;
    if (const SidebarItem* item = menuRow_.isValid() ? model->item(menuRow_) : nullptr)
        ringed = item->entry();

    change();

    // Found again through the rows above them, so that a reload pictures
    // the rows shown, not every row of the tree.
    expandCategories();
    for (const SidebarItemEntry& entry : expanded)
        if (const QModelIndex index = model->indexOfEntry(entry); index.isValid())
            expand(index);
    QItemSelection selection;
    QModelIndex first;
    for (const SidebarItemEntry& entry : selected) {
        const QModelIndex index = model->indexOfEntry(entry);
        if (!index.isValid())
            continue;
        selection.select(index, index);
        if (!first.isValid())
            first = index;
    }
    if (selection.isEmpty() && model->rowCount() > 0) {
        first = model->index(0, 0);
        selection.select(first, first);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (first.isValid())
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    if (ringed)
        menuRow_ = model->indexOfEntry(*ringed);
    // A reload starts at the top and a new current row scrolls to itself:
    // traffic arriving must not move what the user scrolled to.
    executeDelayedItemsLayout();
    QModelIndex topAgain;
    if (topEntry)
        topAgain = model->indexOfEntry(*topEntry);
    for (int row = 0; topCategory && !topAgain.isValid() && row < model->rowCount(); ++row) {
        if (model->category(model->index(row, 0)) == topCategory)
            topAgain = model->index(row, 0);
    }
    verticalScrollBar()->setValue(scrolledTo);
    if (const QRect topRect = topAgain.isValid() ? visualRect(topAgain) : QRect(); !topRect.isEmpty()) {
        // Scrolled on by as far as the rows above pushed it down: by pixels
        // exactly; by rows, whole rows (the last page, drawn aligned to the
        // bottom, can move by less than a row).
        const int moved = topRect.top() - topOffset;
        if (verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
            verticalScrollBar()->setValue(scrolledTo + moved);
        else
            verticalScrollBar()->setValue(scrolledTo + moved / topRect.height());
    }
    horizontalScrollBar()->setValue(scrolledAcross);
}

void SidebarOutlineView::toggleExpansion(const QModelIndex& index, bool withChildren)
{
    auto* model = outlineModel();
    const SidebarItem* item = model ? model->item(index) : nullptr;
    if (!item || !SidebarOutlineModel::isExpandable(item->entry()))
        return;
    const bool expanding = !isExpanded(index);
    if (withChildren) {
        if (expanding)
            expandRecursively(index);
        else
            collapse(index);
        if (!expanding) {
            // Collapse the descendants too, so they open closed next time.
            std::vector<QModelIndex> stack {index};
            while (!stack.empty()) {
                const QModelIndex at = stack.back();
                stack.pop_back();
                collapse(at);
                for (int row = 0; row < model->rowCount(at); ++row)
                    stack.push_back(model->index(row, 0, at));
            }
        }
        return;
    }
    setExpanded(index, expanding);
}

void SidebarOutlineView::mousePressEvent(QMouseEvent* event)
{
    // Qt selects the row under a right press: merely opening a row's menu
    // would filter the session to it. The menu acts on its clicked row.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    hadFocusAtPress_ = hasFocus();
    BaseOutlineView::mousePressEvent(event);
}

void SidebarOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    BaseOutlineView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && hadFocusAtPress_ && indexAt(event->position().toPoint()).isValid()
        && onClickSelection)
        onClickSelection();
    hadFocusAtPress_ = false;
}

namespace {

bool isSidebarDeleteKey(const QKeyEvent& event)
{
    const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace) && modifiers == Qt::NoModifier;
}

} // namespace

bool SidebarOutlineView::event(QEvent* event)
{
    // The window's "Delete Selected Requests" shares the key: here it
    // deletes the sidebar's rows, not the list's selection.
    if (event->type() == QEvent::ShortcutOverride && isSidebarDeleteKey(*static_cast<QKeyEvent*>(event))
        && nextResponderResponds(this, kSidebarDeleteAction)) {
        event->accept();
        return true;
    }
    return BaseOutlineView::event(event);
}

void SidebarOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (isSidebarDeleteKey(*event)
        && invokeSelector(nextResponderResponds(this, kSidebarDeleteAction), kSidebarDeleteAction, this)) {
        event->accept();
        return;
    }
    BaseOutlineView::keyPressEvent(event);
}

void SidebarOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // Group rows show no disclosure arrow: they stay open.
    if (outlineModel() && outlineModel()->category(index))
        return;
    BaseOutlineView::drawBranches(painter, rect, index);
}

void SidebarOutlineView::setDragCoordinator(SidebarDragCoordinator* coordinator)
{
    dragCoordinator_ = coordinator;
    setDragEnabled(coordinator != nullptr);
    setAcceptDrops(coordinator != nullptr);
    // The indicator drawn is the one of the target after it was moved next
    // to a row, which the view's own does not know.
    setDropIndicatorShown(false);
    setDragDropMode(coordinator ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
}

void SidebarOutlineView::startDrag(Qt::DropActions)
{
    auto* model = outlineModel();
    if (!dragCoordinator_ || !model)
        return;
    QModelIndexList rows;
    for (const QModelIndex& index : model->picturedIndexes())
        if (isSelected(index) && model->flags(index).testFlag(Qt::ItemIsDragEnabled))
            rows.append(index);
    QMimeData* data = dragCoordinator_->mimeData(rows);
    if (!data)
        return;
    dragCoordinator_->beginDragging(rows);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect first = visualRect(rows.first());
    if (first.isValid()) {
        drag->setPixmap(viewport()->grab(first));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - first.topLeft());
    }
    drag->exec(Qt::MoveAction);
    dragCoordinator_->endDragging();
    dropTarget_.reset();
    viewport()->update();
}

void SidebarOutlineView::reset()
{
    dropTarget_.reset();
    BaseOutlineView::reset();
}

SidebarDropTarget SidebarOutlineView::proposedDrop(const QPoint& position) const
{
    auto* model = outlineModel();
    const QModelIndex index = indexAt(position);
    if (!model || !index.isValid())
        return {{}, model ? model->rowCount() : 0};
    const QRect rect = visualRect(index);
    const int edge = std::max(2, rect.height() / 4);
    if (position.y() < rect.top() + edge)
        return {index.parent(), index.row()};
    if (position.y() > rect.bottom() - edge) {
        if (isExpanded(index) && model->rowCount(index) > 0)
            return {index, 0};
        return {index.parent(), index.row() + 1};
    }
    return {index, -1};
}

std::optional<SidebarDropTarget> SidebarOutlineView::validatedDrop(const QPoint& position) const
{
    if (!dragCoordinator_)
        return std::nullopt;
    // The view's y grows downwards: above the middle is the upper half.
    return dragCoordinator_->validateDrop(proposedDrop(position), [this, position](const QModelIndex& row) {
        const QRect rect = visualRect(row);
        return rect.isValid() && position.y() < rect.top() + rect.height() / 2.0;
    });
}

void SidebarOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (dragCoordinator_ && event->mimeData()->hasFormat(SidebarDragCoordinator::mimeType()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base scrolls near the edges; whether the drop is taken is ours.
    BaseOutlineView::dragMoveEvent(event);
    dropTarget_.reset();
    if (event->mimeData()->hasFormat(SidebarDragCoordinator::mimeType()))
        dropTarget_ = validatedDrop(event->position().toPoint());
    if (dropTarget_) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    viewport()->update();
}

void SidebarOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    BaseOutlineView::dragLeaveEvent(event);
    dropTarget_.reset();
    viewport()->update();
}

void SidebarOutlineView::dropEvent(QDropEvent* event)
{
    dropTarget_.reset();
    viewport()->update();
    std::optional<SidebarDropTarget> target;
    if (event->mimeData()->hasFormat(SidebarDragCoordinator::mimeType()))
        target = validatedDrop(event->position().toPoint());
    const auto reorder = target ? dragCoordinator_->acceptDrop(*target) : std::nullopt;
    if (reorder && onReorder && onReorder(*reorder)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

QRect SidebarOutlineView::dropIndicatorRect(const SidebarDropTarget& target) const
{
    auto* model = outlineModel();
    if (!model)
        return {};
    if (target.childIndex < 0)
        return visualRect(target.parent);
    const int rows = model->rowCount(target.parent);
    if (target.childIndex < rows) {
        const QRect row = visualRect(model->index(target.childIndex, 0, target.parent));
        return QRect(row.left(), row.top() - 1, row.width(), 2);
    }
    if (rows == 0) {
        const QRect parent = visualRect(target.parent);
        return QRect(parent.left(), parent.bottom(), parent.width(), 2);
    }
    // After the last child and whatever shows below it.
    const QModelIndex last = model->index(rows - 1, 0, target.parent);
    QModelIndex bottom = last;
    while (isExpanded(bottom) && model->rowCount(bottom) > 0)
        bottom = model->index(model->rowCount(bottom) - 1, 0, bottom);
    const QRect lastRect = visualRect(last);
    return QRect(lastRect.left(), visualRect(bottom).bottom(), lastRect.width(), 2);
}

void SidebarOutlineView::setMenuRow(const QModelIndex& row)
{
    menuRow_ = row;
    viewport()->update();
}

void SidebarOutlineView::paintEvent(QPaintEvent* event)
{
    BaseOutlineView::paintEvent(event);
    const QColor accent = palette().color(QPalette::Highlight);
    if (menuRow_.isValid() && !isSelected(menuRow_)) {
        const QRect row = visualRect(menuRow_);
        if (row.isValid()) {
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(accent, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(row).adjusted(2, 2, -5, -2), 5, 5);
        }
    }
    if (!dropTarget_)
        return;
    const QRect rect = dropIndicatorRect(*dropTarget_);
    if (!rect.isValid())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (dropTarget_->childIndex < 0) {
        painter.setPen(QPen(accent, 2));
        painter.drawRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 5, 5);
        return;
    }
    painter.setPen(QPen(accent, 2));
    const qreal y = rect.center().y() + 0.5;
    painter.drawEllipse(QPointF(rect.left() + 4, y), 3, 3);
    painter.drawLine(QPointF(rect.left() + 7, y), QPointF(rect.right() - 4, y));
}

} // namespace vardun

#include "moc_SidebarOutlineView.cpp"
