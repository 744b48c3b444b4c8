#pragma once

// The rules sidebar's outline: the two category rows ("General Rules" and
// "Rule Sets", the latter with an add button fading in while the pointer is
// over it), the general rules and rule sets below them and the rules of
// each rule set. It hands Return (without modifiers, while nothing is being
// edited) and Delete to its owner, lists the items behind the selection or
// the clicked row, and captures the selection and scroll position so that
// the owner can put them back after a reload. Its rows recede while its
// window is not the main one, as the session sidebar's do.

#include "rules_window/RulesSidebarItemModel.h"
#include "ui_common/OutlineView.h"

#include <QList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace vardun {

class RulesSidebarOutlineView final : public BaseOutlineView {
    Q_OBJECT

public:
    struct SavedState {
        QList<RulesOutlineItemID> selectedItems; // in row order
        std::optional<int> scrollPosition;       // none: nothing to put back
    };

    explicit RulesSidebarOutlineView(QWidget* parent = nullptr);

    RulesSidebarItemModel* itemModel() const { return qobject_cast<RulesSidebarItemModel*>(model()); }

    std::function<void()> onReturnKeyPressed;
    std::function<void()> onDeleteKeyPressed;
    std::function<void()> onAddButtonClicked;
    // A drag that started here ended, whatever became of it.
    std::function<void()> onDragEnded;

    std::vector<RulesOutlineItemPtr> selectedOutlineItems() const;
    // The selection when the clicked row is one of it or no row was clicked,
    // else the clicked row's item alone.
    std::vector<RulesOutlineItemPtr> selectedAndClickedItems() const;
    // The row the last context menu was asked for; cleared once shown.
    const QPersistentModelIndex& clickedIndex() const { return clickedIndex_; }
    void setClickedIndex(const QModelIndex& index) { clickedIndex_ = index; }
    // The category above the item (never the item itself).
    RulesSidebarCategoryPtr category(const RulesOutlineItem& item) const;
    SavedState savedState(const std::optional<RulesOutlineItemID>& fallbackSelection) const;
    // The ids' rows, in row order.
    QModelIndexList indexesOf(const QList<RulesOutlineItemID>& ids) const;

    // The add button's opacity on the "Rule Sets" row (0 hidden, 1 shown),
    // and whether it is shown or fading in.
    double addButtonOpacity() const { return addButtonOpacity_; }
    bool isAddButtonShown() const { return addButtonShown_; }
    // How much closer to the leading edge than the indentation puts it the
    // row is drawn: 5 for a rule (level 2), none for the others.
    static int indentationReduction(const QModelIndex& index);
    // Where the row's image and title are drawn.
    QRect contentRect(const QModelIndex& index) const;
    // Where the add button lies in a header row's rectangle.
    static QRect addButtonRect(const QRect& rowRect);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void setAddButtonShown(bool shown);
    // Rows move under a resting pointer too (a reload, a scroll, a resize).
    void updateAddButtonUnderPointer();
    std::vector<RulesOutlineItemPtr> itemsAt(const QModelIndexList& rows) const;

    QPersistentModelIndex clickedIndex_;
    double addButtonOpacity_ = 0;
    bool addButtonShown_ = false;
    QVariantAnimation* addButtonFade_;
};

// Draws the rows: headers as small titles with the add button, items with
// their image, title and, for unsaved changes, a dot at the trailing edge.
class RulesSidebarItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit RulesSidebarItemDelegate(RulesSidebarOutlineView& view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    RulesSidebarOutlineView& view_;
};

} // namespace vardun
