#pragma once

// The sidebar's tree as an item model: the library's rows, then the three
// categories (shown even when empty), then their rows and sub-rows; hidden
// rows are left out. Categories are group rows that cannot be selected;
// rows of applications, clients, root hosts, Starred and System can be
// expanded even without children. A reload takes a new picture of the
// tree; indexes point into that picture. A node's children are pictured
// when first asked for (a view asks for the expanded ones): a reload costs
// the top level, not the hundreds of thousands of rows a large session has.

#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarItemSort.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace vardun {

class SidebarLibrary;

class SidebarOutlineModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    // A pin badge shows on the row (Qt::UserRole + 1, a bool).
    static constexpr int kBadgeRole = Qt::UserRole + 1;
    // The row is a group row (a category).
    static constexpr int kGroupRole = Qt::UserRole + 2;

    SidebarOutlineModel(const SidebarLibrary& library, SidebarCategories categories, SidebarPinsSource pins,
                        QObject* parent = nullptr);

    // A new picture of the tree (the views lose their selection and
    // expansion: SidebarOutlineView puts them back by entry).
    void reload();

    // Null for a category's index or an invalid one.
    SidebarItem* item(const QModelIndex& index) const;
    std::shared_ptr<SidebarItem> itemPointer(const QModelIndex& index) const;
    SidebarCategory* category(const QModelIndex& index) const;
    // The category above the row at any depth; null for the library's rows.
    SidebarCategory* categoryContaining(const QModelIndex& index) const;
    // Every index in display order (depth first), whether its parents are
    // expanded or not. Pictures the whole tree.
    QModelIndexList allIndexes() const;
    // The indexes pictured so far, in display order: every index a view has
    // been given (so every selected or expanded row) is among them.
    QModelIndexList picturedIndexes() const;
    // The row of an entry (each entry has at most one), found through the
    // rows above it; invalid when it has none or it is hidden.
    QModelIndex indexOfEntry(const SidebarItemEntry& entry) const;

    static bool isExpandable(const SidebarItemEntry& entry);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        std::shared_ptr<SidebarItem> item;         // or
        std::shared_ptr<SidebarCategory> category; // for a group row
        Node* parent = nullptr;
        int row = 0;
        bool childrenPictured = false;
        std::vector<std::unique_ptr<Node>> children;
    };

    // The node's children, pictured on first use.
    std::vector<std::unique_ptr<Node>>& children(const Node& node) const;
    Node* node(const QModelIndex& index) const;
    QModelIndex indexOf(const Node& node) const;
    const Node* childWithEntry(const Node& parent, const SidebarItemEntry& entry) const;
    const Node* categoryNode(const SidebarCategory& category) const;
    // The node whose children hold the entry's row.
    const Node* containerOf(const SidebarItemEntry& entry) const;
    const Node* scopeNode(const SidebarHostScope& scope) const;
    bool isBadgeVisible(const SidebarItem& item) const;

    const SidebarLibrary& library_;
    SidebarCategories categories_;
    SidebarPinsSource pins_;
    mutable Node root_;
    SidebarPins cachedPins_;
};

} // namespace vardun
