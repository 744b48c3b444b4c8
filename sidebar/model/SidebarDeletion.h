#pragma once

// What deleting sidebar rows means: custom filter rows delete their
// filters; traffic rows delete every flow of the session they stand for
// (hidden ones too) and unpin a pinned row that lies directly in its
// category. A mix of both, or All Requests or Starred, deletes nothing.

#include "core/flows/ClientApplication.h"
#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarItemSort.h"

#include <QSet>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Flow;
class FilterRule;
class SidebarLibrary;

struct SidebarDeletionPlan {
    QSet<QUuid> flowIDs;
    std::vector<Application> applications; // to unpin
    QStringList clients;
    QStringList rootHosts;

    bool doesSomething() const
    {
        return !flowIDs.isEmpty() || !applications.empty() || !clients.isEmpty() || !rootHosts.isEmpty();
    }
};

// The rows' filters when every row is a custom filter the library has.
std::optional<std::vector<std::shared_ptr<FilterRule>>> sidebarCustomFiltersToDelete(
    const std::vector<SidebarItemLocation>& rows, const SidebarLibrary& library);

// None when a row has no traffic to delete (a custom filter, All Requests,
// Starred) or there are no rows.
std::optional<SidebarDeletionPlan> sidebarTrafficDeletion(const std::vector<SidebarItemLocation>& rows,
                                                          const SidebarLibrary& library,
                                                          const SidebarCategories& categories, const SidebarPins& pins,
                                                          const std::vector<std::shared_ptr<Flow>>& allFlows);

// "Delete", or "Delete N Items" for more than one row.
QString sidebarDeleteMenuTitle(size_t rowCount);

} // namespace vardun
