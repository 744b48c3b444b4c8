#pragma once

#include "app/shell/Alert.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/FilePanel.h"
#include "session_window/RepeatedRequestManager.h"
#include "session_window/SessionExportOptions.h"
#include "session_window/SessionWindowDispatcher.h"
#include "session_window/ActiveSessionTabIndicator.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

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
    // Called when the window (or the tab group showing it) becomes active.
    std::function<void()> didBecomeMain;

signals:
    // The user answered the save question of a close request: approved
    // (the window closes next) or not.
    void closeQuestionAnswered(bool approved);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool closing_ = false;
};

// The save question of one window: at most one at a time.
class SessionSavePromptController {
public:
    enum class State { idle, presenting };

    State state() const { return state_; }
    // Asks whether to save the controller's session; `completion` answers
    // whether the window may close (saved, or not saved by choice).
    void promptToSave(class SessionWindowController& controller, std::function<void(bool)> completion);

private:
    friend class SessionWindowController;
    State state_ = State::idle;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The document window controller of one capture session. The window manager
// makes one per session window and keeps it until its window closes.
// Main thread only.
class SessionWindowController final : public QObject {
    Q_OBJECT

public:
    enum class CloseRequestState { idle, presentingPrompt, approved };

    SessionWindowController(std::shared_ptr<Session> session, SessionManager& sessionManager);
    ~SessionWindowController() override;

    // The controller of a session window (also when it is a tab), or null.
    static SessionWindowController* forWindow(const QWidget* window);

    const std::shared_ptr<Session>& session() const { return session_; }
    // Null once the window has closed.
    SessionWindow* window() const { return window_; }
    // The flow list's pane; the stand-in's model (null with the real list).
    FlowListPane* flowListPane() const { return flowListPane_; }
    SessionFlowsModel* flowsModel() const { return model_; }
    // The window's menu and toolbar commands; null once the window is gone.
    class SessionWindowCommands* commands() const { return window_ ? commands_ : nullptr; }
    class WindowSplitViewController* splitViewController() const;

    // Called once, when the window is about to close.
    std::function<void()> onWindowWillClose;

    // Brings the window (its tab, in a group) to the front and activates it.
    void showWindow(QObject* sender = nullptr);
    void selectFlow(const QUuid& flowID);
    // Called on the controller of the window about to receive a new tab.
    void prepareForAddingTab();

    bool needsSavingBeforeClosing() const;
    // Asks to save when the session needs it and the setting asks to ask;
    // `completion` answers true when the window may close, false when the
    // user cancelled or a prompt is already showing. Called once.
    void requestSaveBeforeClosing(std::function<void(bool)> completion);
    // Closes the window without asking again; recording stops when the
    // session is the active one.
    void closeAfterUserApprovedTermination();
    // Fills `menu` with the flow list's column items; false (the menu left
    // untouched) while the window has no flow list attached.
    bool populateMainMenuColumnsSubmenu(QMenu* menu);
    // Set by the flow list once it is loaded: fills a menu with its columns.
    std::function<bool(QMenu*)> columnsMenuPopulator;

    // Saves the session as an archive through a save panel on the window;
    // `completion` answers true only when the archive was written.
    void saveSessionArchive(std::function<void(bool)> completion);
    // Exports the session as HAR; its saved state does not change.
    void exportHAR();
    // The flows a save or export of that scope writes.
    std::vector<std::shared_ptr<Flow>> flows(SessionExportFlowScope scope) const;
    // The choices last confirmed in this window's archive save panel.
    SessionExportOptions& archiveSaveOptions() { return *archiveSaveOptions_; }
    SessionWindowDispatcher& dispatcher() { return dispatcher_; }
    RepeatedRequestManager& repeatedRequestManager() { return repeatedRequestManager_; }

    // Where the window's commands go after the window controller: the flow
    // list's command responder while the list is shown. Not owned.
    QObject* nextResponder() const { return nextResponder_; }
    void setNextResponder(QObject* responder) { nextResponder_ = responder; }

    CloseRequestState closeRequestState() const { return closeRequestState_; }

    // Marks the window's tab with the recording dot while its session is the
    // active one and another tab is in front.
    void updateActiveSessionIndicator();
    // The one window whose pane layout is saved: the selected tab of the
    // active window. Released when a tab joins or the window closes.
    void takeOverLayoutAutosave();
    void releaseLayoutAutosave();
    static SessionWindowController* layoutAutosaveOwner();
    ActiveSessionTabIndicator* activeSessionTabIndicator() const { return indicator_; }

    // What the window needs of the application; tests replace them.
    struct Services {
        std::function<void(bool)> setRecordingEnabled;
        // A save panel on `window` (with the options' view below it);
        // answers the chosen path, or none when cancelled.
        std::function<void(QWidget* window, const FilePanelOptions& options,
                           std::function<void(std::optional<QString>)>)>
            chooseSavePath;
        // The application's menu bar for a new window, when it has one.
        std::function<QWidget*(QWidget* window)> makeMenuBar;
        // The flow list of a new window (the application's own); without
        // one the window lists its flows in plain rows.
        std::function<FlowListPane*(SessionWindowController& controller)> makeFlowListPane;
    };
    static Services& services();

private:
    friend class SessionSavePromptController;
    bool windowShouldClose();
    void windowWillClose();
    void closePromptDidFinish(bool approved);
    void stopRecordingIfActive();
    void updateCount(int count);

    std::shared_ptr<Session> session_;
    SessionManager& sessionManager_; // Not owned.
    QPointer<SessionWindow> window_;
    SessionFlowsModel* model_ = nullptr;                       // Owned by the window.
    FlowListPane* flowListPane_ = nullptr;                     // Owned by the window.
    QPointer<class WindowSplitViewController> splitViewController_; // Owned by the window.
    class SessionWindowCommands* commands_ = nullptr;          // Owned by the window.
    QPointer<QLabel> countLabel_;        // Owned by the window.
    CloseRequestState closeRequestState_ = CloseRequestState::idle;
    SessionSavePromptController savePrompt_;
    SessionWindowDispatcher dispatcher_;
    RepeatedRequestManager repeatedRequestManager_;
    QPointer<QObject> nextResponder_;
    std::unique_ptr<SessionExportOptions> archiveSaveOptions_;
    std::unique_ptr<class StatusPanelController> statusPanel_;
    QPointer<ActiveSessionTabIndicator> indicator_; // Owned; held by the tab bar while shown.
    AnyCancellable activeSessionSubscription_;
    AnyCancellable recordingSubscription_;
    AnyCancellable persistenceSubscription_;
    AnyCancellable countSubscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vardun
