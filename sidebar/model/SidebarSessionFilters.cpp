#include "sidebar/model/SidebarSessionFilters.h"

#include "filtering/CustomFilterMatcher.h"
#include "filtering/FilterRule.h"
#include "sessions/BuiltinSessionFlowFilters.h"
#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarLibrary.h"

namespace vardun {

namespace {

std::optional<HostBelonging> belongingOf(const SidebarHostScope& scope)
{
    switch (scope.kind()) {
    case SidebarHostScope::Kind::application:
        return HostBelonging::application(*scope.applicationValue());
    case SidebarHostScope::Kind::client:
        return HostBelonging::client(scope.clientValue());
    case SidebarHostScope::Kind::starred:
        return HostBelonging::starred();
    case SidebarHostScope::Kind::hosts:
        break;
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<const SessionFiltering> sidebarSessionFilter(const SidebarItem& item, const SidebarLibrary& library,
                                                             bool isParentSelected)
{
    const SidebarItemEntry& entry = item.entry();
    switch (entry.kind()) {
    case SidebarItemEntry::Kind::custom:
        if (auto rule = library.customFilter(entry.customID()))
            return std::make_shared<CustomFilterMatcher>(*rule);
        return nullptr;
    case SidebarItemEntry::Kind::application:
        return std::make_shared<ByApplication>(*entry.application());
    case SidebarItemEntry::Kind::client:
        return std::make_shared<ByClient>(entry.client());
    case SidebarItemEntry::Kind::rootHost:
        return std::make_shared<ByRootHost>(entry.host()->host, belongingOf(*entry.scope()));
    case SidebarItemEntry::Kind::leafHost:
        if (isParentSelected)
            return nullptr;
        return std::make_shared<ByHost>(entry.host()->host, belongingOf(*entry.scope()));
    case SidebarItemEntry::Kind::all:
        return std::make_shared<AnyFlow>();
    case SidebarItemEntry::Kind::starred:
        return std::make_shared<StarredFlow>();
    case SidebarItemEntry::Kind::macOS:
        return std::make_shared<BySystemProcess>();
    case SidebarItemEntry::Kind::simulator:
        return std::make_shared<BySimulatorSystemProcess>();
    }
    return nullptr;
}

} // namespace vardun
