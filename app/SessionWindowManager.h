#pragma once

#include "foundation/settings_keys/SessionOpeningBehavior.h"
#include "ui_common/WindowServices.h"

#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace vardun {

class Session;
class SessionManager;
class SessionWindowController;
struct SessionWindowServices;

// The desktop's preference for opening documents as tabs (the automatic
// setting follows it). Linux desktops have none: in full screen, as the
// tabbing desktops default to.
enum class UserTabbingPreference { manual, always, inFullScreen };

// Keeps the open session windows in the order they were opened, and is the
// only place where a session gets its window: alone, cascaded from another,
// or as a tab. Removes a session when its window closes, finds the window of
// a flow, and walks the unsaved windows when the application is asked to
// quit. Main thread only.
class SessionWindowManager {
public:
    // `services` go to every window the manager makes and outlive it.
    SessionWindowManager(SessionManager& sessionManager, const SessionWindowServices& services);
    ~SessionWindowManager();
    SessionWindowManager(const SessionWindowManager&) = delete;
    SessionWindowManager& operator=(const SessionWindowManager&) = delete;

    SessionManager& sessionManager() const { return sessionManager_; }
    const SessionWindowServices& services() const { return services_; }
    const std::vector<SessionWindowController*>& windowControllers() const { return windowControllers_; }

    SessionWindowController* activeSessionWindowController() const;
    // The active session's window is open and not minimized.
    bool isActiveSessionWindowShowing() const;
    QWidget* frontmostSessionWindow() const;
    QWidget* managedWindow(QWidget* window) const;
    std::pair<QWidget*, bool> placement(QWidget* sourceWindow) const;
    SessionWindowController* openWindow(const std::shared_ptr<Session>& session, QWidget* target, bool asTab,
                                        QObject* sender);
    void showActiveSessionWindow(QObject* sender);
    void openNewSessionInTab(QObject* sender);
    // A new session, active and recording, in a window cascaded from the
    // front session window, or as its tab.
    SessionWindowController* openNewSession(QObject* sender, bool asTab = false);
    void windowControllerWillClose(SessionWindowController* controller);

    // Shows the flow in the window holding it, selected, or in an
    // inspector window of its own (the services' showDetachedInspector);
    // false when no window holds it or nothing can show it so.
    bool revealFlow(const FlowReveal& reveal);

    bool needsTerminationConfirmation() const;
    // The reply is called exactly once: true when every unsaved window was
    // saved or discarded, false as soon as the user cancels one.
    void confirmTermination(std::function<void(bool)> reply);

    // What the manager needs of the desktop; tests replace them.
    std::function<UserTabbingPreference()> userTabbingPreference = [] { return UserTabbingPreference::inFullScreen; };

    // Called after a window was opened or closed (the menus follow).
    std::function<void()> windowsChanged;

private:
    struct Walk;
    SessionWindowController* controllerForWindow(QWidget* window) const;
    bool isListed(SessionWindowController* controller) const;
    void continueWalk(const std::shared_ptr<Walk>& walk);

    SessionManager& sessionManager_;                          // Not owned.
    const SessionWindowServices& services_;                   // Not owned.
    std::vector<SessionWindowController*> windowControllers_; // Owned; deleted later when their windows close.
    std::shared_ptr<SessionWindowManager*> self_;
};

} // namespace vardun
