#include "session_window/SessionFlowsModel.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"

#include <algorithm>

namespace vardun {

SessionFlowsModel::SessionFlowsModel(std::shared_ptr<Session> session, QObject* parent)
    : QAbstractTableModel(parent), session_(std::move(session))
{
    filteredSubscription_ = session_->filteredFlowsPublisher().sink([this](const Session::FilteredFlows& list) {
        const auto& [flows, action] = static_cast<const std::pair<Session::FlowList, FlowAdditionAction>&>(list);
        if (action == FlowAdditionAction::replace) {
            beginResetModel();
            flows_ = flows;
            endResetModel();
        } else if (!flows.empty()) {
            const int first = static_cast<int>(flows_.size());
            beginInsertRows({}, first, first + static_cast<int>(flows.size()) - 1);
            flows_.insert(flows_.end(), flows.begin(), flows.end());
            endInsertRows();
        }
        session_->filteredFlowCountSubject().send(static_cast<qsizetype>(flows_.size()));
    });
    trimmedSubscription_ = session_->trimmedFlowsPublisher().sink([this](const QSet<QUuid>& removed) {
        beginResetModel();
        std::erase_if(flows_, [&](const std::shared_ptr<Flow>& flow) { return removed.contains(flow->flowID()); });
        endResetModel();
        session_->filteredFlowCountSubject().send(static_cast<qsizetype>(flows_.size()));
    });
    refreshTimer_.setInterval(500);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        if (!flows_.empty())
            emit dataChanged(index(0, status), index(rowCount() - 1, status), {Qt::DisplayRole});
    });
    refreshTimer_.start();
}

int SessionFlowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(flows_.size());
}

int SessionFlowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

int SessionFlowsModel::rowOf(const QUuid& flowID) const
{
    const auto found = std::find_if(flows_.begin(), flows_.end(),
                                    [&](const std::shared_ptr<Flow>& flow) { return flow->flowID() == flowID; });
    return found == flows_.end() ? -1 : static_cast<int>(found - flows_.begin());
}

QVariant SessionFlowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Flow& flow = *flowAt(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == number)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case number:
        return flow.number();
    case method:
        return flow.request()->method();
    case url:
        return flow.url()->string();
    case status:
        if (flow.hasResponse())
            return flow.response()->statusCode();
        if (auto error = flow.error())
            return *error;
        return flow.isFlowCompleted() ? QString() : QStringLiteral("…");
    default:
        return {};
    }
}

QVariant SessionFlowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case number:
        return QStringLiteral("#");
    case method:
        return QStringLiteral("Method");
    case url:
        return QStringLiteral("URL");
    case status:
        return QStringLiteral("Status");
    default:
        return {};
    }
}

} // namespace vardun

#include "moc_SessionFlowsModel.cpp"
