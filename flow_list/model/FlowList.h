#pragma once

#include "foundation/utils/VectorGrowth.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Flow;
class FlowSortDescriptor;

// Row numbers of the flow table: ascending, without duplicates.
using RowSet = std::vector<int>;
// Sorts and removes duplicates.
RowSet makeRowSet(std::vector<int> rows);

// The rows of one flow table: every listed flow in arrival order and the
// display order over them. No notifications: whoever changes it updates the
// table. Main thread only.
class FlowList {
public:
    using FlowPtr = std::shared_ptr<Flow>;

    FlowList() = default;
    FlowList(FlowList&&) = default;
    FlowList(const FlowList&) = delete;
    FlowList& operator=(const FlowList&) = delete;
    FlowList& operator=(FlowList&&) = delete;
    // Hands the flows that borrowed lists still name to them.
    ~FlowList();

    int count() const { return static_cast<int>(orderedFlows_.size()); }
    bool isEmpty() const { return orderedFlows_.empty(); }
    // The flow shown in `row` (0 <= row < count()).
    const FlowPtr& at(int row) const { return allFlows_[static_cast<size_t>(orderedFlows_[static_cast<size_t>(row)])]; }
    const FlowPtr& operator[](int row) const { return at(row); }

    const std::vector<FlowPtr>& allFlows() const { return allFlows_; }
    // Element r: the index in allFlows() of the flow shown in row r.
    const std::vector<int32_t>& orderedFlows() const { return orderedFlows_; }
    // Parallel to allFlows(): a number given to each flow when it is
    // appended, never given again, so ascending. It tells a listed flow apart
    // from any other listing (of the same flow or of another at the same
    // address), which the sorter's kept keys rely on.
    const std::vector<uint64_t>& serials() const { return serials_; }
    // Changes whenever flows are appended or removed (not when reordered).
    uint64_t revision() const { return revision_; }
    // Parallel to allFlows(): each flow's id, read without touching the
    // flow (a million flows lie across gigabytes).
    const std::vector<QUuid>& ids() const { return ids_; }

    std::vector<FlowPtr> displayedFlows() const;
    QList<QUuid> displayedFlowIDs() const;
    // In ascending row order.
    std::vector<FlowPtr> flows(const RowSet& rows) const;
    QList<QUuid> flowIDs(const RowSet& rows) const;
    // The flows shown in `rows`, in ascending row order, without a counted
    // reference each (a Select All of a million rows would count one in a
    // million cold control blocks), and what keeps them alive: while
    // `owner` is held, the list keeps each flow it lets go of that these
    // name, and hands them to it when it goes.
    struct BorrowedFlows {
        std::vector<Flow*> flows;
        std::shared_ptr<const void> owner;
    };
    BorrowedFlows borrowFlows(const RowSet& rows);
    // The same for the flows at `indexes` in allFlows(), in their order.
    BorrowedFlows borrowListFlows(const std::vector<int32_t>& indexes);
    // Walks the ids in arrival order until all are found (the oldest flows,
    // which a trim removes, are found first).
    RowSet rows(const QSet<QUuid>& flowIDs) const;
    // The positions in allFlows() of the flows shown in `rows`: what names a
    // listed flow across a change of order without touching the flow.
    std::vector<int32_t> listIndexes(const RowSet& rows) const;
    // Element i: the row showing allFlows()[indexes[i]] now, -1 for an index
    // outside the list. One walk of the order, stopping once all are found.
    std::vector<int> rowsOfListIndexes(const std::vector<int32_t>& indexes) const;

    // New flows become the last rows until the next sort.
    void append(const std::vector<FlowPtr>& flows);
    // The same, taking the references over.
    void append(std::vector<FlowPtr>&& flows);
    // Large arrays grow ahead of need, a slice at a time (VectorGrowth):
    // whether growStep() has work, and a slice of it until `deadline`,
    // answering whether more is left. The owner calls it on turns of the
    // event loop of its own.
    bool needsGrowthStep() const;
    bool growStep(std::chrono::steady_clock::time_point deadline);
    // None: arrival order.
    void sort(const std::optional<FlowSortDescriptor>& descriptor);
    // Installs a display order computed elsewhere (a sort over a snapshot);
    // it must be a permutation of 0..count()-1.
    void setOrder(std::vector<int32_t> order);
    // Returns the removed flows' ids in ascending row order. Survivors keep
    // their relative arrival and display order.
    QList<QUuid> removeRows(const RowSet& rows);
    QUuid removeRow(int row);
    // removeRows() handing the removed flows' references over (in no set
    // order) instead of dropping them and making no list of their ids: a
    // trim's flows usually end with the list's references, and a tenth of a
    // million flows freed at once held the loop.
    [[nodiscard]] std::vector<FlowPtr> takeRows(const RowSet& rows);
    void removeAll();
    // removeAll(), handing over the list's references instead of dropping
    // them: a million of them lie on a million cold cache lines, so their
    // owner lets them go a slice at a time (a ReleaseQueue).
    [[nodiscard]] std::vector<FlowPtr> takeAll();
    // How long after the last replace its owner waits before letting them
    // go, and how many it holds back at most meanwhile (16 bytes each).
    static constexpr std::chrono::milliseconds replacedFlowsReleaseDelay {1000};
    static constexpr size_t replacedFlowsHeldAtMost = 16'777'216;

private:
    struct Hold;
    template <class Index>
    BorrowedFlows borrow(size_t count, const Index& indexAt);
    // The holds of borrowed lists still held.
    std::vector<std::shared_ptr<Hold>> liveHolds();
    // Moves `flow` into the holds that name it; whether any did.
    static bool keepForHolds(const std::vector<std::shared_ptr<Hold>>& holds, uint64_t serial, FlowPtr& flow);
    // Every flow that a hold names into it (nulls left in allFlows_);
    // whether any hold is held.
    bool keepAllForHolds();
    void appended(int32_t first);
    // Compacts the arrays without the flows shown in `rows` (ascending,
    // unique, fewer than all); their references go to `taken`.
    void removeMarkedRows(const RowSet& rows, std::vector<FlowPtr>& taken);
    void reserveFor(size_t count);
    // Replaces the order, in the storage it has when that is large enough:
    // the arrays keep the room their growth made.
    void replaceOrder(std::vector<int32_t> order);

    std::vector<FlowPtr> allFlows_;
    std::vector<int32_t> orderedFlows_;
    std::vector<uint64_t> serials_;
    std::vector<QUuid> ids_;
    VectorGrowth<FlowPtr> flowsGrowth_;
    VectorGrowth<int32_t> orderGrowth_;
    VectorGrowth<uint64_t> serialsGrowth_;
    VectorGrowth<QUuid> idsGrowth_;
    std::vector<std::weak_ptr<Hold>> holds_;
    uint64_t nextSerial_ = 1;
    uint64_t revision_ = 0;
};

} // namespace vardun
