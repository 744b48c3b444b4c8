#pragma once

// The sidebar's outline. A click selects without taking the keyboard focus;
// a click selection made while the outline had it hands the focus to the
// flow list. Every reload goes through preservingSelection(), which finds
// the selected and expanded rows again by what they stand for (their
// entries), since a reload makes new rows. While its window is not the
// main one, every row is drawn at half opacity (BaseOutlineView).

#include "sidebar/model/SidebarDragCoordinator.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "ui_common/OutlineView.h"

#include <QPersistentModelIndex>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

// The Edit menu's delete as a responder-chain selector ("delete" cannot
// name a C++ method); Delete and Backspace in the outline send it.
inline constexpr const char* kSidebarDeleteAction = "performDelete(QObject*)";

class SidebarOutlineView final : public BaseOutlineView {
    Q_OBJECT

public:
    explicit SidebarOutlineView(QWidget* parent = nullptr);

    SidebarOutlineModel* outlineModel() const { return qobject_cast<SidebarOutlineModel*>(model()); }

    // The rows of the selection that are items, in row order.
    std::vector<std::shared_ptr<SidebarItem>> selectedItems() const;
    bool isSelected(const QModelIndex& index) const;
    // Runs `change` (which reloads the model), then selects the rows whose
    // entries were selected, each entry at most one row; row 0 when none is
    // found. Expanded rows stay expanded; categories are always expanded.
    void preservingSelection(const std::function<void()>& change);
    // Expands a collapsed row, collapses an expanded one; with its
    // descendants when `withChildren`. Nothing for a row that cannot expand.
    void toggleExpansion(const QModelIndex& index, bool withChildren);
    void expandCategories();

    // The row whose context menu is open, ringed while it is (invalid for
    // none, found again after a reload): it need not be selected.
    void setMenuRow(const QModelIndex& row);
    QModelIndex menuRow() const { return menuRow_; }

    // Called when a click selection should hand the focus on.
    std::function<void()> onClickSelection;

    // Dragging rows to reorder them: the coordinator decides, `onReorder`
    // stores the new order and answers whether it did. Not owned.
    void setDragCoordinator(SidebarDragCoordinator* coordinator);
    std::function<bool(const SidebarReorder&)> onReorder;
    // What a pointer at `position` (in the viewport) proposes: between two
    // rows near a row's edge, onto the row in its middle half, the end of
    // the top level below the last row.
    SidebarDropTarget proposedDrop(const QPoint& position) const;
    // The accepted target under the pointer while a drag moves over.
    const std::optional<SidebarDropTarget>& dropTarget() const { return dropTarget_; }
    // A reload (every collection of new traffic, also during a drag) takes
    // the target's row with it: the next move finds the target again.
    void reset() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<SidebarDropTarget> validatedDrop(const QPoint& position) const;
    QRect dropIndicatorRect(const SidebarDropTarget& target) const;

    bool hadFocusAtPress_ = false;
    SidebarDragCoordinator* dragCoordinator_ = nullptr;
    std::optional<SidebarDropTarget> dropTarget_;
    QPersistentModelIndex menuRow_;
};

} // namespace vardun
