#include "inspectors/streaming/SSEListController.h"

#include "foundation/widgets/EventExtensions.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/TableRows.h"
#include "find/TextFindableInspector.h"
#include "inspectors/streaming/SSEListSearchBarController.h"
#include "inspector_views/InspectorListTableHeaderView.h"
#include "inspector_views/InspectorTableRowView.h"
#include "ui_common/Commands.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace vardun {

namespace {

const SSEListColumn kColumns[] = {SSEListColumn::id, SSEListColumn::event, SSEListColumn::data, SSEListColumn::time};

} // namespace

// ---- Cells -------------------------------------------------------------------------

template <class Base>
int SSEInsetCellView<Base>::leadingConstant() const
{
    return int(std::round(leadingInset_ * insetsScale_));
}

template <class Base>
int SSEInsetCellView<Base>::trailingConstant() const
{
    return -int(std::round(trailingInset_ * insetsScale_));
}

template <class Base>
void SSEInsetCellView<Base>::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    this->initStyleOption(&cell, index);
    // Rows are selected whole: no cell of one wears the focus frame.
    cell.state &= ~QStyle::State_HasFocus;
    const QString text = cell.text;
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const QRect textRect = option.rect.adjusted(leadingConstant(), 0, trailingConstant(), 0);
    if (text.isEmpty() || textRect.width() <= 0)
        return;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(QPalette::Text));
    const QFontMetrics metrics(cell.font);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

template class SSEInsetCellView<SubtleTableCellView>;
template class SSEInsetCellView<QStyledItemDelegate>;

// ---- Table ---------------------------------------------------------------------------

SSEListTableModel::SSEListTableModel(SSEListController& controller, TableColumnLayout& columns)
    : QAbstractTableModel(&controller), controller_(controller), columns_(columns)
{
}

int SSEListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rowCount_;
}

int SSEListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.count());
}

QString SSEListTableModel::cellText(const ServerSentEvent& event, SSEListColumn column)
{
    switch (column) {
    case SSEListColumn::id:
        return event.id().value_or(QString());
    case SSEListColumn::event:
        return event.event();
    case SSEListColumn::data:
        return event.dataPreview();
    case SSEListColumn::time:
        return streamListTimeText(event.time());
    }
    return {};
}

QVariant SSEListTableModel::data(const QModelIndex& index, int role) const
{
    const SSEList* list = controller_.eventList();
    if (!index.isValid() || !list || index.row() >= list->count())
        return {};
    const TableColumn* column = columns_.column(index.column());
    const std::optional<SSEListColumn> key = column ? sseListColumnFromRawValue(column->identifier()) : std::nullopt;
    if (!key)
        return {};
    const bool subtle = *key == SSEListColumn::id || *key == SSEListColumn::time;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(*(*list)[index.row()], *key);
    case Qt::FontRole:
        return subtle ? controller_.digitFont() : controller_.listFont();
    case Qt::ToolTipRole:
        return *key == SSEListColumn::time && (*list)[index.row()]->time()
                   ? QVariant((*list)[index.row()]->time()->toLocalTime().toString(Qt::ISODateWithMs))
                   : QVariant();
    default:
        return {};
    }
}

QVariant SSEListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    return columns_.headerData(section, role);
}

void SSEListTableModel::reloadAll()
{
    beginResetModel();
    const SSEList* list = controller_.eventList();
    rowCount_ = list ? int(list->count()) : 0;
    endResetModel();
}

void SSEListTableModel::noteInsertedRows(int first, int count)
{
    if (count < 1)
        return;
    beginInsertRows({}, first, first + count - 1);
    rowCount_ += count;
    endInsertRows();
}

// ---- Controller ----------------------------------------------------------------------

SSEListController::SSEListController(QWidget* parent)
    : QWidget(parent)
    , tableView_(new SSETableView(this))
    , model_(nullptr)
    , searchBarController_(new SSEListSearchBarController(this))
    , filterParameters_(SSEFilterParameters::make())
{
    // The columns and their sort prototypes; "Data" has none.
    QList<std::shared_ptr<TableColumn>> columns;
    const struct {
        SSEListColumn column;
        const char* title;
        double width;
        double minWidth;
    } shapes[] = {
        {SSEListColumn::id, "ID", 44, 30},
        {SSEListColumn::event, "Event", 90, 40},
        {SSEListColumn::data, "Data", 200, 60},
        {SSEListColumn::time, "Time", 96, 60},
    };
    for (const auto& shape : shapes) {
        auto column = std::make_shared<TableColumn>(rawValue(shape.column));
        column->setTitle(QString::fromUtf8(shape.title));
        column->setMinWidth(shape.minWidth);
        column->setWidth(shape.width);
        column->setEditable(false);
        column->setResizingOptions(TableColumn::userResizing);
        if (shape.column != SSEListColumn::data)
            column->setSortDescriptorPrototype(SortDescriptor {rawValue(shape.column), true});
        columns.append(column);
    }
    columnLayout_.setColumns(columns);
    model_ = new SSEListTableModel(*this, columnLayout_);

    // The filter bar edits this list's parameters.
    searchBarController_->setFilterParameters(filterParameters_);

    auto* header = installInspectorListHeader(*tableView_, model_, &columnLayout_, [this] { return columnsMenu(); });
    header->setStretchLastSection(true);
    // One height for every row: a long list costs no measuring.
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->setShowGrid(false);
    tableView_->setWordWrap(false);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    InspectorTableRowView::apply(*tableView_);
    connect(header, &QHeaderView::sectionClicked, this,
            [this, header](int section) { headerClicked(section, header->clickModifiers()); });
    connect(tableView_, &StreamTableView::selectionSettled, this, [this] { selectionDidChange(); });

    for (SSEListColumn column : kColumns) {
        QStyledItemDelegate* cellView = nullptr;
        if (column == SSEListColumn::id)
            cellView = new SSEIDCellView(this);
        else if (column == SSEListColumn::time)
            cellView = new SSETimeCellView(this);
        else
            cellView = new SSECommonCellView(this);
        cellViews_.push_back(cellView);
        tableView_->setItemDelegateForColumn(int(columnLayout_.section(rawValue(column))), cellView);
    }

    sizeLastColumnToFit();
    setSortDescriptors({});

    connect(searchBarController_->clearButton(), &QToolButton::clicked, this,
            [this] { clearButtonClicked(searchBarController_->clearButton()); });
    clearing().install(*searchBarController_->clearButton(), *tableView_);

    filterParametersSubscription_ = filterParameters_->updatesPublisher().sink(
        [this](SSEFilterUpdate update) { filterParametersDidChange(update); });
    listFontOptionsSubscription_ = listFontOptionsWatcher_.changesPublisher().sink(
        [this](std::monostate) { applyListFontOptions(); });
    listFontOptionsWatcher_.startObserving();
    applyListFontOptions();
}

SSEListController::~SSEListController()
{
    eventsSubscription_.reset();
    filterParametersSubscription_.reset();
    listFontOptionsSubscription_.reset();
    // The table asks the model, which asks this controller, while it goes.
    delete tableView_;
    tableView_ = nullptr;
}

void SSEListController::setEventList(std::unique_ptr<SSEList> list)
{
    eventList_ = std::move(list);
    model_->reloadAll();
}

QFont SSEListController::listFont() const
{
    return listFontOptionsWatcher_.font(QFont::Normal);
}

// Qt cannot switch a font's tabular digits on; the desktops' sans fonts
// draw digits of one width already.
QFont SSEListController::digitFont() const
{
    return listFontOptionsWatcher_.font(QFont::Normal);
}

void SSEListController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The bar sits under the table, so the last rows scroll above it.
    tableView_->setGeometry(0, 0, width(), std::max(0, height() - filterBarHeight));
    searchBarController_->setGeometry(0, height() - filterBarHeight, width(), filterBarHeight);
}

// ---- Poller and batches ---------------------------------------------------------------

void SSEListController::emptyList()
{
    if (eventList_)
        eventList_->removeAll();
    selectedEvent_.reset();
}

void SSEListController::setEventPoller(std::shared_ptr<ServerSentEventPoller> poller)
{
    eventsSubscription_.reset();
    emptyList();
    eventPoller_ = std::move(poller);
    if (eventPoller_) {
        QPointer<SSEListController> weakSelf(this);
        eventsSubscription_ = eventPoller_->eventsPublisher().sink([weakSelf](const ServerSentEvents& events) {
            if (weakSelf)
                weakSelf->appendEvents(events);
        });
        eventPoller_->startPoll();
    }
    model_->reloadAll();
    scrollToBeginning();
}

void SSEListController::appendEvents(const ServerSentEvents& events)
{
    if (!eventList_)
        return;
    const bool lastRowWasVisible = isLastRowVisibleIgnoringContentInsets(*tableView_, {});
    // Rows appended at the end in a run are announced together; a sorted
    // insertion elsewhere is announced on its own, in order.
    int runStart = model_->rowCount();
    int runLength = 0;
    for (const auto& event : events) {
        const std::optional<std::int64_t> position = eventList_->append(event);
        if (!position)
            continue;
        if (*position == runStart + runLength) {
            ++runLength;
            continue;
        }
        model_->noteInsertedRows(runStart, runLength);
        model_->noteInsertedRows(int(*position), 1);
        runStart = model_->rowCount();
        runLength = 0;
    }
    model_->noteInsertedRows(runStart, runLength);
    if (lastRowWasVisible)
        tableView_->scrollToBottom();
}

// ---- Filter ----------------------------------------------------------------------------

void SSEListController::filterParametersDidChange(SSEFilterUpdate update)
{
    if (update == SSEFilterUpdate::matchingOptions && filterParameters_->text.get().isEmpty())
        return;
    if (eventList_)
        eventList_->reload(eventList_->sortDescriptor());
    model_->reloadAll();
    const int row = selectedEvent_ ? rowOf(selectedEvent_) : -1;
    if (row < 0) {
        // The selection is gone with the reload; the event stays selected
        // for the detail until the user picks another.
        scrollToBeginning();
        return;
    }
    scrollRowToCenter(*tableView_, row, false);
    tableView_->selectRowAlone(row);
}

// ---- Sorting ---------------------------------------------------------------------------

void SSEListController::setSortDescriptors(std::vector<SSESortDescriptor> descriptors)
{
    sortDescriptors_ = std::move(descriptors);
    updateSortIndicator();
    sortDescriptorsDidChange();
}

void SSEListController::updateSortIndicator()
{
    QHeaderView* header = tableView_->horizontalHeader();
    const SSESortDescriptor* first = sortDescriptors_.empty() ? nullptr : &sortDescriptors_.front();
    const int section = first ? int(columnLayout_.section(first->key)) : -1;
    header->setSortIndicator(section, first && !first->ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void SSEListController::sortDescriptorsDidChange()
{
    std::optional<SSESortDescriptor> descriptor;
    if (!sortDescriptors_.empty() && sortDescriptors_.front().sortKey)
        descriptor = sortDescriptors_.front();
    if (eventList_)
        eventList_->reload(descriptor);
    model_->reloadAll();
    const int row = selectedEvent_ ? rowOf(selectedEvent_) : -1;
    if (row >= 0)
        tableView_->selectRowAlone(row);
}

void SSEListController::headerClicked(int section, Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (!sortDescriptors_.empty())
            setSortDescriptors({});
        else
            updateSortIndicator();
        return;
    }
    const TableColumn* column = columnLayout_.column(section);
    const std::optional<SSEListColumn> key = column ? sseListColumnFromRawValue(column->identifier()) : std::nullopt;
    if (!column || !column->sortDescriptorPrototype() || !key) {
        updateSortIndicator();
        return;
    }
    SSESortDescriptor descriptor = SSESortDescriptor::forColumn(*key, column->sortDescriptorPrototype()->ascending);
    if (!sortDescriptors_.empty() && sortDescriptors_.front().key == descriptor.key)
        descriptor = sortDescriptors_.front().reversedSortDescriptor();
    setSortDescriptors({descriptor});
}

void SSEListController::clearSorting(QObject*)
{
    if (!sortDescriptors_.empty())
        setSortDescriptors({});
}

bool SSEListController::canHideColumn(const QString& identifier) const
{
    return identifier != rawValue(SSEListColumn::data);
}

void SSEListController::setColumnHidden(const QString& identifier, bool hidden)
{
    const qsizetype section = columnLayout_.section(identifier);
    if (section < 0 || !canHideColumn(identifier) || tableView_->isColumnHidden(int(section)) == hidden)
        return;
    columnLayout_.column(section)->setHidden(hidden);
    tableView_->setColumnHidden(int(section), hidden);
    if (!sortDescriptors_.empty() && sortDescriptors_.front().key == identifier)
        setSortDescriptors({});
}

QMenu* SSEListController::columnsMenu()
{
    auto* menu = new QMenu;
    for (const auto& column : columnLayout_.columns()) {
        if (!canHideColumn(column->identifier()))
            continue;
        QAction* item = addCommandItem(*menu, QStringLiteral("toggleColumn:"), column->title());
        const QString identifier = column->identifier();
        item->setChecked(!tableView_->isColumnHidden(int(columnLayout_.section(identifier))));
        connect(item, &QAction::triggered, this,
                [this, identifier](bool shown) { setColumnHidden(identifier, !shown); });
    }
    return menu;
}

void SSEListController::sizeLastColumnToFit()
{
    // The header stretches its last section over the width left.
    tableView_->horizontalHeader()->setStretchLastSection(true);
}

// ---- Selection ---------------------------------------------------------------------------

int SSEListController::rowOf(const SSEEventHandle& event) const
{
    if (!eventList_ || !event)
        return -1;
    const auto& shown = eventList_->displayEvents;
    const auto found = std::find(shown.begin(), shown.end(), event);
    return found == shown.end() ? -1 : int(found - shown.begin());
}

void SSEListController::selectionDidChange()
{
    const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    selectedEvent_ = eventList_ && row >= 0 && row < eventList_->count() ? (*eventList_)[row] : nullptr;
    if (delegate_)
        delegate_->listControllerDidSelect(*this, selectedEvent_);
}

void SSEListController::scrollToBeginning()
{
    tableView_->scrollToTop();
}

// ---- Commands ------------------------------------------------------------------------------

void SSEListController::clearButtonClicked(QObject*)
{
    clear(currentModifiers().testFlag(Qt::AltModifier));
}

StreamListClearing SSEListController::clearing()
{
    return clearingOf(this, QStringLiteral("clearReceivedEvents:"),
                      QStringLiteral("Clear (Alt-click also drops the received events for good)"));
}

QMenu* SSEListController::makeClearMenu()
{
    return clearing().makeMenu();
}

void SSEListController::clear(bool inEngineToo)
{
    if (inEngineToo && eventPoller_)
        eventPoller_->clear();
    emptyList();
    if (delegate_)
        delegate_->listControllerDidSelect(*this, nullptr);
    model_->reloadAll();
    scrollToBeginning();
}

void SSEListController::performFindPanelAction(QObject*)
{
    focusStreamFilterField(*this, *searchBarController_->searchField());
}

bool SSEListController::validateMenuItem(QAction* item)
{
    return !item || validateStreamListMenuItem(*item, !sortDescriptors_.empty());
}

// ---- Style ------------------------------------------------------------------------------------

void SSEListController::applyListFontOptions()
{
    std::vector<InspectorListInsetsScalableCell*> cells;
    for (QStyledItemDelegate* cellView : cellViews_) {
        if (auto* scalable = dynamic_cast<InspectorListInsetsScalableCell*>(cellView))
            cells.push_back(scalable);
    }
    listStyle_ = applyStreamListFontOptions(*tableView_, listFontOptionsWatcher_, cells);
}

} // namespace vardun

#include "moc_SSEListController.cpp"
