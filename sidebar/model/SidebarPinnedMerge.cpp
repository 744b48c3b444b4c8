#include "sidebar/model/SidebarPinnedMerge.h"

#include "sidebar/model/SidebarTrafficStore.h"

#include <algorithm>

namespace vardun {

namespace {

template <class Entry, class KeyOf, class Make, class Before>
SidebarItemMap mergeRows(const SidebarItemMap& rows, const std::vector<SidebarItemKey>& fixed,
                         const std::vector<Entry>& pinned, KeyOf keyOf, Make make, Before sortsBefore)
{
    SidebarItemMap result;
    for (const auto& key : fixed)
        if (auto row = rows.value(key))
            result.append(key, row);
    std::vector<SidebarItemKey> pinnedKeys;
    for (const Entry& entry : pinned) {
        SidebarItemKey key = keyOf(entry);
        pinnedKeys.push_back(key);
        auto row = rows.value(key);
        result.append(key, row ? row : make(entry));
    }
    std::vector<const SidebarItemMap::Element*> others;
    for (const auto& element : rows) {
        const auto& key = element.first;
        if (std::find(fixed.begin(), fixed.end(), key) == fixed.end()
            && std::find(pinnedKeys.begin(), pinnedKeys.end(), key) == pinnedKeys.end())
            others.push_back(&element);
    }
    std::stable_sort(others.begin(), others.end(),
                     [&](const auto* a, const auto* b) { return sortsBefore(*a->second, *b->second); });
    for (const auto* element : others)
        result.append(element->first, element->second);
    return result;
}

} // namespace

std::shared_ptr<SidebarItem> makeSidebarApplicationRow(const Application& application)
{
    return std::make_shared<SidebarItem>(SidebarIcon::fromImage(application.icon()), application.name(),
                                         SidebarItemEntry::application(application));
}

std::shared_ptr<SidebarItem> makeSidebarClientRow(const QString& ip)
{
    // Flows of another tool's HAR file have no client address.
    const QString title = ip.isEmpty() ? QStringLiteral("Unknown") : ip;
    return std::make_shared<SidebarItem>(SidebarIcon::fromImage(RemoteClient::deviceIcon()), title,
                                         SidebarItemEntry::client(ip));
}

SidebarItemMap mergePinnedApplications(const SidebarItemMap& rows, const SidebarPins& pins)
{
    return mergeRows(
        rows, {SidebarItemKey::macOS(), SidebarItemKey::simulator()}, pins.applications().elements(),
        [](const Application& a) { return SidebarItemKey::application(a); }, makeSidebarApplicationRow,
        [&](const SidebarItem& a, const SidebarItem& b) {
            return SidebarItemSort::applicationSortsBefore(a, b, pins);
        });
}

SidebarItemMap mergePinnedClients(const SidebarItemMap& rows, const SidebarPins& pins)
{
    return mergeRows(
        rows, {}, std::vector<QString>(pins.clients().begin(), pins.clients().end()),
        [](const QString& c) { return SidebarItemKey::client(c); }, makeSidebarClientRow,
        [&](const SidebarItem& a, const SidebarItem& b) { return SidebarItemSort::clientSortsBefore(a, b, pins); });
}

SidebarItemMap mergePinnedRootHosts(const SidebarItemMap& rows, const SidebarPins& pins)
{
    return mergeRows(
        rows, {}, std::vector<QString>(pins.rootHosts().begin(), pins.rootHosts().end()),
        [](const QString& h) { return SidebarItemKey::host(h); },
        [](const QString& h) {
            return SidebarItem::hostItem({h, isIPAddressText(h)}, true, SidebarHostScope::hosts());
        },
        [&](const SidebarItem& a, const SidebarItem& b) { return SidebarItemSort::rootHostSortsBefore(a, b, pins); });
}

} // namespace vardun
