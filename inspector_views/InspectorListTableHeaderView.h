#pragma once

// The column header of the inspector lists: its context menu begins with
// "Clear Sorting (Ctrl+Click)", which sends clearSorting(QObject*) to the
// first responder behind the header that has it (the table's controller),
// and is enabled only when that responder validates it. The items a header
// offers on its own (hiding columns, say) come from baseMenuProvider and
// follow a separator.

#include "ui_common/TableViewBase.h"

#include <QMenu>
#include <QPointer>

class QAbstractItemModel;
class QTableView;

#include <functional>

namespace vardun {

class TableColumnLayout;

inline constexpr const char* kClearSortingAction = "clearSorting(QObject*)";

class InspectorListTableHeaderView : public BaseTableHeaderView {
    Q_OBJECT

public:
    explicit InspectorListTableHeaderView(std::optional<double> designedHeight = compactHeight,
                                          QWidget* parent = nullptr);

    // The header's own menu for an event, or null; owned by the caller.
    std::function<QMenu*(const QEvent&)> baseMenuProvider;

    // The menu for a context click: the base menu (unchanged unless the
    // event is a context click), else "Clear Sorting", a separator and the
    // base items in the menu font, or only "Clear Sorting". Owned by the
    // caller; validated when it is about to show (menuNeedsUpdate()).
    QMenu* menuForEvent(const QEvent& event);
    // Enables the first item when it is Clear Sorting and the responder
    // that would receive it validates it; otherwise leaves it disabled.
    void menuNeedsUpdate(QMenu& menu);

    // The modifiers of the click being handled (sectionClicked() carries
    // none); Ctrl-click clears the sorting.
    Qt::KeyboardModifiers clickModifiers() const { return clickModifiers_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::KeyboardModifiers clickModifiers_;
};

// Gives an inspector list its compact header and then its model: sections
// clickable with a sort indicator that shows no column yet, the header's own
// menu items from `columnsMenu`, no row header. With a column layout (null
// when the model names its columns itself) the header cells take the base
// look and the layout follows the header. The header is a child of `table`.
InspectorListTableHeaderView* installInspectorListHeader(QTableView& table, QAbstractItemModel* model,
                                                         TableColumnLayout* columnLayout,
                                                         std::function<QMenu*()> columnsMenu);

} // namespace vardun
