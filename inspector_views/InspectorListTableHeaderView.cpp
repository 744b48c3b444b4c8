#include "inspector_views/InspectorListTableHeaderView.h"

#include "foundation/widgets/EventExtensions.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/MenuTitles.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/TableColumnLayout.h"
#include "ui_common/Commands.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QHeaderView>
#include <QTableView>

namespace vardun {

namespace {

constexpr const char* kClearSortingSelector = "clearSorting:";

} // namespace

InspectorListTableHeaderView::InspectorListTableHeaderView(std::optional<double> designedHeight, QWidget* parent)
    : BaseTableHeaderView(designedHeight, parent)
{
}

QMenu* InspectorListTableHeaderView::menuForEvent(const QEvent& event)
{
    QMenu* menu = baseMenuProvider ? baseMenuProvider(event) : nullptr;
    const bool contextClick = event.type() == QEvent::ContextMenu || isSecondaryMouseDown(event);
    if (!contextClick)
        return menu;
    if (menu) {
        menu->setFont(QApplication::font("QMenu"));
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().constFirst();
        menu->insertSeparator(first);
    } else {
        menu = new QMenu;
    }
    auto* item = new QAction(ContextMenuItemTitleBuilder(commandTitle(QString::fromLatin1(kClearSortingSelector)),
                                                         QStringLiteral("(Ctrl+Click)"))
                                 .build()
                                 .text,
                             menu);
    item->setProperty(kMenuItemActionProperty, QString::fromLatin1(kClearSortingSelector));
    item->setEnabled(false);
    connect(item, &QAction::triggered, this, [this, item] {
        if (QObject* target = nextResponderResponds(this, kClearSortingAction))
            invokeSelector(target, kClearSortingAction, item);
    });
    menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().constFirst(), item);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(*menu); });
    return menu;
}

void InspectorListTableHeaderView::menuNeedsUpdate(QMenu& menu)
{
    if (menu.actions().isEmpty())
        return;
    QAction* first = menu.actions().constFirst();
    if (first->property(kMenuItemActionProperty).toString() != QLatin1String(kClearSortingSelector))
        return;
    QObject* target = nextResponderResponds(this, kClearSortingAction);
    if (auto* validation = dynamic_cast<MenuItemValidation*>(target))
        first->setEnabled(validation->validateMenuItem(first));
}

void InspectorListTableHeaderView::mousePressEvent(QMouseEvent* event)
{
    clickModifiers_ = event->modifiers();
    BaseTableHeaderView::mousePressEvent(event);
}

void InspectorListTableHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    clickModifiers_ = event->modifiers();
    BaseTableHeaderView::mouseReleaseEvent(event);
}

void InspectorListTableHeaderView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(*event);
    if (!menu)
        return;
    menu->exec(event->globalPos());
    delete menu;
}

InspectorListTableHeaderView* installInspectorListHeader(QTableView& table, QAbstractItemModel* model,
                                                         TableColumnLayout* columnLayout,
                                                         std::function<QMenu*()> columnsMenu)
{
    if (columnLayout)
        BaseTableHeaderCell::apply(*columnLayout);
    auto* header = new InspectorListTableHeaderView(BaseTableHeaderView::compactHeight, &table);
    if (columnLayout)
        header->setColumnLayout(columnLayout);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->baseMenuProvider = [columnsMenu = std::move(columnsMenu)](const QEvent&) { return columnsMenu(); };
    table.setHorizontalHeader(header);
    // After it: the table hands its own sorting, off, to a new header, which
    // hides the indicator.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table.setModel(model);
    if (columnLayout)
        columnLayout->bind(header);
    table.verticalHeader()->hide();
    return header;
}

} // namespace vardun

#include "moc_InspectorListTableHeaderView.cpp"
