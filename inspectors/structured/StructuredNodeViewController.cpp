#include "inspectors/structured/StructuredNodeViewController.h"

#include "core/handles/EngineRegex.h"
#include "find/TextFindableTableViewController.h"
#include "inspectors/structured/JSONNodePaths.h"
#include "inspector_views/MessageContentRules.h"
#include "ui_common/Commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

namespace vardun {

namespace {

// The type icon at the leading edge, the key in the key colour, then the
// value in its type's colour; the value is cut short before the key.
class NodeCellDelegate final : public QStyledItemDelegate {
public:
    NodeCellDelegate(const StructuredCellMetrics& metrics, QObject* parent)
        : QStyledItemDelegate(parent), metrics_(metrics)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        auto* node = static_cast<JSONNode*>(index.internalPointer());
        const auto* model = qobject_cast<const JSONTreeModel*>(index.model());
        if (!node || !model)
            return;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        const QRect cell = option.rect;
        const QRect icon(cell.left(), cell.top() + (cell.height() - kIconSize) / 2, kIconSize, kIconSize);
        structuredIcon(node->valueType(), palette).paint(painter, icon);
        QRect area(cell);
        area.setLeft(icon.right() + 1 + int(metrics_.keyLeading));
        area.setRight(cell.right() - int(metrics_.trailingInset));
        painter->save();
        const QFont& keyFont = model->keyFont(*node);
        const QFont& valueFont = model->valueFont(*node);
        painter->setFont(keyFont);
        painter->setPen(selected ? palette.color(QPalette::HighlightedText) : structuredKeyColor(palette));
        const QFontMetrics keyMetrics(keyFont);
        const QString key = keyMetrics.elidedText(node->displayKey(), Qt::ElideRight, std::max(area.width(), 0));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, key);
        area.setLeft(area.left() + keyMetrics.horizontalAdvance(key) + int(metrics_.valueLeading));
        if (area.width() > 0) {
            painter->setFont(valueFont);
            painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                                     : structuredValueColor(node->valueType(), palette));
            const QString value = QFontMetrics(valueFont).elidedText(node->displayValue(), Qt::ElideRight,
                                                                     area.width());
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, value);
        }
        painter->restore();
    }

private:
    static constexpr int kIconSize = 16;
    const StructuredCellMetrics& metrics_;
};

} // namespace

// ---- Model --------------------------------------------------------------------

JSONTreeModel::JSONTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void JSONTreeModel::setRootNode(std::shared_ptr<JSONNode> root)
{
    beginResetModel();
    root_ = std::move(root);
    fetched_.clear();
    endResetModel();
}

void JSONTreeModel::setFonts(Fonts fonts, int rowHeight)
{
    fonts_ = std::move(fonts);
    rowHeight_ = rowHeight;
}

const QFont& JSONTreeModel::keyFont(const JSONNode& node) const
{
    return node.isArrayElement() ? fonts_.monospacedKey : fonts_.key;
}

const QFont& JSONTreeModel::valueFont(const JSONNode& node) const
{
    return node.isContainer() ? fonts_.monospacedValue : fonts_.value;
}

JSONNode* JSONTreeModel::node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<JSONNode*>(index.internalPointer()) : nullptr;
}

std::shared_ptr<JSONNode> JSONTreeModel::sharedNode(const QModelIndex& index) const
{
    JSONNode* raw = node(index);
    return raw ? raw->shared_from_this() : nullptr;
}

namespace {

int allRows(const JSONNode& owner)
{
    return static_cast<int>(std::min<qsizetype>(owner.childCount(), INT_MAX));
}

} // namespace

QModelIndex JSONTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || !root_)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
    JSONNode* owner = node(parent);
    if (!owner || row >= rowCount(parent))
        return {};
    return createIndex(row, 0, owner->child(row).get());
}

QModelIndex JSONTreeModel::parent(const QModelIndex& child) const
{
    JSONNode* at = node(child);
    if (!at || at->isRoot())
        return {};
    const std::shared_ptr<JSONNode> owner = at->parent();
    return createIndex(owner->isRoot() ? 0 : static_cast<int>(owner->index()), 0, owner.get());
}

int JSONTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!root_)
        return 0;
    if (!parent.isValid())
        return 1;
    JSONNode* owner = node(parent);
    return owner ? std::min(allRows(*owner), fetched_.value(owner, batchSize)) : 0;
}

bool JSONTreeModel::hasMoreRows(const QModelIndex& parent) const
{
    JSONNode* owner = node(parent);
    return owner && rowCount(parent) < allRows(*owner);
}

void JSONTreeModel::fetchMoreRows(const QModelIndex& parent)
{
    fetchRowsThrough(parent, rowCount(parent));
}

void JSONTreeModel::fetchRowsThrough(const QModelIndex& parent, int row)
{
    JSONNode* owner = node(parent);
    const int have = rowCount(parent);
    if (!owner || row < have)
        return;
    const int all = allRows(*owner);
    const int want = static_cast<int>(std::min<qint64>(all, (qint64(row) / batchSize + 1) * batchSize));
    if (want <= have)
        return;
    beginInsertRows(parent, have, want - 1);
    fetched_.insert(owner, want);
    endInsertRows();
}

void JSONTreeModel::fetchAllRows(const QModelIndex& parent)
{
    if (JSONNode* owner = node(parent))
        fetchRowsThrough(parent, allRows(*owner) - 1);
}

QModelIndex JSONTreeModel::fetchIndexOf(const std::shared_ptr<JSONNode>& node)
{
    if (!node || !root_)
        return {};
    QModelIndex at;
    for (const std::shared_ptr<JSONNode>& step : pathNodes(node)) {
        if (step->isRoot()) {
            if (step != root_)
                return {}; // a node of another tree
            at = index(0, 0);
        } else {
            const int row = static_cast<int>(step->index());
            fetchRowsThrough(at, row);
            at = index(row, 0, at);
        }
        if (!at.isValid())
            return {};
    }
    return at;
}

int JSONTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool JSONTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root_ != nullptr;
    JSONNode* owner = node(parent);
    return owner && owner->value()->hasElements();
}

QVariant JSONTreeModel::data(const QModelIndex& index, int role) const
{
    JSONNode* at = node(index);
    if (!at)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return at->displayKey() + u' ' + at->displayValue();
    case Qt::SizeHintRole:
        return QSize(0, rowHeight_);
    default:
        return {};
    }
}

void StructuredOutlineView::keyPressEvent(QKeyEvent* event)
{
    // Qt's own copy would take the current row's display text.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        emit copyRequested();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// ---- Outline ------------------------------------------------------------------

StructuredNodeViewController::StructuredNodeViewController(JSONOrigin origin, QWidget* parent)
    : TextFindableInspector(parent)
    , origin_(origin)
    , outlineView_(new StructuredOutlineView(this))
    , model_(new JSONTreeModel(this))
{
    setObjectName(QStringLiteral("StructuredNodeViewController"));
    outlineView_->setModel(model_);
    outlineView_->setHeaderHidden(true);
    outlineView_->setUniformRowHeights(true);
    outlineView_->setItemDelegate(new NodeCellDelegate(cellMetrics_, outlineView_));
    outlineView_->setSelectionMode(QAbstractItemView::SingleSelection);
    outlineView_->setFrameShape(QFrame::NoFrame);
    outlineView_->setContextMenuPolicy(Qt::CustomContextMenu);
    outlineView_->setExpandsOnDoubleClick(false);
    connect(outlineView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::shared_ptr<JSONNode> node = model_->sharedNode(outlineView_->indexAt(at));
        if (!node)
            return;
        QMenu* menu = makeContextMenu(node, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(outlineView_->viewport()->mapToGlobal(at));
    });
    connect(outlineView_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const std::shared_ptr<JSONNode> node = model_->sharedNode(index);
        if (!node || node->childCount() == 0)
            return;
        const bool all = QApplication::keyboardModifiers() & Qt::AltModifier;
        if (outlineView_->isExpanded(index))
            collapseNode(node, all);
        else
            expandNode(node, all);
    });
    connect(outlineView_, &StructuredOutlineView::copyRequested, this, [this] { copy(outlineView_); });
    connect(outlineView_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value > 0 && value == outlineView_->verticalScrollBar()->maximum())
            fetchAtEnd();
    });
    connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (onSelectionChanged)
            onSelectionChanged(selectedNode());
    });
    findBarController()->setFinderClient(this);
    findBarController()->view()->raise();
    listFontOptionsSubscription_ = listFontOptionsWatcher_.changesPublisher().sink(
        [this](std::monostate) { applyListStyle(); });
    listFontOptionsWatcher_.startObserving();
    applyListStyle();
}

StructuredNodeViewController::~StructuredNodeViewController()
{
    listFontOptionsSubscription_.cancel();
}

void StructuredNodeViewController::applyListStyle()
{
    const inspector::ListFontOptionsWatcher& fonts = listFontOptionsWatcher_;
    listStyle_ = TextFindableTableListStylePolicy::resolvedStyle(int(fonts.tableFontSize().intValue));
    const double s = listStyle_.cellInsetsScale;
    cellMetrics_ = {std::round(4 * s), std::round(2 * s), std::round(4 * s), std::round(4 * s)};
    outlineView_->setGridStyleMask(listStyle_.gridStyleMask);
    const double lineHeight = std::max(fonts.lineHeight(QFont::Medium), fonts.lineHeight(QFont::Normal));
    model_->setFonts({fonts.font(QFont::Medium), fonts.monospacedFont(QFont::Medium), fonts.font(QFont::Normal),
                      fonts.monospacedFont(QFont::Normal)},
                     static_cast<int>(std::ceil(lineHeight + 2 * cellMetrics_.verticalInset)));
    outlineView_->doItemsLayout();
    outlineView_->viewport()->update();
}

void StructuredNodeViewController::fetchAtEnd()
{
    // The last row shown, then up from its container to the nearest one
    // that has more rows.
    QModelIndex last = model_->index(0, 0);
    while (last.isValid() && outlineView_->isExpanded(last) && model_->rowCount(last) > 0)
        last = model_->index(model_->rowCount(last) - 1, 0, last);
    for (QModelIndex at = last.parent(); at.isValid(); at = at.parent()) {
        if (model_->hasMoreRows(at)) {
            model_->fetchMoreRows(at);
            return;
        }
    }
}

void StructuredNodeViewController::layoutSubviews()
{
    // While the find bar shows, the outline ends above it: its last rows,
    // and a match among them, would be under the bar.
    outlineView_->setGeometry(rect().adjusted(0, 0, 0, -findBarInset_));
    TextFindableInspector::layoutSubviews();
}

void StructuredNodeViewController::reserveSpaceForFindBar()
{
    findBarInset_ = TextFindBarController::barHeight;
    layoutSubviews();
}

void StructuredNodeViewController::releaseSpaceForFindBar()
{
    findBarInset_ = 0;
    layoutSubviews();
}

void StructuredNodeViewController::setRootNode(std::shared_ptr<JSONNode> root)
{
    if (root == model_->rootNode())
        return;
    matchingResults_.reset();
    currentMatchIndex_.reset();
    TextFindBarController* bar = findBarController();
    bar->forgetSearch();
    model_->setRootNode(std::move(root));
    if (!model_->rootNode()) {
        outlineView_->scrollToTop();
        return;
    }
    // Before anything lays the rows out: while the reset's layout is still
    // pending an expansion is only noted, and one layout follows on the next
    // turn of the event loop (not in the caller's, which parsed the body).
    expandFromTop();
    outlineView_->verticalScrollBar()->setValue(0);
    if (!bar->view()->isHidden() && bar->isBeingSearched)
        bar->showFindBar(false);
}

static_assert(JSONTreeModel::batchSize >= StructuredNodeViewController::expansionLimit);

void StructuredNodeViewController::expandFromTop()
{
    // Every container from the top, but in each only the entries below the
    // limit: the rest stay collapsed until asked for.
    outlineView_->setUpdatesEnabled(false);
    std::vector<QModelIndex> pending {model_->index(0, 0)};
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        JSONNode* node = model_->node(index);
        if (!node || node->childCount() == 0)
            continue;
        outlineView_->setExpanded(index, true);
        const qsizetype count = std::min(node->childCount(), expansionLimit);
        for (qsizetype i = count - 1; i >= 0; --i) {
            const QModelIndex child = model_->index(static_cast<int>(i), 0, index);
            if (model_->node(child)->childCount() > 0)
                pending.push_back(child);
        }
    }
    outlineView_->setUpdatesEnabled(true);
}

bool StructuredNodeViewController::isExpanded(const std::shared_ptr<JSONNode>& node) const
{
    return outlineView_->isExpanded(model_->indexOf(node));
}

QModelIndex JSONTreeModel::indexOf(const std::shared_ptr<JSONNode>& node) const
{
    if (!node || !root_)
        return {};
    QModelIndex at;
    for (const std::shared_ptr<JSONNode>& step : pathNodes(node)) {
        if (step->isRoot()) {
            if (step != root_)
                return {}; // a node of another tree
            at = index(0, 0);
        } else {
            at = index(static_cast<int>(step->index()), 0, at);
        }
        if (!at.isValid())
            return {};
    }
    return at;
}

std::shared_ptr<JSONNode> StructuredNodeViewController::selectedNode() const
{
    const QModelIndexList rows = outlineView_->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model_->sharedNode(rows.front());
}

void StructuredNodeViewController::reveal(const std::shared_ptr<JSONNode>& node)
{
    const QModelIndex index = model_->fetchIndexOf(node);
    if (!index.isValid())
        return;
    for (QModelIndex at = index.parent(); at.isValid(); at = at.parent())
        outlineView_->setExpanded(at, true);
    outlineView_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    outlineView_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    outlineView_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// ---- Copying ------------------------------------------------------------------

void StructuredNodeViewController::copy(QObject*)
{
    if (const std::shared_ptr<JSONNode> node = selectedNode())
        copyValue(node);
}

void StructuredNodeViewController::copyValue(const std::shared_ptr<JSONNode>& node)
{
    QApplication::clipboard()->setText(node->toFormattedString(viewerTextFormattingOptions()));
}

void StructuredNodeViewController::copyPath(const std::shared_ptr<JSONNode>& node)
{
    QApplication::clipboard()->setText(jsonPath(node));
}

void StructuredNodeViewController::copyKey(const std::shared_ptr<JSONNode>& node)
{
    QApplication::clipboard()->setText(node->key());
}

void StructuredNodeViewController::copyCompact(const std::shared_ptr<JSONNode>& node)
{
    QApplication::clipboard()->setText(node->toString());
}

void StructuredNodeViewController::expandNode(const std::shared_ptr<JSONNode>& node, bool all)
{
    const QModelIndex index = model_->fetchIndexOf(node);
    if (!index.isValid())
        return;
    if (!all) {
        outlineView_->expand(index);
        return;
    }
    // Every row below is expanded, so every row below is fetched first: a
    // batch fetched later would come in collapsed.
    std::vector<QModelIndex> pending {index};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        model_->fetchAllRows(at);
        for (int row = 0; row < model_->rowCount(at); ++row) {
            const QModelIndex child = model_->index(row, 0, at);
            if (model_->node(child)->childCount() > 0)
                pending.push_back(child);
        }
    }
    outlineView_->expandRecursively(index);
}

void StructuredNodeViewController::collapseNode(const std::shared_ptr<JSONNode>& node, bool all)
{
    const QModelIndex index = model_->indexOf(node);
    if (!all) {
        outlineView_->collapse(index);
        return;
    }
    std::vector<QModelIndex> pending {index};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        if (!outlineView_->isExpanded(at))
            continue;
        outlineView_->collapse(at);
        for (int row = 0; row < model_->rowCount(at); ++row)
            pending.push_back(model_->index(row, 0, at));
    }
}

QMenu* StructuredNodeViewController::makeContextMenu(const std::shared_ptr<JSONNode>& node, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const auto add = [&](const char* id, std::function<void()> action) {
        addCommandItem(*menu, QString::fromLatin1(id), this, std::move(action));
    };
    if (node->isContainer()) {
        if (isExpanded(node)) {
            add("collapseNode:", [this, node] { collapseNode(node, false); });
            add("collapseAll:", [this, node] { collapseNode(node, true); });
        } else {
            add("expandNode:", [this, node] { expandNode(node, false); });
            add("expandAll:", [this, node] { expandNode(node, true); });
        }
        menu->addSeparator();
    }
    const bool hasPath = !node->isRoot() || !node->isScalar();
    if (origin_ == JSONOrigin::original && hasPath) {
        add("useAsQuery:", [this, node] {
            if (onUseAsQuery)
                onUseAsQuery(jsonPath(node));
        });
        menu->addSeparator();
    }
    if (hasPath)
        add("copyPath:", [this, node] { copyPath(node); });
    if (!node->isRoot() && !node->isArrayElement())
        add("copyKey:", [this, node] { copyKey(node); });
    add("copyValue:", [this, node] { copyValue(node); });
    add("copyCompactJSON:", [this, node] { copyCompact(node); });
    return menu;
}

bool StructuredNodeViewController::validateMenuItem(QAction* item)
{
    if (!TextFindableInspector::validateMenuItem(item))
        return false;
    if (item && sendsCommand(*item, "copy:"))
        return selectedNode() != nullptr;
    return true;
}

// ---- Searching ----------------------------------------------------------------

TextSearchResult StructuredNodeViewController::search(const QString& text, const TextSearchOptions& options)
{
    matchingResults_.reset();
    currentMatchIndex_.reset();
    const std::shared_ptr<JSONNode>& root = model_->rootNode();
    if (text.isEmpty() || !root)
        return {0, -1};
    const std::optional<EngineTextMatcher> matcher = makeSearchMatcher(text, options);
    if (!matcher)
        return {0, -1};
    std::vector<std::shared_ptr<JSONNode>> found;
    for (const std::shared_ptr<JSONNode>& node : *root) {
        if (found.size() >= static_cast<size_t>(searchLimit))
            break;
        if ((!node->isArrayElement() && matcher->isMatch(node->key())) || node->isValueMatches(*matcher))
            found.push_back(node);
    }
    if (found.empty())
        return {0, -1};
    matchingResults_ = std::move(found);
    currentMatchIndex_ = 0;
    revealMatch();
    return {static_cast<int>(matchingResults_->size()), 0};
}

void StructuredNodeViewController::revealMatch()
{
    if (matchingResults_ && currentMatchIndex_)
        reveal((*matchingResults_)[static_cast<size_t>(*currentMatchIndex_)]);
}

void StructuredNodeViewController::cancelSearch()
{
    matchingResults_.reset();
    currentMatchIndex_.reset();
}

void StructuredNodeViewController::revealCurrentMatch()
{
    if (const std::shared_ptr<JSONNode> node = selectedNode())
        reveal(node);
}

int StructuredNodeViewController::findNextMatch()
{
    if (!matchingResults_ || matchingResults_->empty())
        return -1;
    const qsizetype n = static_cast<qsizetype>(matchingResults_->size());
    currentMatchIndex_ = currentMatchIndex_ ? (*currentMatchIndex_ + 1) % n : 0;
    revealMatch();
    return static_cast<int>(*currentMatchIndex_);
}

int StructuredNodeViewController::findPreviousMatch()
{
    if (!matchingResults_ || matchingResults_->empty())
        return -1;
    const qsizetype n = static_cast<qsizetype>(matchingResults_->size());
    currentMatchIndex_ = currentMatchIndex_ ? (*currentMatchIndex_ + n - 1) % n : n - 1;
    revealMatch();
    return static_cast<int>(*currentMatchIndex_);
}

void StructuredNodeViewController::setSearchText()
{
    const std::shared_ptr<JSONNode> node = selectedNode();
    const std::optional<QString> text = node ? selectionSearchText(node) : std::nullopt;
    if (!text) {
        systemBeep();
        return;
    }
    if (text->isEmpty())
        return;
    findBarController()->searchField()->setText(*text);
    findBarController()->showFindBar(true);
}

void StructuredNodeViewController::findBarWillBeHidden()
{
    if (!QApplication::focusWidget())
        outlineView_->setFocus();
}

bool StructuredNodeViewController::isValidRegex(const QString& pattern) const
{
    return makeSearchMatcher(pattern, TextSearchOptions {true, false, true}).has_value();
}

} // namespace vardun

#include "moc_StructuredNodeViewController.cpp"
