#include "inspectors/structured/StructuredNodeViewController.h"

#include "core/EngineRegex.h"
#include "inspectors/search/TextFindableTableViewController.h"
#include "inspectors/structured/JSONNodePaths.h"
#include "inspectors/views/MessageContentRules.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

namespace vardun {

namespace {

// Key in the key colour, then the value in its type's colour.
class NodeCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        auto* node = static_cast<JSONNode*>(index.internalPointer());
        if (!node)
            return;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        QRect area = option.rect.adjusted(4, 0, -4, 0);
        painter->save();
        const QFont keyFont = index.data(JSONTreeModel::keyRole).value<QFont>();
        const QFont valueFont = index.data(JSONTreeModel::valueRole).value<QFont>();
        painter->setFont(keyFont);
        painter->setPen(selected ? palette.color(QPalette::HighlightedText) : structuredKeyColor(palette));
        const QString key = node->displayKey();
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, key);
        area.setLeft(area.left() + QFontMetrics(keyFont).horizontalAdvance(key) + 8);
        painter->setFont(valueFont);
        painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                                 : structuredValueColor(node->valueType(), palette));
        const QString value = QFontMetrics(valueFont).elidedText(node->displayValue(), Qt::ElideRight, area.width());
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, value);
        painter->restore();
    }
};

} // namespace

// ---- Model --------------------------------------------------------------------

JSONTreeModel::JSONTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

void JSONTreeModel::setRootNode(std::shared_ptr<JSONNode> root)
{
    beginResetModel();
    root_ = std::move(root);
    endResetModel();
}

void JSONTreeModel::setFonts(const QFont& key, const QFont& value)
{
    keyFont_ = key;
    valueFont_ = value;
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

QModelIndex JSONTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || !root_)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
    JSONNode* owner = node(parent);
    if (!owner || row >= owner->childCount())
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
    return owner ? static_cast<int>(std::min<qsizetype>(owner->childCount(), INT_MAX)) : 0;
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
    case keyRole:
        return keyFont_;
    case valueRole:
        return valueFont_;
    case Qt::SizeHintRole:
        return QSize(0, static_cast<int>(std::ceil(std::max(QFontMetricsF(keyFont_).height(),
                                                            QFontMetricsF(valueFont_).height())))
                            + 8);
    default:
        return {};
    }
}

// ---- Outline ------------------------------------------------------------------

StructuredNodeViewController::StructuredNodeViewController(JSONOrigin origin, QWidget* parent)
    : TextFindableInspector(parent)
    , origin_(origin)
    , outlineView_(new QTreeView(this))
    , model_(new JSONTreeModel(this))
{
    setObjectName(QStringLiteral("StructuredNodeViewController"));
    outlineView_->setModel(model_);
    outlineView_->setHeaderHidden(true);
    outlineView_->setUniformRowHeights(true);
    outlineView_->setItemDelegate(new NodeCellDelegate(outlineView_));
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
    connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (onSelectionChanged)
            onSelectionChanged(selectedNode());
    });
    findBarController()->setFinderClient(this);
    findBarController()->view()->raise();
    listFontOptionsSubscription_ = listFontOptionsWatcher_.changesPublisher().sink([this](std::monostate) {
        applyListStyle();
    });
    listFontOptionsWatcher_.startObserving();
    applyListStyle();
}

StructuredNodeViewController::~StructuredNodeViewController()
{
    listFontOptionsSubscription_.cancel();
}

void StructuredNodeViewController::applyListStyle()
{
    model_->setFonts(listFontOptionsWatcher_.font(QFont::Medium), listFontOptionsWatcher_.font(QFont::Normal));
    outlineView_->doItemsLayout();
    outlineView_->viewport()->update();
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
    const QModelIndex index = model_->indexOf(node);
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
    const QModelIndex index = model_->indexOf(node);
    if (all)
        outlineView_->expandRecursively(index);
    else
        outlineView_->expand(index);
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
    const auto add = [&](const QString& title, std::function<void()> action) {
        QAction* item = menu->addAction(title);
        connect(item, &QAction::triggered, this, std::move(action));
    };
    if (node->isContainer()) {
        if (isExpanded(node)) {
            add(QStringLiteral("Collapse Node"), [this, node] { collapseNode(node, false); });
            add(QStringLiteral("Collapse All"), [this, node] { collapseNode(node, true); });
        } else {
            add(QStringLiteral("Expand Node"), [this, node] { expandNode(node, false); });
            add(QStringLiteral("Expand All"), [this, node] { expandNode(node, true); });
        }
        menu->addSeparator();
    }
    const bool hasPath = !node->isRoot() || !node->isScalar();
    if (origin_ == JSONOrigin::original && hasPath) {
        add(QStringLiteral("Use as Query"), [this, node] {
            if (onUseAsQuery)
                onUseAsQuery(jsonPath(node));
        });
        menu->addSeparator();
    }
    if (hasPath)
        add(QStringLiteral("Copy Path"), [this, node] { copyPath(node); });
    if (!node->isRoot() && !node->isArrayElement())
        add(QStringLiteral("Copy Key"), [this, node] { copyKey(node); });
    add(QStringLiteral("Copy Value"), [this, node] { copyValue(node); });
    add(QStringLiteral("Copy Compact JSON"), [this, node] { copyCompact(node); });
    return menu;
}

// ---- Searching ----------------------------------------------------------------

TextSearchResult StructuredNodeViewController::search(const QString& text, const TextSearchOptions& options)
{
    matchingResults_.reset();
    currentMatchIndex_.reset();
    const std::shared_ptr<JSONNode>& root = model_->rootNode();
    if (text.isEmpty() || !root)
        return {0, -1};
    const std::shared_ptr<EngineRegex> regex = makeSearchRegex(text, options);
    if (!regex)
        return {0, -1};
    std::vector<std::shared_ptr<JSONNode>> found;
    for (const std::shared_ptr<JSONNode>& node : *root) {
        if (found.size() >= static_cast<size_t>(searchLimit))
            break;
        if ((!node->isArrayElement() && regex->isMatch(node->key())) || node->isValueMatches(*regex))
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
    return makeSearchRegex(pattern, TextSearchOptions {true, false, true}) != nullptr;
}

} // namespace vardun
