#include "rules_window/RulesSidebarItemModel.h"

#include "foundation/widgets/Images.h"
#include "rules_window/RulesSidebarActionHandler.h"

#include <QMimeData>

namespace vardun {

QIcon rulesItemIcon(const RulesItemIcon& icon)
{
    if (auto image = namedImage(icon.imageName, icon.accessibilityDescription))
        return image->icon;
    return {};
}

RulesSidebarItemModel::RulesSidebarItemModel(const RulesOutlineViewModel& outline, QObject* parent)
    : QAbstractItemModel(parent), outline_(outline)
{
    reset();
}

RulesSidebarItemModel::~RulesSidebarItemModel() = default;

void RulesSidebarItemModel::reset()
{
    beginResetModel();
    roots_.clear();
    int categoryRow = 0;
    for (const auto& category : outline_.categories()) {
        auto node = std::make_unique<Node>();
        node->value = category;
        node->row = categoryRow++;
        int itemRow = 0;
        for (const auto& item : category->items) {
            auto child = std::make_unique<Node>();
            child->value = item;
            child->parent = node.get();
            child->row = itemRow++;
            int ruleRow = 0;
            for (const auto& rule : item->children) {
                auto leaf = std::make_unique<Node>();
                leaf->value = rule;
                leaf->parent = child.get();
                leaf->row = ruleRow++;
                child->children.push_back(std::move(leaf));
            }
            node->children.push_back(std::move(child));
        }
        roots_.push_back(std::move(node));
    }
    endResetModel();
}

RulesSidebarItemModel::Node* RulesSidebarItemModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex RulesSidebarItemModel::indexOfNode(const Node* node) const
{
    return node ? createIndex(node->row, 0, const_cast<Node*>(node)) : QModelIndex();
}

RulesOutlineItemPtr RulesSidebarItemModel::item(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    if (!node)
        return nullptr;
    const auto* item = std::get_if<RulesOutlineItemPtr>(&node->value);
    return item ? *item : nullptr;
}

RulesSidebarCategoryPtr RulesSidebarItemModel::category(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    if (!node)
        return nullptr;
    const auto* category = std::get_if<RulesSidebarCategoryPtr>(&node->value);
    return category ? *category : nullptr;
}

QModelIndex RulesSidebarItemModel::indexOf(const RulesOutlineItemID& id) const
{
    for (const auto& root : roots_) {
        for (const auto& child : root->children) {
            if (std::get<RulesOutlineItemPtr>(child->value)->id == id)
                return indexOfNode(child.get());
            for (const auto& leaf : child->children) {
                if (std::get<RulesOutlineItemPtr>(leaf->value)->id == id)
                    return indexOfNode(leaf.get());
            }
        }
    }
    return {};
}

QModelIndex RulesSidebarItemModel::indexOf(const RulesSidebarCategory& category) const
{
    for (const auto& root : roots_) {
        if (*std::get<RulesSidebarCategoryPtr>(root->value) == category)
            return indexOfNode(root.get());
    }
    return {};
}

void RulesSidebarItemModel::itemChanged(const RulesOutlineItemID& id)
{
    const QModelIndex index = indexOf(id);
    if (index.isValid())
        emit dataChanged(index, index, {unsavedRole});
}

QModelIndex RulesSidebarItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const auto& children = parent.isValid() ? nodeOf(parent)->children : roots_;
    return row < int(children.size()) ? indexOfNode(children[size_t(row)].get()) : QModelIndex();
}

QModelIndex RulesSidebarItemModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeOf(child);
    return node ? indexOfNode(node->parent) : QModelIndex();
}

int RulesSidebarItemModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(parent.isValid() ? nodeOf(parent)->children.size() : roots_.size());
}

int RulesSidebarItemModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool RulesSidebarItemModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !roots_.empty();
    if (category(parent))
        return true;
    const auto outlineItem = item(parent);
    return outlineItem && outlineItem->id.kind() == RuleItemKind::ruleSet;
}

namespace {

// The row's own text, then what the rules check found in its file.
QString withFindings(QString text, const RulesOutlineItem& item, const QString& separator)
{
    for (const auto& finding : item.findings)
        text += (text.isEmpty() ? QString() : separator) + finding.text();
    return text;
}

} // namespace

QVariant RulesSidebarItemModel::data(const QModelIndex& index, int role) const
{
    if (const auto group = category(index)) {
        switch (role) {
        case Qt::DisplayRole:
            return group->title;
        case groupRole:
            return true;
        case addButtonRole:
            return group->key == RulesSidebarCategoryKey::ruleSets;
        default:
            return {};
        }
    }
    const auto outlineItem = item(index);
    if (!outlineItem)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return outlineItem->title;
    case Qt::ToolTipRole:
        return withFindings(outlineItem->title, *outlineItem, QStringLiteral("\n"));
    case Qt::DecorationRole:
        return rulesItemIcon(outlineItem->icon);
    case Qt::AccessibleDescriptionRole:
        return withFindings(outlineItem->icon.accessibilityDescription, *outlineItem, QStringLiteral("; "));
    case issueRole:
        return !outlineItem->findings.empty();
    case unsavedRole:
        return outlineItem->hasUnsavedChanges;
    case groupRole:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags RulesSidebarItemModel::flags(const QModelIndex& index) const
{
    if (category(index))
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (!item(index))
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList RulesSidebarItemModel::mimeTypes() const
{
    return {RulesSidebarActionHandler::pasteboardType(), QStringLiteral("text/uri-list")};
}

QMimeData* RulesSidebarItemModel::mimeData(const QModelIndexList& indexes) const
{
    return makeDragData ? makeDragData(indexes) : nullptr;
}

Qt::DropActions RulesSidebarItemModel::supportedDragActions() const
{
    // Only copies leave the sidebar: a file manager must never take a rule
    // file away by moving it. Inside, a drag of items moves them all the same.
    return Qt::CopyAction;
}

Qt::DropActions RulesSidebarItemModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool RulesSidebarItemModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                            const QModelIndex& parent) const
{
    return canDrop && canDrop(data, row, parent);
}

bool RulesSidebarItemModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    return drop && drop(data, row, parent);
}

} // namespace vardun

#include "moc_RulesSidebarItemModel.cpp"
