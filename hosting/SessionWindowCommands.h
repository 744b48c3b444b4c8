#pragma once

// The session commands of one session window: the menus' commands (each a
// slot named after its selector, so the responder chain finds them), their
// validation, the clear commands with their confirmation sheet, and the
// three toolbar actions.

#include "foundation/widgets/ResponderChain.h"
#include "hosting/InspectorChoice.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMainWindow;

namespace vardun {

class AlertPresenter;
class Session;
class SessionManager;
class SessionWindowDispatcher;

// The default notification centre of the session window's focus requests
// (SessionWindowNotification names); the object is the window concerned.
class SessionWindowNotificationCenter final : public QObject {
    Q_OBJECT

public:
    static SessionWindowNotificationCenter& shared();
    void post(const QString& name, QObject* object) { emit posted(name, object); }
    // The window concerned for `widget`, as posters and listeners name it:
    // the session window holding it (or holding the panel it is in), also
    // while that shows as a tab, else the window it is in (vardun::windowOf).
    static QWidget* windowOf(const QWidget* widget);

signals:
    void posted(const QString& name, QObject* object);
};

// What the commands need of the content area beyond the dispatcher's
// contract. The object attached as the dispatcher's content area adopts it
// too (the session window's content tabs do); without it these commands
// beep or do nothing.
class ContentAreaCommandHandling {
public:
    virtual ~ContentAreaCommandHandling() = default;
    // Succeeds only while the flows tab shows and its navigation offers the
    // inspector; selects it as if the user had picked it.
    virtual bool selectInspector(const QString& inspectorIdentifier) = 0;
    // None outside the flows tab or with no inspector selected.
    virtual std::optional<QString> selectedInspectorIdentifier() const = 0;
    // InspectorIdentifiers::websocket or InspectorIdentifiers::sse for the
    // shown flow; none when there is neither.
    virtual std::optional<QString> protocolInspectorIdentifier() const = 0;
    // Collapses the flows pane's list, or shows it again.
    virtual void toggleListPane() = 0;
};

// Adopted by the dispatcher's sidebar, for the new-filter command.
class SidebarCommandHandling {
public:
    virtual ~SidebarCommandHandling() = default;
    virtual void newCustomFilter() = 0;
};

// Adopted by the dispatcher's search bar, for the quick-filters command.
class SearchBarCommandHandling {
public:
    virtual ~SearchBarCommandHandling() = default;
    virtual void toggleQuickFiltersPopover() = 0;
};

// What the commands need of the application; tests replace them. A command
// whose function is empty beeps (the windows it opens are not there).
struct SessionWindowCommandServices {
    // The engine's recording switch.
    std::function<void(bool)> setRecordingEnabled;
    // The system proxy through the helper tool: each answers the error's
    // description, none on success. Empty: Alt only switches recording.
    std::function<std::optional<QString>()> applySystemProxy;
    std::function<std::optional<QString>()> restoreSystemProxy;
    std::function<void(const QString& errorDescription)> showSystemProxyError;
    // Defaults: the keyboard's modifiers now, the desktop's beep.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    std::function<void()> beep;
    // The window controller's save (answering whether it was written) and
    // HAR export.
    std::function<void(std::function<void(bool)>)> saveSessionArchive;
    std::function<void()> exportHAR;
    // Expands the sidebar pane when collapsed and focuses its outline.
    std::function<void()> focusSidebar;
    // The composer and the session search; their commands beep while empty.
    std::function<void()> showComposer;
    std::function<void()> showSessionSearch;
    std::function<bool()> isStatusPanelVisible;
    std::function<void()> closeStatusPanel;
    // Refreshes the panel's rows and shows it under `anchor`.
    std::function<void(QWidget* anchor)> showStatusPanel;
};

class SessionWindowCommands final : public QObject, public MenuItemValidation {
    Q_OBJECT

public:
    // `window` carries the toolbar and the sheets (may go first);
    // `dispatcher`, `sessionManager` and `alerts` outlive the commands.
    SessionWindowCommands(QMainWindow* window, SessionWindowDispatcher& dispatcher, SessionManager& sessionManager,
                          AlertPresenter& alerts, SessionWindowCommandServices services, QObject* parent = nullptr);

    SessionWindowCommandServices& services() { return services_; }

    // Runs the command of a selector such as "clearSession:"; false for a
    // selector that is not a session command.
    bool perform(const QString& selector, QObject* sender = nullptr);
    // Whether the selector names one of these commands.
    static bool handles(const QString& selector);
    // Whether the command is enabled, when its menu opens; sets the item's
    // title, icon and check mark where the command has them (`item` may be
    // null).
    bool validate(const QString& selector, QAction* item = nullptr) const;
    // Reads the selector from the item's "vardunSelector" property (the main
    // menu's), else its "vardunAction" property.
    bool validateMenuItem(QAction* item) override;

public slots:
    void saveDocument(QObject* sender);
    void exportHAR(QObject* sender);
    void newCustomFilter(QObject* sender);
    void viewAsList(QObject* sender);
    void viewAsGallery(QObject* sender);
    void viewAsOverview(QObject* sender);
    void showHeadersInspector(QObject* sender);
    void showRequestInspector(QObject* sender);
    void showResponseInspector(QObject* sender);
    void showCombinedMessagesInspector(QObject* sender);
    void showProtocolInspector(QObject* sender);
    void toggleRecording(QObject* sender);
    void activateSession(QObject* sender);
    void clearCurrentList(QObject* sender);
    void clearSession(QObject* sender);
    void clearSessionAndHosts(QObject* sender);
    void searchInSession(QObject* sender);
    void focusSidebar(QObject* sender);
    void performFindPanelAction(QObject* sender);
    void focusSearchBar(QObject* sender);
    void focusList(QObject* sender);
    void selectLastInList(QObject* sender);
    void toggleQuickFiltersPanel(QObject* sender);
    void toggleStatusPanel(QObject* sender);
    void toggleList(QObject* sender);
    void compose(QObject* sender);
    void toggleStarredForSelections(QObject* sender);
    void deleteSelectedFlows(QObject* sender);

    // The toolbar's actions: the session control button, and the primary
    // and list selection groups (the senders are the groups).
    void performSessionControlAction(QObject* sender);
    void performPrimaryAction(QObject* sender);
    void performListSelectionAction(QObject* sender);

private:
    ContentAreaCommandHandling* contentAreaCommands() const;
    bool isActiveSession() const;
    bool isOptionHeld() const;
    void beep() const;
    void showInspector(const QString& inspectorIdentifier, QObject* sender);
    void postToWindow(const char* notificationName) const;
    // Asks in a sheet unless the setting says not to, then runs `operation`.
    void confirmClear(const QString& message, const QString& informativeText, std::function<void()> operation);

    QPointer<QMainWindow> window_;
    SessionWindowDispatcher& dispatcher_;
    SessionManager& sessionManager_;
    AlertPresenter& alerts_;
    std::shared_ptr<Session> session_;
    SessionWindowCommandServices services_;
};

} // namespace vardun
