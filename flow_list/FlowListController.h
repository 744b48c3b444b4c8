#pragma once

// The flow table of one session window: follows the session's filtered and
// trimmed flows, keeps the selection across changes and hands it to the
// session, follows the end of the list, refreshes the visible rows of
// unfinished flows, applies sort changes, and answers the window's flow-list
// commands (FlowListHandling) and its own (copy, delete, find, double-click).
// Main thread only.

#include "flow_list/RequestCommandResponder.h"
#include "flow_list/ListFontOptionsWatcher.h"
#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowListSorter.h"
#include "flow_list/model/FlowSortDescriptor.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/InspectorHosting.h"
#include "hosting/SessionWindowHandlers.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

class QAction;

namespace vardun {

class AlertPresenter;
class FlowListCellDelegate;
class FlowListColumnManager;
class FlowListTableModel;
class FlowListTableView;
class Session;
class FlowListHost;
enum class FlowAdditionAction;

class FlowListController final : public FlowListPane, public FlowListHandling, public MenuItemValidation {
    Q_OBJECT

public:
    // Every delivery postpones the next refresh by this much.
    static constexpr int autorefreshInterval = 330; // ms

    // `alerts`: where the commands' questions and failures show (outlives
    // the list); `windows`: what the request commands open (none: those
    // commands are off).
    explicit FlowListController(AlertPresenter& alerts, RequestCommandWindows windows = {}, QWidget* parent = nullptr);
    ~FlowListController() override;

    // The flows pane calls these once, in this order.
    void setSession(std::shared_ptr<Session> session) override;
    void subscribeToSession() override;

    QList<QUuid> displayedFlowIDs() const override;
    std::vector<std::shared_ptr<Flow>> displayedFlows() const override;
    // Selects the flow's row alone and centres it; false (nothing changed)
    // when the flow is not listed.
    bool selectFlow(const QUuid& flowID) override;
    // Removes the listed flows among `flowIDs`; when nothing of the
    // selection survives, forward selects the row after the removed
    // selection, backward the one before it, none nothing.
    void adjustSelectionAfterRemoving(const QSet<QUuid>& flowIDs, SelectionMove move) override;
    void clearList() override;
    void deselectAll() override;

    // Shared with the request commands.
    const std::shared_ptr<FlowList>& flowList() const { return flowList_; }
    FlowListTableView* tableView() const { return tableView_; }
    FlowListTableModel* model() const { return model_; }
    FlowListColumnManager* columnManager() const { return columnManager_; }
    const ListFontOptionsWatcher& fontOptionsWatcher() const { return fontOptionsWatcher_; }
    double cellInsetsScale() const { return cellInsetsScale_; }
    bool hasAutorefreshTimer() const { return autorefreshTimer_.isActive(); }
    // Whether a sort is awaited (long lists sort off the main thread).
    bool isSorting() const { return sorter_->isSorting(); }
    // Lists this long and longer sort off the main thread.
    void setSortSynchronousLimit(size_t flowCount) { sorter_->setSynchronousLimit(flowCount); }
    const QSet<QUuid>& trackedCompletedFlows() const { return trackedCompletedFlows_; }
    // The object that carries out the commands on flows; null until the
    // request commands exist.
    RequestCommandResponder* requestCommandResponder() const { return requestCommandResponder_; }

    // The row to select after removing `removedRows` (numbers before the
    // removal) when nothing of `previousSelection` survives; `rowCount` is
    // the count after it. True: the row after the selection, false: the one
    // before; none without a selection.
    static std::optional<int> replacementRow(const RowSet& removedRows, const RowSet& previousSelection,
                                             bool movesSelection, int rowCount);
    // Insets grow with the font: 1 at 11 pixels, toward 1.9.
    static double insetsScale(int fontSize);
    static int rowHeight(double insetsScale, double zeroCharHeight);

    bool validateMenuItem(QAction* item) override;

public slots:
    // The selected flows' URLs, one a line, on the clipboard; a beep without any.
    void copy(QObject* sender);
    // The Edit menu's Delete and the Delete keys: the request commands' delete.
    void performDelete(QObject* sender);
    // Find (tag 1) moves the focus to the window's search bar.
    void performFindPanelAction(QObject* sender);
    // A double-click on the one selected row opens it (Alt: in the URL viewer).
    void tableViewDoubleClicked(QObject* sender);
    // Repaints the visible rows; the timer's refresh (all false) skips rows
    // of flows it saw completed already.
    void reloadVisibleRows(bool all);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void configureTableView();
    void makeRequestCommandResponder(AlertPresenter& alerts, RequestCommandWindows windows);
    void linkRequestCommandResponder(FlowListHost& host);
    void unlinkRequestCommandResponder(FlowListHost& host);
    void applyFontOptions();
    void applyFilteredFlows(std::vector<std::shared_ptr<Flow>> flows, FlowAdditionAction action);
    void sortDescriptorDidChange(const std::optional<FlowSortDescriptor>& previous);
    void didClickTableColumn(int column, Qt::KeyboardModifiers modifiers);
    // `reloads`: a new sort, whose result reloads the table; else a re-sort
    // after a delivery, whose result moves the rows in place.
    void sortList(const std::optional<FlowSortDescriptor>& descriptor, bool reloads);
    void applySortResult(FlowSortResult result);
    void sendSorting(bool sorting);
    void selectRows(const RowSet& rows);
    RowSet selectedRows() const;
    void publishSelection();
    void sendFlowCount();
    // The number column is made wide enough for the largest number listed
    // so far (never narrower): the default width shows five digits.
    void fitNumberColumn();
    void startAutorefreshTimer();
    void stopAutorefreshTimer();
    // The window showing the list; null outside one.
    FlowListHost* host() const;
    // The host the list attached itself to when shown; null once it is gone.
    FlowListHost* linkedHost() const;

    std::shared_ptr<FlowList> flowList_;
    std::unique_ptr<FlowListSorter> sorter_; // Refers to the list: goes first.
    AnyCancellable sortResultsSubscription_;
    AnyCancellable sortProgressSubscription_;
    quint64 lastSortRequest_ = 0;
    quint64 staleThrough_ = 0;   // Results of this request and earlier ones are dropped.
    bool reloadPending_ = false; // The next result answers a new sort.
    bool sorting_ = false;
    FlowListTableView* tableView_;                              // Owned by this widget.
    FlowListTableModel* model_;                                 // Owned by this widget.
    FlowListCellDelegate* delegate_;                            // Owned by this widget.
    FlowListColumnManager* columnManager_;                      // Owned by this widget.
    QPointer<RequestCommandResponder> requestCommandResponder_; // Owned by this widget.
    std::shared_ptr<Session> session_;
    ListFontOptionsWatcher fontOptionsWatcher_;
    AnyCancellable fontOptionsSubscription_;
    AnyCancellable filteredFlowsSubscription_;
    AnyCancellable trimmedFlowsSubscription_;
    QMetaObject::Connection focusRequestConnection_;
    QPointer<QObject> linkedHost_; // a FlowListHost's hostObject()
    QTimer autorefreshTimer_;
    QSet<QUuid> trackedCompletedFlows_;
    double cellInsetsScale_ = 1.0;
    qint64 largestNumber_ = 0; // Of the flows listed since the controller was made.
    bool hasAppeared_ = false;
    // Our own steps change the selection several times; the session hears
    // the outcome once.
    int selectionUpdates_ = 0;
    bool selectionChangedInUpdate_ = false; // The view's selection changed during our own steps.
    QList<QUuid> publishedSelection_;
};

} // namespace vardun
