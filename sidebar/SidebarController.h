#pragma once

// The session window's sidebar: All Requests, Starred, the custom filters
// and the applications, clients and hosts of the session's traffic. It
// turns its selection into the session's custom filters, follows the
// stored custom filters and the host filter field, and answers the
// window's dispatcher (reloads of Starred, resets of the traffic rows).

#include "filter_editor/FilterEditorWindow.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowHandlers.h"
#include "sidebar/model/CustomFilterEditing.h"
#include "sidebar/model/SidebarItem.h"
#include "sidebar/model/SidebarItemSort.h"
#include "sidebar/model/SidebarLibrary.h"
#include "ui_common/OutlineView.h"
#include "ui_common/WindowServices.h"

#include <QPersistentModelIndex>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vardun {

class CustomFilterManager;
class Scheduler;
class Session;
class SessionWindowDispatcher;
class SessionManager;
class SidebarHeader;
class SidebarItemDelegate;
class SidebarOutlineModel;
class SidebarOutlineView;
class SidebarSearchField;
class SidebarSearchFieldController;
class SidebarTrafficFeed;
class SidebarTrafficStore;
class SidebarDragCoordinator;
struct SidebarReorder;

// What the sidebar needs from the application; tests give their own.
struct SidebarServices {
    WindowServices filterEditors;                 // what the custom filter editors opened here get
    CustomFilterManager* customFilters = nullptr; // null: CustomFilterManager::shared()
    Scheduler* scheduler = nullptr;               // null: the main loop's
    SidebarPinsSource pins;                       // empty: the settings' pinned lists
};

class SidebarController final : public QWidget,
                                public SidebarHandling,
                                public SidebarCommandHandling,
                                public NSOutlineViewContextMenuDelegate,
                                public MenuItemValidation {
    Q_OBJECT

public:
    explicit SidebarController(std::shared_ptr<Session> session, SidebarServices services, QWidget* parent = nullptr);
    ~SidebarController() override;

    SidebarOutlineView* outlineView() const { return outlineView_; }
    SidebarOutlineModel* outlineModel() const { return model_; }
    SidebarSearchField* searchField() const;
    SidebarHeader* header() const { return header_; }
    // The header shows the recording indicator while the session is the
    // manager's active one.
    void setSessionManager(SessionManager& manager);
    SidebarLibrary& library() { return library_; }
    const SidebarCategories& categories() const { return categories_; }
    SidebarTrafficStore& trafficStore() { return *store_; }
    SidebarTrafficFeed& trafficFeed() { return *feed_; }
    // The entries whose filters are the session's now.
    const std::vector<SidebarItemEntry>& selectedItemEntries() const { return selectedEntries_; }

    // Sets the session's custom filters from the rows (those without a
    // filter are left out).
    void applySelection(const std::vector<std::shared_ptr<SidebarItem>>& items);
    // The host filter from a field's text: each word a pattern "*word*",
    // lower-cased (host texts are); blank text switches it off.
    void applyHostFilter(const QString& text);
    // Puts the keyboard focus in the outline.
    void focusOutline();
    // Answers the window's dispatcher from now on, until destroyed.
    void attach(SessionWindowDispatcher& dispatcher);

    // The rows a command acts on: the selection, or the clicked row alone
    // when it lies outside the selection.
    QModelIndexList selectedAndClickedIndexes() const;
    void setClickedIndex(const QModelIndex& index) { clickedIndex_ = index; }
    std::vector<SidebarItemLocation> locations(const QModelIndexList& rows) const;
    bool canDeleteRows(const QModelIndexList& rows) const;
    // Deletes custom filters through the store, or the flows of traffic
    // rows through the window (unpinning deleted pinned rows); beeps when
    // the rows delete nothing.
    void deleteRows(const QModelIndexList& rows);
    // The selected rows; beeps when they cannot be deleted.
    void deleteSelection();

    // "delete:" along the responder chain: the selected rows.
    Q_INVOKABLE void performDelete(QObject* sender);
    // "delete:" only while the selected rows can be deleted.
    bool validateMenuItem(QAction* item) override;

    // The clicked row's commands, given what the row stands for: a batch of
    // traffic may reload the outline while its menu is open, and the menu
    // forgets the clicked row as it hides, before the chosen item acts.
    void pinEntry(const SidebarItemEntry& entry, bool pin);
    void copyHost(const SidebarItemEntry& entry);

    // Puts the pinned rows of the three categories in the pinned order.
    void synchronizePins();

    SidebarDragCoordinator& dragCoordinator() { return *dragCoordinator_; }
    // Stores an order made by dragging: the custom filters through their
    // store (put back, with an alert, when it cannot be written), pinned
    // rows into their setting. Answers whether it was stored.
    bool storeReorder(const SidebarReorder& reorder);

    std::optional<QMenu*> outlineViewContextMenuForItem(BaseOutlineView& outlineView, const QModelIndex& item) override;
    // Builds the clicked row's menu (null for none); tests read it.
    QMenu* makeContextMenu(const QModelIndex& item);

    // SidebarHandling
    bool isViewLoaded() const override { return true; }
    void rebuildStarredHosts(const std::vector<std::shared_ptr<Flow>>& flows) override;
    void reloadStarredItem() override;
    void resetTrafficItems() override;
    void advanceTrafficBatchGeneration() override;
    QList<EntryKind> selectedEntries() const override;

    // SidebarCommandHandling: an editor on a new filter, stored after the
    // first selected custom filter (at the end when none is selected).
    void newCustomFilter() override;
    // Opens the custom filter editor (CustomFilterEditors.h) on the store.
    FilterEditorWindow* openFilterEditor(CustomFilterEditMode mode, const std::shared_ptr<FilterRule>& rule);
    // How editors opened from here alert and notify (tests answer them).
    void setFilterEditorOptions(FilterEditorOptions options) { filterEditorOptions_ = std::move(options); }

    // The settings' pinned lists, trimmed.
    static SidebarPins storedPins();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadOutline();
    void selectionDidChange();
    void customFiltersDidChange(const std::vector<std::shared_ptr<FilterRule>>& filters);
    void doubleClicked(const QModelIndex& index);
    void postFocusFlowList();
    void rebuildTrafficItems();
    void showErrorAlert(const QString& message, const QString& description);
    void addDeleteItem(QMenu& menu, bool separated);
    void addDeleteRowsItem(QMenu& menu, const QModelIndexList& rows, const QString& title);

    std::shared_ptr<Session> session_;
    CustomFilterManager& customFilters_;
    SidebarPinsSource pins_;
    SidebarLibrary library_;
    SidebarCategories categories_;
    std::unique_ptr<SidebarTrafficStore> store_;
    std::unique_ptr<SidebarTrafficFeed> feed_;
    std::unique_ptr<SidebarDragCoordinator> dragCoordinator_;
    std::vector<SidebarItemEntry> selectedEntries_ {SidebarItemEntry::all()};
    SidebarOutlineModel* model_;
    SidebarOutlineView* outlineView_;
    SidebarItemDelegate* delegate_;
    SidebarSearchFieldController* searchFieldController_;
    SidebarHeader* header_;
    AnyCancellable customFiltersSubscription_;
    SessionWindowDispatcher* dispatcher_ = nullptr; // Not owned.
    QPersistentModelIndex clickedIndex_;
    std::optional<SettingsObservation> pinsObservation_;
    bool reloading_ = false;
    FilterEditorOptions filterEditorOptions_;
    WindowServices filterEditorServices_;
    // The message and the text of the alert on custom filters that could
    // not be read, shown once the sidebar is first on the screen.
    std::optional<std::pair<QString, QString>> filterDamageAlert_;
};

} // namespace vardun
