#include "flow_list/FlowListColumnManager.h"

#include "foundation/alerts/Alert.h"
#include "flow_list/AddCustomColumnView.h"
#include "flow_list/FlowListTableColumn.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowListKeys.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/MenuTitles.h"
#include "foundation/widgets/ScrollViews.h"
#include "ui_common/Commands.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>

namespace vardun {

namespace {

using Collection = FlowListCustomColumn::Collection;

constexpr const char* kClearSorting = "clearSorting:";

QString collectionName(Collection collection)
{
    return rawValue(collection);
}

// A title as a menu shows it: "&" would mark a mnemonic ("Path & Query").
QString menuTitle(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Qt menus have no badges: the badge goes where a shortcut would be shown.
QString badged(const QString& title, Collection collection)
{
    return menuTitle(title) + QLatin1Char('\t')
           + (collection == Collection::responseHeaders ? QStringLiteral("Response") : QStringLiteral("Request"));
}

// The item of the command table's `id`, titled as the table says unless
// `title` is given (a column's name).
template <class Slot>
QAction* addCommand(QMenu& menu, const char* id, FlowListColumnManager* manager, Slot slot, const QString& title = {})
{
    QAction* item = addCommandItem(menu, QString::fromLatin1(id), title);
    QObject::connect(item, &QAction::triggered, manager, [manager, item, slot] { (manager->*slot)(item); });
    return item;
}

std::optional<FlowListColumn> representedColumn(QObject* sender)
{
    const auto* item = qobject_cast<QAction*>(sender);
    return item ? item->data().value<std::optional<FlowListColumn>>() : std::nullopt;
}

} // namespace

bool compareCustomColumns(const FlowListCustomColumn& a, const FlowListCustomColumn& b)
{
    const QString aName = collectionName(a.collection());
    const QString bName = collectionName(b.collection());
    if (aName != bName)
        return aName < bName;
    return a.columnTitle().compare(b.columnTitle(), Qt::CaseInsensitive) < 0;
}

FlowListColumnManager::FlowListColumnManager(FlowListTableView& tableView, AlertPresenter& alerts, QObject* parent)
    : QObject(parent), tableView_(tableView), alerts_(alerts)
{
    presentCustomColumnSheet = [](QWidget* window, std::shared_ptr<FlowListCustomColumn> column,
                                  std::function<void(int)> completion) {
        auto* sheet = new AddCustomColumnView(std::move(column), window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(sheet, &QDialog::finished, sheet, [completion](int result) { completion(result); });
        sheet->open();
    };
    connect(&tableView_, &FlowListTableView::headerMenuWillOpen, this,
            &FlowListColumnManager::updateInsertionColumnIndex);
}

bool FlowListColumnManager::isShown(const FlowListColumn& column) const
{
    return tableView_.columnWithIdentifier(column.rawValue()) >= 0;
}

void FlowListColumnManager::manageMenu(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { populateColumnsMenu(menu); });
}

void FlowListColumnManager::populateColumnsMenu(QMenu* menu)
{
    menu->clear();
    addCommand(
        *menu, kClearSorting, this, &FlowListColumnManager::clearSorting,
        ContextMenuItemTitleBuilder(commandTitle(QString::fromLatin1(kClearSorting)), QStringLiteral("(Ctrl+Click)"))
            .build()
            .text);
    menu->addSeparator();

    for (const auto& entry : FlowListColumn::menuLayout()) {
        if (!entry) {
            menu->addSeparator();
            continue;
        }
        QAction* item = addCommand(*menu, "toggleColumn:", this, &FlowListColumnManager::toggleColumn,
                                   menuTitle(entry->rawValue()));
        item->setChecked(isShown(*entry));
        item->setData(QVariant::fromValue(std::optional<FlowListColumn>(*entry)));
    }

    bool separated = false;
    for (const auto& tableColumn : tableView_.tableColumns()) {
        const auto& column = tableColumn->representation();
        if (!column || !column->isCustom())
            continue;
        if (!std::exchange(separated, true))
            menu->addSeparator();
        const auto& custom = column->customColumn();
        QAction* item = addCommand(*menu, "toggleColumn:", this, &FlowListColumnManager::toggleColumn,
                                   badged(custom->columnTitle(), custom->collection()));
        item->setChecked(true);
        item->setData(QVariant::fromValue(std::optional<FlowListColumn>(*column)));
    }
    menu->addSeparator();

    auto* submenu = new QMenu(QStringLiteral("Custom Columns"), menu);
    auto customColumns = FlowListKeys::flowListCustomColumns().get();
    std::stable_sort(customColumns.begin(), customColumns.end(),
                     [](const auto& a, const auto& b) { return compareCustomColumns(*a, *b); });
    if (!customColumns.empty()) {
        submenu->addSection(QStringLiteral("All Custom Columns"));
        for (const auto& custom : customColumns) {
            QAction* item = addCommand(*submenu, "selectCustomColumn:", this,
                                       &FlowListColumnManager::selectCustomColumn,
                                       badged(custom->columnTitle(), custom->collection()));
            item->setData(QVariant::fromValue(custom));
        }
        submenu->addSeparator();
    }
    addCommand(*submenu, "addCustomColumn:", this, &FlowListColumnManager::addCustomColumn);
    menu->addMenu(submenu);
    menu->addSeparator();
    addCommand(*menu, "resetColumns:", this, &FlowListColumnManager::resetColumns);

    for (QAction* item : menu->actions())
        item->setEnabled(validateMenuItem(item));
}

bool FlowListColumnManager::validateMenuItem(QAction* item)
{
    if (item && menuItemSelector(*item) == QLatin1String(kClearSorting))
        return tableView_.sortDescriptor().has_value();
    return true;
}

void FlowListColumnManager::updateInsertionColumnIndex(int column, bool fromMouse)
{
    // A menu asked for from the keyboard has no pointer to insert at.
    if (fromMouse)
        insertionColumnIndex_ = column;
}

void FlowListColumnManager::clearSorting(QObject*)
{
    tableView_.setSortDescriptor(std::nullopt);
}

void FlowListColumnManager::toggleColumn(QObject* sender)
{
    const auto column = representedColumn(sender);
    if (!column)
        return;
    // The item's check mark is the column's state before the click (Qt has
    // already flipped the item's own).
    if (isShown(*column)) {
        tableView_.removeTableColumn(column->rawValue());
        revealScrollers(tableView_);
    } else {
        insertColumn(*column);
    }
    saveColumns();
}

void FlowListColumnManager::insertColumn(const FlowListColumn& column)
{
    const auto infos = FlowListKeys::flowListColumnInfos().get();
    const auto saved = infos.find(column.rawValue());
    tableView_.addTableColumn(
        makeTableColumn(column, saved == infos.end() ? std::nullopt : std::optional<double>(saved->second.width)));
    if (insertionColumnIndex_ != -1) {
        const int last = static_cast<int>(tableView_.tableColumns().size()) - 1;
        tableView_.moveColumn(last, std::min(insertionColumnIndex_ + 1, last));
    }
    revealScrollers(tableView_);
}

void FlowListColumnManager::addCustomColumn(QObject*)
{
    QWidget* window = tableView_.window();
    if (!window || !window->isVisible())
        return;
    auto column = std::make_shared<FlowListCustomColumn>();
    QPointer<FlowListColumnManager> self(this);
    presentCustomColumnSheet(window, column, [self, column](int response) {
        if (self && response == 1)
            self->storeCustomColumn(column);
    });
}

void FlowListColumnManager::storeCustomColumn(const std::shared_ptr<FlowListCustomColumn>& column)
{
    auto stored = FlowListKeys::flowListCustomColumns().get();
    if (std::any_of(stored.begin(), stored.end(), [&](const auto& c) { return *c == *column; }))
        return;
    const QString identifier = column->columnIdentifier();
    const auto sameIdentifier = std::find_if(stored.begin(), stored.end(),
                                             [&](const auto& c) { return c->columnIdentifier() == identifier; });
    if (sameIdentifier != stored.end()) {
        // One column per identifier (the width and the shown list know
        // columns by it): a second one with another title renames the first.
        (*sameIdentifier)->setColumnTitle(column->columnTitle());
        FlowListKeys::flowListCustomColumns().set(stored);
        const int shown = tableView_.columnWithIdentifier(identifier);
        if (shown >= 0) {
            const auto tableColumn = tableView_.tableColumns()[shown];
            tableColumn->representation()->customColumn()->setColumnTitle(column->columnTitle());
            tableColumn->setTitle(column->columnTitle());
            tableView_.horizontalHeader()->viewport()->update();
        } else {
            insertColumn(FlowListColumn::custom(*sameIdentifier));
        }
        saveColumns();
        return;
    }
    stored.push_back(column);
    FlowListKeys::flowListCustomColumns().set(stored);
    insertColumn(FlowListColumn::custom(column));
    saveColumns();
}

void FlowListColumnManager::selectCustomColumn(QObject* sender)
{
    const auto* item = qobject_cast<QAction*>(sender);
    const auto column = item ? item->data().value<std::shared_ptr<FlowListCustomColumn>>() : nullptr;
    QWidget* window = tableView_.window();
    if (!column || !window || !window->isVisible())
        return;
    const auto show = [this, column] {
        if (!isShown(FlowListColumn::custom(column))) {
            insertColumn(FlowListColumn::custom(column));
            saveColumns();
        }
    };
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier) {
        show();
        return;
    }
    Alert alert;
    alert.messageText = column->columnTitle();
    alert.buttons = {QStringLiteral("Show this Column"), QStringLiteral("Delete this Column"),
                     QStringLiteral("Cancel")};
    alert.style = AlertStyle::warning;
    QPointer<FlowListColumnManager> self(this);
    alerts_.beginSheet(alert, window, [self, column, show](AlertResult result) {
        if (!self)
            return;
        if (result.response == Alert::firstButtonReturn)
            show();
        else if (result.response == Alert::firstButtonReturn + 1)
            self->deleteCustomColumn(column);
    });
}

void FlowListColumnManager::deleteCustomColumn(const std::shared_ptr<FlowListCustomColumn>& column)
{
    auto stored = FlowListKeys::flowListCustomColumns().get();
    std::erase_if(stored, [&](const auto& c) { return *c == *column; });
    FlowListKeys::flowListCustomColumns().set(stored);
    const QString identifier = column->columnIdentifier();
    if (tableView_.columnWithIdentifier(identifier) >= 0) {
        tableView_.removeTableColumn(identifier);
        revealHorizontalScroller(tableView_);
        saveColumns();
    }
}

void FlowListColumnManager::resetColumns(QObject*)
{
    QList<std::shared_ptr<FlowListTableColumn>> columns;
    for (const FlowListColumn& column : FlowListColumn::defaultColumns())
        columns.append(makeTableColumn(column));
    tableView_.setUpdatesEnabled(false);
    tableView_.flowListModel()->setColumns(columns);
    FlowListKeys::flowListColumnInfos().set({});
    tableView_.setUpdatesEnabled(true);
    tableView_.sizeLastColumnToFit();
    revealHorizontalScroller(tableView_);
    saveColumns();
}

void FlowListColumnManager::loadColumns()
{
    const auto infos = FlowListKeys::flowListColumnInfos().get();
    const auto customColumns = FlowListKeys::flowListCustomColumns().get();
    const auto saved = FlowListKeys::flowListColumns().get();
    QList<std::shared_ptr<FlowListTableColumn>> columns;
    const auto widthOf = [&](const FlowListColumn& column) -> std::optional<double> {
        const auto found = infos.find(column.rawValue());
        return found == infos.end() ? std::nullopt : std::optional<double>(found->second.width);
    };
    for (const FlowListColumn& column : saved) {
        if (column.isCustom() && std::none_of(customColumns.begin(), customColumns.end(), [&](const auto& c) {
                return *c == *column.customColumn();
            }))
            continue;
        columns.append(makeTableColumn(column, widthOf(column)));
    }
    if (columns.isEmpty()) {
        for (const FlowListColumn& column : FlowListColumn::defaultColumns())
            columns.append(makeTableColumn(column));
    }
    tableView_.flowListModel()->setColumns(columns);

    std::optional<FlowSortDescriptor> descriptor = FlowListKeys::flowListSortDescriptor().get();
    if (descriptor && tableView_.columnWithIdentifier(descriptor->key()) < 0)
        descriptor.reset();
    tableView_.setSortDescriptor(descriptor);
}

void FlowListColumnManager::saveColumns()
{
    std::vector<FlowListColumn> columns;
    auto infos = FlowListKeys::flowListColumnInfos().get();
    for (const auto& tableColumn : tableView_.tableColumns()) {
        if (!tableColumn->representation())
            continue;
        columns.push_back(*tableColumn->representation());
        infos[tableColumn->identifier()] = FlowListColumnInfo {tableColumn->width()};
    }
    FlowListKeys::flowListColumns().set(columns);
    FlowListKeys::flowListColumnInfos().set(infos);
}

void FlowListColumnManager::saveSortDescriptor()
{
    FlowListKeys::flowListSortDescriptor().set(tableView_.sortDescriptor());
}

} // namespace vardun

#include "moc_FlowListColumnManager.cpp"
