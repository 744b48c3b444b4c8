#pragma once

// The top of the sidebar: All Requests, Starred and one row per custom
// filter, with the filters by id.

#include "sidebar/model/SidebarItem.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <vector>

namespace vardun {

class FilterRule;

class SidebarLibrary {
public:
    SidebarLibrary();

    // Kept for the library's life, with their ids and sub-rows (the starred
    // hosts live under Starred).
    const std::shared_ptr<SidebarItem>& allFlowsItem() const { return allFlowsItem_; }
    const std::shared_ptr<SidebarItem>& starredItem() const { return starredItem_; }
    // All Requests, Starred, then the custom filters in list order.
    const SidebarItemMap& items() const { return items_; }

    // New rows for the filters as they are now; a repeated id keeps the
    // first one's place and shows (and answers) the later filter.
    void setCustomFilters(const std::vector<std::shared_ptr<FilterRule>>& filters);
    std::shared_ptr<FilterRule> customFilter(const QUuid& id) const;

private:
    std::shared_ptr<SidebarItem> allFlowsItem_;
    std::shared_ptr<SidebarItem> starredItem_;
    SidebarItemMap items_;
    QHash<QUuid, std::shared_ptr<FilterRule>> customFilters_;
};

} // namespace vardun
