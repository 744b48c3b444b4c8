#pragma once

// One JSON tree as an outline: a row per node (type icon, key and one-line
// value), children made only when their rows are needed. A new root expands
// from the top, but in every container only the first 1000 entries, so a
// large array does not create a row for each of its elements. A container's
// rows come in batches of 1000 (more as the outline is scrolled to its end,
// or as a node further on is revealed or expanded), so the first layout of
// a large array lays out one batch, not all of its rows. The find bar
// searches keys (not an element's "[i]") and values with the engine's
// regular expressions, keeping at most 19,999 matches. The context menu
// copies a node's path, key, pretty-printed or compact JSON, and in the
// original tree offers the node's path as the query. Main thread only.

#include "core/flows/JSONNode.h"
#include "find/InspectorFormatWatchers.h"
#include "find/TextFindableInspector.h"
#include "find/TextFinderClient.h"
#include "find/TextSearchModel.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace vardun {

enum class JSONOrigin { original, queried };

// The outline's rows: a JSONNode tree, children made on demand. A
// container has rows for its first `batchSize` children until more are
// fetched. Qt's own canFetchMore()/fetchMore() are left alone on purpose:
// QTreeView fetches through them in every layout of an expanded container,
// and each fetch asks for another layout, so a large array would be fetched
// whole, one layout per batch.
class JSONTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    // Not below the expansion limit: a new root expands rows of its first
    // batches only.
    static constexpr int batchSize = 1000;

    explicit JSONTreeModel(QObject* parent = nullptr);

    void setRootNode(std::shared_ptr<JSONNode> root);
    const std::shared_ptr<JSONNode>& rootNode() const { return root_; }
    JSONNode* node(const QModelIndex& index) const;
    std::shared_ptr<JSONNode> sharedNode(const QModelIndex& index) const;
    // The node's row; none for a node of another tree or one whose row (or
    // an ancestor's) has not been fetched.
    QModelIndex indexOf(const std::shared_ptr<JSONNode>& node) const;
    // The node's row, fetching the batches up to it on the way down first.
    QModelIndex fetchIndexOf(const std::shared_ptr<JSONNode>& node);

    bool hasMoreRows(const QModelIndex& parent) const;
    // The next batch of the container's rows.
    void fetchMoreRows(const QModelIndex& parent);
    // Rows up to `row` (whole batches), or all rows of the container.
    void fetchRowsThrough(const QModelIndex& parent, int row);
    void fetchAllRows(const QModelIndex& parent);

    // Fonts: a key at medium weight, monospaced for array elements, a value
    // at regular weight, monospaced for containers.
    struct Fonts {
        QFont key;
        QFont monospacedKey;
        QFont value;
        QFont monospacedValue;
    };
    void setFonts(Fonts fonts, int rowHeight);
    const QFont& keyFont(const JSONNode& node) const;
    const QFont& valueFont(const JSONNode& node) const;
    int rowHeight() const { return rowHeight_; }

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
    // Rows of the containers fetched beyond their first batch.
    QHash<const JSONNode*, int> fetched_;
    Fonts fonts_;
    int rowHeight_ = 0;
};

// The outline view: Copy copies the selected node's JSON (not Qt's text of
// the current cell), and the list style's grid mask is kept for the rows'
// look without drawing grid lines.
class StructuredOutlineView final : public QTreeView {
    Q_OBJECT

public:
    using QTreeView::QTreeView;

    TextFindableTableListStylePolicy::GridStyle gridStyleMask() const { return gridStyleMask_; }
    void setGridStyleMask(TextFindableTableListStylePolicy::GridStyle mask) { gridStyleMask_ = mask; }

signals:
    void copyRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TextFindableTableListStylePolicy::GridStyle gridStyleMask_ =
        TextFindableTableListStylePolicy::GridStyle::dashedHorizontal;
};

// Where a cell puts its parts: the icon at its leading edge, the key
// `keyLeading` after the icon, the value `valueLeading` after the key and
// ending `trailingInset` before the cell's end. `verticalInset` goes into
// the row height.
struct StructuredCellMetrics {
    double verticalInset = 4;
    double keyLeading = 2;
    double valueLeading = 4;
    double trailingInset = 4;
    friend bool operator==(const StructuredCellMetrics&, const StructuredCellMetrics&) = default;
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
    StructuredOutlineView* outlineView() const { return outlineView_; }
    const TextFindableTableListStylePolicy::ResolvedStyle& listStyle() const { return listStyle_; }
    const StructuredCellMetrics& cellMetrics() const { return cellMetrics_; }
    const inspector::ListFontOptionsWatcher& listFontOptionsWatcher() const { return listFontOptionsWatcher_; }
    JSONTreeModel* model() const { return model_; }
    const std::shared_ptr<JSONNode>& rootNode() const { return model_->rootNode(); }
    // The same root again changes nothing; another reloads and expands.
    void setRootNode(std::shared_ptr<JSONNode> root);
    bool isExpanded(const std::shared_ptr<JSONNode>& node) const;
    std::shared_ptr<JSONNode> selectedNode() const;
    // Expands the node's ancestors (fetching the rows on the way), scrolls
    // its row to the centre and selects it.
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

    // Copy works with a selected row.
    bool validateMenuItem(QAction* item) override;

public slots:
    void copy(QObject* sender = nullptr);

protected:
    void layoutSubviews() override;

private:
    void expandFromTop();
    void revealMatch();
    void applyListStyle();
    // Scrolled to the end: the next batch of the container that ends there.
    void fetchAtEnd();

    JSONOrigin origin_;
    StructuredOutlineView* outlineView_;
    int findBarInset_ = 0;
    JSONTreeModel* model_;
    std::optional<std::vector<std::shared_ptr<JSONNode>>> matchingResults_;
    std::optional<qsizetype> currentMatchIndex_;
    inspector::ListFontOptionsWatcher listFontOptionsWatcher_;
    AnyCancellable listFontOptionsSubscription_;
    TextFindableTableListStylePolicy::ResolvedStyle listStyle_;
    StructuredCellMetrics cellMetrics_;
};

} // namespace vardun
