#pragma once

#include "hosting/InspectorHosting.h"
#include "hosting/SessionWindowHandlers.h"

#include <memory>

class QTableView;

namespace vardun {

class Session;
class SessionFlowsModel;
class SessionWindowDispatcher;

// The flows of a session as plain rows (number, method, URL, status) where
// the flow list will go: selecting rows selects the session's flows, and the
// window's commands (select, delete, clear) reach it through the dispatcher.
class SessionFlowTablePane final : public FlowListPane, public FlowListHandling {
    Q_OBJECT

public:
    // Attaches itself to `dispatcher` once shown; the dispatcher outlives it.
    explicit SessionFlowTablePane(SessionWindowDispatcher& dispatcher, QWidget* parent = nullptr);
    ~SessionFlowTablePane() override;

    void setSession(std::shared_ptr<Session> session) override;
    void subscribeToSession() override {}

    SessionFlowsModel* model() const { return model_; }
    QTableView* tableView() const { return table_; }

    QList<QUuid> displayedFlowIDs() const override;
    std::vector<std::shared_ptr<Flow>> displayedFlows() const override;
    bool selectFlow(const QUuid& flowID) override;
    void adjustSelectionAfterRemoving(const QSet<QUuid>& flowIDs, SelectionMove move) override;
    void clearList() override;
    void deselectAll() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectionChanged();

    SessionWindowDispatcher& dispatcher_; // Not owned.
    std::shared_ptr<Session> session_;
    SessionFlowsModel* model_ = nullptr; // Owned by this widget.
    QTableView* table_;                  // Owned by this widget.
    // The display position of the first removed row, for the next selection.
    int removalAnchor_ = -1;
};

} // namespace vardun
