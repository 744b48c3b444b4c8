#include "inspectors/streaming/WebSocketMessageListController.h"

#include "core/text/ByteSizeFormatter.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/EventExtensions.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/TableRows.h"
#include "foundation/widgets/Views.h"
#include "inspector_views/InspectorListTableHeaderView.h"
#include "inspector_views/InspectorTableRowView.h"
#include "ui_common/Commands.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace vardun {

namespace {

constexpr int kDataColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kTimeColumn = 2;

// Above this many new rows a sorted batch is merged and the table reset:
// one insertion per row would shift the rows below once per message.
constexpr size_t kLargestBatchInsertedRowByRow = 64;

WebSocketMessageListColumn columnAt(int column)
{
    switch (column) {
    case kSizeColumn:
        return WebSocketMessageListColumn::size;
    case kTimeColumn:
        return WebSocketMessageListColumn::time;
    default:
        return WebSocketMessageListColumn::data;
    }
}

int columnIndex(WebSocketMessageListColumn column)
{
    switch (column) {
    case WebSocketMessageListColumn::data:
        return kDataColumn;
    case WebSocketMessageListColumn::size:
        return kSizeColumn;
    case WebSocketMessageListColumn::time:
        return kTimeColumn;
    }
    return kDataColumn;
}

// The sort a column offers: none for Data.
std::optional<WebSocketMessageSortDescriptor> sortPrototype(int column)
{
    if (column == kSizeColumn || column == kTimeColumn)
        return WebSocketMessageSortDescriptor::forColumn(columnAt(column));
    return std::nullopt;
}

int scaledInset(double inset, double scale)
{
    return static_cast<int>(std::lround(inset * scale));
}

QString sizeText(int64_t size)
{
    return formattedByteSize(static_cast<quint64>(size), ByteUnitType::decimal);
}

QString timeText(std::optional<qint64> milliseconds)
{
    std::optional<QDateTime> time;
    if (milliseconds)
        time = QDateTime::fromMSecsSinceEpoch(*milliseconds, QTimeZone::utc());
    return streamListTimeText(time);
}

void paintBackground(QPainter& painter, const QStyleOptionViewItem& option)
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, &painter, widget);
}

} // namespace

// ---- Icons and colours ---------------------------------------------------------------

QColor webSocketDirectionColor(WebSocketMessageDirection direction, bool lightAppearance)
{
    const QColor green(0x34, 0xC7, 0x59);
    const QColor red(0xFF, 0x3B, 0x30);
    if (direction == WebSocketMessageDirection::outbound)
        return lightAppearance ? green.darker(135) : green;
    return lightAppearance ? red.darker(115) : red;
}

void paintWebSocketDirectionIcon(QPainter& painter, const QRectF& rect, const WebSocketMessage& message,
                                 const QColor& color)
{
    const bool up = message.direction() == WebSocketMessageDirection::outbound;
    const auto type = message.type();
    const bool circled = type == WebSocketMessageType::ping || type == WebSocketMessageType::pong
                         || type == WebSocketMessageType::close;
    const bool filled = type == WebSocketMessageType::close;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect.adjusted(1, 1, -1, -1);
    QColor arrowColor = color;
    if (circled) {
        if (filled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            arrowColor = Qt::white;
        } else {
            painter.setPen(QPen(color, 1.4));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawEllipse(box);
    }
    // The arrow: a shaft and a head, smaller inside a circle.
    const double scale = circled ? 0.55 : 0.8;
    const QPointF c = box.center();
    const double h = box.height() * scale / 2;
    const double w = box.width() * scale / 2.6;
    const double dir = up ? -1 : 1;
    QPen pen(arrowColor, circled ? 1.5 : 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(c.x(), c.y() - dir * h), QPointF(c.x(), c.y() + dir * h));
    QPainterPath head;
    head.moveTo(c.x() - w, c.y() + dir * (h - w));
    head.lineTo(c.x(), c.y() + dir * h);
    head.lineTo(c.x() + w, c.y() + dir * (h - w));
    painter.drawPath(head);
    painter.restore();
}

// ---- The model ----------------------------------------------------------------------

std::shared_ptr<const WebSocketMessage> WebSocketMessageTableModel::message(int row) const
{
    if (!list_ || row < 0 || row >= rowCount_ || row >= list_->count())
        return nullptr;
    return list_->message(row);
}

QVariant WebSocketMessageTableModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (!list_ || row < 0 || row >= rowCount_ || row >= list_->count())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // Built when asked: nothing of a row's text is kept per row. Size and
    // time come from the list's keys; only the preview needs a message.
    switch (index.column()) {
    case kDataColumn:
        return list_->message(row)->preview();
    case kSizeColumn:
        return sizeText(list_->size(row));
    case kTimeColumn:
        return timeText(list_->timeMilliseconds(row));
    default:
        return {};
    }
}

QVariant WebSocketMessageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return rawValue(columnAt(section));
}

void WebSocketMessageTableModel::reloadAll()
{
    beginResetModel();
    rowCount_ = list_ ? static_cast<int>(list_->count()) : 0;
    endResetModel();
}

void WebSocketMessageTableModel::rowsAppended(int first)
{
    const int last = list_ ? static_cast<int>(list_->count()) - 1 : -1;
    if (last < first)
        return;
    beginInsertRows({}, first, last);
    rowCount_ = last + 1;
    endInsertRows();
}

void WebSocketMessageTableModel::rowInserted(int row)
{
    beginInsertRows({}, row, row);
    ++rowCount_;
    endInsertRows();
}

// ---- Cells -----------------------------------------------------------------------------

WebSocketDataCellView::WebSocketDataCellView(WebSocketMessageListController& controller, QObject* parent)
    : QStyledItemDelegate(parent), controller_(controller)
{
}

void WebSocketDataCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    paintBackground(*painter, opt);
    const auto message = controller_.tableModel()->message(index.row());
    if (message) {
        // The appearance of the application, so the colours follow a switch at once.
        const bool light = appearanceOf(QApplication::palette()) == Appearance::light;
        const int iconLeading = scaledInset(0, insetsScale_);
        const QRect iconRect(opt.rect.left() + iconLeading, opt.rect.center().y() - 7, 15, 15);
        paintWebSocketDirectionIcon(*painter, iconRect, *message, webSocketDirectionColor(message->direction(), light));
        const int textLeft = iconRect.right() + 1 + scaledInset(4, insetsScale_);
        const QRect textRect(textLeft, opt.rect.top(), opt.rect.right() - scaledInset(5, insetsScale_) - textLeft,
                             opt.rect.height());
        const QFont font = controller_.listFont();
        painter->setFont(font);
        const bool emphasized = backgroundStyle(opt) == BackgroundStyle::emphasized;
        painter->setPen(opt.palette.color(emphasized ? QPalette::HighlightedText : QPalette::Text));
        const QString text = QFontMetrics(font).elidedText(message->preview(), Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    }
}

WebSocketSubtleCellView::WebSocketSubtleCellView(WebSocketMessageListController& controller, double leadingInset,
                                                 double trailingInset, QObject* parent)
    : SubtleTableCellView(parent), controller_(controller), leadingInset_(leadingInset), trailingInset_(trailingInset)
{
}

void WebSocketSubtleCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    paintBackground(*painter, opt);
    const QRect textRect = opt.rect.adjusted(scaledInset(leadingInset_, insetsScale_), 0,
                                             -scaledInset(trailingInset_, insetsScale_), 0);
    const QFont font = controller_.digitFont();
    painter->setFont(font);
    painter->setPen(textColor(opt));
    const QString text = QFontMetrics(font).elidedText(opt.text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

// ---- The controller ------------------------------------------------------------------

WebSocketMessageListController::WebSocketMessageListController(QWidget* parent)
    : QWidget(parent)
    , tableView_(new StreamTableView(this))
    , model_(new WebSocketMessageTableModel(this))
    , searchBarController_(new WebSocketMessageListSearchBarController(this))
    , filterParameters_(std::make_shared<WebSocketFilterParameters>())
    , messageList_(std::make_unique<WebSocketMessageList>(filterParameters_))
    , dataCell_(new WebSocketDataCellView(*this, this))
    , sizeCell_(new WebSocketSizeCellView(*this, this))
    , timeCell_(new WebSocketTimeCellView(*this, this))
{
    model_->setMessageList(messageList_.get());
    header_ = installInspectorListHeader(*tableView_, model_, nullptr, [this] { return makeColumnsMenu(); });
    tableView_->setItemDelegateForColumn(kDataColumn, dataCell_);
    tableView_->setItemDelegateForColumn(kSizeColumn, sizeCell_);
    tableView_->setItemDelegateForColumn(kTimeColumn, timeCell_);
    tableView_->setShowGrid(false);
    tableView_->setWordWrap(false);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setFrameShape(QFrame::NoFrame);
    // Fixed row heights: a million rows cost the header nothing per row.
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    InspectorTableRowView::apply(*tableView_);
    // The preview takes the width the pane has; Size and Time keep theirs.
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setSectionResizeMode(kDataColumn, QHeaderView::Stretch);
    header_->resizeSection(kSizeColumn, 72);
    header_->resizeSection(kTimeColumn, 96);

    // The filter bar under the table.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tableView_, 1);
    layout->addWidget(searchBarController_);

    searchBarController_->setFilterParameters(filterParameters_);
    connect(searchBarController_->clearButton(), &QToolButton::clicked, this,
            [this] { clearButtonClicked(searchBarController_->clearButton()); });
    clearing().install(*searchBarController_->clearButton(), *tableView_);
    connect(tableView_, &StreamTableView::selectionSettled, this, [this] { tableViewSelectionDidChange(); });
    connect(header_, &QHeaderView::sectionClicked, this,
            [this](int column) { tableViewDidClickTableColumn(column, header_->clickModifiers()); });

    QPointer<WebSocketMessageListController> self(this);
    filterParametersSubscription_ = filterParameters_->updatesPublisher().sink([self](WebSocketFilterUpdate update) {
        if (self)
            self->filterParametersDidChange(update);
    });
    listFontOptionsSubscription_ = listFontOptionsWatcher_.changesPublisher().sink([self](std::monostate) {
        if (self)
            self->applyListFontOptions();
    });
    listFontOptionsWatcher_.startObserving();
    applyListFontOptions();
}

WebSocketMessageListController::~WebSocketMessageListController()
{
    messagesSubscription_.cancel();
    filterParametersSubscription_.cancel();
    listFontOptionsSubscription_.cancel();
}

QFont WebSocketMessageListController::listFont() const
{
    return listFontOptionsWatcher_.font(QFont::Normal);
}

QFont WebSocketMessageListController::digitFont() const
{
    // Qt 6.4 has no tabular-digit feature switch; the system font's digits
    // are already of one width in the common desktop fonts.
    return listFontOptionsWatcher_.font(QFont::Normal);
}

void WebSocketMessageListController::setMessagePoller(std::shared_ptr<WebSocketMessagePoller> poller)
{
    messagePoller_ = std::move(poller);
}

void WebSocketMessageListController::messagePollerDidChange()
{
    messagesSubscription_.cancel();
    messageList_->removeAll();
    selectedMessage_.reset();
    model_->reloadAll();
    if (messagePoller_) {
        QPointer<WebSocketMessageListController> self(this);
        messagesSubscription_ = messagePoller_->messagesPublisher().sink([self](const WebSocketMessageBatch& batch) {
            if (self)
                self->appendMessages(batch);
        });
        messagePoller_->startPoll();
    }
    scrollToBeginningOfDocument();
}

void WebSocketMessageListController::appendMessages(const WebSocketMessageBatch& batch)
{
    const bool followsEnd = isLastRowVisibleIgnoringContentInsets(*tableView_, {});
    const int oldCount = model_->rowCount();
    insertingRows_ = true;
    if (!messageList_->sortDescriptor()) {
        if (messageList_->appendAll(batch))
            model_->rowsAppended(oldCount);
    } else if (batch.size() <= kLargestBatchInsertedRowByRow) {
        // The list holds them all at once; the table is told row by row,
        // each at the place it got in turn.
        for (const int64_t row : messageList_->appendEach(batch))
            model_->rowInserted(static_cast<int>(row));
    } else if (messageList_->appendAll(batch)) {
        model_->reloadAll();
        insertingRows_ = false;
        selectRowOf(selectedMessage_, false);
    }
    insertingRows_ = false;
    if (followsEnd) {
        if (model_->rowCount() > 0)
            tableView_->scrollToBottom();
    } else {
        // Qt's scroll bars have no flash: the bar is repainted, and counted.
        ++scrollerFlashCount_;
        tableView_->verticalScrollBar()->update();
    }
}

void WebSocketMessageListController::filterParametersDidChange(WebSocketFilterUpdate update)
{
    if (update == WebSocketFilterUpdate::matchingOptions && filterParameters_->text.get().isEmpty())
        return;
    messageList_->reload(messageList_->sortDescriptor());
    model_->reloadAll();
    // The detail keeps showing a message the filter hides.
    if (!selectRowOf(selectedMessage_, true))
        scrollToBeginningOfDocument();
}

bool WebSocketMessageListController::selectRowOf(const std::shared_ptr<const WebSocketMessage>& message, bool center)
{
    if (!message)
        return false;
    const auto row = messageList_->displayIndex(message->number());
    if (!row)
        return false;
    if (center)
        scrollRowToCenter(*tableView_, static_cast<int>(*row), false);
    tableView_->selectRowAlone(static_cast<int>(*row));
    return true;
}

void WebSocketMessageListController::applyListFontOptions()
{
    listStyle_ = applyStreamListFontOptions(*tableView_, listFontOptionsWatcher_, {dataCell_, sizeCell_, timeCell_});
}

void WebSocketMessageListController::tableViewSelectionDidChange()
{
    if (insertingRows_)
        return;
    const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    std::shared_ptr<const WebSocketMessage> message;
    if (!rows.isEmpty())
        message = messageList_->message(rows.constFirst().row());
    // The same message selected again (after a filter or a sort) stays the
    // very one the detail shows.
    if (!message || !selectedMessage_ || message->number() != selectedMessage_->number())
        selectedMessage_ = message;
    if (delegate_)
        delegate_->listControllerDidSelect(*this, selectedMessage_);
}

void WebSocketMessageListController::setSortDescriptor(std::optional<WebSocketMessageSortDescriptor> descriptor)
{
    if (descriptor == sortDescriptor_)
        return;
    sortDescriptor_ = std::move(descriptor);
    tableViewSortDescriptorsDidChange();
}

void WebSocketMessageListController::tableViewSortDescriptorsDidChange()
{
    // Only descriptors that carry their column sort.
    std::optional<WebSocketMessageSortDescriptor> descriptor;
    if (sortDescriptor_ && sortDescriptor_->sortKey)
        descriptor = sortDescriptor_;
    messageList_->reload(descriptor);
    model_->reloadAll();
    applySortIndicator();
    selectRowOf(selectedMessage_, false);
}

void WebSocketMessageListController::applySortIndicator()
{
    if (!sortDescriptor_ || !sortDescriptor_->sortKey) {
        header_->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header_->setSortIndicator(columnIndex(*sortDescriptor_->sortKey),
                              sortDescriptor_->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void WebSocketMessageListController::tableViewDidClickTableColumn(int column, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        setSortDescriptor(std::nullopt);
        applySortIndicator();
        return;
    }
    const auto prototype = sortPrototype(column);
    if (!prototype) {
        applySortIndicator(); // the header flipped its own indicator
        return;
    }
    if (sortDescriptor_ && sortDescriptor_->sortKey == prototype->sortKey)
        setSortDescriptor(sortDescriptor_->reversedSortDescriptor());
    else
        setSortDescriptor(prototype);
    applySortIndicator();
}

bool WebSocketMessageListController::userCanChangeVisibilityOfTableColumn(int column)
{
    return column != kDataColumn;
}

void WebSocketMessageListController::tableViewUserDidChangeVisibilityOfTableColumn(int column)
{
    if (sortDescriptor_ && sortDescriptor_->key == rawValue(columnAt(column)))
        setSortDescriptor(std::nullopt);
}

QMenu* WebSocketMessageListController::makeColumnsMenu()
{
    auto* menu = new QMenu;
    for (int column : {kSizeColumn, kTimeColumn}) {
        QAction* item = addCommandItem(*menu, QStringLiteral("toggleColumn:"), rawValue(columnAt(column)));
        item->setChecked(!tableView_->isColumnHidden(column));
        connect(item, &QAction::triggered, this, [this, column](bool shown) {
            if (!userCanChangeVisibilityOfTableColumn(column))
                return;
            tableView_->setColumnHidden(column, !shown);
            tableViewUserDidChangeVisibilityOfTableColumn(column);
        });
    }
    return menu;
}

void WebSocketMessageListController::clearSorting(QObject*)
{
    if (sortDescriptor_)
        setSortDescriptor(std::nullopt);
}

bool WebSocketMessageListController::validateMenuItem(QAction* item)
{
    return !item || validateStreamListMenuItem(*item, sortDescriptor_.has_value());
}

void WebSocketMessageListController::performFindPanelAction(QObject*)
{
    focusStreamFilterField(*this, *searchBarController_->searchField());
}

void WebSocketMessageListController::clearButtonClicked(QObject*)
{
    clear(currentModifiers().testFlag(Qt::AltModifier));
}

StreamListClearing WebSocketMessageListController::clearing()
{
    return clearingOf(this, QStringLiteral("clearRecordedMessages:"),
                      QStringLiteral("Clear (Alt-click also drops the flow's recorded messages for good)"));
}

QMenu* WebSocketMessageListController::makeClearMenu()
{
    return clearing().makeMenu();
}

void WebSocketMessageListController::clear(bool inEngineToo)
{
    if (inEngineToo && messagePoller_)
        messagePoller_->clear();
    messageList_->removeAll();
    selectedMessage_.reset();
    model_->reloadAll();
    // The detail shows the placeholder.
    if (delegate_)
        delegate_->listControllerDidSelect(*this, nullptr);
    scrollToBeginningOfDocument();
}

void WebSocketMessageListController::scrollToBeginningOfDocument()
{
    tableView_->scrollToTop();
}

void WebSocketMessageListController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The direction colours follow the appearance: the visible rows anew.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::StyleChange)
        reloadRows(*tableView_, visibleRows(*tableView_));
}

} // namespace vardun

#include "moc_WebSocketMessageListController.cpp"
