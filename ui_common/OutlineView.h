#pragma once

// An outline whose context menu belongs to the item under the pointer: a
// right-click (or Meta+left-click, the one-button mouse's context click) on a
// row asks the context-menu delegate for that item's menu; everywhere else the
// outline's own menu shows.

#include "ui_common/WeakDelegate.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <optional>

namespace vardun {

class BaseOutlineView;

class NSOutlineViewContextMenuDelegate {
public:
    virtual ~NSOutlineViewContextMenuDelegate() = default;
    // The menu for `item` (null for no menu at all). Adopters that leave
    // this out answer none and keep the outline's own menu.
    virtual std::optional<QMenu*> outlineViewContextMenuForItem(BaseOutlineView& outlineView, const QModelIndex& item)
    {
        (void)outlineView;
        (void)item;
        return std::nullopt;
    }
};

class BaseOutlineView : public QTreeView {
    Q_OBJECT

public:
    explicit BaseOutlineView(QWidget* parent = nullptr);

    // Held weakly: a QObject implementing NSOutlineViewContextMenuDelegate.
    NSOutlineViewContextMenuDelegate* contextMenuDelegate() const { return contextMenuDelegate_.get(); }
    void setContextMenuDelegate(QObject* delegate) { contextMenuDelegate_.set(delegate); }

    // The outline's own menu (not owned).
    QMenu* menu() const { return menu_; }
    void setMenu(QMenu* menu) { menu_ = menu; }

    // The menu for a context-menu request: the delegate's for the item under
    // a mouse request, else the outline's own (null for none).
    QMenu* menuForEvent(const QContextMenuEvent& event);

    // Opens or closes `index` and every row under it that can have
    // children, laid out once afterwards. QTreeView's own recursive expand
    // also marks each leaf open (a persistent index per row), and closing
    // rows one by one lays the rows out again for each.
    void setExpandedWithDescendants(const QModelIndex& index, bool expanded);

    // A source-list sidebar's rows (disclosure arrows included) are drawn at
    // half opacity while the outline's window is not the main one, and
    // redrawn whenever that changes. Off unless set.
    bool rowsRecedeOutsideMainWindow() const { return rowsRecede_; }
    void setRowsRecedeOutsideMainWindow(bool recede);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    WeakDelegate<NSOutlineViewContextMenuDelegate> contextMenuDelegate_;
    QPointer<QMenu> menu_;
    bool rowsRecede_ = false;
    QObject* mainWindowState_ = nullptr;
};

} // namespace vardun
