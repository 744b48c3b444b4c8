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

void SidebarOutlineModel::addChildren(Node& node, const SidebarItemMap& map)
{
    for (const auto& [key, item] : map) {
        if (item->isHidden())
            continue;
        auto child = std::make_unique<Node>();
        child->item = item;
        child->parent = &node;
        child->row = static_cast<int>(node.children.size());
        addChildren(*child, item->subitems());
        node.children.push_back(std::move(child));
    }
}

void SidebarOutlineModel::reload()
{
    beginResetModel();
    // The pins are read once per picture, not once per row drawn.
    cachedPins_ = pins_ ? pins_() : SidebarPins();
    root_.children.clear();
    addChildren(root_, library_.items());
    for (const auto& category : categories_.inOrder()) {
        auto child = std::make_unique<Node>();
        child->category = category;
        child->parent = &root_;
        child->row = static_cast<int>(root_.children.size());
        addChildren(*child, category->items());
        root_.children.push_back(std::move(child));
    }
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
    for (auto it = root_.children.rbegin(); it != root_.children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        out.append(indexOf(*n));
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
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
    const Node* p = node(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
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
    return static_cast<int>(node(parent)->children.size());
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
    return isExpandable(n->item->entry()) || !n->children.empty();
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
