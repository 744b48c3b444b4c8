#pragma once

#include "foundation/alerts/Alert.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/FilePanel.h"
#include "hosting/FlowListHost.h"
#include "hosting/RepeatedRequestManager.h"
#include "hosting/SessionExportOptions.h"
#include "hosting/SessionWindowDispatcher.h"
#include "session_window/ActiveSessionTabIndicator.h"
#include "session_window/SessionDocumentController.h"
#include "session_window/SessionWindowServices.h"
#include "hosting/InfoBarPages.h"
#include "hosting/InspectorHosting.h"
#include "session_window/WindowTabGroup.h"

#include <QEvent>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QTableView;

namespace vardun {

class Flow;
class FlowListPane;
class Session;
class SessionFlowsModel;
class SessionManager;

// The window of one session. Closing it goes through the controller, which
// may ask to save first.
class SessionWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit SessionWindow(QWidget* parent = nullptr) : QMainWindow(parent) {}

    // Answers whether the window may close now (the controller's rule).
    std::function<bool()> shouldClose;
    // Called once, when the window is about to close.
    std::function<void()> willClose;
    // Called when the window becomes the active one: alone, or as the tab
    // in front of the active host.
    std::function<void()> didBecomeMain;

signals:
    // The save question of a close request was answered and the answer
    // carried out: the window has closed (`closed`), or it stays.
    void closeQuestionAnswered(bool closed);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Window tabs dragged onto the window go to its controller.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool closing_ = false;
};

// The window controller of one capture session: assembles the window and
// its tabs' drags; the document flow (save, export, the close question) is
// its SessionDocumentController's. The window manager makes one per session
// window and keeps it until its window closes. Main thread only.
class SessionWindowController final : public QObject, public FlowListHost {
    Q_OBJECT

public:
    using CloseRequestState = SessionDocumentController::CloseRequestState;

    // `services` outlive the controller.
    SessionWindowController(std::shared_ptr<Session> session, SessionManager& sessionManager,
                            const SessionWindowServices& services);
    ~SessionWindowController() override;

    // The controller of a session window (also when it is a tab), or null.
    static SessionWindowController* forWindow(const QWidget* window);
    // The session the user means in `window` (the key window, as a rule):
    // the one of the tab in front when it hosts tabs or is one, else its
    // own; null when that is no session window. Every command, menu and
    // placement that follows "the window in front" asks this.
    static SessionWindowController* shownIn(QWidget* window);
    // The session a command from `keyWindow` (the key window) is meant
    // for: the one shown in it, else (a panel is key, which leaves
    // `mainWindow` main) the one shown in the main window; null when
    // neither is a session window. The menus' commands and the Columns
    // submenu ask this.
    static SessionWindowController* meantByCommandsFrom(QWidget* keyWindow, QWidget* mainWindow);

    const std::shared_ptr<Session>& session() const { return session_; }
    // Null once the window has closed.
    SessionWindow* window() const { return window_; }
    // The flow list's pane; the stand-in's model (null with the real list).
    FlowListPane* flowListPane() const { return flowListPane_; }
    SessionFlowsModel* flowsModel() const { return model_; }
    // The window's menu and toolbar commands; null once the window is gone.
    class SessionWindowCommands* commands() const { return window_ ? commands_ : nullptr; }
    class WindowSplitViewController* splitViewController() const;

    // The menu commands the window answers: the session commands, the
    // split view's own (the dashboard toggle) and its tabs' (Show Next Tab,
    // Show Previous Tab: enabled in a window of tabs).
    static bool handlesMenuCommand(const QString& selector);
    // Whether the item is enabled (its title and check mark set); false
    // once the window is gone.
    bool validateMenuCommand(const QString& selector, QAction* item) const;
    void performMenuCommand(const QString& selector, QObject* sender);

    // Called once, when the window is about to close.
    std::function<void()> onWindowWillClose;

    // Brings the window (its tab, in a group) to the front and activates it.
    void showWindow(QObject* sender = nullptr);
    // Shows the selected flow in the inspector, as if the user had picked
    // it, and with `body` on the tab of its message's body; nothing when
    // the selection does not offer it.
    void revealInspector(const QString& inspectorIdentifier, bool body);
    void selectFlow(const QUuid& flowID);
    // Called on the controller of the window about to receive a new tab.
    void prepareForAddingTab();

    // Search in Session's window (made on first use).
    class SessionSearchOpener& sessionSearch() { return *sessionSearch_; }

    // The window's document: saving, exporting, the close question.
    SessionDocumentController& document() { return *document_; }
    bool needsSavingBeforeClosing() const { return document_->needsSavingBeforeClosing(); }
    void requestSaveBeforeClosing(std::function<void(bool)> completion)
    {
        document_->requestSaveBeforeClosing(std::move(completion));
    }
    void closeAfterUserApprovedTermination() { document_->closeAfterUserApprovedTermination(); }
    // Fills `menu` with the flow list's column items; false (the menu left
    // untouched) while the window has no flow list attached.
    bool populateMainMenuColumnsSubmenu(QMenu* menu);

    void saveSessionArchive(std::function<void(bool)> completion)
    {
        document_->saveSessionArchive(std::move(completion));
    }
    void exportHAR() { document_->exportHAR(); }
    std::vector<std::shared_ptr<Flow>> flows(SessionExportFlowScope scope) const { return document_->flows(scope); }
    SessionExportOptions& archiveSaveOptions() { return document_->archiveSaveOptions(); }
    SessionWindowDispatcher& dispatcher() override { return dispatcher_; }
    // The window's repeated requests; what is in flight stops with the window.
    RepeatedRequestManager& repeatedRequestManager() override { return repeatedRequestManager_; }
    QObject* hostObject() override { return this; }
    QWidget* hostWindow() const override { return window_; }
    void setColumnsMenuPopulator(std::function<bool(QMenu*)> populator) override
    {
        columnsMenuPopulator_ = std::move(populator);
    }

    // The responder after the controller in the window's responder chain
    // (the window leads to the controller): the flow list's request commands
    // while the list is shown, so that actions sent from the window without
    // a target reach them. Null removes it.
    void setNextResponder(QObject* responder) override;
    QObject* nextResponder() const override;

    CloseRequestState closeRequestState() const { return document_->closeRequestState(); }

    // Marks the window's tab with the recording dot while its session is the
    // active one and another tab is in front.
    void updateActiveSessionIndicator();
    // The one window whose pane layout is saved: the selected tab of the
    // active window. Released when a tab joins or the window closes.
    void takeOverLayoutAutosave();
    void releaseLayoutAutosave();
    static SessionWindowController* layoutAutosaveOwner();
    ActiveSessionTabIndicator* activeSessionTabIndicator() const { return indicator_; }

    // The destination of a window tab dragged onto this window's content:
    // the tab of another session window may join this window's tabs
    // (Qt::MoveAction); a drag without a source, or of anything else, is
    // refused (Qt::IgnoreAction).
    Qt::DropAction tabDraggingEntered(const WindowTabDragInfo& info) const;
    Qt::DropAction tabDraggingUpdated(const WindowTabDragInfo& info) const;
    // Adds the dragged window as the last tab and brings it to the front;
    // false when the drop is refused.
    bool performTabDragOperation(const WindowTabDragInfo& info);
    // Answers a drag event (enter, move or drop) over the session window
    // `window` by tabDragAnswer().
    static void answerTabDrag(const QWidget* window, QDropEvent& event);
    // What a drag event of `type` carrying `info` over the session window
    // `window` is taken with: the answer of the three above, else
    // kWindowTabStaysAction for a refused tab of another window (it stays
    // where it was), else Qt::IgnoreAction for one left alone: a drag of
    // anything else, and a tab of `window`'s own, which tears off where
    // nobody takes it (its tab bar does, WindowTabGroup::tabDragAnswer()).
    static Qt::DropAction tabDragAnswer(const QWidget* window, QEvent::Type type, const WindowTabDragInfo& info);

    // What the window was given of the application.
    const SessionWindowServices& services() const { return services_; }

private:
    void windowWillClose();
    void updateCount(int count);
    Qt::DropAction tabDropOperation(const WindowTabDragInfo& info) const;

    std::shared_ptr<Session> session_;
    SessionManager& sessionManager_;        // Not owned.
    const SessionWindowServices& services_; // Not owned.
    QPointer<SessionWindow> window_;
    SessionFlowsModel* model_ = nullptr;                            // Owned by the window.
    FlowListPane* flowListPane_ = nullptr;                          // Owned by the window.
    QPointer<class WindowSplitViewController> splitViewController_; // Owned by the window.
    class SessionWindowCommands* commands_ = nullptr;               // Owned by the window.
    QPointer<QLabel> countLabel_;                                   // Owned by the window.
    QPointer<QLabel> sortingLabel_;                                 // Owned by the window.
    SessionWindowDispatcher dispatcher_;
    // Set by the flow list while it is shown: fills a menu with its columns.
    std::function<bool(QMenu*)> columnsMenuPopulator_;
    RepeatedRequestManager repeatedRequestManager_;
    std::unique_ptr<SessionDocumentController> document_;
    std::unique_ptr<class StatusPanelController> statusPanel_;
    std::unique_ptr<class SessionSearchOpener> sessionSearch_;
    QPointer<ActiveSessionTabIndicator> indicator_; // Owned; held by the tab bar while shown.
    AnyCancellable activeSessionSubscription_;
    AnyCancellable recordingSubscription_;
    AnyCancellable persistenceSubscription_;
    AnyCancellable titleSubscription_;
    AnyCancellable countSubscription_;
    AnyCancellable sortingSubscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vardun
