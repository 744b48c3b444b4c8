#pragma once

// The left pane of the rules window: the profile strip on top and the
// outline of the displayed profile. It reports each selection to its
// delegate (the window), remembers per profile which rule sets are
// expanded and which item is selected, and puts expansion, selection and
// scroll position back after every reload: a reload of the same profile
// keeps what the user sees (the remembered item standing in for an empty
// selection), a switch shows that profile's remembered state. It marks rows
// whose document has unsaved changes, and carries the context menus, the
// edit commands, Return, double clicks and drag and drop to its action
// handler. Main thread only.

#include "foundation/widgets/ResponderChain.h"
#include "rules_window/ProfilePickerController.h"
#include "rules_window/RulesSidebarActionHandler.h"
#include "rules_window/RulesSidebarOutlineView.h"
#include "ui_common/WeakDelegate.h"

#include <QWidget>

#include <optional>
#include <vector>

class QMenu;
class QMimeData;

namespace vardun {

class RulesSidebarControllerDelegate {
public:
    virtual ~RulesSidebarControllerDelegate() = default;
    // The selected items in row order; never during a restore, once at its end.
    virtual void sidebarSelectionDidChange(const std::vector<RulesOutlineItemPtr>& items) = 0;
};

enum class RulesSidebarDropKind { outlineItems, ruleFiles, none };

class RulesSidebarController final : public QWidget,
                                     public NSOutlineViewContextMenuDelegate,
                                     public MenuItemValidation {
    Q_OBJECT

public:
    using Items = std::vector<RulesOutlineItemPtr>;

    RulesSidebarController(RulesWorkspaceModel& workspace, RulesOutlineViewModel& viewModel, QWidget* parent = nullptr);
    ~RulesSidebarController() override;

    // A QObject implementing RulesSidebarControllerDelegate; held weakly.
    void setDelegate(QObject* delegate) { delegate_.set(delegate); }

    ProfilePickerController* profilePickerController() const { return profilePickerController_; }
    RulesSidebarOutlineView* outlineView() const { return outlineView_; }
    RulesSidebarActionHandler* actionHandler() const { return actionHandler_; }

    // The single selected rule set, or the rule set of the single selected rule.
    RulesOutlineItemPtr ruleSetForNewRule() const;

    // Selects now, or after the next reload when not every item is there yet.
    void selectItems(const QList<RulesOutlineItemID>& ids);
    void updateExpandedRuleSets(const RulesSidebarActionHandler::ExpansionChange& change);
    void restoreSidebarState();

    // The context menu of a row; null for none. Owned by the caller.
    QMenu* makeContextMenu(const QModelIndex& index);
    std::optional<QMenu*> outlineViewContextMenuForItem(BaseOutlineView& outlineView, const QModelIndex& item) override;
    bool validateMenuItem(QAction* item) override;

    // Drag and drop, by the drop's parent row and child index (-1: on the row).
    QMimeData* dragData(const QModelIndexList& rows);
    RulesSidebarDropKind dropKind(const QMimeData* data) const;
    bool validateDrop(const QMimeData* data, int childIndex, const QModelIndex& proposed);
    bool acceptDrop(const QMimeData* data, int childIndex, const QModelIndex& proposed);
    const Items& draggingItems() const { return draggingItems_; }

    static bool canDrag(const Items& items);

public slots:
    void copy(QObject* sender);
    void paste(QObject* sender);
    void performDelete(QObject* sender);
    void addNewRuleSet(QObject* sender);
    void returnPressed();
    void toggleExpansion(const QModelIndex& index, bool withChildren);
    void expandAllRuleSets(bool expand);

private:
    QString displayedProfile() const;
    void reportSelectionChange();
    // Pastes into the first item when it is a rule set; beeps otherwise.
    void pasteInto(const Items& items);
    void selectRows(const QModelIndexList& rows, bool scroll);
    void rememberExpansion(const QModelIndex& index, bool expanded);
    void updateUnsavedMark(const RuleDocument& document);
    Items draggedItems(const QMimeData* data) const;
    struct DropTarget {
        QModelIndex parent;
        qsizetype index = 0;
    };
    std::optional<DropTarget> ruleSetDropTarget(const QModelIndex& proposed, int childIndex) const;
    std::optional<DropTarget> ruleDropTarget(const QModelIndex& proposed, int childIndex, bool forFiles) const;
    void addShowItem(QMenu& menu, const Items& items);
    void addEnableItems(QMenu& menu, const Items& items);
    void addCopyItem(QMenu& menu, const Items& items);

    RulesWorkspaceModel& workspace_;
    RulesOutlineViewModel& viewModel_;
    ProfilePickerController* profilePickerController_;
    RulesSidebarOutlineView* outlineView_;
    RulesSidebarItemModel* itemModel_;
    RulesSidebarActionHandler* actionHandler_;
    std::optional<QList<RulesOutlineItemID>> pendingSelectItems_;
    Items draggingItems_;
    std::vector<AnyCancellable> subscriptions_;
    std::optional<QString> lastReloadedProfileName_;
    bool isRestoringSidebarState_ = false;
    WeakDelegate<RulesSidebarControllerDelegate> delegate_;
};

} // namespace vardun
