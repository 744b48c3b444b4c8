#pragma once

// The columns of one flow table: the Columns menu (the header's context
// menu and the main menu's Columns submenu) and its commands, and the
// columns and the sort order loaded from and saved to the settings.
// Main thread only.

#include "flow_list/model/FlowListColumn.h"
#include "foundation/widgets/ResponderChain.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace vardun {

class AlertPresenter;
class FlowListTableView;

class FlowListColumnManager final : public QObject, public MenuItemValidation {
    Q_OBJECT

public:
    // The table and `alerts` (the custom columns' question) outlive the
    // manager.
    FlowListColumnManager(FlowListTableView& tableView, AlertPresenter& alerts, QObject* parent = nullptr);

    // The display index right of which a shown column goes: the column
    // under the pointer when the header menu was opened; -1 appends.
    int insertionColumnIndex() const { return insertionColumnIndex_; }
    void setInsertionColumnIndex(int index) { insertionColumnIndex_ = index; }

    // Empties `menu` and fills it with the columns and their commands.
    void populateColumnsMenu(QMenu* menu);
    // Each opening of `menu` fills it anew (the header's menu).
    void manageMenu(QMenu* menu);

    // Builds the table's columns and sort order from the settings.
    void loadColumns();
    // The shown columns in their order, and their widths.
    void saveColumns();
    void saveSortDescriptor();

    bool validateMenuItem(QAction* item) override;

    // Shows the add-column dialog on `window` and calls back with its
    // result (1 for Add); tests answer it themselves.
    using CustomColumnSheet = std::function<void(QWidget* window, std::shared_ptr<FlowListCustomColumn> column,
                                                 std::function<void(int response)> completion)>;
    CustomColumnSheet presentCustomColumnSheet;

    // The items' commands, each with its menu item as sender.
public slots:
    void clearSorting(QObject* sender);
    void toggleColumn(QObject* sender);
    void addCustomColumn(QObject* sender);
    void selectCustomColumn(QObject* sender);
    void resetColumns(QObject* sender);

private:
    void insertColumn(const FlowListColumn& column);
    void storeCustomColumn(const std::shared_ptr<FlowListCustomColumn>& column);
    void deleteCustomColumn(const std::shared_ptr<FlowListCustomColumn>& column);
    void updateInsertionColumnIndex(int column, bool fromMouse);
    bool isShown(const FlowListColumn& column) const;

    FlowListTableView& tableView_; // Not owned; outlives the manager.
    AlertPresenter& alerts_;
    int insertionColumnIndex_ = -1;
};

// The submenu's order: request headers first, each collection by title
// ignoring case.
bool compareCustomColumns(const FlowListCustomColumn& a, const FlowListCustomColumn& b);

} // namespace vardun

Q_DECLARE_METATYPE(std::optional<vardun::FlowListColumn>)
Q_DECLARE_METATYPE(std::shared_ptr<vardun::FlowListCustomColumn>)
