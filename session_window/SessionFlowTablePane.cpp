#include "session_window/SessionFlowTablePane.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "session_window/SessionFlowsModel.h"
#include "hosting/SessionWindowDispatcher.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

namespace vardun {

SessionFlowTablePane::SessionFlowTablePane(SessionWindowDispatcher& dispatcher, QWidget* parent)
    : FlowListPane(parent), dispatcher_(dispatcher), table_(new QTableView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
}

SessionFlowTablePane::~SessionFlowTablePane()
{
    if (dispatcher_.flowListHandler() == this)
        dispatcher_.setFlowListHandler(nullptr);
}

void SessionFlowTablePane::setSession(std::shared_ptr<Session> session)
{
    session_ = std::move(session);
    model_ = new SessionFlowsModel(session_, this);
    table_->setModel(model_);
    QHeaderView* header = table_->horizontalHeader();
    header->resizeSection(SessionFlowsModel::number, 60);
    header->resizeSection(SessionFlowsModel::method, 80);
    header->setSectionResizeMode(SessionFlowsModel::url, QHeaderView::Stretch);
    header->resizeSection(SessionFlowsModel::status, 120);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SessionFlowTablePane::selectionChanged);
    // A replaced list (a rematch, a trim) loses the table's selection.
    connect(model_, &QAbstractItemModel::modelReset, this, &SessionFlowTablePane::selectionChanged);
}

void SessionFlowTablePane::showEvent(QShowEvent* event)
{
    FlowListPane::showEvent(event);
    dispatcher_.setFlowListHandler(this);
}

void SessionFlowTablePane::selectionChanged()
{
    if (!session_)
        return;
    Session::FlowList selected;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        selected.push_back(model_->flowAt(row.row()));
    // Where the selection starts, for the row to select after a delete.
    if (!rows.isEmpty())
        removalAnchor_ = std::min_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                             return a.row() < b.row();
                         })->row();
    std::sort(selected.begin(), selected.end(), [](const auto& a, const auto& b) { return a->number() < b->number(); });
    session_->selectedFlows().send(std::move(selected));
}

QList<QUuid> SessionFlowTablePane::displayedFlowIDs() const
{
    QList<QUuid> ids;
    for (int row = 0; model_ && row < model_->rowCount(); ++row)
        ids.append(model_->flowAt(row)->flowID());
    return ids;
}

std::vector<std::shared_ptr<Flow>> SessionFlowTablePane::displayedFlows() const
{
    std::vector<std::shared_ptr<Flow>> flows;
    for (int row = 0; model_ && row < model_->rowCount(); ++row)
        flows.push_back(model_->flowAt(row));
    return flows;
}

bool SessionFlowTablePane::selectFlow(const QUuid& flowID)
{
    const int row = model_ ? model_->rowOf(flowID) : -1;
    if (row < 0)
        return false;
    table_->selectRow(row);
    table_->scrollTo(model_->index(row, 0));
    return true;
}

void SessionFlowTablePane::adjustSelectionAfterRemoving(const QSet<QUuid>& flowIDs, SelectionMove move)
{
    if (!model_ || move == SelectionMove::none)
        return;
    // The rows are gone by now (the session published the trim); select the
    // row that took the first removed row's place, or the one before it.
    const int count = model_->rowCount();
    if (count == 0 || removalAnchor_ < 0)
        return;
    // Rows after the anchor moved up by what was removed before them.
    const int row = move == SelectionMove::forward ? std::min(removalAnchor_, count - 1)
                                                   : std::clamp(removalAnchor_ - 1, 0, count - 1);
    table_->selectRow(row);
    removalAnchor_ = -1;
    (void)flowIDs;
}

void SessionFlowTablePane::clearList()
{
    table_->scrollToTop();
    deselectAll();
}

void SessionFlowTablePane::deselectAll()
{
    table_->clearSelection();
}

} // namespace vardun

#include "moc_SessionFlowTablePane.cpp"
