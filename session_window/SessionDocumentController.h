#pragma once

// The document side of a session window: whether its session needs saving,
// the question before the window closes, saving as an archive and exporting
// as HAR. The window controller owns one and delegates to it. Main thread
// only.

#include "hosting/SessionExportOptions.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace vardun {

class Flow;
class Session;
class SessionDocumentController;
class SessionManager;
class SessionWindow;
class SessionWindowDispatcher;
struct SessionWindowServices;

// The save question of one window: at most one at a time.
class SessionSavePromptController {
public:
    enum class State { idle, presenting };

    State state() const { return state_; }
    // Asks whether to save the document's session; `completion` answers
    // whether the window may close (saved with every flow, or not saved by
    // choice).
    void promptToSave(SessionDocumentController& document, std::function<void(bool)> completion);

private:
    State state_ = State::idle;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SessionDocumentController {
public:
    enum class CloseRequestState { idle, presentingPrompt, approved };

    // `ownerAlive` reads false from the start of the owner's destruction
    // on: answers arriving then (a sheet destroyed with the window) find the
    // document gone. The others outlive the document.
    SessionDocumentController(std::shared_ptr<Session> session, SessionManager& sessionManager,
                              const SessionWindowServices& services, SessionWindow* window,
                              const SessionWindowDispatcher& dispatcher, std::weak_ptr<bool> ownerAlive);
    SessionDocumentController(const SessionDocumentController&) = delete;
    SessionDocumentController& operator=(const SessionDocumentController&) = delete;

    const std::shared_ptr<Session>& session() const { return session_; }
    // Null once the window has gone.
    SessionWindow* window() const { return window_; }

    bool needsSavingBeforeClosing() const;
    // Asks to save when the session needs it and the setting asks to ask;
    // `completion` answers true when the window may close, false when the
    // user cancelled or a prompt is already showing. Called once.
    void requestSaveBeforeClosing(std::function<void(bool)> completion);
    // Closes the window without asking again; recording stops when the
    // session is the active one.
    void closeAfterUserApprovedTermination();
    // The window's close rule: false while the question is up, or when it
    // is put now (the window closes once it is answered so).
    bool windowShouldClose();
    CloseRequestState closeRequestState() const { return closeRequestState_; }

    // Saves the session as an archive through a save panel on the window;
    // `completion` answers true only when the archive was written.
    void saveSessionArchive(std::function<void(bool)> completion);
    // The close question's Save: the panel starts with every request (the
    // body limit as last chosen), and an archive that still leaves some
    // out keeps the window, with an alert that says so. `completion`
    // answers true only when the whole session was written.
    void saveSessionArchiveBeforeClosing(std::function<void(bool)> completion);
    // Exports the session as HAR; its saved state does not change.
    void exportHAR();
    // The flows a save or export of that scope writes.
    std::vector<std::shared_ptr<Flow>> flows(SessionExportFlowScope scope) const;
    // The choices last confirmed in this window's archive save panel.
    SessionExportOptions& archiveSaveOptions() { return *archiveSaveOptions_; }

private:
    friend class SessionSavePromptController;
    void saveArchive(bool beforeClosing, std::function<void(bool)> completion);
    void closePromptDidFinish(bool approved);
    void stopRecordingIfActive();

    std::shared_ptr<Session> session_;
    SessionManager& sessionManager_;            // Not owned.
    const SessionWindowServices& services_;     // Not owned.
    QPointer<SessionWindow> window_;            // Owned by the window controller.
    const SessionWindowDispatcher& dispatcher_; // Not owned.
    std::weak_ptr<bool> alive_;
    CloseRequestState closeRequestState_ = CloseRequestState::idle;
    SessionSavePromptController savePrompt_;
    std::unique_ptr<SessionExportOptions> archiveSaveOptions_;
};

} // namespace vardun
