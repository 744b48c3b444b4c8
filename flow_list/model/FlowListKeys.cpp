#include "flow_list/model/FlowListKeys.h"

namespace vardun {

const SettingsKey<std::vector<FlowListColumn>>& FlowListKeys::flowListColumns()
{
    static const SettingsKey<std::vector<FlowListColumn>> key(QStringLiteral("flowListColumns"),
                                                              QStringLiteral("flowListColumns"), {});
    return key;
}

const SettingsKey<std::map<QString, FlowListColumnInfo>>& FlowListKeys::flowListColumnInfos()
{
    static const SettingsKey<std::map<QString, FlowListColumnInfo>> key(QStringLiteral("flowListColumnInfos"),
                                                                        QStringLiteral("flowListColumnInfos"), {});
    return key;
}

const SettingsKey<std::vector<std::shared_ptr<FlowListCustomColumn>>>& FlowListKeys::flowListCustomColumns()
{
    static const SettingsKey<std::vector<std::shared_ptr<FlowListCustomColumn>>> key(
        QStringLiteral("flowListCustomColumns"), QStringLiteral("flowListCustomColumns"), {});
    return key;
}

const SettingsKey<std::optional<FlowSortDescriptor>>& FlowListKeys::flowListSortDescriptor()
{
    static const SettingsKey<std::optional<FlowSortDescriptor>> key(
        QStringLiteral("flowListSortDescriptor"), QStringLiteral("flowListSortDescriptor"), std::nullopt);
    return key;
}

} // namespace vardun
