#include "sidebar/model/SidebarDeletion.h"

#include "core/flows/Flow.h"
#include "filtering/FilterRule.h"
#include "sidebar/model/SidebarLibrary.h"
#include "sidebar/model/SidebarSessionFilters.h"

namespace vardun {

std::optional<std::vector<std::shared_ptr<FilterRule>>> sidebarCustomFiltersToDelete(
    const std::vector<SidebarItemLocation>& rows, const SidebarLibrary& library)
{
    if (rows.empty())
        return std::nullopt;
    std::vector<std::shared_ptr<FilterRule>> rules;
    for (const auto& row : rows) {
        if (row.item->entry().kind() != SidebarItemEntry::Kind::custom)
            return std::nullopt;
        auto rule = library.customFilter(row.item->entry().customID());
        if (!rule)
            return std::nullopt;
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::optional<SidebarDeletionPlan> sidebarTrafficDeletion(const std::vector<SidebarItemLocation>& rows,
                                                          const SidebarLibrary& library,
                                                          const SidebarCategories& categories, const SidebarPins& pins,
                                                          const std::vector<std::shared_ptr<Flow>>& allFlows)
{
    if (rows.empty())
        return std::nullopt;
    using Kind = SidebarItemEntry::Kind;
    SidebarDeletionPlan plan;
    std::vector<std::shared_ptr<const SessionFiltering>> filters;
    for (const auto& row : rows) {
        const SidebarItemEntry& entry = row.item->entry();
        if (entry.kind() == Kind::custom || entry.kind() == Kind::all || entry.kind() == Kind::starred)
            return std::nullopt;
        filters.push_back(sidebarSessionFilter(*row.item, library, false));
        if (row.parentItem)
            continue;
        const SidebarCategory* category = row.category.get();
        if (entry.kind() == Kind::application && category == categories.applications.get()
            && pins.isPinned(*entry.application()))
            plan.applications.push_back(*entry.application());
        else if (entry.kind() == Kind::client && category == categories.clients.get()
                 && pins.isPinnedClient(entry.client()))
            plan.clients.append(entry.client());
        else if (entry.kind() == Kind::rootHost && entry.scope()->kind() == SidebarHostScope::Kind::hosts
                 && category == categories.hosts.get() && pins.isPinnedRootHost(entry.host()->host))
            plan.rootHosts.append(entry.host()->host);
    }
    for (const auto& flow : allFlows) {
        for (const auto& filter : filters) {
            if (filter && filter->isMatch(*flow)) {
                plan.flowIDs.insert(flow->flowID());
                break;
            }
        }
    }
    return plan;
}

QString sidebarDeleteMenuTitle(size_t rowCount)
{
    if (rowCount <= 1)
        return QStringLiteral("Delete");
    return QStringLiteral("Delete %1 Items").arg(rowCount);
}

} // namespace vardun
