#include "sidebar/model/SidebarTrafficStore.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "core/handles/EngineWildcard.h"
#include "sidebar/model/SidebarLibrary.h"
#include "sidebar/model/SidebarPinnedMerge.h"

#include <arpa/inet.h>

namespace vardun {

namespace {

// The URL of a flow's request; none before the request head is known.
const RequestURL* requestURL(const Flow& flow)
{
    const auto& request = flow.request();
    if (!request)
        return nullptr;
    return request->url().get();
}

} // namespace

bool isIPAddressText(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, bytes.constData(), buffer) == 1
           || ::inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

void SidebarTrafficStore::placementKey(const Flow& flow, std::string& key) const
{
    // Each text marked and with its length, or marked as none: two flows
    // share a key only when every text is the same.
    const auto append = [&key](std::string_view text) {
        if (!text.data()) {
            key.push_back('n');
            return;
        }
        key.push_back('t');
        const auto length = static_cast<uint32_t>(text.size());
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
        key.append(text);
    };
    const Flow::ClientAndHostBytes bytes = flow.clientAndHostBytes();
    key.clear();
    key.push_back(bytes.isLocalClient ? 'l' : 'r');
    append(bytes.clientIP);
    if (bytes.isLocalClient) {
        append(bytes.processName);
        append(bytes.processPath);
        append(bytes.rootProcessName);
        append(bytes.rootProcessPath);
    }
    key.push_back(bytes.host.hasURL ? 'u' : '-');
    append(bytes.host.hostPort);
}

void SidebarTrafficStore::clearPlacements()
{
    for (auto& shard : placed_)
        shard.clear();
}

SidebarTrafficStore::SidebarTrafficStore(SidebarLibrary& library, SidebarCategories categories, SidebarPinsSource pins)
    : library_(library), categories_(std::move(categories)), pins_(std::move(pins))
{
}

void SidebarTrafficStore::resetToPinnedItems()
{
    library_.starredItem()->subitems().clear();
    hasTrafficItemsAdded_ = false;
    clearPlacements();
    const SidebarPins pins = pins_();

    auto& applications = categories_.applications->items();
    applications.clear();
    applications.append(SidebarItemKey::macOS(), SidebarItem::macOSItem());
    for (const Application& application : pins.applications())
        applications.append(SidebarItemKey::application(application), makeSidebarApplicationRow(application));

    auto& clients = categories_.clients->items();
    clients.clear();
    for (const QString& client : pins.clients())
        clients.append(SidebarItemKey::client(client), makeSidebarClientRow(client));

    auto& hosts = categories_.hosts->items();
    hosts.clear();
    for (const QString& host : pins.rootHosts())
        hosts.append(SidebarItemKey::host(host),
                     SidebarItem::hostItem({host, isIPAddressText(host)}, true, SidebarHostScope::hosts()));
}

bool SidebarTrafficStore::matches(const QString& text) const
{
    for (const auto& wildcard : *hostWildcards_)
        if (wildcard->isMatch(text))
            return true;
    return false;
}

void SidebarTrafficStore::addHost(SidebarItemMap& node, const Flow& flow, const SidebarHostScope& scope,
                                  const SidebarPins& pins)
{
    const RequestURL* url = requestURL(flow);
    const QString rootText = url ? url->rootHost().value_or(QString()) : QString();
    const QString leafText = url ? url->hostPort().value_or(QString()) : QString();
    const bool isIP = url && url->hostIsIPAddress();

    SidebarItem* root = node.find(SidebarItemKey::host(rootText));
    if (!root) {
        hasTrafficItemsAdded_ = true;
        auto made = SidebarItem::hostItem({rootText, isIP}, true, scope);
        if (hostWildcards_ && !matches(rootText))
            made->setHidden(true);
        root = made.get();
        node.insert(SidebarItemKey::host(rootText), made, SidebarItemSort::rootHostInsertionIndex(*made, node, pins));
    }
    SidebarItemMap& leaves = root->subitems();
    const SidebarItemKey leafKey = SidebarItemKey::host(leafText);
    if (leaves.contains(leafKey))
        return;
    hasTrafficItemsAdded_ = true;
    auto leaf = SidebarItem::hostItem({leafText, isIP}, false, scope);
    if (hostWildcards_) {
        if (matches(leafText))
            root->setHidden(false);
        else
            leaf->setHidden(true);
    }
    leaves.insert(leafKey, leaf, SidebarItemSort::leafHostInsertionIndex(*leaf, leaves));
}

bool SidebarTrafficStore::ingest(const std::vector<std::shared_ptr<Flow>>& flows)
{
    hasTrafficItemsAdded_ = false;
    if (flows.empty())
        return false;
    const SidebarPins pins = pins_();
    SidebarItemMap& applications = categories_.applications->items();
    SidebarItemMap& clients = categories_.clients->items();
    SidebarItemMap& hosts = categories_.hosts->items();
    SidebarItemMap& starred = library_.starredItem()->subitems();

    for (const auto& flowPointer : flows) {
        const Flow& flow = *flowPointer;
        if (flow.isStarred())
            addHost(starred, flow, SidebarHostScope::starred(), pins);

        placementKey(flow, key_);
        const size_t hash = std::hash<std::string> {}(key_);
        // The high bits pick the shard: the sets themselves use the low ones.
        auto& shard = placed_[(hash >> (sizeof(size_t) * 8 - 6)) % kPlacementShards];
        if (shard.find(key_) != shard.end())
            continue;
        shard.insert(key_);

        const auto& application = flow.application();
        if (application) {
            // System processes go under the System group row, which always
            // stands first.
            SidebarItem* group = application->isSystemProcess() ? applications.find(SidebarItemKey::macOS()) : nullptr;
            SidebarItemMap& parent = group ? group->subitems() : applications;
            const auto key = SidebarItemKey::application(*application);
            SidebarItem* row = parent.find(key);
            if (!row) {
                hasTrafficItemsAdded_ = true;
                auto made = makeSidebarApplicationRow(*application);
                row = made.get();
                const size_t index = group ? SidebarItemSort::systemProcessInsertionIndex(*made, parent)
                                           : SidebarItemSort::applicationInsertionIndex(*made, parent, pins);
                parent.insert(key, std::move(made), index);
            }
            addHost(row->subitems(), flow, SidebarHostScope::application(*application), pins);
        }

        const QString& ip = flow.clientIP();
        const auto clientKey = SidebarItemKey::client(ip);
        SidebarItem* client = clients.find(clientKey);
        if (!client) {
            hasTrafficItemsAdded_ = true;
            auto made = makeSidebarClientRow(ip);
            client = made.get();
            clients.insert(clientKey, made, SidebarItemSort::clientInsertionIndex(*made, clients, pins));
        }
        addHost(client->subitems(), flow, SidebarHostScope::client(ip), pins);

        addHost(hosts, flow, SidebarHostScope::hosts(), pins);
    }
    return std::exchange(hasTrafficItemsAdded_, false);
}

void SidebarTrafficStore::rebuildStarredHosts(const std::vector<std::shared_ptr<Flow>>& flows)
{
    SidebarItemMap& starred = library_.starredItem()->subitems();
    starred.clear();
    const SidebarPins pins = pins_();
    for (const auto& flow : flows)
        if (flow->isStarred())
            addHost(starred, *flow, SidebarHostScope::starred(), pins);
    hasTrafficItemsAdded_ = false;
}

std::vector<SidebarItem*> SidebarTrafficStore::hostOwners() const
{
    std::vector<SidebarItem*> owners;
    for (const auto& [key, row] : categories_.applications->items()) {
        if (row->entry().kind() == SidebarItemEntry::Kind::application)
            owners.push_back(row.get());
        else
            for (const auto& [childKey, child] : row->subitems())
                owners.push_back(child.get());
    }
    for (const auto& [key, row] : categories_.clients->items())
        owners.push_back(row.get());
    return owners;
}

void SidebarTrafficStore::resetTrafficItems()
{
    library_.starredItem()->subitems().clear();
    clearPlacements();
    const SidebarPins pins = pins_();
    categories_.hosts->items().retain(
        [&](const SidebarItemMap::Element& element) { return pins.isPinnedRootHost(element.first.text()); });
    for (const auto& [key, row] : categories_.hosts->items())
        row->subitems().clear();
    for (SidebarItem* owner : hostOwners())
        owner->subitems().clear();
    if (hostWildcards_)
        applyHostWildcards(*hostWildcards_);
    else
        unhideAllHosts();
    hasTrafficItemsAdded_ = false;
}

void SidebarTrafficStore::applyToNode(SidebarItemMap& node, const Wildcards& wildcards)
{
    const auto matchesAny = [&](const QString& text) {
        for (const auto& wildcard : wildcards)
            if (wildcard->isMatch(text))
                return true;
        return false;
    };
    for (const auto& [rootKey, root] : node) {
        bool anyLeafShown = false;
        for (const auto& [leafKey, leaf] : root->subitems()) {
            const bool shown = matchesAny(leaf->title());
            leaf->setHidden(!shown);
            anyLeafShown = anyLeafShown || shown;
        }
        root->setHidden(!anyLeafShown && !matchesAny(root->title()));
    }
}

void SidebarTrafficStore::applyHostWildcards(const Wildcards& wildcards)
{
    for (SidebarItem* owner : hostOwners())
        applyToNode(owner->subitems(), wildcards);
    applyToNode(categories_.hosts->items(), wildcards);
    applyToNode(library_.starredItem()->subitems(), wildcards);
}

void SidebarTrafficStore::unhideAllHosts()
{
    const auto unhide = [](SidebarItemMap& node) {
        for (const auto& [rootKey, root] : node) {
            root->setHidden(false);
            for (const auto& [leafKey, leaf] : root->subitems())
                leaf->setHidden(false);
        }
    };
    for (SidebarItem* owner : hostOwners())
        unhide(owner->subitems());
    unhide(categories_.hosts->items());
    unhide(library_.starredItem()->subitems());
}

} // namespace vardun
