#include "flow_list/model/FlowSorting.h"

#include "core/Flow.h"
#include "flow_list/model/FlowSortKeys.h"

namespace vardun {

std::vector<int32_t> sortedFlowIndexes(const std::vector<std::shared_ptr<Flow>>& flows, const FlowListColumn& column,
                                       bool ascending)
{
    if (flows.size() <= 1)
        return std::vector<int32_t>(flows.size(), 0);
    const FlowSortKeyReader reader(column);
    FlowSortKeys keys(reader.kind());
    keys.reserve(flows.size());
    for (const auto& flow : flows)
        reader.read(*flow, keys);
    return *orderFlowSortKeys(keys, ascending);
}

} // namespace vardun
