#pragma once

#include "flow_list/model/FlowListColumn.h"
#include "flow_list/model/FlowSortDescriptor.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

// The flow table's preferences, shared by every session window.
struct FlowListKeys {
    // The shown columns in table order, as raw values.
    static const SettingsKey<std::vector<FlowListColumn>>& flowListColumns();
    // Saved widths by column raw value; kept for hidden columns too.
    static const SettingsKey<std::map<QString, FlowListColumnInfo>>& flowListColumnInfos();
    // Every custom column the user defined, shown or not.
    static const SettingsKey<std::vector<std::shared_ptr<FlowListCustomColumn>>>& flowListCustomColumns();
    static const SettingsKey<std::optional<FlowSortDescriptor>>& flowListSortDescriptor();
};

} // namespace vardun
