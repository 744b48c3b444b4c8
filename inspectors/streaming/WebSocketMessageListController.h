#pragma once

// The left pane of the WebSocket inspector: the messages of one flow as the
// poller delivers them, in a table of three columns (Data, Size, Time) with
// the filter bar under it. It follows the end of the list while the last
// row is visible, keeps the selected message through filters and sorts,
// and clears (Alt: the engine drops the flow's messages too).
//
// Huge lists: rows are places in the list; a cell's text is built when it
// is drawn (the preview by a message the list makes for the row and keeps
// a while). A batch inserts its rows in one step at the end, or at their
// sorted places; a large sorted batch is merged in one pass and the table
// reset.
// Main thread only.

#include "core/flows/WebSocketMessage.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"
#include "find/InspectorFormatWatchers.h"
#include "find/TextSearchModel.h"
#include "inspectors/streaming/InspectorListInsetsScalableCell.h"
#include "inspectors/streaming/StreamListCommands.h"
#include "inspectors/streaming/StreamListStyle.h"
#include "inspectors/streaming/WebSocketMessageList.h"
#include "inspectors/streaming/WebSocketMessageListSearchBarController.h"
#include "ui_common/StyledTableCells.h"
#include "ui_common/TableViewBase.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <optional>

namespace vardun {

class InspectorListTableHeaderView;
class WebSocketMessageListController;

class WebSocketMessageListControllerDelegate {
public:
    virtual ~WebSocketMessageListControllerDelegate() = default;
    // The selected message, or none.
    virtual void listControllerDidSelect(WebSocketMessageListController& controller,
                                         const std::shared_ptr<const WebSocketMessage>& message) = 0;
};

// The direction icon of a message: an arrow up (sent) or down (received),
// in a circle for ping and pong, in a filled circle for close, drawn in
// `color` into `rect`.
void paintWebSocketDirectionIcon(QPainter& painter, const QRectF& rect, const WebSocketMessage& message,
                                 const QColor& color);
// Sent messages green, received red; deeper shades in a light appearance.
QColor webSocketDirectionColor(WebSocketMessageDirection direction, bool lightAppearance);

// The rows of the table: the list's displayed messages. The row count is
// kept apart from the list so that the list may change first and the
// table be told right after.
class WebSocketMessageTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit WebSocketMessageTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Not owned.
    void setMessageList(const WebSocketMessageList* list) { list_ = list; }
    // The message of a row, made by the list (null past the end).
    std::shared_ptr<const WebSocketMessage> message(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rowCount_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // After the list changed: the rows anew.
    void reloadAll();
    // After the list grew at its end by the rows from `first` on.
    void rowsAppended(int first);
    // After one message was inserted into the list at `row`.
    void rowInserted(int row);

private:
    const WebSocketMessageList* list_ = nullptr;
    int rowCount_ = 0;
};

// The Data cell: the direction icon (15 x 15, at the leading edge) and the
// preview, 4 after the icon and 5 before the trailing edge.
class WebSocketDataCellView final : public QStyledItemDelegate, public InspectorListInsetsScalableCell {
    Q_OBJECT

public:
    explicit WebSocketDataCellView(WebSocketMessageListController& controller, QObject* parent = nullptr);
    double insetsScale() const override { return insetsScale_; }
    void setInsetsScale(double scale) override { insetsScale_ = scale; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    WebSocketMessageListController& controller_;
    double insetsScale_ = 1.0;
};

// The Size and Time cells: dimmed digits between two insets.
class WebSocketSubtleCellView : public SubtleTableCellView, public InspectorListInsetsScalableCell {
    Q_OBJECT

public:
    WebSocketSubtleCellView(WebSocketMessageListController& controller, double leadingInset, double trailingInset,
                            QObject* parent = nullptr);
    double insetsScale() const override { return insetsScale_; }
    void setInsetsScale(double scale) override { insetsScale_ = scale; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    WebSocketMessageListController& controller_;
    double leadingInset_;
    double trailingInset_;
    double insetsScale_ = 1.0;
};

class WebSocketSizeCellView final : public WebSocketSubtleCellView {
    Q_OBJECT

public:
    explicit WebSocketSizeCellView(WebSocketMessageListController& controller, QObject* parent = nullptr)
        : WebSocketSubtleCellView(controller, 4, 5, parent)
    {
    }
};

class WebSocketTimeCellView final : public WebSocketSubtleCellView {
    Q_OBJECT

public:
    explicit WebSocketTimeCellView(WebSocketMessageListController& controller, QObject* parent = nullptr)
        : WebSocketSubtleCellView(controller, 4, 2, parent)
    {
    }
};

class WebSocketMessageListController final : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    explicit WebSocketMessageListController(QWidget* parent = nullptr);
    ~WebSocketMessageListController() override;

    StreamTableView* tableView() const { return tableView_; }
    WebSocketMessageTableModel* tableModel() const { return model_; }
    WebSocketMessageListSearchBarController* searchBarController() const { return searchBarController_; }
    const std::shared_ptr<WebSocketFilterParameters>& filterParameters() const { return filterParameters_; }
    WebSocketMessageList& messageList() { return *messageList_; }
    const std::shared_ptr<const WebSocketMessage>& selectedMessage() const { return selectedMessage_; }
    const std::shared_ptr<WebSocketMessagePoller>& messagePoller() const { return messagePoller_; }
    const TextFindableTableListStylePolicy::ResolvedStyle& listStyle() const { return listStyle_; }
    const inspector::ListFontOptionsWatcher& listFontOptionsWatcher() const { return listFontOptionsWatcher_; }

    void setDelegate(WebSocketMessageListControllerDelegate* delegate) { delegate_ = delegate; }

    // Replaces the poller and restarts the list for it (none: an empty list).
    void setMessagePoller(std::shared_ptr<WebSocketMessagePoller> poller);
    void messagePollerDidChange();

    // The sort of the table: none, or one column's descriptor.
    const std::optional<WebSocketMessageSortDescriptor>& sortDescriptor() const { return sortDescriptor_; }
    void setSortDescriptor(std::optional<WebSocketMessageSortDescriptor> descriptor);

    // The fonts of the Data column and of the Size and Time columns.
    QFont listFont() const;
    QFont digitFont() const;

    // How often the list hinted at new messages below a scrolled-up view.
    int scrollerFlashCount() const { return scrollerFlashCount_; }

    // Forgets every message (the detail shows the placeholder); with
    // `inEngineToo` the engine drops the flow's messages for good and the
    // poller counts from 0 again.
    void clear(bool inEngineToo);
    // The list's context menu: the plain clear and the engine-dropping one.
    QMenu* makeClearMenu();

    bool validateMenuItem(QAction* item) override;

    // Table events, as the table sends them (a selection change once the
    // table is done with it).
    void tableViewSelectionDidChange();
    void tableViewDidClickTableColumn(int column, Qt::KeyboardModifiers modifiers);
    void tableViewUserDidChangeVisibilityOfTableColumn(int column);
    static bool userCanChangeVisibilityOfTableColumn(int column);

    void appendMessages(const WebSocketMessageBatch& batch);
    void filterParametersDidChange(WebSocketFilterUpdate update);
    void applyListFontOptions();

public slots:
    void clearButtonClicked(QObject* sender);
    void performFindPanelAction(QObject* sender);
    void clearSorting(QObject* sender);

protected:
    void changeEvent(QEvent* event) override;

private:
    void tableViewSortDescriptorsDidChange();
    void applySortIndicator();
    // False when the message is not listed.
    bool selectRowOf(const std::shared_ptr<const WebSocketMessage>& message, bool center);
    QMenu* makeColumnsMenu();
    void scrollToBeginningOfDocument();
    StreamListClearing clearing();

    StreamTableView* tableView_;
    InspectorListTableHeaderView* header_ = nullptr;
    WebSocketMessageTableModel* model_;
    WebSocketMessageListSearchBarController* searchBarController_;
    AnyCancellable messagesSubscription_;
    AnyCancellable filterParametersSubscription_;
    AnyCancellable listFontOptionsSubscription_;
    std::shared_ptr<WebSocketFilterParameters> filterParameters_;
    std::unique_ptr<WebSocketMessageList> messageList_;
    std::shared_ptr<const WebSocketMessage> selectedMessage_;
    inspector::ListFontOptionsWatcher listFontOptionsWatcher_;
    TextFindableTableListStylePolicy::ResolvedStyle listStyle_;
    WebSocketMessageListControllerDelegate* delegate_ = nullptr; // Not owned.
    std::shared_ptr<WebSocketMessagePoller> messagePoller_;
    std::optional<WebSocketMessageSortDescriptor> sortDescriptor_;
    WebSocketDataCellView* dataCell_;
    WebSocketSizeCellView* sizeCell_;
    WebSocketTimeCellView* timeCell_;
    int scrollerFlashCount_ = 0;
    // Rows are being inserted: the selection moves with its rows, and the
    // list already holds the new order, so its signals are not read.
    bool insertingRows_ = false;
};

} // namespace vardun
