#include "sidebar/model/SidebarItemSort.h"

#include "sidebar/model/SidebarItem.h"

#include <QtGlobal>

namespace vardun {

namespace {

using Kind = SidebarItemEntry::Kind;

bool literalBefore(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

bool foldedBefore(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The siblings stand in the order already (rows are only ever inserted
// where it puts them), so "sorts before" turns from false to true once
// along them: the first row it holds for is found by halving. A sidebar
// of a million flows inserts hundreds of thousands of rows.
template <class Before>
size_t insertionIndex(const SidebarItemMap& siblings, Before sortsBefore)
{
    size_t low = 0;
    size_t high = siblings.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (sortsBefore(*siblings.at(middle).second))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

SidebarPins::SidebarPins(OrderedSet<Application> applications, QStringList clients, QStringList rootHosts)
    : applications_(std::move(applications))
    , clients_(std::move(clients))
    , rootHosts_(std::move(rootHosts))
    , clientSet_(clients_.begin(), clients_.end())
    , rootHostSet_(rootHosts_.begin(), rootHosts_.end())
{
}

namespace SidebarItemSort {

bool rootHostSortsBefore(const SidebarItem& a, const SidebarItem& b, const SidebarPins& pins)
{
    Q_ASSERT_X(a.entry().kind() == Kind::rootHost && b.entry().kind() == Kind::rootHost, "SidebarItemSort",
               "Incompatible host entry types for root host sorting");
    const SidebarHost& ha = *a.entry().host();
    const SidebarHost& hb = *b.entry().host();
    const bool pa = pins.isPinnedRootHost(ha.host);
    const bool pb = pins.isPinnedRootHost(hb.host);
    if (pa)
        return !pb;
    if (pb)
        return false;
    if (ha.isIPAddress != hb.isIPAddress)
        return ha.isIPAddress;
    return literalBefore(ha.host, hb.host);
}

bool applicationSortsBefore(const SidebarItem& a, const SidebarItem& b, const SidebarPins& pins)
{
    const Kind ka = a.entry().kind();
    const Kind kb = b.entry().kind();
    if ((ka == Kind::macOS) != (kb == Kind::macOS))
        return ka == Kind::macOS;
    if ((ka == Kind::simulator) != (kb == Kind::simulator))
        return ka == Kind::simulator;
    if (ka == Kind::macOS || ka == Kind::simulator)
        return false;
    Q_ASSERT_X(ka == Kind::application && kb == Kind::application, "SidebarItemSort",
               "Incompatible entry type for application sorting");
    const Application& aa = *a.entry().application();
    const Application& ab = *b.entry().application();
    const bool pa = pins.isPinned(aa);
    const bool pb = pins.isPinned(ab);
    if (pa != pb)
        return pa;
    return foldedBefore(aa.name(), ab.name());
}

bool clientSortsBefore(const SidebarItem& a, const SidebarItem& b, const SidebarPins& pins)
{
    Q_ASSERT_X(a.entry().kind() == Kind::client && b.entry().kind() == Kind::client, "SidebarItemSort",
               "Incompatible entry type for client sorting");
    const QString& ca = a.entry().client();
    const QString& cb = b.entry().client();
    if (pins.isPinnedClient(ca))
        return !pins.isPinnedClient(cb);
    if (pins.isPinnedClient(cb))
        return false;
    return literalBefore(ca, cb);
}

size_t rootHostInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings, const SidebarPins& pins)
{
    Q_ASSERT_X(item.entry().kind() == Kind::rootHost, "SidebarItemSort",
               "Expected SidebarItem with .rootHost entry type for root host sorting");
    return insertionIndex(siblings,
                          [&](const SidebarItem& sibling) { return rootHostSortsBefore(item, sibling, pins); });
}

size_t leafHostInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings)
{
    Q_ASSERT_X(item.entry().kind() == Kind::leafHost, "SidebarItemSort",
               "Expected SidebarItem with .leafHost entry type for leaf host sorting");
    const SidebarHost& host = *item.entry().host();
    return insertionIndex(siblings, [&](const SidebarItem& sibling) {
        Q_ASSERT_X(sibling.entry().kind() == Kind::leafHost, "SidebarItemSort",
                   "Incompatible host entry types for leaf host sorting");
        const SidebarHost& other = *sibling.entry().host();
        if (host.isIPAddress != other.isIPAddress)
            return host.isIPAddress;
        return literalBefore(host.host, other.host);
    });
}

size_t applicationInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings, const SidebarPins& pins)
{
    Q_ASSERT_X(item.entry().kind() == Kind::application, "SidebarItemSort",
               "Expected SidebarItem with application entry type for application sorting");
    return insertionIndex(siblings,
                          [&](const SidebarItem& sibling) { return applicationSortsBefore(item, sibling, pins); });
}

size_t systemProcessInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings)
{
    Q_ASSERT_X(item.entry().kind() == Kind::application, "SidebarItemSort",
               "Expected SidebarItem with application entry type for system process sorting");
    const QString& name = item.entry().application()->name();
    return insertionIndex(siblings, [&](const SidebarItem& sibling) {
        Q_ASSERT_X(sibling.entry().kind() == Kind::application, "SidebarItemSort",
                   "Incompatible entry type for system process sorting");
        return foldedBefore(name, sibling.entry().application()->name());
    });
}

size_t clientInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings, const SidebarPins& pins)
{
    Q_ASSERT_X(item.entry().kind() == Kind::client, "SidebarItemSort",
               "Expected SidebarItem with client entry type for client sorting");
    return insertionIndex(siblings, [&](const SidebarItem& sibling) { return clientSortsBefore(item, sibling, pins); });
}

} // namespace SidebarItemSort

} // namespace vardun
