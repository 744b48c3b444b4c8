#pragma once

// The sidebar's outline. A click selects without taking the keyboard focus;
// a click selection made while the outline had it hands the focus to the
// flow list. Every reload goes through preservingSelection(), which finds
// the selected and expanded rows again by what they stand for (their
// entries), since a reload makes new rows.

#include "sidebar/model/SidebarOutlineModel.h"
#include "ui_common/OutlineView.h"

#include <functional>
#include <memory>
#include <vector>

namespace vardun {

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

    // Called when a click selection should hand the focus on.
    std::function<void()> onClickSelection;
    // Delete or Backspace.
    std::function<void()> onDeleteKeyPressed;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    bool hadFocusAtPress_ = false;
};

} // namespace vardun
