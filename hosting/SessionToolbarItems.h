#pragma once

// The toolbar items of a session window that keep themselves up to date:
// the content tabs switcher, the star and delete group, the session control
// button and the spacer after it. An item's identifier is its objectName.
//
// The toolbar images are not bundled yet: every item looks its asset up by
// name (`imageName` property) and falls back to a QStyle standard icon.

#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "hosting/SessionWindowDefinitions.h"

#include <QAction>
#include <QList>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <functional>
#include <memory>

class QMainWindow;
class QToolBar;
class QToolButton;

namespace vardun {

class Session;
class SessionManager;
class SessionWindowDispatcher;

// Gives `item` the named toolbar image, or `fallback` until it is bundled;
// the name stays in the item's `imageName` property.
void setToolbarImage(QAction& item, const QString& imageName, QStyle::StandardPixmap fallback);

// A toolbar item group: its subitems are actions shown side by side as tool
// buttons. A click selects by the group's mode, then calls `action` with the
// group as sender; selectedIndex() is the segment clicked last (the checked
// one under selectOne).
class ToolbarItemGroup : public QWidget {
    Q_OBJECT

public:
    enum class SelectionMode { selectOne, selectAny, momentary };

    ToolbarItemGroup(const QString& identifier, const QString& label, SelectionMode mode, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    SelectionMode selectionMode() const { return mode_; }

    // The group takes the actions (as their parent) and shows one button each.
    void setSubitems(const QList<QAction*>& subitems);
    const QList<QAction*>& subitems() const { return subitems_; }
    // The button showing a subitem; null when the action is not a subitem.
    QToolButton* buttonFor(const QAction* subitem) const;

    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    bool isSelected(int index) const;
    void setSelected(bool selected, int index);

    // Enables or disables the group and every subitem.
    void setGroupEnabled(bool enabled);
    bool isGroupEnabled() const { return groupEnabled_; }

    // Called after each click with the group.
    std::function<void(QObject* sender)> action;

signals:
    void activated();

private:
    void subitemTriggered(int index);

    QString label_;
    SelectionMode mode_;
    QList<QAction*> subitems_;
    QList<QToolButton*> buttons_;
    int selectedIndex_ = -1;
    bool groupEnabled_ = true;
};

// Flows, Gallery and Overview: follows the content area's selected tab and
// sets it on a click. Reads and sets the tab through the dispatcher's
// content area, which is absent until it attaches.
class ContentTabsToolbarItem final : public ToolbarItemGroup {
    Q_OBJECT

public:
    // `selectedContentTab`: the content area's selected tab, on every change.
    ContentTabsToolbarItem(const QString& identifier, SessionWindowDispatcher& dispatcher,
                           Publisher<SessionContentTab> selectedContentTab, QWidget* parent = nullptr);

    // The user clicked a segment.
    void selectContentTab(QObject* sender);

private:
    SessionWindowDispatcher& dispatcher_; // Outlives the toolbar.
    AnyCancellable selectedContentTabSubscription_;
};

class ListSelectionActionsToolbarItem;

// The star subitem: its tooltip and selected segment follow whether every
// selected request is starred.
class StarredToolbarItem final : public QAction {
    Q_OBJECT

public:
    StarredToolbarItem(const QString& identifier, ToolbarItemGroup* itemGroup, std::shared_ptr<Session> session);

    void update();
    void validate() { update(); }

private:
    QPointer<ToolbarItemGroup> itemGroup_;
    std::shared_ptr<Session> session_;
};

// Star and delete for the selected requests: enabled while the flows tab
// shows a selection.
class ListSelectionActionsToolbarItem final : public ToolbarItemGroup {
    Q_OBJECT

public:
    ListSelectionActionsToolbarItem(const QString& identifier, SessionWindowDispatcher& dispatcher,
                                    Publisher<SessionContentTab> selectedContentTab,
                                    std::function<void(QObject*)> action, QWidget* parent = nullptr);

    StarredToolbarItem* starredItem() const { return starredItem_; }
    void update();
    void validate() { update(); }

private:
    SessionWindowDispatcher& dispatcher_; // Outlives the toolbar.
    QPointer<StarredToolbarItem> starredItem_;
    CancellableBag subscriptions_;
};

// Start/Stop in the active session's window, Resume in the others.
class SessionControlToolbarItem final : public QAction {
    Q_OBJECT

public:
    // Follows the session's recording state and the manager's active session.
    SessionControlToolbarItem(const QString& identifier, std::shared_ptr<Session> session,
                              SessionManager& sessionManager, QObject* parent = nullptr);

    void update();

private:
    std::shared_ptr<Session> session_;
    SessionManager& sessionManager_; // Outlives the toolbar.
    CancellableBag subscriptions_;
};

// A fixed 4 by 36 spacer after the session control button.
class SidebarSeparatorSpacingToolbarItem final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarSeparatorSpacingToolbarItem(const QString& identifier, QWidget* parent = nullptr);

    bool isSpace() const { return true; }
    QSize sizeHint() const override { return QSize(4, 36); }
};

// The item with that identifier among the toolbar's items, else among the
// subitems of its groups; null when there is none.
QObject* existingToolbarItem(const QToolBar& toolbar, const QString& identifier);
// The widget that shows an item on the toolbar; null when it is not shown.
QWidget* toolbarItemViewer(const QToolBar& toolbar, const QObject* item);
// The window's own toolbar, or null.
QToolBar* toolbarOf(const QMainWindow* window);
// Has the star item of the window's toolbar (looked for inside its groups
// too) follow the starred state of the selection; nothing without one.
void validateStarredToolbarItem(const QMainWindow* window);

} // namespace vardun
