#pragma once

#include "core/handles/LiteralString.h"
#include "flow_list/model/FlowListColumn.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vardun {

class Flow;

// The sort key of the Full URL column: URLs without a scheme first, then
// the engine's string order. Equal when the texts are.
struct FullURLComparator {
    bool hasScheme = false;
    LiteralString urlString {QString()};

    friend bool operator<(const FullURLComparator& a, const FullURLComparator& b)
    {
        if (a.hasScheme != b.hasScheme)
            return !a.hasScheme;
        return a.urlString < b.urlString;
    }
    friend bool operator==(const FullURLComparator& a, const FullURLComparator& b)
    {
        return a.urlString == b.urlString;
    }
};

// The display order of `flows` for one column and direction: element r is
// the index in `flows` of the flow shown in row r. Ties are broken by the
// flow number in the direction of the sort. Reads every flow's key once, on
// the calling (main) thread; FlowListSorter does the same for long lists
// without holding up the event loop.
std::vector<int32_t> sortedFlowIndexes(const std::vector<std::shared_ptr<Flow>>& flows, const FlowListColumn& column,
                                       bool ascending);

} // namespace vardun
