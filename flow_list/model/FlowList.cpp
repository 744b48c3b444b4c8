#include "flow_list/model/FlowList.h"

#include "core/flows/Flow.h"
#include "flow_list/model/FlowSortDescriptor.h"
#include "flow_list/model/FlowSorting.h"
#include "foundation/utils/GradualRelease.h"

#include <algorithm>
#include <numeric>

namespace vardun {

RowSet makeRowSet(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<FlowList::FlowPtr> FlowList::displayedFlows() const
{
    std::vector<FlowPtr> out;
    out.reserve(orderedFlows_.size());
    for (const int32_t index : orderedFlows_)
        out.push_back(allFlows_[static_cast<size_t>(index)]);
    return out;
}

QList<QUuid> FlowList::displayedFlowIDs() const
{
    QList<QUuid> out;
    out.reserve(static_cast<qsizetype>(orderedFlows_.size()));
    for (const int32_t index : orderedFlows_)
        out.append(ids_[static_cast<size_t>(index)]);
    return out;
}

std::vector<FlowList::FlowPtr> FlowList::flows(const RowSet& rows) const
{
    std::vector<FlowPtr> out;
    out.reserve(rows.size());
    // Each copy counts a reference in the flow's control block, one cache
    // miss per flow over gigabytes: the blocks some rows ahead are asked
    // for first, so that the misses overlap. A flow made by make_shared has
    // its counts just before it; asking for the wrong place costs nothing.
    constexpr size_t ahead = 32;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + ahead < rows.size()) {
            const char* flow = reinterpret_cast<const char*>(at(rows[i + ahead]).get());
            __builtin_prefetch(flow - 16, 1);
            __builtin_prefetch(flow, 1);
        }
        out.push_back(at(rows[i]));
    }
    return out;
}

// What a borrowed list names, by serial (they outlive list indexes), and the
// flows it named that the list let go of since.
struct FlowList::Hold {
    uint64_t firstSerial = 0;
    std::vector<bool> named;
    std::vector<FlowPtr> kept;

    // A trim while the whole list is borrowed (a sort, a Select All) hands
    // the hold a tenth of a million flows, which usually end with it: a
    // slice of them a turn, as the list's own removals are let go.
    static constexpr size_t keptReleasedPerTurn = 4'096;
    ~Hold()
    {
        if (kept.size() > keptReleasedPerTurn)
            releaseGradually(std::move(kept), CustomScheduler::main(), keptReleasedPerTurn);
    }

    bool names(uint64_t serial) const
    {
        return serial >= firstSerial && serial - firstSerial < named.size() && named[serial - firstSerial];
    }
};

FlowList::~FlowList()
{
    keepAllForHolds();
}

FlowList::BorrowedFlows FlowList::borrowFlows(const RowSet& rows)
{
    return borrow(rows.size(), [&](size_t i) { return orderedFlows_[static_cast<size_t>(rows[i])]; });
}

FlowList::BorrowedFlows FlowList::borrowListFlows(const std::vector<int32_t>& indexes)
{
    return borrow(indexes.size(), [&](size_t i) { return indexes[i]; });
}

template <class Index>
FlowList::BorrowedFlows FlowList::borrow(size_t count, const Index& indexAt)
{
    BorrowedFlows out;
    if (count == 0)
        return out;
    out.flows.reserve(count);
    // Serials ascend with list indexes: the first and last index give the
    // range the hold's marks span.
    int32_t first = indexAt(0), last = first;
    for (size_t i = 0; i < count; ++i) {
        const int32_t index = indexAt(i);
        first = std::min(first, index);
        last = std::max(last, index);
        out.flows.push_back(allFlows_[static_cast<size_t>(index)].get());
    }
    auto hold = std::make_shared<Hold>();
    hold->firstSerial = serials_[static_cast<size_t>(first)];
    hold->named.resize(serials_[static_cast<size_t>(last)] - hold->firstSerial + 1);
    for (size_t i = 0; i < count; ++i)
        hold->named[serials_[static_cast<size_t>(indexAt(i))] - hold->firstSerial] = true;
    std::erase_if(holds_, [](const auto& held) { return held.expired(); });
    holds_.push_back(hold);
    out.owner = std::move(hold);
    return out;
}

std::vector<std::shared_ptr<FlowList::Hold>> FlowList::liveHolds()
{
    std::vector<std::shared_ptr<Hold>> live;
    std::erase_if(holds_, [&](const auto& held) {
        auto hold = held.lock();
        if (!hold)
            return true;
        live.push_back(std::move(hold));
        return false;
    });
    return live;
}

bool FlowList::keepForHolds(const std::vector<std::shared_ptr<Hold>>& holds, uint64_t serial, FlowPtr& flow)
{
    Hold* last = nullptr;
    for (const auto& hold : holds) {
        if (!hold->names(serial))
            continue;
        if (last)
            last->kept.push_back(flow);
        last = hold.get();
    }
    if (!last)
        return false;
    last->kept.push_back(std::move(flow));
    return true;
}

bool FlowList::keepAllForHolds()
{
    const auto holds = liveHolds();
    for (size_t i = 0; !holds.empty() && i < allFlows_.size(); ++i)
        keepForHolds(holds, serials_[i], allFlows_[i]);
    return !holds.empty();
}

QList<QUuid> FlowList::flowIDs(const RowSet& rows) const
{
    QList<QUuid> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const int row : rows)
        out.append(ids_[static_cast<size_t>(orderedFlows_[static_cast<size_t>(row)])]);
    return out;
}

RowSet FlowList::rows(const QSet<QUuid>& flowIDs) const
{
    if (flowIDs.isEmpty())
        return {};
    const size_t wanted = static_cast<size_t>(flowIDs.size());
    // Marked by list index, then one walk of the order gives the rows
    // ascending: a trim's 100,000 flows of a million otherwise made the
    // whole inverse of the order (4 MB) and sorted the rows.
    std::vector<bool> marked(ids_.size(), false);
    size_t found = 0;
    for (size_t i = 0; i < ids_.size() && found < wanted; ++i) {
        if (flowIDs.contains(ids_[i])) {
            marked[i] = true;
            ++found;
        }
    }
    RowSet rows;
    rows.reserve(found);
    for (size_t row = 0; row < orderedFlows_.size() && rows.size() < found; ++row) {
        if (marked[static_cast<size_t>(orderedFlows_[row])])
            rows.push_back(static_cast<int>(row));
    }
    return rows;
}

std::vector<int32_t> FlowList::listIndexes(const RowSet& rows) const
{
    std::vector<int32_t> out;
    out.reserve(rows.size());
    for (const int row : rows)
        out.push_back(orderedFlows_[static_cast<size_t>(row)]);
    return out;
}

std::vector<int> FlowList::rowsOfListIndexes(const std::vector<int32_t>& indexes) const
{
    std::vector<int> out(indexes.size(), -1);
    const size_t n = allFlows_.size();
    const auto inList = [n](int32_t index) { return index >= 0 && static_cast<size_t>(index) < n; };
    if (indexes.size() > n / 64) {
        // Many: the whole inverse of the order costs less than sorting them.
        std::vector<int> rowOf(n);
        for (size_t row = 0; row < n; ++row)
            rowOf[static_cast<size_t>(orderedFlows_[row])] = static_cast<int>(row);
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (inList(indexes[i]))
                out[i] = rowOf[static_cast<size_t>(indexes[i])];
        }
        return out;
    }
    // Few: marked by list index, and sorted by it for the hits; the walk
    // reads only the order.
    std::vector<bool> marked(n, false);
    std::vector<std::pair<int32_t, size_t>> wanted;
    wanted.reserve(indexes.size());
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (!inList(indexes[i]))
            continue;
        marked[static_cast<size_t>(indexes[i])] = true;
        wanted.emplace_back(indexes[i], i);
    }
    std::sort(wanted.begin(), wanted.end());
    size_t remaining = wanted.size();
    for (size_t row = 0; row < orderedFlows_.size() && remaining > 0; ++row) {
        const int32_t index = orderedFlows_[row];
        if (!marked[static_cast<size_t>(index)])
            continue;
        auto hit = std::lower_bound(wanted.begin(), wanted.end(), std::pair<int32_t, size_t> {index, 0});
        for (; hit != wanted.end() && hit->first == index; ++hit, --remaining)
            out[hit->second] = static_cast<int>(row);
    }
    return out;
}

void FlowList::append(const std::vector<FlowPtr>& flows)
{
    const auto first = static_cast<int32_t>(allFlows_.size());
    reserveFor(flows.size());
    // Each copy counts a reference in the flow's control block and reads
    // its id, cold lines over gigabytes: those some flows ahead are asked
    // for first (as in flows()), so that the misses overlap.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < flows.size(); ++i) {
        if (i + ahead < flows.size()) {
            const Flow* next = flows[i + ahead].get();
            __builtin_prefetch(reinterpret_cast<const char*>(next) - 16, 1);
            __builtin_prefetch(&next->flowID());
        }
        allFlows_.push_back(flows[i]);
        ids_.push_back(flows[i]->flowID());
    }
    appended(first);
}

void FlowList::append(std::vector<FlowPtr>&& flows)
{
    const auto first = static_cast<int32_t>(allFlows_.size());
    reserveFor(flows.size());
    // The references change hands uncounted; only the ids are read.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < flows.size(); ++i) {
        if (i + ahead < flows.size())
            __builtin_prefetch(&flows[i + ahead]->flowID());
        ids_.push_back(flows[i]->flowID());
    }
    if (allFlows_.empty())
        allFlows_ = std::move(flows);
    else
        allFlows_.insert(allFlows_.end(), std::make_move_iterator(flows.begin()), std::make_move_iterator(flows.end()));
    appended(first);
}

void FlowList::reserveFor(size_t count)
{
    flowsGrowth_.reserveFor(allFlows_, count);
    orderGrowth_.reserveFor(orderedFlows_, count);
    serialsGrowth_.reserveFor(serials_, count);
    idsGrowth_.reserveFor(ids_, count);
}

bool FlowList::needsGrowthStep() const
{
    return flowsGrowth_.needsStep(allFlows_) || orderGrowth_.needsStep(orderedFlows_)
           || serialsGrowth_.needsStep(serials_) || idsGrowth_.needsStep(ids_);
}

bool FlowList::growStep(std::chrono::steady_clock::time_point deadline)
{
    // One array a slice, the others wait for the next turns.
    if (flowsGrowth_.needsStep(allFlows_))
        return flowsGrowth_.step(allFlows_, deadline) || needsGrowthStep();
    if (idsGrowth_.needsStep(ids_))
        return idsGrowth_.step(ids_, deadline) || needsGrowthStep();
    if (serialsGrowth_.needsStep(serials_))
        return serialsGrowth_.step(serials_, deadline) || needsGrowthStep();
    return orderGrowth_.step(orderedFlows_, deadline) || needsGrowthStep();
}

void FlowList::appended(int32_t first)
{
    // No reserve(): an exact reserve per batch would copy the whole list on
    // every delivery; growth by doubling does not, and large arrays grow
    // ahead of it (growStep()).
    for (auto i = first; i < static_cast<int32_t>(allFlows_.size()); ++i) {
        orderedFlows_.push_back(i);
        serials_.push_back(nextSerial_++);
    }
    ++revision_;
}

void FlowList::sort(const std::optional<FlowSortDescriptor>& descriptor)
{
    if (!descriptor) {
        std::iota(orderedFlows_.begin(), orderedFlows_.end(), 0);
        return;
    }
    replaceOrder(sortedFlowIndexes(allFlows_, descriptor->column(), descriptor->ascending()));
}

void FlowList::setOrder(std::vector<int32_t> order)
{
    Q_ASSERT(order.size() == allFlows_.size());
    replaceOrder(std::move(order));
}

void FlowList::replaceOrder(std::vector<int32_t> order)
{
    // An order made to measure would be full: the next append would double
    // it into untouched memory, in a delivery.
    if (orderedFlows_.capacity() >= order.size())
        orderedFlows_.assign(order.begin(), order.end());
    else
        orderedFlows_ = std::move(order);
}

QUuid FlowList::removeRow(int row)
{
    const int32_t index = orderedFlows_[static_cast<size_t>(row)];
    const QUuid id = ids_[static_cast<size_t>(index)];
    keepForHolds(liveHolds(), serials_[static_cast<size_t>(index)], allFlows_[static_cast<size_t>(index)]);
    allFlows_.erase(allFlows_.begin() + index);
    serials_.erase(serials_.begin() + index);
    ids_.erase(ids_.begin() + index);
    orderedFlows_.erase(orderedFlows_.begin() + row);
    ++revision_;
    for (int32_t& entry : orderedFlows_) {
        if (entry > index)
            --entry;
    }
    return id;
}

QList<QUuid> FlowList::removeRows(const RowSet& rows)
{
    if (rows.empty())
        return {};
    if (rows.size() == 1)
        return {removeRow(rows.front())};
    QList<QUuid> removed = flowIDs(rows);
    const size_t n = allFlows_.size();
    // A set of every row is exactly 0..n-1, being ascending and unique.
    if (rows.size() == n) {
        removeAll();
        return removed;
    }
    std::vector<FlowPtr> taken;
    removeMarkedRows(rows, taken);
    return removed;
}

std::vector<FlowList::FlowPtr> FlowList::takeRows(const RowSet& rows)
{
    if (rows.empty())
        return {};
    if (rows.size() == allFlows_.size())
        return takeAll();
    std::vector<FlowPtr> taken;
    taken.reserve(rows.size());
    removeMarkedRows(rows, taken);
    return taken;
}

void FlowList::removeMarkedRows(const RowSet& rows, std::vector<FlowPtr>& taken)
{
    const size_t n = allFlows_.size();
    std::vector<bool> marked(n, false);
    for (const int row : rows)
        marked[static_cast<size_t>(orderedFlows_[static_cast<size_t>(row)])] = true;

    // Compacted in place: the arrays keep the room their growth made, and
    // nothing is written into untouched memory.
    std::vector<int32_t> map(n, -1);
    const auto holds = liveHolds();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (marked[i]) {
            if (holds.empty() || !keepForHolds(holds, serials_[i], allFlows_[i]))
                taken.push_back(std::move(allFlows_[i]));
            continue;
        }
        map[i] = static_cast<int32_t>(kept);
        if (kept != i) {
            allFlows_[kept] = std::move(allFlows_[i]);
            serials_[kept] = serials_[i];
            ids_[kept] = ids_[i];
        }
        ++kept;
    }
    allFlows_.resize(kept);
    serials_.resize(kept);
    ids_.resize(kept);
    size_t placed = 0;
    auto next = rows.begin();
    for (size_t row = 0; row < orderedFlows_.size(); ++row) {
        if (next != rows.end() && static_cast<size_t>(*next) == row) {
            ++next;
            continue;
        }
        orderedFlows_[placed++] = map[static_cast<size_t>(orderedFlows_[row])];
    }
    orderedFlows_.resize(placed);
    ++revision_;
}

std::vector<FlowList::FlowPtr> FlowList::takeAll()
{
    const bool held = keepAllForHolds();
    std::vector<FlowPtr> flows = std::move(allFlows_);
    if (held)
        std::erase(flows, nullptr);
    removeAll();
    return flows;
}

void FlowList::removeAll()
{
    keepAllForHolds();
    allFlows_.clear();
    orderedFlows_.clear();
    serials_.clear();
    ids_.clear();
    // A growth under way would otherwise still be finished for an empty list.
    flowsGrowth_.reset();
    orderGrowth_.reset();
    serialsGrowth_.reset();
    idsGrowth_.reset();
    ++revision_;
}

} // namespace vardun
