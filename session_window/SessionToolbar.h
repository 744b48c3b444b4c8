#pragma once

// The toolbar of a session window in its default arrangement, each item
// built for its identifier and wired to the window's commands.

#include "foundation/utils/Publisher.h"
#include "hosting/SessionWindowDefinitions.h"

#include <QStringList>
#include <QToolBar>

#include <functional>

class QMainWindow;

namespace vardun {

class SessionControlToolbarItem;
class SessionManager;
class SessionWindowCommands;
class SessionWindowDispatcher;

// Identifiers of the items the toolbar supplies itself.
namespace StandardToolbarItem {
inline constexpr const char* flexibleSpace = "FlexibleSpace";
// Plain separators: Qt's toolbar does not follow the split view's panes.
inline constexpr const char* sidebarTrackingSeparator = "SidebarTrackingSeparator";
inline constexpr const char* inspectorTrackingSeparator = "InspectorTrackingSeparator";
} // namespace StandardToolbarItem

class SessionToolbar final : public QToolBar {
    Q_OBJECT

public:
    struct Context {
        SessionWindowDispatcher& dispatcher; // Outlives the toolbar.
        SessionManager& sessionManager;      // Outlives the toolbar.
        SessionWindowCommands& commands;     // Outlives the toolbar.
        // The content area's selected tab, on every change.
        Publisher<SessionContentTab> selectedContentTab;
        // The search bar's view; without one the toolbar has no search bar item.
        QWidget* searchBarView = nullptr;
        // The window split view's sidebar and info bar toggles; their items
        // are disabled while these are empty.
        std::function<void()> toggleSidebar;
        std::function<void()> toggleInfoBar;
    };

    // Adds itself to the top of `window`.
    SessionToolbar(QMainWindow& window, Context context);

    // The default arrangement (the layout of systems with a separate
    // sidebar, which the window's split view is).
    static QStringList defaultItemIdentifiers();
    // The item with that identifier: the toolbar's own action, the subitem
    // of a group, or null.
    QObject* item(const QString& identifier) const;

private:
    // Adds the item for an identifier; false for one it does not know.
    bool addItem(const QString& identifier);

    Context context_;
};

} // namespace vardun
