#include "flow_list/FlowListController.h"

#include "flow_list/RequestCommandResponder.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "core/flows/RequestURL.h"
#include "flow_list/FlowListCells.h"
#include "flow_list/FlowListColumnManager.h"
#include "flow_list/FlowListTableColumn.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ScrollViews.h"
#include "foundation/widgets/TableRows.h"
#include "hosting/FlowListHost.h"
#include "hosting/SessionWindowDispatcher.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

// Counts our own selection steps; the outermost one publishes.
class SelectionUpdate {
public:
    SelectionUpdate(int& depth, std::function<void()> done) : depth_(depth), done_(std::move(done)) { ++depth_; }
    ~SelectionUpdate()
    {
        if (--depth_ == 0)
            done_();
    }
    SelectionUpdate(const SelectionUpdate&) = delete;
    SelectionUpdate& operator=(const SelectionUpdate&) = delete;

private:
    int& depth_;
    std::function<void()> done_;
};

} // namespace

FlowListController::FlowListController(AlertPresenter& alerts, RequestCommandWindows windows, QWidget* parent)
    : FlowListPane(parent)
    , flowList_(std::make_shared<FlowList>())
    , sorter_(std::make_unique<FlowListSorter>(*flowList_))
    , tableView_(new FlowListTableView(this))
    , model_(new FlowListTableModel(flowList_, this))
    , delegate_(new FlowListCellDelegate(this))
    , columnManager_(new FlowListColumnManager(*tableView_, alerts, this))
{
    setObjectName(QStringLiteral("FlowListController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView_);
    tableView_->setFlowListModel(model_);
    tableView_->setItemDelegate(delegate_);
    // A number column shown again comes back in its saved width.
    connect(model_, &QAbstractItemModel::columnsInserted, this, [this] { fitNumberColumn(); });

    sortResultsSubscription_ = sorter_->results().sink(
        [this](const FlowSortResult& result) { applySortResult(result); });
    sortProgressSubscription_ = sorter_->progress().sink(
        [this](const FlowSortProgress& progress) { sendSorting(progress.phase != FlowSortProgress::Phase::idle); });

    makeRequestCommandResponder(alerts, std::move(windows));
    configureTableView();

    fontOptionsSubscription_ = fontOptionsWatcher_.changesPublisher().sink(
        [self = QPointer(this)](const std::monostate&) {
            if (self)
                self->applyFontOptions();
        });
    fontOptionsWatcher_.startObserving();
    applyFontOptions();

    // A child, named, so that a test of painting alone can find it.
    autorefreshTimer_.setParent(this);
    autorefreshTimer_.setObjectName(QStringLiteral("autorefresh"));
    autorefreshTimer_.setInterval(autorefreshInterval);
    autorefreshTimer_.setTimerType(Qt::CoarseTimer);
    connect(&autorefreshTimer_, &QTimer::timeout, this, [this] { reloadVisibleRows(false); });
}

FlowListController::~FlowListController()
{
    // The table goes after this object's members: it must not call back.
    QObject::disconnect(tableView_->selectionModel(), nullptr, this, nullptr);
    QObject::disconnect(tableView_, nullptr, this, nullptr);
    if (FlowListHost* host = linkedHost()) {
        if (host->dispatcher().flowListHandler() == this)
            host->dispatcher().setFlowListHandler(nullptr);
        unlinkRequestCommandResponder(*host);
        host->setColumnsMenuPopulator(nullptr);
    }
}

// MARK: - Set-up

void FlowListController::makeRequestCommandResponder(AlertPresenter& alerts, RequestCommandWindows windows)
{
    // It gives the table its rows' context menu.
    requestCommandResponder_ = new RequestCommandResponder(*tableView_, flowList_, alerts, std::move(windows), this);
}

void FlowListController::linkRequestCommandResponder(FlowListHost& host)
{
    requestCommandResponder_->setWindowDispatcher(&host.dispatcher());
    requestCommandResponder_->setRepeatedRequestManager(&host.repeatedRequestManager());
    // The window's commands reach it after the window controller.
    host.setNextResponder(requestCommandResponder_);
}

void FlowListController::unlinkRequestCommandResponder(FlowListHost& host)
{
    requestCommandResponder_->setWindowDispatcher(nullptr);
    requestCommandResponder_->setRepeatedRequestManager(nullptr);
    if (host.nextResponder() == requestCommandResponder_)
        host.setNextResponder(nullptr);
}

void FlowListController::configureTableView()
{
    columnManager_->setInsertionColumnIndex(-1);
    columnManager_->loadColumns();
    // An ascending sort by number is arrival order: none is kept.
    const std::optional<FlowSortDescriptor> loaded = tableView_->sortDescriptor();
    if (loaded && loaded->key() == FlowListColumn(FlowListColumn::Case::number).rawValue() && loaded->ascending()) {
        const QSignalBlocker blocker(tableView_);
        tableView_->setSortDescriptor(std::nullopt);
    }
    connect(tableView_, &FlowListTableView::sortDescriptorChanged, this, &FlowListController::sortDescriptorDidChange);
    sortDescriptorDidChange(std::nullopt);

    auto* headerMenu = new QMenu(this);
    columnManager_->manageMenu(headerMenu);
    tableView_->setHeaderMenu(headerMenu);

    connect(tableView_, &FlowListTableView::didClickTableColumn, this, &FlowListController::didClickTableColumn);
    connect(tableView_, &QAbstractItemView::doubleClicked, this, [this] { tableViewDoubleClicked(tableView_); });
    connect(tableView_, &FlowListTableView::columnDidResize, columnManager_, [this] { columnManager_->saveColumns(); });
    connect(tableView_, &FlowListTableView::columnDidMove, columnManager_, [this] { columnManager_->saveColumns(); });
    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (selectionUpdates_ == 0)
            publishSelection();
        else
            selectionChangedInUpdate_ = true;
    });
}

void FlowListController::setSession(std::shared_ptr<Session> session)
{
    session_ = std::move(session);
}

void FlowListController::subscribeToSession()
{
    if (!session_)
        return;
    QPointer self(this);
    // The first list comes through the event loop, never inside this call.
    filteredFlowsSubscription_ = session_->filteredFlowsPublisher()
                                     .deferFirst(CustomScheduler::main())
                                     .sink([self](const Session::FilteredFlows& filtered) {
                                         if (self)
                                             self->applyFilteredFlows(filtered.take(), filtered.second);
                                     });
    trimmedFlowsSubscription_ = session_->trimmedFlowsPublisher().sink([self](const QSet<QUuid>& flowIDs) {
        if (self)
            self->adjustSelectionAfterRemoving(flowIDs, SelectionMove::none);
    });
}

FlowListHost* FlowListController::host() const
{
    return FlowListHost::containing(this);
}

FlowListHost* FlowListController::linkedHost() const
{
    return dynamic_cast<FlowListHost*>(linkedHost_.data());
}

void FlowListController::showEvent(QShowEvent* event)
{
    FlowListPane::showEvent(event);
    if (FlowListHost* host = this->host()) {
        linkedHost_ = host->hostObject();
        host->dispatcher().setFlowListHandler(this);
        linkRequestCommandResponder(*host);
        host->setColumnsMenuPopulator([self = QPointer(this)](QMenu* menu) {
            if (!self)
                return false;
            self->columnManager_->setInsertionColumnIndex(-1);
            self->columnManager_->populateColumnsMenu(menu);
            return true;
        });
        QObject::disconnect(focusRequestConnection_);
        focusRequestConnection_ = connect(
            &SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted, this,
            [this](const QString& name, QObject* object) {
                FlowListHost* mine = this->host();
                if (name == QLatin1String(SessionWindowNotification::focusFlowListRequested) && mine
                    && object == mine->hostWindow())
                    tableView_->setFocus(Qt::OtherFocusReason);
            });
        if (!std::exchange(hasAppeared_, true))
            tableView_->setFocus(Qt::OtherFocusReason);
    }
    startAutorefreshTimer();
}

void FlowListController::hideEvent(QHideEvent* event)
{
    FlowListPane::hideEvent(event);
    if (FlowListHost* host = linkedHost())
        unlinkRequestCommandResponder(*host);
    QObject::disconnect(focusRequestConnection_);
    stopAutorefreshTimer();
}

// MARK: - Fonts

double FlowListController::insetsScale(int fontSize)
{
    return 1 + 0.9 * (1 - std::exp(-0.22 * std::max(0, fontSize - 11)));
}

int FlowListController::rowHeight(double insetsScale, double zeroCharHeight)
{
    return static_cast<int>(std::round(8 * insetsScale) + zeroCharHeight);
}

void FlowListController::applyFontOptions()
{
    const FontOptions options = fontOptionsWatcher_.fontOptions();
    cellInsetsScale_ = insetsScale(options.fontSize);
    model_->setFontOptions(options);
    delegate_->setInsetsScale(cellInsetsScale_);
    QHeaderView* rows = tableView_->verticalHeader();
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(rowHeight(cellInsetsScale_, fontOptionsWatcher_.zeroCharHeight()));
    fitNumberColumn();
    tableView_->viewport()->update();
}

void FlowListController::fitNumberColumn()
{
    const FlowListColumn number(FlowListColumn::Case::number);
    const qsizetype section = model_->columnLayout().section(number.rawValue());
    if (section < 0 || largestNumber_ <= 0)
        return;
    // Digits are of equal width in this column, so the longest number is the widest.
    const QString text = QString::number(largestNumber_);
    const FlowListCellInsets insets = cellInsets(number.cellKind(), cellInsetsScale_);
    const int needed = static_cast<int>(
                           std::ceil(QFontMetricsF(cellFont(number, model_->fontOptions())).horizontalAdvance(text)))
                       + insets.textLeading + insets.textTrailing + 1;
    QHeaderView* header = tableView_->horizontalHeader();
    if (header->sectionSize(static_cast<int>(section)) < needed)
        header->resizeSection(static_cast<int>(section), needed); // Held within the column's limits.
}

// MARK: - Deliveries

void FlowListController::applyFilteredFlows(std::vector<std::shared_ptr<Flow>> flows, FlowAdditionAction action)
{
    // Rows added at the end leave the selected rows and their flows as they
    // were: the selection is published again only when something changed
    // it meanwhile (a replace, a re-sort answered at once). Reading a
    // million selected rows' ids to find that out cost 23 ms a delivery.
    const bool supplement = action != FlowAdditionAction::replace;
    if (selectionUpdates_ == 0)
        selectionChangedInUpdate_ = false;
    SelectionUpdate update(selectionUpdates_, [this, supplement] {
        if (!supplement || selectionChangedInUpdate_)
            publishSelection();
    });
    const qint64 largestBefore = largestNumber_;
    for (const auto& flow : flows)
        largestNumber_ = std::max(largestNumber_, flow->number());
    const bool lastRowVisible = isLastRowVisible(*tableView_);
    const std::optional<FlowSortDescriptor> descriptor = tableView_->sortDescriptor();
    if (action == FlowAdditionAction::replace) {
        // One selected flow stays selected if it is still listed; a larger
        // selection is not kept through a new filter.
        const RowSet selected = selectedRows();
        std::optional<QUuid> kept;
        if (selected.size() == 1) {
            const QUuid id = flowList_->at(selected.front())->flowID();
            if (std::any_of(flows.begin(), flows.end(), [&](const auto& flow) { return flow->flowID() == id; }))
                kept = id;
        }
        if (!kept)
            tableView_->clearSelection();
        clearList();
        model_->appendFlows(std::move(flows));
        if (kept)
            selectRows(flowList_->rows({*kept}));
    } else {
        // Rows added at the end move no selected row: the selection stays.
        model_->appendFlows(std::move(flows));
    }
    // Arrival order needs no sort after an append; a sort keeps the
    // selected flows selected when its result comes.
    if (descriptor)
        sortList(descriptor, false);
    // Measured again only when the largest number has more digits.
    if (largestBefore == 0 || QString::number(largestNumber_).size() > QString::number(largestBefore).size())
        fitNumberColumn();
    if (lastRowVisible && !flowList_->isEmpty())
        tableView_->scrollToBottom();
    else if (tableView_->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, tableView_->verticalScrollBar()))
        // Bars that are always shown need no revealing; the reveal scrolls
        // the viewport a pixel and back, moving every pixel of it twice
        // (about 14 ms a delivery in a window 1,000 rows tall).
        revealVerticalScroller(*tableView_);
    reloadVisibleRows(true);
    // Deliveries refresh the rows themselves: the timer waits.
    if (autorefreshTimer_.isActive())
        autorefreshTimer_.start();
    sendFlowCount();
}

void FlowListController::adjustSelectionAfterRemoving(const QSet<QUuid>& flowIDs, SelectionMove move)
{
    if (flowIDs.isEmpty())
        return;
    const RowSet removed = flowList_->rows(flowIDs);
    if (removed.empty()) {
        sendFlowCount();
        return;
    }
    SelectionUpdate update(selectionUpdates_, [this] { publishSelection(); });
    const RowSet previousSelection = selectedRows();
    QSet<QUuid> survivors;
    for (const QUuid& id : flowList_->flowIDs(previousSelection)) {
        if (!flowIDs.contains(id))
            survivors.insert(id);
    }
    // Qt follows its current cell when that row goes, back to its column:
    // a removal moves no column out of sight.
    const int scrolledAcross = tableView_->horizontalScrollBar()->value();
    model_->removeFlowRows(removed);
    tableView_->horizontalScrollBar()->setValue(scrolledAcross);
    // The smaller set is walked: a trim names 100,000 flows, a page tracks
    // a thousand.
    if (trackedCompletedFlows_.size() < flowIDs.size())
        trackedCompletedFlows_.removeIf([&](const QUuid& id) { return flowIDs.contains(id); });
    else
        trackedCompletedFlows_.subtract(flowIDs);
    RowSet selection = flowList_->rows(survivors);
    std::optional<int> replacement;
    if (selection.empty() && !flowList_->isEmpty() && move != SelectionMove::none) {
        replacement = replacementRow(removed, previousSelection, move == SelectionMove::forward, flowList_->count());
        if (replacement)
            selection = {*replacement};
    }
    selectRows(selection);
    // The row the selection moved on to is the one the next Delete takes:
    // it must be in sight.
    if (replacement)
        scrollRowToVisible(*tableView_, *replacement);
    sendFlowCount();
}

std::optional<int> FlowListController::replacementRow(const RowSet& removedRows, const RowSet& previousSelection,
                                                      bool movesSelection, int rowCount)
{
    if (previousSelection.empty())
        return std::nullopt;
    const auto isRemoved = [&](int row) { return std::binary_search(removedRows.begin(), removedRows.end(), row); };
    const auto removedBelow = [&](int row) {
        return static_cast<int>(std::lower_bound(removedRows.begin(), removedRows.end(), row) - removedRows.begin());
    };
    const int rowsBefore = rowCount + static_cast<int>(removedRows.size());
    if (movesSelection) {
        for (int i = previousSelection.back() + 1; i < rowsBefore; ++i) {
            if (!isRemoved(i))
                return i - removedBelow(i);
        }
        return rowCount - 1;
    }
    for (int e = previousSelection.front() - 1; e >= 0; --e) {
        if (!isRemoved(e))
            return e - removedBelow(e);
    }
    return 0;
}

void FlowListController::clearList()
{
    SelectionUpdate update(selectionUpdates_, [this] { publishSelection(); });
    tableView_->scrollToTop();
    // A sort of the old rows is of no use any more, nor are their keys.
    sorter_->cancel();
    sorter_->invalidateKeys();
    staleThrough_ = lastSortRequest_;
    reloadPending_ = false;
    model_->removeAllFlows();
    trackedCompletedFlows_.clear();
    sendFlowCount();
}

void FlowListController::deselectAll()
{
    tableView_->clearSelection();
}

QList<QUuid> FlowListController::displayedFlowIDs() const
{
    return flowList_->displayedFlowIDs();
}

std::vector<std::shared_ptr<Flow>> FlowListController::displayedFlows() const
{
    return flowList_->displayedFlows();
}

bool FlowListController::selectFlow(const QUuid& flowID)
{
    const RowSet rows = flowList_->rows({flowID});
    if (rows.empty())
        return false;
    {
        SelectionUpdate update(selectionUpdates_, [this] { publishSelection(); });
        selectRows({rows.front()});
    }
    scrollRowToCenter(*tableView_, rows.front(), false);
    return true;
}

// MARK: - Visible rows and the timer

void FlowListController::reloadVisibleRows(bool all)
{
    RowSet rows;
    for (std::int64_t row : visibleRows(*tableView_)) {
        if (row >= flowList_->count())
            continue;
        if (!all) {
            const Flow& flow = *flowList_->at(static_cast<int>(row));
            if (trackedCompletedFlows_.contains(flow.flowID()))
                continue;
            // Refreshed once more after completion, then left alone.
            if (flow.isFlowCompleted())
                trackedCompletedFlows_.insert(flow.flowID());
        }
        rows.push_back(static_cast<int>(row));
    }
    model_->refreshRows(rows);
}

void FlowListController::startAutorefreshTimer()
{
    if (!autorefreshTimer_.isActive())
        autorefreshTimer_.start();
}

void FlowListController::stopAutorefreshTimer()
{
    autorefreshTimer_.stop();
}

// MARK: - Sorting

void FlowListController::sortDescriptorDidChange(const std::optional<FlowSortDescriptor>& previous)
{
    const std::optional<FlowSortDescriptor> descriptor = tableView_->sortDescriptor();
    const QString number = FlowListColumn(FlowListColumn::Case::number).rawValue();
    const bool ascendingByNumber = descriptor && descriptor->key() == number && descriptor->ascending();
    // Ascending by number is arrival order: from a sort it goes back to
    // none, from none it turns into descending (each sets the descriptor
    // again, which comes back here).
    if (ascendingByNumber) {
        if (previous)
            tableView_->setSortDescriptor(std::nullopt);
        else
            tableView_->setSortDescriptor(descriptor->reversed());
        return;
    }
    SelectionUpdate update(selectionUpdates_, [this] { publishSelection(); });
    sortList(descriptor, true);
    columnManager_->saveSortDescriptor();
}

void FlowListController::sortList(const std::optional<FlowSortDescriptor>& descriptor, bool reloads)
{
    if (reloads) {
        // What earlier requests answer is in the old order.
        staleThrough_ = lastSortRequest_;
        reloadPending_ = true;
    }
    // A short list answers inside sort(), a long one later.
    lastSortRequest_ = sorter_->sort(descriptor);
}

void FlowListController::applySortResult(FlowSortResult result)
{
    if (result.generation <= staleThrough_)
        return;
    const bool reloads = std::exchange(reloadPending_, false);
    SelectionUpdate update(selectionUpdates_, [this] { publishSelection(); });
    const bool lastRowVisible = isLastRowVisible(*tableView_);
    // Flows named by their place in the list, which a new order keeps: no
    // flow is touched, whatever the length of the list.
    const RowSet selectedBefore = selectedRows();
    const std::vector<int32_t> selected = flowList_->listIndexes(selectedBefore);
    const QModelIndex current = tableView_->currentIndex();
    std::vector<int32_t> named = selected;
    if (current.isValid())
        named.push_back(flowList_->listIndexes({current.row()}).front());
    if (reloads)
        model_->setOrder(std::move(result.order));
    else
        model_->setOrderInPlace(std::move(result.order));
    std::vector<int> rows = flowList_->rowsOfListIndexes(named);
    if (current.isValid()) {
        // Without following it: the view stays where it is.
        if (rows.back() >= 0) {
            const bool autoScroll = tableView_->hasAutoScroll();
            tableView_->setAutoScroll(false);
            tableView_->selectionModel()->setCurrentIndex(model_->index(rows.back(), current.column()),
                                                          QItemSelectionModel::NoUpdate);
            tableView_->setAutoScroll(autoScroll);
        }
        rows.pop_back();
    }
    if (!selected.empty()) {
        rows.erase(std::remove(rows.begin(), rows.end(), -1), rows.end());
        // Selected flows that only swap rows leave the view's selection as it
        // was, not the order the session holds them in.
        if (rows != selectedBefore)
            selectionChangedInUpdate_ = true;
        selectRows(makeRowSet(std::move(rows)));
    }
    // From the end, the rows a re-sort places stay in view.
    if (lastRowVisible && !flowList_->isEmpty())
        tableView_->scrollToBottom();
}

void FlowListController::sendSorting(bool sorting)
{
    if (std::exchange(sorting_, sorting) == sorting || !session_)
        return;
    session_->flowListSortingSubject().send(sorting);
}

void FlowListController::didClickTableColumn(int, Qt::KeyboardModifiers modifiers)
{
    // Ctrl-click on a header: Clear Sorting.
    if ((modifiers & Qt::ControlModifier) && tableView_->sortDescriptor())
        tableView_->setSortDescriptor(std::nullopt);
}

// MARK: - Selection

RowSet FlowListController::selectedRows() const
{
    return selectedRowList(*tableView_);
}

void FlowListController::selectRows(const RowSet& rows)
{
    const int lastColumn = model_->columnCount() - 1;
    QItemSelection selection;
    for (size_t i = 0; i < rows.size();) {
        size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        selection.select(model_->index(rows[i], 0), model_->index(rows[end - 1], std::max(0, lastColumn)));
        i = end;
    }
    tableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FlowListController::publishSelection()
{
    if (!session_)
        return;
    const RowSet rows = selectedRows();
    // The list's own ids: a million selected flows are not visited to be
    // compared.
    QList<QUuid> ids = flowList_->flowIDs(rows);
    if (ids == publishedSelection_)
        return;
    publishedSelection_ = std::move(ids);
    // Borrowed from the list: no reference counted per flow.
    FlowList::BorrowedFlows selected = flowList_->borrowFlows(rows);
    session_->selectedFlows().send(SharedFlowList::borrowed(std::move(selected.flows), std::move(selected.owner)));
}

void FlowListController::sendFlowCount()
{
    if (session_)
        session_->filteredFlowCountSubject().send(flowList_->count());
}

// MARK: - Commands

void FlowListController::copy(QObject* sender)
{
    // The URLs of the selected rows: no context menu is open, so the request
    // commands' targets are the selection.
    invokeSelector(requestCommandResponder_, "copyURL(QObject*)", sender);
}

void FlowListController::performDelete(QObject* sender)
{
    invokeSelector(requestCommandResponder_, "deleteRequest(QObject*)", sender);
}

void FlowListController::performFindPanelAction(QObject* sender)
{
    const auto* item = qobject_cast<QAction*>(sender);
    FlowListHost* host = this->host();
    if (!item || item->property(kMenuItemTagProperty).toInt() != 1 || !host || !host->hostWindow())
        return;
    SessionWindowNotificationCenter::shared().post(
        QString::fromLatin1(SessionWindowNotification::focusSearchBarRequested), host->hostWindow());
}

void FlowListController::tableViewDoubleClicked(QObject* sender)
{
    const int clicked = tableView_->clickedRow();
    const RowSet selected = selectedRows();
    if (clicked < 0 || selected.size() != 1 || selected.front() != clicked)
        return;
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
        invokeSelector(requestCommandResponder_, "openURLViewer(QObject*)", sender);
    else
        invokeSelector(requestCommandResponder_, "openRequestInNewWindow(QObject*)", sender);
}

bool FlowListController::validateMenuItem(QAction* item)
{
    // Named either way: the main menu's items by selector, others by action.
    const QString action = menuItemSelector(*item);
    if (action.isEmpty())
        return true;
    if (action == QLatin1String("copy:") || action == QLatin1String("delete:"))
        return tableView_->selectionModel()->hasSelection();
    if (action == QLatin1String("performFindPanelAction:"))
        return item->property(kMenuItemTagProperty).toInt() == 1;
    return true;
}

} // namespace vardun

#include "moc_FlowListController.cpp"
