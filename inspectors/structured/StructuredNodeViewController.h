#pragma once

// One JSON tree as an outline: a row per node (key and one-line value),
// children made only when their rows are needed. A new root expands from
// the top, but in every container only the first 1000 entries, so a large
// array does not create a row for each of its elements. The find bar
// searches keys (not an element's "[i]") and values with the engine's
// regular expressions, keeping at most 19,999 matches. The context menu
// copies a node's path, key, pretty-printed or compact JSON, and in the
// original tree offers the node's path as the query. Main thread only.

#include "core/JSONNode.h"
#include "inspectors/search/InspectorFormatWatchers.h"
#include "inspectors/search/TextFindableInspector.h"
#include "inspectors/search/TextFinderClient.h"

#include <QAbstractItemModel>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace vardun {

enum class JSONOrigin { original, queried };

// The outline's rows: a JSONNode tree, children made on demand.
class JSONTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit JSONTreeModel(QObject* parent = nullptr);

    void setRootNode(std::shared_ptr<JSONNode> root);
    const std::shared_ptr<JSONNode>& rootNode() const { return root_; }
    JSONNode* node(const QModelIndex& index) const;
    std::shared_ptr<JSONNode> sharedNode(const QModelIndex& index) const;
    QModelIndex indexOf(const std::shared_ptr<JSONNode>& node) const;
    void setFonts(const QFont& key, const QFont& value);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The cell's key and value, and their colours.
    static constexpr int keyRole = Qt::UserRole + 1;
    static constexpr int valueRole = Qt::UserRole + 2;

private:
    std::shared_ptr<JSONNode> root_;
    QFont keyFont_;
    QFont valueFont_;
};

class StructuredNodeViewController final : public TextFindableInspector, public TextFinderClient {
    Q_OBJECT

public:
    // Entries from this index on stay collapsed when a new root expands.
    static constexpr qsizetype expansionLimit = 1000;
    static constexpr int searchLimit = 19999;

    explicit StructuredNodeViewController(JSONOrigin origin, QWidget* parent = nullptr);
    ~StructuredNodeViewController() override;

    JSONOrigin origin() const { return origin_; }
    QTreeView* outlineView() const { return outlineView_; }
    JSONTreeModel* model() const { return model_; }
    const std::shared_ptr<JSONNode>& rootNode() const { return model_->rootNode(); }
    // The same root again changes nothing; another reloads and expands.
    void setRootNode(std::shared_ptr<JSONNode> root);
    bool isExpanded(const std::shared_ptr<JSONNode>& node) const;
    std::shared_ptr<JSONNode> selectedNode() const;
    // Expands the node's ancestors, scrolls its row to the centre and selects it.
    void reveal(const std::shared_ptr<JSONNode>& node);

    // The selection changed (none when no row is selected).
    std::function<void(std::shared_ptr<JSONNode>)> onSelectionChanged;
    // "Use as Query" with the node's path.
    std::function<void(const QString&)> onUseAsQuery;

    // The context menu of `node`'s row; owned by the caller.
    QMenu* makeContextMenu(const std::shared_ptr<JSONNode>& node, QWidget* parent);
    void copyValue(const std::shared_ptr<JSONNode>& node);
    void copyPath(const std::shared_ptr<JSONNode>& node);
    void copyKey(const std::shared_ptr<JSONNode>& node);
    void copyCompact(const std::shared_ptr<JSONNode>& node);
    void expandNode(const std::shared_ptr<JSONNode>& node, bool all);
    void collapseNode(const std::shared_ptr<JSONNode>& node, bool all);

    const std::optional<std::vector<std::shared_ptr<JSONNode>>>& matchingResults() const { return matchingResults_; }

    // TextFinderClient
    bool isSearchEnabled() const override { return true; }
    int limitResultCount() const override { return searchLimit; }
    TextSearchResult search(const QString& text, const TextSearchOptions& options) override;
    void cancelSearch() override;
    void revealCurrentMatch() override;
    int findNextMatch() override;
    int findPreviousMatch() override;
    void setSearchText() override;
    void findBarWillBeHidden() override;
    void reserveSpaceForFindBar() override;
    void releaseSpaceForFindBar() override;
    bool isValidRegex(const QString& pattern) const override;

public slots:
    void copy(QObject* sender = nullptr);

protected:
    void layoutSubviews() override;

private:
    void expandFromTop();
    void revealMatch();
    void applyListStyle();

    JSONOrigin origin_;
    QTreeView* outlineView_;
    int findBarInset_ = 0;
    JSONTreeModel* model_;
    std::optional<std::vector<std::shared_ptr<JSONNode>>> matchingResults_;
    std::optional<qsizetype> currentMatchIndex_;
    inspector::ListFontOptionsWatcher listFontOptionsWatcher_;
    AnyCancellable listFontOptionsSubscription_;
};

} // namespace vardun
