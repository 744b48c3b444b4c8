#include "session_window/SessionDocumentController.h"

#include "core/flows/Archive.h"
#include "core/flows/Flow.h"
#include "core/flows/HAR.h"
#include "foundation/alerts/Alert.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/ErrorAlert.h"
#include "foundation/widgets/FilePanel.h"
#include "hosting/SessionWindowDispatcher.h"
#include "platform/RecentDocuments.h"
#include "session_window/SessionWindowController.h"
#include "session_window/SessionWindowServices.h"
#include "session_window/WindowTabGroup.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"

#include <QFileInfo>

namespace vardun {

namespace {

const QString kArchiveExtension = QStringLiteral("vardun");

// The owner's guard reads false from the start of its destruction on, while
// its members still exist.
bool isAlive(const std::weak_ptr<bool>& guard)
{
    const auto flag = guard.lock();
    return flag && *flag;
}

} // namespace

SessionDocumentController::SessionDocumentController(std::shared_ptr<Session> session, SessionManager& sessionManager,
                                                     const SessionWindowServices& services, SessionWindow* window,
                                                     const SessionWindowDispatcher& dispatcher,
                                                     std::weak_ptr<bool> ownerAlive)
    : session_(std::move(session))
    , sessionManager_(sessionManager)
    , services_(services)
    , window_(window)
    , dispatcher_(dispatcher)
    , alive_(std::move(ownerAlive))
    , archiveSaveOptions_(std::make_unique<SessionExportOptions>(SessionExportFormat::archive, 10))
{
}

bool SessionDocumentController::needsSavingBeforeClosing() const
{
    return session_->needsSaving() && Keys::promptBeforeClosingUnsavedSessionWindow().get();
}

void SessionDocumentController::requestSaveBeforeClosing(std::function<void(bool)> completion)
{
    savePrompt_.promptToSave(*this, std::move(completion));
}

void SessionDocumentController::stopRecordingIfActive()
{
    if (sessionManager_.activeSession() == session_)
        services_.setRecordingEnabled(false);
}

void SessionDocumentController::closeAfterUserApprovedTermination()
{
    if (!window_)
        return;
    stopRecordingIfActive();
    closeRequestState_ = CloseRequestState::approved;
    window_->close();
}

bool SessionDocumentController::windowShouldClose()
{
    switch (closeRequestState_) {
    case CloseRequestState::presentingPrompt:
        return false;
    case CloseRequestState::approved:
        closeRequestState_ = CloseRequestState::idle;
        return true;
    case CloseRequestState::idle:
        break;
    }
    if (needsSavingBeforeClosing()) {
        closeRequestState_ = CloseRequestState::presentingPrompt;
        std::weak_ptr<bool> alive = alive_;
        savePrompt_.promptToSave(*this, [this, alive](bool approved) {
            if (isAlive(alive))
                closePromptDidFinish(approved);
        });
        return false;
    }
    stopRecordingIfActive();
    return true;
}

void SessionDocumentController::closePromptDidFinish(bool approved)
{
    closeRequestState_ = CloseRequestState::idle;
    if (!window_)
        return;
    if (!approved) {
        emit window_->closeQuestionAnswered(false);
        return;
    }
    stopRecordingIfActive();
    closeRequestState_ = CloseRequestState::approved;
    // The answer may come while the refused close is still being handled:
    // close once that is over. Told only then, so that what waits for the
    // answer (the other tabs of a closing window) goes on once this window
    // has gone, not while it still holds its tab.
    QPointer<SessionWindow> window = window_;
    QMetaObject::invokeMethod(
        window_,
        [window] {
            const bool closed = window->close();
            if (window)
                emit window->closeQuestionAnswered(closed);
        },
        Qt::QueuedConnection);
}

std::vector<std::shared_ptr<Flow>> SessionDocumentController::flows(SessionExportFlowScope scope) const
{
    switch (scope) {
    case SessionExportFlowScope::all:
        return session_->allFlows();
    case SessionExportFlowScope::filtered:
        if (const FlowListHandling* list = dispatcher_.flowListHandler())
            return list->displayedFlows();
        return {};
    case SessionExportFlowScope::selected:
        return session_->selectedFlows().value().vector();
    }
    return {};
}

void SessionDocumentController::saveSessionArchive(std::function<void(bool)> completion)
{
    saveArchive(false, std::move(completion));
}

void SessionDocumentController::saveSessionArchiveBeforeClosing(std::function<void(bool)> completion)
{
    saveArchive(true, std::move(completion));
}

void SessionDocumentController::saveArchive(bool beforeClosing, std::function<void(bool)> completion)
{
    if (!window_) {
        completion(false);
        return;
    }
    auto options = std::make_shared<SessionExportOptions>(SessionExportFormat::archive, 10);
    // Asked before closing, the user saves what the window would lose: all
    // of it, whichever part the last save wrote.
    options->setFlowScope(beforeClosing ? SessionExportFlowScope::all : archiveSaveOptions_->flowScope());
    options->setSkipsLargeBodies(archiveSaveOptions_->skipsLargeBodies());
    options->setMaximumBodySize(archiveSaveOptions_->maximumBodySize());
    FilePanelOptions panel {FilePanelOptions::Mode::save,
                            QStringLiteral("Vardun Session (*.vardun)"),
                            kArchiveExtension,
                            QString(),
                            session_->title(),
                            new SessionExportOptionsView(options)};
    if (auto url = session_->savedArchiveURL()) {
        const QFileInfo file(url->toLocalFile());
        panel.folder = file.absolutePath();
        panel.proposedName = file.completeBaseName();
    }
    std::weak_ptr<bool> alive = alive_;
    services_.chooseSavePath(
        window_, panel, [this, alive, options, beforeClosing, completion](std::optional<QString> path) {
            if (!isAlive(alive) || !window_ || !path) {
                completion(false);
                return;
            }
            // Remembered for the next save in this window, whatever comes of it.
            archiveSaveOptions_->setFlowScope(options->flowScope());
            archiveSaveOptions_->setSkipsLargeBodies(options->skipsLargeBodies());
            archiveSaveOptions_->setMaximumBodySize(options->maximumBodySize());
            const auto written = flows(options->flowScope());
            try {
                Archive::exportFile(*path, written, {options->maximumBodyBytes()});
            } catch (...) {
                const Alert alert = makeFileWriteFailureAlert(QStringLiteral("Unable to save session"), *path,
                                                              std::current_exception());
                services_.alerts().beginSheet(alert, window_, [completion](AlertResult) { completion(false); });
                return;
            }
            session_->markSavedArchive(QUrl::fromLocalFile(*path), written);
            if (services_.recentDocuments)
                services_.recentDocuments->noteNewRecentDocument(*path);
            if (!beforeClosing || !session_->needsSaving()) {
                completion(true);
                return;
            }
            // Closing would lose what the archive left out: the window stays,
            // and the user is told why.
            const qsizetype total = static_cast<qsizetype>(session_->allFlows().size());
            Alert alert;
            alert.style = AlertStyle::warning;
            alert.messageText = QStringLiteral("Not every request of this session was saved");
            alert.informativeText =
                QStringLiteral("“%1” holds %2 of this session’s %3 %4. The window stays open so that the others are "
                               "not lost: save again with All requests, or close it and choose “Don’t Save”.")
                    .arg(QFileInfo(*path).fileName())
                    .arg(written.size())
                    .arg(total)
                    .arg(total == 1 ? QStringLiteral("request") : QStringLiteral("requests"));
            alert.buttons = {QStringLiteral("OK")};
            services_.alerts().beginSheet(alert, window_, [completion](AlertResult) { completion(false); });
        });
}

void SessionDocumentController::exportHAR()
{
    if (!window_)
        return;
    auto options = std::make_shared<SessionExportOptions>(SessionExportFormat::har, 512);
    const FilePanelOptions panel {FilePanelOptions::Mode::save,
                                  QStringLiteral("HAR File (*.har)"),
                                  QStringLiteral("har"),
                                  QString(),
                                  session_->title(),
                                  new SessionExportOptionsView(options)};
    std::weak_ptr<bool> alive = alive_;
    services_.chooseSavePath(window_, panel, [this, alive, options](std::optional<QString> path) {
        if (!isAlive(alive) || !window_ || !path)
            return;
        try {
            HAR::exportFile(*path, flows(options->flowScope()), {options->maximumBodyBytes()});
        } catch (...) {
            const Alert alert = makeFileWriteFailureAlert(QStringLiteral("Unable to save HAR"), *path,
                                                          std::current_exception());
            services_.alerts().beginSheet(alert, window_, [](AlertResult) {});
        }
    });
}

void SessionSavePromptController::promptToSave(SessionDocumentController& document,
                                               std::function<void(bool)> completion)
{
    const auto& session = document.session();
    if (!document.needsSavingBeforeClosing()) {
        completion(true);
        return;
    }
    // A tab behind another tab's question cannot be asked over that tab:
    // as a window whose question is up, it answers no.
    if (state_ == State::presenting || !document.window() || WindowTabGroup::isBehindQuestion(document.window())) {
        completion(false);
        return;
    }
    state_ = State::presenting;
    Alert alert;
    if (session->hasChangesSincePersistenceBaseline()) {
        alert.messageText = QStringLiteral("Do you want to save changes to this session before closing?");
        alert.informativeText = QStringLiteral("Your changes will be lost if you don’t save them.");
    } else {
        alert.messageText = QStringLiteral("Do you want to save this session before closing?");
        alert.informativeText = QStringLiteral("This session will be lost if you don’t save it.");
    }
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Don’t Save"), QStringLiteral("Cancel")};
    alert.style = AlertStyle::warning;
    alert.suppressionTitle = QStringLiteral("Don’t ask again");

    std::weak_ptr<bool> prompt = alive_;
    std::weak_ptr<bool> owner = document.alive_;
    QPointer<SessionWindow> window = document.window();
    // A tab's question stands over that tab, whichever was in front: the
    // user answers for the session they see.
    if (WindowTabGroup::of(window))
        WindowTabGroup::bringForward(window);
    document.services_.alerts().beginSheet(
        alert, window, [this, &document, prompt, owner, window, completion](AlertResult result) {
            if (!prompt.lock()) {
                completion(false);
                return;
            }
            if (!isAlive(owner) || !window) {
                state_ = State::idle;
                completion(false);
                return;
            }
            if (result.suppressionChecked)
                Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
            if (result.response == Alert::firstButtonReturn + 1) {
                state_ = State::idle;
                completion(true);
            } else if (result.response == Alert::firstButtonReturn) {
                document.saveSessionArchiveBeforeClosing([this, prompt, completion](bool saved) {
                    if (prompt.lock())
                        state_ = State::idle;
                    completion(saved);
                });
            } else {
                state_ = State::idle;
                completion(false);
            }
        });
}

} // namespace vardun
