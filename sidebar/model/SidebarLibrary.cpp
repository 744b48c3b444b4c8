#include "sidebar/model/SidebarLibrary.h"

#include "filtering/FilterRule.h"

namespace vardun {

SidebarLibrary::SidebarLibrary()
    : allFlowsItem_(
        std::make_shared<SidebarItem>(SidebarIcon::symbol(QStringLiteral("cube"), SidebarIconColor::accent()),
                                      QStringLiteral("All Requests"), SidebarItemEntry::all()))
    , starredItem_(
          std::make_shared<SidebarItem>(SidebarIcon::symbol(QStringLiteral("star.fill"), SidebarIconColor::accent()),
                                        QStringLiteral("Starred"), SidebarItemEntry::starred()))
{
    items_.append(SidebarItemKey::all(), allFlowsItem_);
    items_.append(SidebarItemKey::starred(), starredItem_);
}

void SidebarLibrary::setCustomFilters(const std::vector<std::shared_ptr<FilterRule>>& filters)
{
    customFilters_.clear();
    for (const auto& rule : filters)
        customFilters_.insert(rule->id(), rule);

    items_.clear();
    items_.append(SidebarItemKey::all(), allFlowsItem_);
    items_.append(SidebarItemKey::starred(), starredItem_);
    for (const auto& rule : filters) {
        const auto& icon = rule->icon();
        items_.append(SidebarItemKey::custom(rule->id()),
                      std::make_shared<SidebarItem>(
                          SidebarIcon::symbol(icon.symbolName(), SidebarIconColor::filter(icon.baseColor())),
                          rule->name(), SidebarItemEntry::custom(rule->id())));
    }
}

std::shared_ptr<FilterRule> SidebarLibrary::customFilter(const QUuid& id) const
{
    return customFilters_.value(id);
}

} // namespace vardun
