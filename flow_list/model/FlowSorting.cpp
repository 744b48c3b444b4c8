#include "flow_list/model/FlowSorting.h"

#include "core/Flow.h"

#include <algorithm>
#include <numeric>

namespace vardun {

// XXX: orders by flow number only until the column keys are read.
std::vector<int32_t> sortedFlowIndexes(const std::vector<std::shared_ptr<Flow>>& flows, const FlowListColumn&,
                                       bool ascending)
{
    std::vector<int32_t> order(flows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const qint64 x = flows[static_cast<size_t>(a)]->number(), y = flows[static_cast<size_t>(b)]->number();
        return ascending ? x < y : y < x;
    });
    return order;
}

} // namespace vardun
