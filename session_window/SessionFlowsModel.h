#pragma once

#include <QAbstractTableModel>
#include <QTimer>

#include <memory>
#include <vector>

#include "foundation/utils/Cancellable.h"

namespace vardun {

class Flow;
class Session;

// The flows a session window shows until the flow list takes its place: the
// session's matching flows in session order, one row each (number, method,
// URL, status). Rows are appended as the session publishes them; a replace
// list resets the model. Like the flow list, it tells the session how many
// rows it shows. Main thread only.
class SessionFlowsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { number, method, url, status, columnCount_ };

    explicit SessionFlowsModel(std::shared_ptr<Session> session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::shared_ptr<Flow>& flowAt(int row) const { return flows_[static_cast<size_t>(row)]; }
    int rowOf(const QUuid& flowID) const;

private:
    std::shared_ptr<Session> session_;
    std::vector<std::shared_ptr<Flow>> flows_;
    AnyCancellable filteredSubscription_;
    AnyCancellable trimmedSubscription_;
    // Responses and completions change what rows show without a list.
    QTimer refreshTimer_;
};

} // namespace vardun
