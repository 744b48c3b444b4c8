#pragma once

// The live list of an event-stream response's events: a table over an
// SSEList fed by the response's poller, the filter bar under it, sorting by ID, Event or Time, and the Clear button.
// Rows are handles into the list; a cell's text is read from its event only when the cell is drawn. Main thread only.

#include "core/flows/ServerSentEvent.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/TableColumnLayout.h"
#include "find/InspectorFormatWatchers.h"
#include "find/TextSearchModel.h"
#include "inspectors/streaming/InspectorListInsetsScalableCell.h"
#include "inspectors/streaming/SSEList.h"
#include "inspectors/streaming/StreamListCommands.h"
#include "inspectors/streaming/StreamListStyle.h"
#include "ui_common/StyledTableCells.h"
#include "ui_common/TableViewBase.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class SSEListController;
class SSEListSearchBarController;

class SSEListControllerDelegate {
public:
    virtual ~SSEListControllerDelegate() = default;
    virtual void listControllerDidSelect(SSEListController& controller, const SSEEventHandle& event) = 0;
};

// ---- Cells -------------------------------------------------------------------------

// Draws the row's background across the cell and the text between the
// cell's insets, scaled by insetsScale: round(inset x scale).
template <class Base>
class SSEInsetCellView : public Base, public InspectorListInsetsScalableCell {
public:
    SSEInsetCellView(double leadingInset, double trailingInset, QObject* parent)
        : Base(parent), leadingInset_(leadingInset), trailingInset_(trailingInset)
    {
    }

    double insetsScale() const override { return insetsScale_; }
    void setInsetsScale(double scale) override { insetsScale_ = scale; }
    int leadingConstant() const;
    int trailingConstant() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    double leadingInset_;
    double trailingInset_;
    double insetsScale_ = 1.0;
};

class SSEIDCellView final : public SSEInsetCellView<SubtleTableCellView> {
    Q_OBJECT
public:
    explicit SSEIDCellView(QObject* parent = nullptr) : SSEInsetCellView(4, 5, parent) {}
};

class SSECommonCellView final : public SSEInsetCellView<QStyledItemDelegate> {
    Q_OBJECT
public:
    explicit SSECommonCellView(QObject* parent = nullptr) : SSEInsetCellView(4, 5, parent) {}
};

class SSETimeCellView final : public SSEInsetCellView<SubtleTableCellView> {
    Q_OBJECT
public:
    explicit SSETimeCellView(QObject* parent = nullptr) : SSEInsetCellView(4, 2, parent) {}
};

// ---- Table ---------------------------------------------------------------------------

// The rows the table has been told of; the list may be ahead of them while
// a batch is being inserted.
class SSEListTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    SSEListTableModel(SSEListController& controller, TableColumnLayout& columns);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void reloadAll();
    // Tells the table of rows [first, first + count) the list has gained.
    void noteInsertedRows(int first, int count);

    // The text of the column for the event ("Time": the local time of day
    // with milliseconds; empty without one).
    static QString cellText(const ServerSentEvent& event, SSEListColumn column);

private:
    SSEListController& controller_;
    TableColumnLayout& columns_;
    int rowCount_ = 0;
};

using SSETableView = StreamTableView;

// ---- Controller ----------------------------------------------------------------------

class SSEListController final : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr int filterBarHeight = 40;

    explicit SSEListController(QWidget* parent = nullptr);
    ~SSEListController() override;

    SSETableView* tableView() const { return tableView_; }
    SSEListTableModel* tableModel() const { return model_; }
    SSEListSearchBarController* searchBarController() const { return searchBarController_; }
    TableColumnLayout& columnLayout() { return columnLayout_; }

    SSEList* eventList() const { return eventList_.get(); }
    void setEventList(std::unique_ptr<SSEList> list);
    const std::shared_ptr<SSEFilterParameters>& filterParameters() const { return filterParameters_; }
    const SSEEventHandle& selectedEvent() const { return selectedEvent_; }
    const inspector::ListFontOptionsWatcher& listFontOptionsWatcher() const { return listFontOptionsWatcher_; }
    const TextFindableTableListStylePolicy::ResolvedStyle& listStyle() const { return listStyle_; }
    QFont listFont() const;
    QFont digitFont() const;
    void setDelegate(SSEListControllerDelegate* delegate) { delegate_ = delegate; }

    const std::shared_ptr<ServerSentEventPoller>& eventPoller() const { return eventPoller_; }
    // Empties the list and follows the new poller from its first event.
    void setEventPoller(std::shared_ptr<ServerSentEventPoller> poller);

    const std::vector<SSESortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<SSESortDescriptor> descriptors);
    // A header click: the column's ordering, the other way round when it is
    // the current one; Ctrl-click removes the ordering.
    void headerClicked(int section, Qt::KeyboardModifiers modifiers);
    // The user shows or hides a column ("Data" always stays).
    void setColumnHidden(const QString& identifier, bool hidden);
    bool canHideColumn(const QString& identifier) const;
    void sizeLastColumnToFit();

    void appendEvents(const ServerSentEvents& events);
    void filterParametersDidChange(SSEFilterUpdate update);
    void applyListFontOptions();
    // The row of the event among the displayed ones; -1 when not shown.
    int rowOf(const SSEEventHandle& event) const;

    bool validateMenuItem(QAction* item) override;

    // Empties the list (the detail shows no event); with `inEngineToo` the
    // engine drops the events received so far for good and the poller
    // counts from 0 again.
    void clear(bool inEngineToo);
    // The list's context menu: the plain clear and the engine-dropping one.
    QMenu* makeClearMenu();

public slots:
    // Alt-click also has the engine drop the events received so far.
    void clearButtonClicked(QObject* sender);
    void clearSorting(QObject* sender);
    void performFindPanelAction(QObject* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sortDescriptorsDidChange();
    void selectionDidChange();
    void scrollToBeginning();
    void emptyList();
    QMenu* columnsMenu();
    StreamListClearing clearing();
    void updateSortIndicator();

    TableColumnLayout columnLayout_;
    SSETableView* tableView_;
    SSEListTableModel* model_;
    SSEListSearchBarController* searchBarController_;
    std::vector<QStyledItemDelegate*> cellViews_;
    std::optional<AnyCancellable> eventsSubscription_;
    std::optional<AnyCancellable> filterParametersSubscription_;
    std::optional<AnyCancellable> listFontOptionsSubscription_;
    std::unique_ptr<SSEList> eventList_;
    SSEEventHandle selectedEvent_;
    std::shared_ptr<SSEFilterParameters> filterParameters_;
    inspector::ListFontOptionsWatcher listFontOptionsWatcher_;
    TextFindableTableListStylePolicy::ResolvedStyle listStyle_;
    SSEListControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ServerSentEventPoller> eventPoller_;
    std::vector<SSESortDescriptor> sortDescriptors_;
};

} // namespace vardun
