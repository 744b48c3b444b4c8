#include "rules_window/RulesSidebarController.h"

#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules_window/model/RulesSidebarMemory.h"
#include "ui_common/Commands.h"
#include "ui_common/SidebarRowView.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vardun {

namespace {

bool isOfKind(const RulesOutlineItemPtr& item, RuleItemKind kind)
{
    return item && item->id.kind() == kind;
}

// The title of an item acting on `count` items: the command's own for one.
QString countedTitle(const char* before, const char* after, qsizetype count)
{
    if (count < 2)
        return {};
    return QString::fromUtf8(before) + QString::number(count) + QString::fromUtf8(after);
}

} // namespace

RulesSidebarController::RulesSidebarController(RulesWorkspaceModel& workspace, RulesOutlineViewModel& viewModel,
                                               QWidget* parent)
    : QWidget(parent), workspace_(workspace), viewModel_(viewModel)
{
    profilePickerController_ = new ProfilePickerController(workspace, this);
    auto* background = new LegacySidebarGlassEffectView(this);
    outlineView_ = new RulesSidebarOutlineView(background);
    itemModel_ = new RulesSidebarItemModel(viewModel, this);
    outlineView_->setModel(itemModel_);
    outlineView_->setContextMenuDelegate(this);
    actionHandler_ = new RulesSidebarActionHandler(workspace, viewModel, this);

    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->addWidget(profilePickerController_);
    backgroundLayout->addWidget(outlineView_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(background);

    QPointer<RulesSidebarController> self(this);
    actionHandler_->onSelectItems = [self](const QList<RulesOutlineItemID>& ids) {
        if (self)
            self->selectItems(ids);
    };
    actionHandler_->onUpdateExpandedRuleSets = [self](const RulesSidebarActionHandler::ExpansionChange& change) {
        if (self)
            self->updateExpandedRuleSets(change);
    };
    outlineView_->onReturnKeyPressed = [self] {
        if (self)
            self->returnPressed();
    };
    outlineView_->onDeleteKeyPressed = [self] {
        if (self)
            self->performDelete(nullptr);
    };
    outlineView_->onAddButtonClicked = [self] {
        if (self)
            self->addNewRuleSet(nullptr);
    };
    outlineView_->onDragEnded = [self] {
        if (self)
            self->draggingItems_.clear();
    };
    itemModel_->makeDragData = [this](const QModelIndexList& rows) { return dragData(rows); };
    itemModel_->canDrop = [this](const QMimeData* data, int row, const QModelIndex& parent) {
        return validateDrop(data, row, parent);
    };
    // Carried out within the drop, so that the outline is told whether it
    // was: a cancelled conflict or a failed import is no drop.
    itemModel_->drop = [this](const QMimeData* data, int row, const QModelIndex& parent) {
        return validateDrop(data, row, parent) && acceptDrop(data, row, parent);
    };

    connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!isRestoringSidebarState_)
            reportSelectionChange();
    });
    connect(outlineView_, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { rememberExpansion(index, true); });
    connect(outlineView_, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { rememberExpansion(index, false); });
    connect(outlineView_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        toggleExpansion(index, QApplication::keyboardModifiers() & Qt::AltModifier);
    });
    subscriptions_.push_back(viewModel_.reloads().sink([this](const std::monostate&) { restoreSidebarState(); }));
    subscriptions_.push_back(workspace_.documentStore().changes().sink(
        [this](const RuleDocumentPtr& document) { updateUnsavedMark(*document); }));
}

RulesSidebarController::~RulesSidebarController()
{
    for (auto& subscription : subscriptions_)
        subscription.cancel();
}

QString RulesSidebarController::displayedProfile() const
{
    return workspace_.snapshot().displayedProfileName.value_or(QString());
}

void RulesSidebarController::restoreSidebarState()
{
    isRestoringSidebarState_ = true;
    const std::optional<QString> profile = workspace_.snapshot().displayedProfileName;
    const bool unchanged = profile && lastReloadedProfileName_ == profile;
    std::optional<RulesOutlineItemID> remembered;
    if (profile) {
        if (auto text = RulesSidebarMemory::selectedItem(*profile))
            remembered = outlineItemIDFromPersistentString(*text);
    }
    QList<RulesOutlineItemID> selection;
    std::optional<int> scrollPosition;
    if (unchanged) {
        const auto state = outlineView_->savedState(remembered);
        selection = state.selectedItems;
        scrollPosition = state.scrollPosition;
    } else if (remembered) {
        selection = {*remembered};
    }

    itemModel_->reset();
    for (int row = 0; row < itemModel_->rowCount(); ++row)
        outlineView_->expand(itemModel_->index(row, 0));
    if (const auto ruleSets = viewModel_.category(RulesSidebarCategoryKey::ruleSets)) {
        const QSet<QString> expanded = profile ? RulesSidebarMemory::expandedRuleSets(*profile) : QSet<QString>();
        for (const auto& item : ruleSets->items) {
            const QModelIndex index = itemModel_->indexOf(item->id);
            const bool remember = expanded.contains(item->title);
            if (remember != outlineView_->isExpanded(index))
                outlineView_->setExpanded(index, remember);
        }
    }

    if (pendingSelectItems_ && !pendingSelectItems_->isEmpty()) {
        std::vector<RulesOutlineItemPtr> found;
        for (const auto& id : *pendingSelectItems_) {
            if (auto item = viewModel_.item(id))
                found.push_back(item);
        }
        if (found.empty()) {
            outlineView_->clearSelection();
        } else {
            QModelIndexList rows;
            for (const auto& item : found) {
                if (auto parent = item->parent.lock())
                    outlineView_->expand(itemModel_->indexOf(parent->id));
                const QModelIndex index = itemModel_->indexOf(item->id);
                if (index.isValid())
                    rows.append(index);
            }
            if (!rows.isEmpty())
                selectRows(rows, true);
        }
    } else {
        QModelIndexList rows;
        for (const auto& id : selection) {
            const QModelIndex index = itemModel_->indexOf(id);
            if (!index.isValid())
                continue;
            bool visible = true;
            for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
                visible = visible && outlineView_->isExpanded(parent);
            if (visible)
                rows.append(index);
        }
        selectRows(rows, false);
        if (scrollPosition)
            outlineView_->verticalScrollBar()->setValue(*scrollPosition);
        if (rows.isEmpty())
            outlineView_->clearSelection();
    }

    pendingSelectItems_.reset();
    lastReloadedProfileName_ = profile;
    isRestoringSidebarState_ = false;
    reportSelectionChange();
}

void RulesSidebarController::selectRows(const QModelIndexList& rows, bool scroll)
{
    QItemSelection selection;
    for (const QModelIndex& index : rows)
        selection.select(index, index);
    outlineView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        outlineView_->selectionModel()->setCurrentIndex(rows.front(), QItemSelectionModel::NoUpdate);
    if (scroll && !rows.isEmpty()) {
        QModelIndex first = rows.front();
        for (const QModelIndex& index : rows) {
            if (outlineView_->visualRect(index).top() < outlineView_->visualRect(first).top())
                first = index;
        }
        outlineView_->scrollTo(first);
    }
}

void RulesSidebarController::selectItems(const QList<RulesOutlineItemID>& ids)
{
    std::vector<RulesOutlineItemPtr> found;
    for (const auto& id : ids) {
        if (auto item = viewModel_.item(id))
            found.push_back(item);
    }
    if (qsizetype(found.size()) < ids.size()) {
        pendingSelectItems_ = ids;
        return;
    }
    if (ids.isEmpty())
        return;
    QModelIndexList rows;
    for (const auto& item : found) {
        if (auto parent = item->parent.lock())
            outlineView_->expand(itemModel_->indexOf(parent->id));
        const QModelIndex index = itemModel_->indexOf(item->id);
        if (index.isValid())
            rows.append(index);
    }
    if (!rows.isEmpty())
        selectRows(rows, true);
}

void RulesSidebarController::reportSelectionChange()
{
    const Items items = outlineView_->selectedOutlineItems();
    if (const auto profile = workspace_.snapshot().displayedProfileName) {
        RulesSidebarMemory::storeSelectedItem(
            *profile, items.size() == 1 ? std::optional(persistentString(items.front()->id)) : std::nullopt);
    }
    if (auto* delegate = delegate_.get())
        delegate->sidebarSelectionDidChange(items);
}

void RulesSidebarController::rememberExpansion(const QModelIndex& index, bool expanded)
{
    const auto item = itemModel_->item(index);
    const auto profile = workspace_.snapshot().displayedProfileName;
    if (!isOfKind(item, RuleItemKind::ruleSet) || !profile)
        return;
    QSet<QString> titles = RulesSidebarMemory::expandedRuleSets(*profile);
    if (expanded)
        titles.insert(item->title);
    else
        titles.remove(item->title);
    RulesSidebarMemory::storeExpandedRuleSets(*profile, titles);
}

void RulesSidebarController::updateExpandedRuleSets(const RulesSidebarActionHandler::ExpansionChange& change)
{
    const auto profile = workspace_.snapshot().displayedProfileName;
    if (!profile)
        return;
    RulesSidebarMemory::storeExpandedRuleSets(*profile, change(RulesSidebarMemory::expandedRuleSets(*profile)));
}

void RulesSidebarController::updateUnsavedMark(const RuleDocument& document)
{
    if (auto item = viewModel_.item(document.itemID)) {
        item->hasUnsavedChanges = document.hasUnsavedChanges();
        itemModel_->itemChanged(item->id);
    }
}

RulesOutlineItemPtr RulesSidebarController::ruleSetForNewRule() const
{
    const Items items = outlineView_->selectedOutlineItems();
    if (items.size() != 1)
        return nullptr;
    const auto& item = items.front();
    if (isOfKind(item, RuleItemKind::ruleSet))
        return item;
    if (isOfKind(item, RuleItemKind::rule)) {
        auto parent = item->parent.lock();
        return isOfKind(parent, RuleItemKind::ruleSet) ? parent : nullptr;
    }
    return nullptr;
}

// ---- Commands ----

void RulesSidebarController::addShowItem(QMenu& menu, const Items& items)
{
    addCommandItem(
        menu, QStringLiteral("showInFolder:"), this, [this, items] { actionHandler_->showInFileManager(items); },
        countedTitle("Show ", " Items in Folder", qsizetype(items.size())));
}

void RulesSidebarController::addEnableItems(QMenu& menu, const Items& items)
{
    if (items.empty())
        return;
    const bool anyEnabled = std::any_of(items.begin(), items.end(), [](const auto& i) { return i->isEnabled; });
    const bool anyDisabled = std::any_of(items.begin(), items.end(), [](const auto& i) { return !i->isEnabled; });
    const auto count = qsizetype(items.size());
    if (anyDisabled)
        addCommandItem(
            menu, QStringLiteral("enableItems:"), this, [this, items] { actionHandler_->setItemsEnabled(items, true); },
            countedTitle("Enable ", " Items", count));
    if (anyEnabled)
        addCommandItem(
            menu, QStringLiteral("disableItems:"), this,
            [this, items] { actionHandler_->setItemsEnabled(items, false); },
            countedTitle("Disable ", " Items", count));
}

void RulesSidebarController::addCopyItem(QMenu& menu, const Items& items)
{
    addCommandItem(
        menu, QStringLiteral("copy:"), this, [this, items] { actionHandler_->copyItems(items); },
        countedTitle("Copy ", " Items", qsizetype(items.size())));
}

QMenu* RulesSidebarController::makeContextMenu(const QModelIndex& index)
{
    if (const auto category = itemModel_->category(index)) {
        if (category->key != RulesSidebarCategoryKey::ruleSets || category->items.empty())
            return nullptr;
        bool anyCollapsed = false, anyExpanded = false;
        for (const auto& item : category->items) {
            const bool expanded = outlineView_->isExpanded(itemModel_->indexOf(item->id));
            anyExpanded = anyExpanded || expanded;
            anyCollapsed = anyCollapsed || !expanded;
        }
        auto* menu = new QMenu;
        if (anyCollapsed)
            addCommandItem(*menu, QStringLiteral("expandAll:"), this, [this] { expandAllRuleSets(true); });
        if (anyExpanded)
            addCommandItem(*menu, QStringLiteral("collapseAll:"), this, [this] { expandAllRuleSets(false); });
        return menu;
    }
    const auto clicked = itemModel_->item(index);
    if (!clicked)
        return nullptr;
    outlineView_->setClickedIndex(index);
    const Items items = outlineView_->selectedAndClickedItems();
    auto* menu = new QMenu;
    addShowItem(*menu, items);
    menu->addSeparator();
    if (isOfKind(clicked, RuleItemKind::generalRule)) {
        addCommandItem(*menu, QStringLiteral("restoreDefault:"), this,
                       [this, clicked] { actionHandler_->restoreGeneralRuleToDefault(clicked); });
        addEnableItems(*menu, items);
        menu->addSeparator();
        addCopyItem(*menu, items);
        return menu;
    }
    const bool isRuleSet = isOfKind(clicked, RuleItemKind::ruleSet);
    addCommandItem(*menu, QStringLiteral("newRule:"), this, [this, clicked, isRuleSet] {
        if (isRuleSet)
            actionHandler_->promptForNewRule(clicked);
        else if (auto parent = clicked->parent.lock())
            actionHandler_->promptForNewRule(parent);
    });
    if (isRuleSet)
        addCommandItem(*menu, QStringLiteral("newRuleSet:"), this, [this] { actionHandler_->promptForNewRuleSet(); });
    menu->addSeparator();
    addEnableItems(*menu, items);
    if (items.size() == 1) {
        addCommandItem(*menu, QStringLiteral("rename:"), this, [this, clicked, isRuleSet] {
            if (isRuleSet)
                actionHandler_->promptToRenameRuleSet(clicked);
            else
                actionHandler_->promptToRenameRule(clicked);
        });
    }
    menu->addSeparator();
    addCopyItem(*menu, items);
    // The items are taken now: the menu forgets its clicked row as it hides,
    // before the chosen action runs.
    if (isRuleSet && actionHandler_->canPaste(clicked))
        addCommandItem(*menu, QStringLiteral("paste:"), this, [this, items] { pasteInto(items); });
    if (items.size() == 1) {
        addCommandItem(*menu, QStringLiteral("duplicate:"), this, [this, clicked, isRuleSet] {
            if (isRuleSet)
                actionHandler_->duplicateRuleSet(clicked);
            else
                actionHandler_->duplicateRule(clicked);
        });
    }
    Items deletable;
    std::copy_if(items.begin(), items.end(), std::back_inserter(deletable),
                 [](const auto& item) { return !isOfKind(item, RuleItemKind::generalRule); });
    addCommandItem(
        *menu, QStringLiteral("delete:"), this, [this, deletable] { actionHandler_->deleteItems(deletable); },
        countedTitle("Delete ", " Items", qsizetype(deletable.size())));
    return menu;
}

std::optional<QMenu*> RulesSidebarController::outlineViewContextMenuForItem(BaseOutlineView&, const QModelIndex& item)
{
    QMenu* menu = makeContextMenu(item);
    if (menu) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        connect(menu, &QMenu::aboutToHide, this, [this] { outlineView_->setClickedIndex({}); });
    }
    return menu;
}

void RulesSidebarController::expandAllRuleSets(bool expand)
{
    const auto category = viewModel_.category(RulesSidebarCategoryKey::ruleSets);
    if (!category)
        return;
    for (const auto& item : category->items)
        outlineView_->setExpanded(itemModel_->indexOf(item->id), expand);
}

void RulesSidebarController::copy(QObject*)
{
    const Items items = outlineView_->selectedOutlineItems();
    if (items.empty()) {
        systemBeep();
        return;
    }
    actionHandler_->copyItems(items);
}

void RulesSidebarController::paste(QObject*)
{
    pasteInto(outlineView_->selectedAndClickedItems());
}

void RulesSidebarController::pasteInto(const Items& items)
{
    if (!items.empty() && isOfKind(items.front(), RuleItemKind::ruleSet)) {
        actionHandler_->pasteRules(items.front());
        return;
    }
    systemBeep();
}

void RulesSidebarController::performDelete(QObject*)
{
    const Items items = outlineView_->selectedOutlineItems();
    if (items.empty()) {
        systemBeep();
        return;
    }
    actionHandler_->deleteItems(items);
}

void RulesSidebarController::addNewRuleSet(QObject*)
{
    actionHandler_->promptForNewRuleSet();
}

void RulesSidebarController::returnPressed()
{
    const Items items = outlineView_->selectedOutlineItems();
    if (items.size() == 1 && isOfKind(items.front(), RuleItemKind::ruleSet))
        actionHandler_->promptToRenameRuleSet(items.front());
    else if (items.size() == 1 && isOfKind(items.front(), RuleItemKind::rule))
        actionHandler_->promptToRenameRule(items.front());
    else
        systemBeep();
}

void RulesSidebarController::toggleExpansion(const QModelIndex& index, bool withChildren)
{
    if (!index.isValid() || !itemModel_->hasChildren(index))
        return;
    const bool expand = !outlineView_->isExpanded(index);
    if (withChildren && expand)
        outlineView_->expandRecursively(index);
    else if (withChildren)
        for (int row = 0; row < itemModel_->rowCount(index); ++row)
            outlineView_->collapse(itemModel_->index(row, 0, index));
    outlineView_->setExpanded(index, expand);
}

bool RulesSidebarController::validateMenuItem(QAction* item)
{
    const QString selector = menuItemSelector(*item);
    if (selector == QLatin1String("copy:") || selector == QLatin1String("delete:"))
        return !outlineView_->selectedOutlineItems().empty();
    if (selector == QLatin1String("paste:")) {
        const Items items = outlineView_->selectedOutlineItems();
        return items.size() == 1 && isOfKind(items.front(), RuleItemKind::ruleSet)
               && actionHandler_->canPaste(items.front());
    }
    return true;
}

// ---- Drag and drop ----

bool RulesSidebarController::canDrag(const Items& items)
{
    if (items.empty())
        return false;
    const RuleItemKind kind = items.front()->id.kind();
    if (kind == RuleItemKind::generalRule)
        return false;
    return std::all_of(items.begin(), items.end(),
                       [kind](const auto& item) { return item->id.kind() == kind && item->fileURL.has_value(); });
}

QMimeData* RulesSidebarController::dragData(const QModelIndexList& rows)
{
    Items items;
    for (const auto& item : outlineView_->selectedOutlineItems())
        items.push_back(item);
    if (items.empty()) {
        for (const QModelIndex& index : rows) {
            if (auto item = itemModel_->item(index))
                items.push_back(item);
        }
    }
    if (!canDrag(items)) {
        draggingItems_.clear();
        return nullptr;
    }
    QList<QUrl> urls;
    QStringList ids;
    for (const auto& item : items) {
        urls.append(QUrl::fromLocalFile(pathText(*item->fileURL)));
        ids.append(persistentString(item->id));
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setData(RulesSidebarActionHandler::pasteboardType(), ids.join(QLatin1Char('\n')).toUtf8());
    draggingItems_ = items;
    return data;
}

RulesSidebarDropKind RulesSidebarController::dropKind(const QMimeData* data) const
{
    if (!data)
        return RulesSidebarDropKind::none;
    if (data->hasFormat(RulesSidebarActionHandler::pasteboardType()))
        return RulesSidebarDropKind::outlineItems;
    if (!RulesSidebarActionHandler::ruleFileURLs(data).isEmpty())
        return RulesSidebarDropKind::ruleFiles;
    return RulesSidebarDropKind::none;
}

RulesSidebarController::Items RulesSidebarController::draggedItems(const QMimeData* data) const
{
    if (!draggingItems_.empty())
        return draggingItems_;
    if (!data || !data->hasFormat(RulesSidebarActionHandler::pasteboardType()))
        return {};
    Items items;
    const QStringList texts = QString::fromUtf8(data->data(RulesSidebarActionHandler::pasteboardType()))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& text : texts) {
        const auto id = outlineItemIDFromPersistentString(text);
        if (!id || id->kind() == RuleItemKind::generalRule)
            continue;
        if (auto item = viewModel_.item(*id))
            items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(), [this](const auto& a, const auto& b) {
        return outlineView_->visualRect(itemModel_->indexOf(a->id)).top()
               < outlineView_->visualRect(itemModel_->indexOf(b->id)).top();
    });
    return items;
}

std::optional<RulesSidebarController::DropTarget> RulesSidebarController::ruleSetDropTarget(const QModelIndex& proposed,
                                                                                            int childIndex) const
{
    if (const auto category = itemModel_->category(proposed)) {
        if (category->key != RulesSidebarCategoryKey::ruleSets)
            return std::nullopt;
        const qsizetype count = category->items.size();
        return DropTarget {proposed, childIndex < 0 ? count : std::min<qsizetype>(childIndex, count)};
    }
    auto item = itemModel_->item(proposed);
    if (!item)
        return std::nullopt;
    if (isOfKind(item, RuleItemKind::rule))
        item = item->parent.lock();
    if (!isOfKind(item, RuleItemKind::ruleSet))
        return std::nullopt;
    const auto category = outlineView_->category(*item);
    if (!category || category->key != RulesSidebarCategoryKey::ruleSets)
        return std::nullopt;
    const qsizetype position = category->items.indexOf(item->id);
    if (position < 0)
        return std::nullopt;
    return DropTarget {itemModel_->indexOf(*category), std::min(position + 1, category->items.size())};
}

std::optional<RulesSidebarController::DropTarget> RulesSidebarController::ruleDropTarget(const QModelIndex& proposed,
                                                                                         int childIndex,
                                                                                         bool forFiles) const
{
    const auto item = itemModel_->item(proposed);
    if (!item || isOfKind(item, RuleItemKind::generalRule))
        return std::nullopt;
    if (isOfKind(item, RuleItemKind::ruleSet)) {
        const qsizetype count = item->children.size();
        if (childIndex >= 0)
            return DropTarget {proposed, std::min<qsizetype>(childIndex, count)};
        return DropTarget {proposed, forFiles ? count : 0};
    }
    const auto parent = item->parent.lock();
    if (!parent)
        return std::nullopt;
    const qsizetype count = parent->children.size();
    const qsizetype position = parent->children.indexOf(item->id);
    return DropTarget {itemModel_->indexOf(parent->id), position < 0 ? count : std::min(position + 1, count)};
}

bool RulesSidebarController::validateDrop(const QMimeData* data, int childIndex, const QModelIndex& proposed)
{
    switch (dropKind(data)) {
    case RulesSidebarDropKind::none:
        return false;
    case RulesSidebarDropKind::ruleFiles:
        return ruleDropTarget(proposed, childIndex, true).has_value();
    case RulesSidebarDropKind::outlineItems:
        break;
    }
    const Items items = draggedItems(data);
    if (items.empty())
        return false;
    const auto allOf = [&](RuleItemKind kind) {
        return std::all_of(items.begin(), items.end(), [kind](const auto& item) { return isOfKind(item, kind); });
    };
    if (allOf(RuleItemKind::ruleSet))
        return ruleSetDropTarget(proposed, childIndex).has_value();
    if (allOf(RuleItemKind::rule))
        return ruleDropTarget(proposed, childIndex, false).has_value();
    return false;
}

bool RulesSidebarController::acceptDrop(const QMimeData* data, int childIndex, const QModelIndex& proposed)
{
    switch (dropKind(data)) {
    case RulesSidebarDropKind::none:
        return false;
    case RulesSidebarDropKind::ruleFiles: {
        const QList<QUrl> urls = RulesSidebarActionHandler::ruleFileURLs(data);
        const auto target = ruleDropTarget(proposed, childIndex, true);
        if (urls.isEmpty() || !target)
            return false;
        return actionHandler_->importRuleFiles(urls, itemModel_->item(target->parent));
    }
    case RulesSidebarDropKind::outlineItems:
        break;
    }
    const Items items = draggedItems(data);
    if (items.empty())
        return false;
    const auto allOf = [&](RuleItemKind kind) {
        return std::all_of(items.begin(), items.end(), [kind](const auto& item) { return isOfKind(item, kind); });
    };
    if (allOf(RuleItemKind::ruleSet)) {
        const auto target = ruleSetDropTarget(proposed, childIndex);
        return target && actionHandler_->reorderRuleSets(items, target->index);
    }
    if (!allOf(RuleItemKind::rule))
        return false;
    const auto target = ruleDropTarget(proposed, childIndex, false);
    if (!target)
        return false;
    const auto ruleSet = itemModel_->item(target->parent);
    const auto inTarget = [&](const RulesOutlineItemPtr& rule) {
        const auto parent = rule->parent.lock();
        return parent && parent->id == ruleSet->id;
    };
    if (std::all_of(items.begin(), items.end(), inTarget))
        return actionHandler_->reorderRules(items, ruleSet, target->index);
    Items moving;
    std::copy_if(items.begin(), items.end(), std::back_inserter(moving),
                 [&](const auto& rule) { return !inTarget(rule); });
    return !moving.empty() && actionHandler_->moveRules(moving, ruleSet, target->index);
}

} // namespace vardun

#include "moc_RulesSidebarController.cpp"
