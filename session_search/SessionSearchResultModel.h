#pragma once

// The result outline's tree over the last results of a search: origins,
// under each its flows, under each flow its matches (ten until the rest
// are paged in, with a show-more row for them). Host and path rows can
// be opened but not selected; match and show-more rows can be selected.
// Large results come in over several turns of the loop, origins and flows
// in order, so that no turn is held long.

#include "session_search/model/SessionSearchResultTree.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vardun {

class SessionSearchResultModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit SessionSearchResultModel(QObject* parent = nullptr);
    ~SessionSearchResultModel() override;

    // Replaces the tree; every flow is paged out again. The results given
    // before are handed to `letGo` (freeing many takes long). Rows are
    // inserted in slices: the first here, the rest in later turns (those of
    // results replaced before are dropped).
    // `groups`: the results grouped already (the search does it off the
    // main thread); none groups them here.
    void applyResults(std::shared_ptr<const SessionSearchFlowMatchesList> results,
                      std::shared_ptr<const std::vector<SessionSearchHostGroup>> groups = nullptr);
    void setLetGo(std::function<void(std::shared_ptr<const SessionSearchFlowMatchesList>)> letGo)
    {
        letGo_ = std::move(letGo);
    }

    // All of the results' groups, rows shown or still to come.
    const std::vector<SessionSearchHostGroup>& hostGroups() const { return *groupsPtr_; }
    // Whether rows of the results are still to be inserted.
    bool isApplying() const;
    // How long a slice of rows may take; tests make every slice the
    // smallest (256 flows) with zero.
    void setSliceBudgetForTesting(std::chrono::nanoseconds budget) { sliceBudget_ = budget; }
    const QSet<QUuid>& expandedFlowIDs() const { return pagedIn_; }

    // The node of a row; none for an invalid index.
    std::optional<SessionSearchOutlineItem> item(const QModelIndex& index) const;
    const SessionSearchHostGroup* hostGroup(const QModelIndex& index) const;
    // The flow of a path, match or show-more row.
    const SessionSearchFlowMatches* flowMatches(const QModelIndex& index) const;
    const SessionSearchFlowMatches* flowMatches(const QUuid& flowID) const;
    QModelIndex pathIndex(const QUuid& flowID) const;
    std::optional<SessionSearchSelection> selection(const QModelIndex& index) const;

    // Shows all of the flow's matches in place of its show-more row.
    void pageIn(const QUuid& flowID);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    using Clock = std::chrono::steady_clock;

    int pathRowCount(size_t host, size_t path) const;
    // Path rows of `host` in the model so far.
    size_t shownPathCount(size_t host) const;
    // Inserts the next rows until the deadline (one slice at least) and
    // schedules the next slice while some are left.
    void applySlice(Clock::time_point deadline);

    std::shared_ptr<const SessionSearchFlowMatchesList> results_;
    std::shared_ptr<const std::vector<SessionSearchHostGroup>> groupsHeld_;
    std::vector<SessionSearchHostGroup> groupsMade_;
    // The groups in use: those given, or those made here.
    const std::vector<SessionSearchHostGroup>* groupsPtr_ = &groupsMade_;
    QHash<QUuid, std::pair<size_t, size_t>> placeOfFlow_; // host and path row
    QSet<QUuid> pagedIn_;
    // Host rows in the model: all their flows but the last's, which has
    // `shownPaths_`.
    size_t shownHosts_ = 0;
    size_t shownPaths_ = 0;
    std::chrono::nanoseconds sliceBudget_ = std::chrono::milliseconds(8);
    QTimer sliceTimer_;
    std::function<void(std::shared_ptr<const SessionSearchFlowMatchesList>)> letGo_;
};

} // namespace vardun
