#pragma once

// The one order of the sidebar's traffic rows: pinned rows first, then by
// text. Rows are placed once, where they belong; nothing re-sorts them.

#include "core/flows/ClientApplication.h"
#include "foundation/utils/OrderedSet.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>

namespace vardun {

class SidebarItem;
class SidebarItemMap;

// The pinned lists as they stand, texts trimmed (a pin typed with a stray
// space still pins its row).
class SidebarPins {
public:
    SidebarPins() = default;
    SidebarPins(OrderedSet<Application> applications, QStringList clients, QStringList rootHosts);

    const OrderedSet<Application>& applications() const { return applications_; }
    const QStringList& clients() const { return clients_; }
    const QStringList& rootHosts() const { return rootHosts_; }

    bool isPinned(const Application& application) const { return applications_.contains(application); }
    bool isPinnedClient(const QString& client) const { return clientSet_.contains(client); }
    bool isPinnedRootHost(const QString& rootHost) const { return rootHostSet_.contains(rootHost); }

private:
    OrderedSet<Application> applications_;
    QStringList clients_;
    QStringList rootHosts_;
    QSet<QString> clientSet_;
    QSet<QString> rootHostSet_;
};

// Reads the pinned lists from wherever they are kept (the settings, for
// the windows; a plain value, for tests). Read once per batch of work.
using SidebarPinsSource = std::function<SidebarPins()>;

// Whether a sorts before b; each asserts that both rows are of its kind.
// Texts compare by code units; applications' names after case folding.
namespace SidebarItemSort {

bool rootHostSortsBefore(const SidebarItem& a, const SidebarItem& b, const SidebarPins& pins);
// Rows of the Applications category: the System group row first, then the
// Simulator one, then applications (pinned first, then by name).
bool applicationSortsBefore(const SidebarItem& a, const SidebarItem& b, const SidebarPins& pins);
bool clientSortsBefore(const SidebarItem& a, const SidebarItem& b, const SidebarPins& pins);

// Where a new row goes among its siblings: before the first it sorts
// before, else at the end (so after its equals).
size_t rootHostInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings, const SidebarPins& pins);
// IP literals first, then by text; no pins.
size_t leafHostInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings);
size_t applicationInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings, const SidebarPins& pins);
// Applications under a group row: by name, no pins.
size_t systemProcessInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings);
size_t clientInsertionIndex(const SidebarItem& item, const SidebarItemMap& siblings, const SidebarPins& pins);

} // namespace SidebarItemSort

} // namespace vardun
