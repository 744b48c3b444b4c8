#include "sidebar/model/SidebarOutlineModel.h"

#include "sidebar/model/SidebarDragCoordinator.h"
#include "sidebar/model/SidebarLibrary.h"

namespace vardun {

SidebarOutlineModel::SidebarOutlineModel(const SidebarLibrary& library, SidebarCategories categories,
                                         SidebarPinsSource pins, QObject* parent)
    : QAbstractItemModel(parent), library_(library), categories_(std::move(categories)), pins_(std::move(pins))
{
    reload();
}

std::vector<std::unique_ptr<SidebarOutlineModel::Node>>& SidebarOutlineModel::children(const Node& constNode) const
{
    auto& node = const_cast<Node&>(constNode);
    if (node.childrenPictured)
        return node.children;
    node.childrenPictured = true;
    const auto add = [&node](std::shared_ptr<SidebarItem> item, std::shared_ptr<SidebarCategory> category) {
        auto child = std::make_unique<Node>();
        child->item = std::move(item);
        child->category = std::move(category);
        child->parent = &node;
        child->row = static_cast<int>(node.children.size());
        node.children.push_back(std::move(child));
    };
    const auto addItems = [&add](const SidebarItemMap& map) {
        for (const auto& [key, item] : map)
            if (!item->isHidden())
                add(item, nullptr);
    };
    if (&node == &root_) {
        addItems(library_.items());
        for (const auto& category : categories_.inOrder())
            add(nullptr, category);
    } else if (node.category) {
        addItems(node.category->items());
    } else {
        addItems(node.item->subitems());
    }
    return node.children;
}

void SidebarOutlineModel::reload()
{
    beginResetModel();
    // The pins are read once per picture, not once per row drawn.
    cachedPins_ = pins_ ? pins_() : SidebarPins();
    root_.children.clear();
    root_.childrenPictured = false;
    endResetModel();
}

SidebarOutlineModel::Node* SidebarOutlineModel::node(const QModelIndex& index) const
{
    if (!index.isValid())
        return const_cast<Node*>(&root_);
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex SidebarOutlineModel::indexOf(const Node& node) const
{
    if (&node == &root_)
        return {};
    return createIndex(node.row, 0, const_cast<Node*>(&node));
}

SidebarItem* SidebarOutlineModel::item(const QModelIndex& index) const
{
    return index.isValid() ? node(index)->item.get() : nullptr;
}

std::shared_ptr<SidebarItem> SidebarOutlineModel::itemPointer(const QModelIndex& index) const
{
    return index.isValid() ? node(index)->item : nullptr;
}

SidebarCategory* SidebarOutlineModel::category(const QModelIndex& index) const
{
    return index.isValid() ? node(index)->category.get() : nullptr;
}

SidebarCategory* SidebarOutlineModel::categoryContaining(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    for (Node* n = node(index)->parent; n && n != &root_; n = n->parent)
        if (n->category)
            return n->category.get();
    return nullptr;
}

QModelIndexList SidebarOutlineModel::allIndexes() const
{
    QModelIndexList out;
    std::vector<const Node*> stack;
    for (auto it = children(root_).rbegin(); it != children(root_).rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        out.append(indexOf(*n));
        auto& below = children(*n);
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

QModelIndexList SidebarOutlineModel::picturedIndexes() const
{
    QModelIndexList out;
    std::vector<const Node*> stack;
    for (auto it = children(root_).rbegin(); it != children(root_).rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        out.append(indexOf(*n));
        if (!n->childrenPictured)
            continue;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

const SidebarOutlineModel::Node* SidebarOutlineModel::childWithEntry(const Node& parent,
                                                                     const SidebarItemEntry& entry) const
{
    for (const auto& child : children(parent))
        if (child->item && child->item->entry() == entry)
            return child.get();
    return nullptr;
}

const SidebarOutlineModel::Node* SidebarOutlineModel::categoryNode(const SidebarCategory& category) const
{
    for (const auto& child : children(root_))
        if (child->category.get() == &category)
            return child.get();
    return nullptr;
}

const SidebarOutlineModel::Node* SidebarOutlineModel::scopeNode(const SidebarHostScope& scope) const
{
    switch (scope.kind()) {
    case SidebarHostScope::Kind::hosts:
        return categoryNode(*categories_.hosts);
    case SidebarHostScope::Kind::starred:
        return childWithEntry(root_, SidebarItemEntry::starred());
    case SidebarHostScope::Kind::application: {
        const auto entry = SidebarItemEntry::application(*scope.applicationValue());
        const Node* container = containerOf(entry);
        return container ? childWithEntry(*container, entry) : nullptr;
    }
    case SidebarHostScope::Kind::client: {
        const Node* clients = categoryNode(*categories_.clients);
        return clients ? childWithEntry(*clients, SidebarItemEntry::client(scope.clientValue())) : nullptr;
    }
    }
    return nullptr;
}

const SidebarOutlineModel::Node* SidebarOutlineModel::containerOf(const SidebarItemEntry& entry) const
{
    switch (entry.kind()) {
    case SidebarItemEntry::Kind::all:
    case SidebarItemEntry::Kind::starred:
    case SidebarItemEntry::Kind::custom:
        return &root_;
    case SidebarItemEntry::Kind::macOS:
    case SidebarItemEntry::Kind::simulator:
        return categoryNode(*categories_.applications);
    case SidebarItemEntry::Kind::application: {
        const Node* applications = categoryNode(*categories_.applications);
        if (!applications || !entry.application()->isSystemProcess())
            return applications;
        // System processes sit under the System row.
        return childWithEntry(*applications, SidebarItemEntry::macOS());
    }
    case SidebarItemEntry::Kind::client:
        return categoryNode(*categories_.clients);
    case SidebarItemEntry::Kind::rootHost:
        return scopeNode(*entry.scope());
    case SidebarItemEntry::Kind::leafHost: {
        const Node* scope = scopeNode(*entry.scope());
        if (!scope)
            return nullptr;
        const SidebarItemKey key = SidebarItemKey::host(entry.host()->host);
        for (const auto& root : children(*scope))
            if (root->item && root->item->subitems().contains(key))
                return root.get();
        return nullptr;
    }
    }
    return nullptr;
}

QModelIndex SidebarOutlineModel::indexOfEntry(const SidebarItemEntry& entry) const
{
    const Node* container = containerOf(entry);
    const Node* found = container ? childWithEntry(*container, entry) : nullptr;
    return found ? indexOf(*found) : QModelIndex();
}

bool SidebarOutlineModel::isExpandable(const SidebarItemEntry& entry)
{
    switch (entry.kind()) {
    case SidebarItemEntry::Kind::starred:
    case SidebarItemEntry::Kind::macOS:
    case SidebarItemEntry::Kind::simulator:
    case SidebarItemEntry::Kind::application:
    case SidebarItemEntry::Kind::client:
    case SidebarItemEntry::Kind::rootHost:
        return true;
    case SidebarItemEntry::Kind::custom:
    case SidebarItemEntry::Kind::leafHost:
    case SidebarItemEntry::Kind::all:
        break;
    }
    return false;
}

QModelIndex SidebarOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    const auto& below = children(*node(parent));
    if (column != 0 || row < 0 || row >= static_cast<int>(below.size()))
        return {};
    return createIndex(row, 0, below[static_cast<size_t>(row)].get());
}

QModelIndex SidebarOutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const Node* p = node(child)->parent;
    return p ? indexOf(*p) : QModelIndex();
}

int SidebarOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(children(*node(parent)).size());
}

int SidebarOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool SidebarOutlineModel::hasChildren(const QModelIndex& parent) const
{
    const Node* n = node(parent);
    if (n == &root_ || n->category)
        return true;
    if (isExpandable(n->item->entry()))
        return true;
    for (const auto& [key, item] : n->item->subitems())
        if (!item->isHidden())
            return true;
    return false;
}

bool SidebarOutlineModel::isBadgeVisible(const SidebarItem& item) const
{
    const auto& entry = item.entry();
    switch (entry.kind()) {
    case SidebarItemEntry::Kind::rootHost:
        return entry.scope()->kind() == SidebarHostScope::Kind::hosts
               && cachedPins_.isPinnedRootHost(entry.host()->host);
    case SidebarItemEntry::Kind::client:
        return cachedPins_.isPinnedClient(entry.client());
    case SidebarItemEntry::Kind::application:
        return !entry.application()->isSystemProcess() && cachedPins_.isPinned(*entry.application());
    default:
        break;
    }
    return false;
}

QVariant SidebarOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* n = node(index);
    if (n->category) {
        if (role == Qt::DisplayRole)
            return n->category->title();
        if (role == kGroupRole)
            return true;
        return {};
    }
    const SidebarItem& item = *n->item;
    switch (role) {
    case Qt::DisplayRole:
        return item.title();
    case Qt::ToolTipRole:
        if (const Application* application = item.entry().application()) {
            if (auto bundle = application->bundlePath())
                return *bundle;
            if (application->path())
                return *application->path();
        }
        return {};
    case kBadgeRole:
        return isBadgeVisible(item);
    case kGroupRole:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Node* n = node(index);
    if (n->category)
        return Qt::ItemIsEnabled;
    if (SidebarDragCoordinator::isDraggable(*n->item, cachedPins_))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace vardun

#include "moc_SidebarOutlineModel.cpp"
