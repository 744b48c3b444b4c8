#pragma once

// The sidebar's tree as a Qt item model: the categories as group rows, their
// items and the rule sets' rules, from the outline model as it was at the
// last reset(). Drags and drops are decided by the sidebar (its callbacks).

#include "rules_window/model/RulesOutlineViewModel.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace vardun {

class RulesSidebarItemModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    // issueRole: whether the rules check found something in the row's file.
    enum Role { unsavedRole = Qt::UserRole + 1, groupRole, addButtonRole, issueRole };

    explicit RulesSidebarItemModel(const RulesOutlineViewModel& outline, QObject* parent = nullptr);
    ~RulesSidebarItemModel() override;

    // Takes the outline model's tree as it is now.
    void reset();

    RulesOutlineItemPtr item(const QModelIndex& index) const;
    RulesSidebarCategoryPtr category(const QModelIndex& index) const;
    QModelIndex indexOf(const RulesOutlineItemID& id) const;
    QModelIndex indexOf(const RulesSidebarCategory& category) const;
    // Its row changed (the unsaved mark).
    void itemChanged(const RulesOutlineItemID& id);

    std::function<QMimeData*(const QModelIndexList&)> makeDragData;
    std::function<bool(const QMimeData*, int row, const QModelIndex& parent)> canDrop;
    std::function<bool(const QMimeData*, int row, const QModelIndex& parent)> drop;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    struct Node {
        std::variant<RulesSidebarCategoryPtr, RulesOutlineItemPtr> value;
        Node* parent = nullptr;
        int row = 0;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const Node* node) const;

    const RulesOutlineViewModel& outline_;
    std::vector<std::unique_ptr<Node>> roots_;
};

// The application's image of that name, or an empty icon.
QIcon rulesItemIcon(const RulesItemIcon& icon);

} // namespace vardun
