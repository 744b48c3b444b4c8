#pragma once

// The traffic half of a sidebar: the applications, clients and hosts of a
// session's flows, and the hosts of its starred flows under Starred, each
// with a root host row per registrable domain and a leaf row per host and
// port under it. It keeps the host filter's patterns and hides the host
// rows they leave out. Main thread only.

#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarItemSort.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vardun {

class EngineWildcard;
class Flow;
class SidebarLibrary;

class SidebarTrafficStore {
public:
    using Wildcards = std::vector<std::shared_ptr<const EngineWildcard>>;

    SidebarTrafficStore(SidebarLibrary& library, SidebarCategories categories, SidebarPinsSource pins);

    const SidebarCategories& categories() const { return categories_; }

    // The host filter's patterns; none while the filter is empty. Host rows
    // made while they are set are tested against them.
    const std::optional<Wildcards>& hostWildcards() const { return hostWildcards_; }
    void setHostWildcards(std::optional<Wildcards> wildcards) { hostWildcards_ = std::move(wildcards); }

    // Empties the traffic rows and starred hosts; then the System group row
    // and the pinned applications, clients and root hosts, in pinned order.
    void resetToPinnedItems();
    // Places each flow's application, client and host rows (and its host
    // under Starred when starred). True when a row was made.
    bool ingest(const std::vector<std::shared_ptr<Flow>>& flows);
    // The starred hosts again from the starred flows of `flows`; reports
    // nothing.
    void rebuildStarredHosts(const std::vector<std::shared_ptr<Flow>>& flows);
    // Removes every host row but the pinned root hosts of Hosts; the
    // application and client rows stay, without hosts.
    void resetTrafficItems();
    // A leaf row is shown when a pattern matches it; a root row when a
    // pattern matches it or one of its leaves is shown. In the three
    // categories and under Starred.
    void applyHostWildcards(const Wildcards& wildcards);
    void unhideAllHosts();

private:
    // What decides a flow's rows besides its star, as the engine's bytes
    // (the client and the request's host): rows once made for it stay until
    // a reset, so a flow whose placement was made before costs one lookup
    // and no allocation. Its application and URL, made and kept on first
    // read, are read only for a placement not seen before.
    void placementKey(const Flow& flow, std::string& key) const;

    void addHost(SidebarItemMap& node, const Flow& flow, const SidebarHostScope& scope, const SidebarPins& pins);
    bool matches(const QString& text) const;
    // The application and client rows, inside the group rows too.
    std::vector<SidebarItem*> hostOwners() const;
    void applyToNode(SidebarItemMap& node, const Wildcards& wildcards);

    SidebarLibrary& library_; // Not owned.
    SidebarCategories categories_;
    SidebarPinsSource pins_;
    std::optional<Wildcards> hostWildcards_;
    bool hasTrafficItemsAdded_ = false;
    // In shards by hash: one set of a million placements would double its
    // table in one go, holding the loop for a tenth of a second and more;
    // a shard's doubling is a sixty-fourth of that.
    static constexpr size_t kPlacementShards = 64;
    std::array<std::unordered_set<std::string>, kPlacementShards> placed_;
    std::string key_; // reused: a lookup makes no text
    void clearPlacements();
};

// An IPv4 or IPv6 literal.
bool isIPAddressText(const QString& text);

} // namespace vardun
