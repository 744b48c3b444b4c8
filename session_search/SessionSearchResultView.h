#pragma once

// The result outline of the search window: origins, flows and matches
// (Part of the window's content while a search has found something). A
// click opens or closes an origin or flow (with Alt, all below it too); a
// double click on a match shows it in the session (with Alt, in a window of
// its own); selecting a show-more row lists the rest of its flow's matches.

#include "session_search/SessionSearchResultModel.h"
#include "ui_common/OutlineView.h"
#include "foundation/utils/Cancellable.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QMenu;

namespace vardun {

class SessionSearchManager;

// Draws the four kinds of row: an origin with its match count, a flow's
// path and query with its count, a match in its context with the part of
// the exchange it was found in, and the show-more row.
class SessionSearchRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int headerRowHeight = 24;
    static constexpr int matchRowHeight = 22;

    explicit SessionSearchRowDelegate(const SessionSearchResultModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const SessionSearchResultModel& model_;
};

class SessionSearchResultViewController final : public QWidget, public NSOutlineViewContextMenuDelegate {
    Q_OBJECT

public:
    using ActivationHandler =
        std::function<void(const SessionSearchSelection&, SessionSearchActivationDestination, QObject* sender)>;

    explicit SessionSearchResultViewController(QWidget* parent = nullptr);
    ~SessionSearchResultViewController() override;

    // Follows the manager's results on the main loop (the manager must
    // outlive this view).
    void bindResults(SessionSearchManager& manager);
    void setActivationHandler(ActivationHandler handler) { onActivateSelection_ = std::move(handler); }

    SessionSearchResultModel& model() { return *model_; }
    BaseOutlineView* outlineView() const { return outline_; }

    // What a click, a double click and a menu do to the row of `index`.
    void outlineViewClicked(const QModelIndex& index);
    void outlineViewDoubleClicked(const QModelIndex& index);
    // The menu of a row, made anew each time; none for show-more rows.
    QMenu* contextMenu(const QModelIndex& index);
    std::optional<QMenu*> outlineViewContextMenuForItem(BaseOutlineView& outlineView, const QModelIndex& item) override;

private:
    void activate(const QModelIndex& index, SessionSearchActivationDestination destination, QObject* sender);
    void setExpanded(const QModelIndex& index, bool expanded, bool recursively);
    void selectionChanged();

    SessionSearchResultModel* model_;
    BaseOutlineView* outline_;
    ActivationHandler onActivateSelection_;
    AnyCancellable resultsSubscription_;
};

} // namespace vardun
