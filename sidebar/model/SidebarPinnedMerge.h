#pragma once

// A category's rows after its pinned list changed: the fixed group row
// first, then a row for every pinned entry in the list's order (made when
// the entry has no traffic yet), then the other rows in the item order.
// Unpinned rows keep their host rows and move to their sorted place.

#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarItemSort.h"

namespace vardun {

SidebarItemMap mergePinnedApplications(const SidebarItemMap& rows, const SidebarPins& pins);
SidebarItemMap mergePinnedClients(const SidebarItemMap& rows, const SidebarPins& pins);
SidebarItemMap mergePinnedRootHosts(const SidebarItemMap& rows, const SidebarPins& pins);

// The rows the traffic store and the merge make for pinned entries. A
// client without an address is titled "Unknown".
std::shared_ptr<SidebarItem> makeSidebarApplicationRow(const Application& application);
std::shared_ptr<SidebarItem> makeSidebarClientRow(const QString& ip);

} // namespace vardun
