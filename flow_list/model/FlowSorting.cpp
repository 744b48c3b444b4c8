#include "flow_list/model/FlowSorting.h"

#include "core/flows/Flow.h"
#include "flow_list/model/FlowSortKeys.h"

#include <algorithm>

namespace vardun {

std::vector<int32_t> sortedFlowIndexes(const std::vector<std::shared_ptr<Flow>>& flows, const FlowListColumn& column,
                                       bool ascending)
{
    if (flows.size() <= 1)
        return std::vector<int32_t>(flows.size(), 0);
    const FlowSortKeyReader reader(column);
    FlowSortKeys keys(reader.kind());
    keys.reserve(flows.size());
    for (size_t i = 0; i < flows.size(); i += 64) {
        const size_t end = std::min(flows.size(), i + 64);
        reader.prefetch(flows.data() + i, end - i);
        for (size_t k = i; k < end; ++k)
            reader.read(*flows[k], keys);
    }
    return *orderFlowSortKeys(keys, ascending);
}

} // namespace vardun
