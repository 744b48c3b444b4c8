#include "sidebar/model/SidebarDragCoordinator.h"

#include "filtering/FilterRule.h"
#include "platform/Identifiers.h"
#include "sidebar/model/SidebarLibrary.h"
#include "sidebar/model/SidebarOutlineModel.h"

#include <QMimeData>

#include <algorithm>

namespace vardun {

namespace {

using Kind = SidebarItemEntry::Kind;

bool isHostsRootHost(const SidebarItemEntry& entry)
{
    return entry.kind() == Kind::rootHost && entry.scope()->kind() == SidebarHostScope::Kind::hosts;
}

bool isPinnedEntry(const SidebarItemEntry& entry, const SidebarPins& pins)
{
    switch (entry.kind()) {
    case Kind::application:
        return pins.isPinned(*entry.application());
    case Kind::client:
        return pins.isPinnedClient(entry.client());
    case Kind::rootHost:
        return isHostsRootHost(entry) && pins.isPinnedRootHost(entry.host()->host);
    default:
        return false;
    }
}

// The key a draggable row is stored under among its siblings.
std::optional<SidebarItemKey> dragKey(const SidebarItemEntry& entry)
{
    switch (entry.kind()) {
    case Kind::custom:
        return SidebarItemKey::custom(entry.customID());
    case Kind::application:
        return SidebarItemKey::application(*entry.application());
    case Kind::client:
        return SidebarItemKey::client(entry.client());
    case Kind::rootHost:
        if (isHostsRootHost(entry))
            return SidebarItemKey::host(entry.host()->host);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<size_t> positionOf(const SidebarItemMap& map, const SidebarItem& item)
{
    const auto key = dragKey(item.entry());
    return key ? map.indexOf(*key) : std::nullopt;
}

int rowHalfIndex(const QModelIndex& anchor, size_t position, const SidebarDragCoordinator::UpperHalf& upperHalf)
{
    const int p = static_cast<int>(position);
    return upperHalf && upperHalf(anchor) ? p : p + 1;
}

} // namespace

SidebarDragCoordinator::SidebarDragCoordinator(const SidebarOutlineModel& model, const SidebarLibrary& library,
                                               SidebarCategories categories, SidebarPinsSource pins)
    : model_(model), library_(library), categories_(std::move(categories)), pins_(std::move(pins))
{
}

QString SidebarDragCoordinator::mimeType()
{
    static const QString type = QString::fromLatin1(platform::kApplicationIdentifier) + ".SessionSidebarItem";
    return type;
}

bool SidebarDragCoordinator::isDraggable(const SidebarItem& item, const SidebarPins& pins)
{
    const SidebarItemEntry& entry = item.entry();
    if (entry.kind() == Kind::custom)
        return true;
    if (entry.kind() == Kind::application && entry.application()->isSystemProcess())
        return false;
    return isPinnedEntry(entry, pins);
}

QMimeData* SidebarDragCoordinator::mimeData(const QModelIndexList& rows) const
{
    const SidebarPins pins = pins_ ? pins_() : SidebarPins();
    QStringList ids;
    for (const QModelIndex& row : rows)
        if (const SidebarItem* item = model_.item(row); item && isDraggable(*item, pins))
            ids << QString::number(item->id());
    if (ids.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(mimeType(), ids.join(QLatin1Char('\n')).toUtf8());
    return data;
}

void SidebarDragCoordinator::beginDragging(const QModelIndexList& rows)
{
    draggingItems_.reset();
    std::vector<std::shared_ptr<SidebarItem>> items;
    std::optional<const SidebarCategory*> shared;
    bool oneGroup = true;
    for (const QModelIndex& row : rows) {
        auto item = model_.itemPointer(row);
        if (!item)
            continue;
        const SidebarCategory* category = model_.categoryContaining(row);
        if (!shared)
            shared = category;
        else if (*shared != category)
            oneGroup = false;
        items.push_back(std::move(item));
    }
    if (items.empty() || !oneGroup)
        return;
    draggingItems_ = std::move(items);
}

QModelIndex SidebarDragCoordinator::topLevelItem(const QModelIndex& index) const
{
    QModelIndex found;
    for (QModelIndex at = index.parent(); at.isValid(); at = at.parent())
        if (model_.item(at))
            found = at;
    return found;
}

QModelIndex SidebarDragCoordinator::categoryIndex(const SidebarCategory& category) const
{
    for (int row = 0; row < model_.rowCount(); ++row) {
        const QModelIndex index = model_.index(row, 0);
        if (model_.category(index) == &category)
            return index;
    }
    return {};
}

bool SidebarDragCoordinator::isCategory(const QModelIndex& index, const SidebarCategory& category) const
{
    const SidebarCategory* at = model_.category(index);
    return at && at->id() == category.id();
}

std::optional<SidebarDropTarget> SidebarDragCoordinator::validateDrop(const SidebarDropTarget& proposed,
                                                                      const UpperHalf& upperHalf) const
{
    if (!isDragging())
        return std::nullopt;
    switch (draggingItems_->front()->entry().kind()) {
    case Kind::custom:
        return validateCustomFilterDrop(proposed, upperHalf);
    case Kind::application:
        return validateApplicationDrop(proposed, upperHalf);
    case Kind::client:
        return validateClientDrop(proposed, upperHalf);
    case Kind::rootHost:
        return validateRootHostDrop(proposed, upperHalf);
    default:
        return std::nullopt;
    }
}

std::optional<SidebarDropTarget> SidebarDragCoordinator::validateCustomFilterDrop(const SidebarDropTarget& proposed,
                                                                                  const UpperHalf& upperHalf) const
{
    const int libraryCount = static_cast<int>(library_.items().size());
    if (!proposed.parent.isValid() && proposed.childIndex != -1) {
        // Never above All Requests or Starred.
        if (proposed.childIndex >= 2 && proposed.childIndex <= libraryCount)
            return proposed;
        return std::nullopt;
    }
    if (proposed.childIndex != -1)
        return std::nullopt;
    const SidebarItem* target = model_.item(proposed.parent);
    if (!target)
        return std::nullopt;
    const bool isLibraryRow = !proposed.parent.parent().isValid();
    const SidebarItem* top = isLibraryRow ? target : model_.item(topLevelItem(proposed.parent));
    if (top && (top == library_.allFlowsItem().get() || top == library_.starredItem().get()))
        return SidebarDropTarget {{}, 2};
    if (target->entry().kind() == Kind::custom) {
        const auto position = library_.items().indexOf(SidebarItemKey::custom(target->entry().customID()));
        if (!position)
            return std::nullopt;
        return SidebarDropTarget {{}, rowHalfIndex(proposed.parent, *position, upperHalf)};
    }
    return std::nullopt;
}

std::optional<SidebarDropTarget> SidebarDragCoordinator::validateApplicationDrop(const SidebarDropTarget& proposed,
                                                                                 const UpperHalf& upperHalf) const
{
    const SidebarPins pins = pins_ ? pins_() : SidebarPins();
    const SidebarCategory& category = *categories_.applications;
    std::optional<int> first;
    std::optional<int> last;
    for (size_t position = 0; position < category.items().size(); ++position) {
        const SidebarItemEntry& entry = category.items().at(position).second->entry();
        if (entry.kind() == Kind::application && pins.isPinned(*entry.application())) {
            if (!first)
                first = static_cast<int>(position);
            last = static_cast<int>(position);
        }
    }
    if (!first)
        return std::nullopt;
    if (model_.category(proposed.parent)) {
        if (isCategory(proposed.parent, category) && proposed.childIndex >= *first && proposed.childIndex <= *last + 1)
            return proposed;
        return std::nullopt;
    }
    const SidebarItem* target = model_.item(proposed.parent);
    if (!target)
        return std::nullopt;
    const auto isGroupRow = [](const SidebarItem& item) {
        return item.entry().kind() == Kind::macOS || item.entry().kind() == Kind::simulator;
    };
    QModelIndex anchor;
    if (isGroupRow(*target)
        || (target->entry().kind() == Kind::application && isCategory(proposed.parent.parent(), category)))
        anchor = proposed.parent;
    else if (const QModelIndex top = topLevelItem(proposed.parent); top.isValid()) {
        const SidebarItem* item = model_.item(top);
        if (isGroupRow(*item) || item->entry().kind() == Kind::application)
            anchor = top;
    }
    const SidebarItem* anchorItem = model_.item(anchor);
    if (!anchorItem)
        return std::nullopt;
    const QModelIndex parent = categoryIndex(category);
    if (isGroupRow(*anchorItem))
        return SidebarDropTarget {parent, *first};
    const auto position = positionOf(category.items(), *anchorItem);
    if (!position)
        return std::nullopt;
    if (pins.isPinned(*anchorItem->entry().application()))
        return SidebarDropTarget {parent, rowHalfIndex(anchor, *position, upperHalf)};
    return SidebarDropTarget {parent, *last + 1};
}

std::optional<SidebarDropTarget> SidebarDragCoordinator::validateClientDrop(const SidebarDropTarget& proposed,
                                                                            const UpperHalf& upperHalf) const
{
    const SidebarPins pins = pins_ ? pins_() : SidebarPins();
    const SidebarCategory& category = *categories_.clients;
    std::optional<int> end;
    for (size_t position = 0; position < category.items().size(); ++position) {
        const SidebarItemEntry& entry = category.items().at(position).second->entry();
        if (entry.kind() == Kind::client && pins.isPinnedClient(entry.client()))
            end = static_cast<int>(position) + 1;
    }
    if (!end)
        return std::nullopt;
    if (model_.category(proposed.parent)) {
        if (isCategory(proposed.parent, category) && proposed.childIndex >= 0 && proposed.childIndex <= *end)
            return proposed;
        return std::nullopt;
    }
    const SidebarItem* target = model_.item(proposed.parent);
    if (!target)
        return std::nullopt;
    QModelIndex anchor;
    if (target->entry().kind() == Kind::client && isCategory(proposed.parent.parent(), category))
        anchor = proposed.parent;
    else if (const QModelIndex top = topLevelItem(proposed.parent);
             top.isValid() && model_.item(top)->entry().kind() == Kind::client)
        anchor = top;
    const SidebarItem* anchorItem = model_.item(anchor);
    if (!anchorItem)
        return std::nullopt;
    const auto position = positionOf(category.items(), *anchorItem);
    if (!position)
        return std::nullopt;
    const QModelIndex parent = categoryIndex(category);
    if (pins.isPinnedClient(anchorItem->entry().client()))
        return SidebarDropTarget {parent, rowHalfIndex(anchor, *position, upperHalf)};
    return SidebarDropTarget {parent, *end};
}

std::optional<SidebarDropTarget> SidebarDragCoordinator::validateRootHostDrop(const SidebarDropTarget& proposed,
                                                                              const UpperHalf& upperHalf) const
{
    const SidebarPins pins = pins_ ? pins_() : SidebarPins();
    const SidebarCategory& category = *categories_.hosts;
    int visiblePinned = 0;
    for (const auto& [key, item] : category.items())
        if (!item->isHidden() && isHostsRootHost(item->entry()) && pins.isPinnedRootHost(item->entry().host()->host))
            ++visiblePinned;
    if (visiblePinned < 1)
        return std::nullopt;
    if (model_.category(proposed.parent)) {
        if (isCategory(proposed.parent, category) && proposed.childIndex >= 0 && proposed.childIndex <= visiblePinned)
            return proposed;
        return std::nullopt;
    }
    const SidebarItem* target = model_.item(proposed.parent);
    if (!target)
        return std::nullopt;
    QModelIndex anchor;
    if (isHostsRootHost(target->entry()) && isCategory(proposed.parent.parent(), category))
        anchor = proposed.parent;
    else if (const QModelIndex top = topLevelItem(proposed.parent);
             top.isValid() && isHostsRootHost(model_.item(top)->entry()) && model_.categoryContaining(top) == &category)
        anchor = top;
    const SidebarItem* anchorItem = model_.item(anchor);
    if (!anchorItem)
        return std::nullopt;
    const auto position = positionOf(category.items(), *anchorItem);
    if (!position)
        return std::nullopt;
    const QModelIndex parent = categoryIndex(category);
    if (!pins.isPinnedRootHost(anchorItem->entry().host()->host))
        return SidebarDropTarget {parent, visiblePinned};
    size_t visibleBefore = 0;
    for (size_t at = 0; at < *position; ++at)
        if (!category.items().at(at).second->isHidden())
            ++visibleBefore;
    return SidebarDropTarget {parent, rowHalfIndex(anchor, visibleBefore, upperHalf)};
}

std::optional<size_t> SidebarDragCoordinator::itemIndex(int visibleChildIndex, const SidebarCategory& category)
{
    std::vector<size_t> visible;
    for (size_t position = 0; position < category.items().size(); ++position)
        if (!category.items().at(position).second->isHidden())
            visible.push_back(position);
    if (visibleChildIndex < 0 || static_cast<size_t>(visibleChildIndex) > visible.size())
        return std::nullopt;
    if (static_cast<size_t>(visibleChildIndex) < visible.size())
        return visible[static_cast<size_t>(visibleChildIndex)];
    return visible.empty() ? 0 : visible.back() + 1;
}

std::optional<SidebarReorder> SidebarDragCoordinator::acceptDrop(const SidebarDropTarget& target) const
{
    if (!isDragging())
        return std::nullopt;
    const Kind kind = draggingItems_->front()->entry().kind();
    switch (kind) {
    case Kind::custom: {
        if (target.childIndex < 2 || target.childIndex > static_cast<int>(library_.items().size()))
            return std::nullopt;
        return reorder(library_.items(), static_cast<size_t>(target.childIndex), kind);
    }
    case Kind::application:
    case Kind::client: {
        const SidebarCategory* category = model_.category(target.parent);
        if (!category || target.childIndex < 0)
            return std::nullopt;
        return reorder(category->items(), static_cast<size_t>(target.childIndex), kind);
    }
    case Kind::rootHost: {
        if (!isCategory(target.parent, *categories_.hosts))
            return std::nullopt;
        const auto position = itemIndex(target.childIndex, *categories_.hosts);
        if (!position)
            return std::nullopt;
        return reorder(categories_.hosts->items(), *position, kind);
    }
    default:
        return std::nullopt;
    }
}

std::optional<SidebarReorder> SidebarDragCoordinator::reorder(const SidebarItemMap& container, size_t destination,
                                                              Kind kind) const
{
    if (destination > container.size())
        return std::nullopt;
    struct Move {
        std::shared_ptr<SidebarItem> item;
        size_t position;
        SidebarItemKey key;
    };
    std::vector<Move> moves;
    for (const auto& item : *draggingItems_) {
        if (item->entry().kind() != kind)
            continue;
        const auto key = dragKey(item->entry());
        if (!key)
            continue;
        const auto position = container.indexOf(*key);
        if (!position)
            continue;
        // A row picked twice moves once.
        if (std::any_of(moves.begin(), moves.end(), [&](const Move& m) { return m.key == *key; }))
            continue;
        moves.push_back({item, *position, *key});
    }
    if (moves.empty())
        return std::nullopt;
    std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.position < b.position; });
    const size_t before = static_cast<size_t>(
        std::count_if(moves.begin(), moves.end(), [&](const Move& m) { return m.position < destination; }));
    const size_t base = destination - before;

    SidebarItemMap copy = container;
    for (const Move& move : moves)
        copy.remove(move.key);
    for (size_t j = 0; j < moves.size(); ++j)
        copy.insert(moves[j].key, container.value(moves[j].key), base + j);

    bool unchanged = copy.size() == container.size();
    for (size_t at = 0; unchanged && at < copy.size(); ++at)
        unchanged = copy.at(at).second->id() == container.at(at).second->id();
    if (unchanged)
        return std::nullopt;

    const SidebarPins pins = pins_ ? pins_() : SidebarPins();
    SidebarReorder result;
    switch (kind) {
    case Kind::custom:
        result.kind = SidebarReorder::Kind::customFilters;
        for (const auto& [key, item] : copy)
            if (item->entry().kind() == Kind::custom)
                if (auto rule = library_.customFilter(item->entry().customID()))
                    result.filters.push_back(std::move(rule));
        break;
    case Kind::application:
        result.kind = SidebarReorder::Kind::applications;
        for (const auto& [key, item] : copy)
            if (item->entry().kind() == Kind::application && pins.isPinned(*item->entry().application()))
                result.applications.append(*item->entry().application());
        break;
    case Kind::client:
        result.kind = SidebarReorder::Kind::clients;
        for (const auto& [key, item] : copy)
            if (item->entry().kind() == Kind::client && pins.isPinnedClient(item->entry().client()))
                result.texts << item->entry().client();
        break;
    default:
        result.kind = SidebarReorder::Kind::rootHosts;
        for (const auto& [key, item] : copy)
            if (isHostsRootHost(item->entry()) && pins.isPinnedRootHost(item->entry().host()->host))
                result.texts << item->entry().host()->host;
        break;
    }
    return result;
}

} // namespace vardun
