#include "sidebar/SidebarOutlineView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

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
}

std::vector<std::shared_ptr<SidebarItem>> SidebarOutlineView::selectedItems() const
{
    std::vector<std::shared_ptr<SidebarItem>> out;
    auto* model = outlineModel();
    if (!model || !selectionModel())
        return out;
    for (const QModelIndex& index : model->allIndexes())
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
    std::vector<SidebarItemEntry> selected;
    std::vector<SidebarItemEntry> expanded;
    for (const QModelIndex& index : model->allIndexes()) {
        const SidebarItem* item = model->item(index);
        if (!item)
            continue;
        if (isSelected(index))
            selected.push_back(item->entry());
        if (isExpanded(index))
            expanded.push_back(item->entry());
    }

    change();

    expandCategories();
    QItemSelection selection;
    QModelIndex first;
    for (const QModelIndex& index : model->allIndexes()) {
        const SidebarItem* item = model->item(index);
        if (!item)
            continue;
        if (auto it = std::find(expanded.begin(), expanded.end(), item->entry()); it != expanded.end()) {
            expand(index);
            expanded.erase(it);
        }
        if (auto it = std::find(selected.begin(), selected.end(), item->entry()); it != selected.end()) {
            selection.select(index, index);
            if (!first.isValid())
                first = index;
            selected.erase(it);
        }
    }
    if (selection.isEmpty() && model->rowCount() > 0) {
        first = model->index(0, 0);
        selection.select(first, first);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (first.isValid())
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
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
    hadFocusAtPress_ = hasFocus();
    BaseOutlineView::mousePressEvent(event);
}

void SidebarOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    BaseOutlineView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && hadFocusAtPress_ && indexAt(event->position().toPoint()).isValid()
        && onClickSelection)
        onClickSelection();
    hadFocusAtPress_ = false;
}

void SidebarOutlineView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && onDeleteKeyPressed) {
        onDeleteKeyPressed();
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

} // namespace vardun
