#include "sidebar/SidebarController.h"

#include "core/handles/EngineWildcard.h"
#include "filtering/FilterRule.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/Windows.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowDispatcher.h"
#include "sessions/Session.h"
#include "sidebar/SidebarHeader.h"
#include "sidebar/SidebarItemDelegate.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarSearchField.h"
#include "sidebar/CustomFilterEditors.h"
#include "sidebar/model/CustomFilterManager.h"
#include "sidebar/model/SidebarDeletion.h"
#include "sidebar/model/SidebarDragCoordinator.h"
#include "sidebar/model/SidebarPinnedMerge.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "sidebar/model/SidebarSessionFilters.h"
#include "sidebar/model/SidebarTrafficFeed.h"
#include "sidebar/model/SidebarTrafficStore.h"
#include "ui_common/Commands.h"
#include "ui_common/SidebarRowView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace vardun {

SidebarPins SidebarController::storedPins()
{
    return SidebarPins(SessionWindowKeys::pinnedApplications().get(), loadPinnedClients(), loadPinnedRootHosts());
}

namespace {

// What the user is told of custom filters a read could not keep.
std::pair<QString, QString> filterDamageTexts(const CustomFilterManager::Damage& damage)
{
    const QString kept = QFile::decodeName(damage.keptAt.c_str());
    const qsizetype lost = damage.problems.size();
    QString message;
    QString told;
    if (damage.wholeFile) {
        message = QStringLiteral("The custom filters could not be read");
        told = QStringLiteral("None of them is in the sidebar.");
    } else {
        message = lost == 1 ? QStringLiteral("1 custom filter could not be read")
                            : QStringLiteral("%1 custom filters could not be read").arg(lost);
        told = lost == 1 ? QStringLiteral("It is not in the sidebar.") : QStringLiteral("They are not in the sidebar.");
    }
    told += QStringLiteral(" The file as it was is kept at \u201c%1\u201d.\n\n%2")
                .arg(kept, damage.problems.join(QLatin1Char('\n')));
    return {message, told};
}

} // namespace

SidebarController::SidebarController(std::shared_ptr<Session> session, SidebarServices services, QWidget* parent)
    : QWidget(parent)
    , session_(std::move(session))
    , customFilters_(services.customFilters ? *services.customFilters : CustomFilterManager::shared())
    , pins_(services.pins ? std::move(services.pins) : SidebarPinsSource(&SidebarController::storedPins))
    , store_(std::make_unique<SidebarTrafficStore>(library_, categories_, pins_))
    , model_(new SidebarOutlineModel(library_, categories_, pins_, this))
    , outlineView_(new SidebarOutlineView(this))
    , delegate_(new SidebarItemDelegate(this))
    , searchFieldController_(new SidebarSearchFieldController(this))
    , header_(new SidebarHeader(session_, this))
    , filterEditorServices_(std::move(services.filterEditors))
{
    setObjectName(QStringLiteral("SessionSidebar"));
    Scheduler& scheduler = services.scheduler ? *services.scheduler : CustomScheduler::main();
    feed_ = std::make_unique<SidebarTrafficFeed>(*store_, scheduler, [this] { reloadOutline(); });

    try {
        library_.setCustomFilters(customFilters_.load());
        for (const QString& skipped : customFilters_.skippedFilters())
            sessionWindowLog().error(QStringLiteral("A custom filter could not be read: %1").arg(skipped));
    } catch (const std::exception& error) {
        sessionWindowLog().error(
            QStringLiteral("Failed to load custom filters: %1").arg(QString::fromUtf8(error.what())));
    }
    if (auto damage = customFilters_.takeDamage())
        filterDamageAlert_ = filterDamageTexts(*damage);
    store_->resetToPinnedItems();

    auto* background = new LegacySidebarGlassEffectView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(background);
    auto* inner = new QVBoxLayout(background);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(header_);
    inner->addWidget(outlineView_, 1);
    inner->addWidget(searchFieldController_);
    outlineView_->setAttribute(Qt::WA_TranslucentBackground);
    outlineView_->viewport()->setAutoFillBackground(false);
    // The delegate draws the selection, in the row's rect only: the style
    // would fill the branch area beside it with a block of the accent.
    outlineView_->setStyleSheet(QStringLiteral("QTreeView { background: transparent; show-decoration-selected: 0; }"));
    outlineView_->setItemDelegate(delegate_);
    outlineView_->setModel(model_);
    // The first picture, with the custom filters and pinned rows now in place.
    outlineView_->preservingSelection([this] { model_->reload(); });

    connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionDidChange(); });
    connect(outlineView_, &QAbstractItemView::doubleClicked, this, &SidebarController::doubleClicked);
    outlineView_->onClickSelection = [this] { postFocusFlowList(); };
    dragCoordinator_ = std::make_unique<SidebarDragCoordinator>(*model_, library_, categories_, pins_);
    outlineView_->setDragCoordinator(dragCoordinator_.get());
    outlineView_->onReorder = [this](const SidebarReorder& reorder) { return storeReorder(reorder); };
    connect(searchField(), &QLineEdit::textChanged, this, &SidebarController::applyHostFilter);
    connect(searchField(), &SidebarSearchField::escapePressed, this, &SidebarController::postFocusFlowList);

    // Later lists only: the current one is shown already.
    bool first = true;
    customFiltersSubscription_ = customFilters_.filtersSubject().publisher().sink(
        [this, first](const std::vector<std::shared_ptr<FilterRule>>& filters) mutable {
            if (std::exchange(first, false))
                return;
            customFiltersDidChange(filters);
        });

    outlineView_->setContextMenuDelegate(this);
    synchronizePins();
    pinsObservation_.emplace(observeKeys([this] { synchronizePins(); }, false, SessionWindowKeys::pinnedApplications(),
                                         SessionWindowKeys::pinnedClients(), SessionWindowKeys::pinnedRootHosts()));

    feed_->follow(session_->newFlowsPublisher());
    feed_->ingestSoon(session_->allFlows());
}

SidebarController::~SidebarController()
{
    if (dispatcher_ && dispatcher_->sidebarHandler() == this)
        dispatcher_->setSidebarHandler(nullptr);
    // A widget deletes its children before its signals are disconnected,
    // and after this object's members are gone: the outline, its model and
    // the field must not call back into them while they go.
    customFiltersSubscription_.cancel();
    pinsObservation_.reset();
    outlineView_->onClickSelection = nullptr;
    outlineView_->onReorder = nullptr;
    outlineView_->setDragCoordinator(nullptr);
    outlineView_->setContextMenuDelegate(nullptr);
    disconnect(outlineView_->selectionModel(), nullptr, this, nullptr);
    disconnect(outlineView_, nullptr, this, nullptr);
    disconnect(searchField(), nullptr, this, nullptr);
    delete outlineView_;
    delete model_;
    feed_.reset();
}

void SidebarController::attach(SessionWindowDispatcher& dispatcher)
{
    dispatcher_ = &dispatcher;
    dispatcher.setSidebarHandler(this);
}

void SidebarController::setSessionManager(SessionManager& manager)
{
    header_->setSessionManager(manager);
}

SidebarSearchField* SidebarController::searchField() const
{
    return searchFieldController_->searchField();
}

void SidebarController::reloadOutline()
{
    outlineView_->preservingSelection([this] { model_->reload(); });
}

void SidebarController::applySelection(const std::vector<std::shared_ptr<SidebarItem>>& items)
{
    std::vector<std::shared_ptr<const SessionFiltering>> filters;
    std::vector<SidebarItemEntry> entries;
    for (const auto& item : items) {
        // A leaf host under a selected root host adds nothing to the root's.
        bool parentSelected = false;
        if (item->entry().kind() == SidebarItemEntry::Kind::leafHost) {
            for (const auto& other : items)
                if (other->entry().kind() == SidebarItemEntry::Kind::rootHost
                    && *other->entry().scope() == *item->entry().scope()
                    && other->subitems().contains(SidebarItemKey::host(item->title())))
                    parentSelected = true;
        }
        if (auto filter = sidebarSessionFilter(*item, library_, parentSelected))
            filters.push_back(std::move(filter));
        entries.push_back(item->entry());
    }
    session_->setCustomFilters(std::move(filters));
    selectedEntries_ = std::move(entries);
}

void SidebarController::selectionDidChange()
{
    if (reloading_)
        return;
    const auto items = outlineView_->selectedItems();
    // Clicking an empty place keeps the filters of the last selection.
    if (items.empty())
        return;
    std::vector<SidebarItemEntry> entries;
    for (const auto& item : items)
        entries.push_back(item->entry());
    if (entries != selectedEntries_)
        applySelection(items);
}

void SidebarController::customFiltersDidChange(const std::vector<std::shared_ptr<FilterRule>>& filters)
{
    std::vector<std::pair<QUuid, std::shared_ptr<FilterRule>>> remembered;
    for (const auto& item : outlineView_->selectedItems())
        if (item->entry().kind() == SidebarItemEntry::Kind::custom)
            if (auto rule = library_.customFilter(item->entry().customID()))
                remembered.emplace_back(rule->id(), rule->clone());

    reloading_ = true;
    outlineView_->preservingSelection([&] {
        library_.setCustomFilters(filters);
        model_->reload();
    });
    reloading_ = false;

    const auto items = outlineView_->selectedItems();
    bool unchanged = true;
    for (const auto& [id, copy] : remembered) {
        auto rule = library_.customFilter(id);
        if (rule && !copy->isSame(*rule)) {
            unchanged = false;
            break;
        }
    }
    std::vector<SidebarItemEntry> entries;
    for (const auto& item : items)
        entries.push_back(item->entry());
    if (!items.empty() && (entries != selectedEntries_ || !unchanged))
        applySelection(items);
}

void SidebarController::applyHostFilter(const QString& text)
{
    SidebarTrafficStore::Wildcards wildcards;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        try {
            wildcards.push_back(std::make_shared<EngineWildcard>(QLatin1Char('*') + word.toLower() + QLatin1Char('*')));
        } catch (const std::exception&) {
            // A word the engine will not take filters nothing.
        }
    }
    outlineView_->preservingSelection([&] {
        if (wildcards.empty()) {
            store_->setHostWildcards(std::nullopt);
            store_->unhideAllHosts();
        } else {
            store_->setHostWildcards(wildcards);
            store_->applyHostWildcards(wildcards);
        }
        model_->reload();
    });
}

void SidebarController::focusOutline()
{
    outlineView_->setFocus(Qt::OtherFocusReason);
}

void SidebarController::postFocusFlowList()
{
    if (QWidget* w = SessionWindowNotificationCenter::windowOf(this))
        SessionWindowNotificationCenter::shared().post(
            QString::fromLatin1(SessionWindowNotification::focusFlowListRequested), w);
}

void SidebarController::doubleClicked(const QModelIndex& index)
{
    if (!index.isValid() || outlineView_->selectionModel()->selectedRows().size() != 1)
        return;
    outlineView_->toggleExpansion(index, QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
}

void SidebarController::rebuildStarredHosts(const std::vector<std::shared_ptr<Flow>>& flows)
{
    store_->rebuildStarredHosts(flows);
}

void SidebarController::reloadStarredItem()
{
    reloadOutline();
}

void SidebarController::resetTrafficItems()
{
    outlineView_->preservingSelection([this] {
        store_->resetTrafficItems();
        model_->reload();
    });
}

void SidebarController::advanceTrafficBatchGeneration()
{
    feed_->discardPending();
}

QList<SidebarHandling::EntryKind> SidebarController::selectedEntries() const
{
    QList<EntryKind> kinds;
    for (const auto& entry : selectedEntries_) {
        if (entry.kind() == SidebarItemEntry::Kind::starred)
            kinds.append(EntryKind::starred);
        else if (entry.isHost() && entry.scope()->kind() == SidebarHostScope::Kind::starred)
            kinds.append(EntryKind::starredHost);
        else
            kinds.append(EntryKind::other);
    }
    return kinds;
}

void SidebarController::newCustomFilter()
{
    std::shared_ptr<FilterRule> anchor;
    for (const auto& item : outlineView_->selectedItems()) {
        if (item->entry().kind() != SidebarItemEntry::Kind::custom)
            continue;
        if ((anchor = library_.customFilter(item->entry().customID())))
            break;
    }
    openFilterEditor(CustomFilterEditMode::create, anchor);
}

FilterEditorWindow* SidebarController::openFilterEditor(CustomFilterEditMode mode,
                                                        const std::shared_ptr<FilterRule>& rule)
{
    return CustomFilterEditors::open(customFilters_, mode, rule, filterEditorOptions_, filterEditorServices_);
}

} // namespace vardun

namespace vardun {

void SidebarController::synchronizePins()
{
    const SidebarPins pins = pins_();
    outlineView_->preservingSelection([&] {
        categories_.applications->items() = mergePinnedApplications(categories_.applications->items(), pins);
        categories_.clients->items() = mergePinnedClients(categories_.clients->items(), pins);
        categories_.hosts->items() = mergePinnedRootHosts(categories_.hosts->items(), pins);
        model_->reload();
    });
}

QModelIndexList SidebarController::selectedAndClickedIndexes() const
{
    QModelIndexList selected;
    for (const QModelIndex& index : model_->picturedIndexes())
        if (outlineView_->isSelected(index))
            selected.append(index);
    if (!clickedIndex_.isValid() || selected.contains(QModelIndex(clickedIndex_)))
        return selected;
    return {QModelIndex(clickedIndex_)};
}

std::vector<SidebarItemLocation> SidebarController::locations(const QModelIndexList& rows) const
{
    std::vector<SidebarItemLocation> out;
    for (const QModelIndex& index : rows) {
        auto item = model_->itemPointer(index);
        if (!item)
            return {};
        SidebarItemLocation location;
        location.item = std::move(item);
        location.parentItem = model_->itemPointer(index.parent());
        if (SidebarCategory* category = model_->categoryContaining(index))
            for (const auto& candidate : categories_.inOrder())
                if (candidate.get() == category)
                    location.category = candidate;
        out.push_back(std::move(location));
    }
    return out;
}

bool SidebarController::canDeleteRows(const QModelIndexList& rows) const
{
    const auto at = locations(rows);
    if (sidebarCustomFiltersToDelete(at, library_))
        return true;
    const auto plan = sidebarTrafficDeletion(at, library_, categories_, pins_(), session_->allFlows());
    return plan && plan->doesSomething();
}

void SidebarController::deleteSelection()
{
    QModelIndexList selected;
    for (const QModelIndex& index : model_->picturedIndexes())
        if (outlineView_->isSelected(index))
            selected.append(index);
    deleteRows(selected);
}

void SidebarController::performDelete(QObject*)
{
    deleteSelection();
}

bool SidebarController::validateMenuItem(QAction* item)
{
    if (menuItemSelector(*item) != QLatin1String("delete:"))
        return true;
    QModelIndexList selected;
    for (const QModelIndex& index : model_->picturedIndexes())
        if (outlineView_->isSelected(index))
            selected.append(index);
    return !selected.isEmpty() && canDeleteRows(selected);
}

void SidebarController::deleteRows(const QModelIndexList& rows)
{
    const auto at = locations(rows);
    if (auto rules = sidebarCustomFiltersToDelete(at, library_)) {
        try {
            customFilters_.deleteFilters(*rules);
        } catch (const std::exception& error) {
            showErrorAlert(QStringLiteral("Failed to delete custom filter"), QString::fromUtf8(error.what()));
        }
        return;
    }
    const auto plan = sidebarTrafficDeletion(at, library_, categories_, pins_(), session_->allFlows());
    if (!plan || !plan->doesSomething()) {
        QApplication::beep();
        return;
    }
    if (!plan->flowIDs.isEmpty()) {
        if (!dispatcher_) {
            QApplication::beep();
            return;
        }
        if (static_cast<size_t>(plan->flowIDs.size()) == session_->allFlows().size())
            dispatcher_->clearSession();
        else if (!dispatcher_->removeFlows(plan->flowIDs, false)) {
            QApplication::beep();
            return;
        }
    }
    // Unpinning reorders through synchronizePins; the rebuild follows.
    for (const Application& application : plan->applications) {
        auto pinned = SessionWindowKeys::pinnedApplications().get();
        pinned.remove(application);
        SessionWindowKeys::pinnedApplications().set(pinned);
    }
    const auto unpinText = [](const SettingsKey<OrderedSet<QString>>& key, const QString& text) {
        auto pinned = key.get();
        OrderedSet<QString> kept;
        for (const QString& element : pinned)
            if (element.trimmed() != text)
                kept.append(element);
        key.set(kept);
    };
    for (const QString& client : plan->clients)
        unpinText(SessionWindowKeys::pinnedClients(), client);
    for (const QString& host : plan->rootHosts)
        unpinText(SessionWindowKeys::pinnedRootHosts(), host);
    feed_->discardPending();
    rebuildTrafficItems();
    applySelection(outlineView_->selectedItems());
}

void SidebarController::rebuildTrafficItems()
{
    outlineView_->preservingSelection([this] {
        store_->resetToPinnedItems();
        store_->ingest(session_->allFlows());
        if (store_->hostWildcards())
            store_->applyHostWildcards(*store_->hostWildcards());
        else
            store_->unhideAllHosts();
        model_->reload();
    });
}

void SidebarController::pinEntry(const SidebarItemEntry& entry, bool pin)
{
    const auto change = [pin](const SettingsKey<OrderedSet<QString>>& key, const QString& text) {
        auto pinned = key.get();
        if (pin)
            pinned.append(text);
        else
            pinned.remove(text);
        key.set(pinned);
    };
    switch (entry.kind()) {
    case SidebarItemEntry::Kind::application: {
        auto pinned = SessionWindowKeys::pinnedApplications().get();
        if (pin)
            pinned.append(*entry.application());
        else
            pinned.remove(*entry.application());
        SessionWindowKeys::pinnedApplications().set(pinned);
        break;
    }
    case SidebarItemEntry::Kind::client:
        change(SessionWindowKeys::pinnedClients(), entry.client());
        break;
    case SidebarItemEntry::Kind::rootHost:
        if (entry.scope()->kind() == SidebarHostScope::Kind::hosts)
            change(SessionWindowKeys::pinnedRootHosts(), entry.host()->host);
        break;
    default:
        break;
    }
}

bool SidebarController::storeReorder(const SidebarReorder& reorder)
{
    const auto textSet = [](const QStringList& texts) { return OrderedSet<QString>(texts.begin(), texts.end()); };
    switch (reorder.kind) {
    case SidebarReorder::Kind::customFilters:
        break;
    case SidebarReorder::Kind::applications:
        SessionWindowKeys::pinnedApplications().set(reorder.applications);
        return true;
    case SidebarReorder::Kind::clients:
        SessionWindowKeys::pinnedClients().set(textSet(reorder.texts));
        return true;
    case SidebarReorder::Kind::rootHosts:
        SessionWindowKeys::pinnedRootHosts().set(textSet(reorder.texts));
        return true;
    }
    if (reorder.filters.empty()) {
        std::fputs("Error: Reordered filters resulted in an empty list unexpectedly.\n", stdout);
        std::fflush(stdout);
        return false;
    }
    const auto former = customFilters_.filters();
    customFilters_.filtersSubject().send(reorder.filters);
    try {
        customFilters_.save();
        return true;
    } catch (const std::exception& error) {
        customFilters_.filtersSubject().send(former);
        showErrorAlert(QStringLiteral("Failed to reorder custom filters"), QString::fromUtf8(error.what()));
        return false;
    }
}

void SidebarController::copyHost(const SidebarItemEntry& entry)
{
    if (entry.isHost())
        QGuiApplication::clipboard()->setText(entry.host()->host);
}

void SidebarController::addDeleteItem(QMenu& menu, bool separated)
{
    const QModelIndexList rows = selectedAndClickedIndexes();
    if (!canDeleteRows(rows))
        return;
    if (separated && !menu.isEmpty())
        menu.addSeparator();
    addDeleteRowsItem(menu, rows, sidebarDeleteMenuTitle(static_cast<size_t>(rows.size())));
}

void SidebarController::addDeleteRowsItem(QMenu& menu, const QModelIndexList& rows, const QString& title)
{
    // The rows the menu was opened on, those of them still there when it
    // acts, found by what they stand for: traffic reloads the outline.
    std::vector<SidebarItemEntry> entries;
    for (const QModelIndex& row : rows)
        if (const SidebarItem* item = model_->item(row))
            entries.push_back(item->entry());
    addCommandItem(
        menu, QStringLiteral("delete:"), this,
        [this, entries = std::move(entries)] {
            QModelIndexList now;
            for (const SidebarItemEntry& entry : entries)
                if (const QModelIndex row = model_->indexOfEntry(entry); row.isValid())
                    now.append(row);
            deleteRows(now);
        },
        title);
}

QMenu* SidebarController::makeContextMenu(const QModelIndex& index)
{
    clickedIndex_ = index;
    const SidebarItem* item = model_->item(index);
    if (!item)
        return nullptr;
    auto* menu = new QMenu(outlineView_);
    const SidebarItemEntry& entry = item->entry();
    const SidebarPins pins = pins_();
    // Pin or Unpin the clicked row.
    const auto addPinItem = [&](const char* id, bool pinned, const char* unpinTitle) {
        return addCommandItem(
            *menu, QString::fromLatin1(id), this, [this, entry, pinned] { pinEntry(entry, !pinned); },
            pinned ? QString::fromLatin1(unpinTitle) : QString());
    };
    const auto addCopyItem = [&] {
        addCommandItem(*menu, QStringLiteral("copy:"), this, [this, entry] { copyHost(entry); });
    };
    switch (entry.kind()) {
    case SidebarItemEntry::Kind::custom: {
        if (auto rule = library_.customFilter(entry.customID())) {
            const std::pair<const char*, CustomFilterEditMode> commands[] {
                {"newFilter:", CustomFilterEditMode::create},
                {"editFilter:", CustomFilterEditMode::edit},
                {"duplicateFilter:", CustomFilterEditMode::duplicate},
            };
            for (const auto& [id, mode] : commands)
                addCommandItem(*menu, QString::fromLatin1(id), this,
                               [this, rule, mode = mode] { openFilterEditor(mode, rule); });
        }
        const QModelIndexList rows = selectedAndClickedIndexes();
        if (auto rules = sidebarCustomFiltersToDelete(locations(rows), library_)) {
            const QString title = rules->size() >= 2 ? QStringLiteral("Delete %1 Filters").arg(rules->size())
                                                     : QString();
            addDeleteRowsItem(*menu, rows, title);
        }
        break;
    }
    case SidebarItemEntry::Kind::application: {
        const Application& application = *entry.application();
        if (!application.isSystemProcess() && !application.isSimulatorSystemProcess())
            addPinItem("togglePinnedApplication:", pins.isPinned(application), "Unpin Application");
        addDeleteItem(*menu, true);
        break;
    }
    case SidebarItemEntry::Kind::client: {
        const bool pinned = pins.isPinnedClient(entry.client());
        // Pins keep client addresses: the row of flows without one (from
        // another tool's HAR file) has nothing to pin.
        addPinItem("togglePinnedClient:", pinned, "Unpin Client")->setEnabled(pinned || !entry.client().isEmpty());
        addDeleteItem(*menu, true);
        break;
    }
    case SidebarItemEntry::Kind::rootHost:
        if (entry.scope()->kind() == SidebarHostScope::Kind::hosts) {
            addPinItem("togglePinnedHost:", pins.isPinnedRootHost(entry.host()->host), "Unpin Host");
            menu->addSeparator();
        }
        addCopyItem();
        addDeleteItem(*menu, false);
        break;
    case SidebarItemEntry::Kind::leafHost:
        addCopyItem();
        addDeleteItem(*menu, false);
        break;
    case SidebarItemEntry::Kind::macOS:
    case SidebarItemEntry::Kind::simulator:
        addDeleteItem(*menu, false);
        break;
    case SidebarItemEntry::Kind::all:
    case SidebarItemEntry::Kind::starred:
        break;
    }
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

std::optional<QMenu*> SidebarController::outlineViewContextMenuForItem(BaseOutlineView&, const QModelIndex& item)
{
    QMenu* menu = makeContextMenu(item);
    if (menu) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        outlineView_->setMenuRow(item);
        connect(menu, &QMenu::aboutToHide, this, [this] {
            clickedIndex_ = QPersistentModelIndex();
            outlineView_->setMenuRow({});
        });
    }
    return menu;
}

void SidebarController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!filterDamageAlert_)
        return;
    // Once the window is up: the alert is a sheet on it.
    QTimer::singleShot(0, this, [this] {
        if (!filterDamageAlert_ || !isVisible())
            return;
        const auto [message, description] = *std::exchange(filterDamageAlert_, std::nullopt);
        auto* alert = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, windowOf(this));
        alert->setInformativeText(description);
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
    });
}

void SidebarController::showErrorAlert(const QString& message, const QString& description)
{
    if (!windowOf(this) || !isVisible())
        return;
    auto* alert = new QMessageBox(QMessageBox::Critical, message, message, QMessageBox::Ok, windowOf(this));
    alert->setInformativeText(description);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

} // namespace vardun

#include "moc_SidebarController.cpp"
