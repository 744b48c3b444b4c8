#pragma once

#include "composer/model/RequestDraft.h"
#include "composer/model/ResponseStatusModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace vardun {

// What a composer hands the application to show the flow its last call made.
struct RevealActionContext {
    QUuid callID;
    bool opensDetachedInspector = false;
    QObject* sender = nullptr;
};

// The sending half of a composer window, without the window: one call in
// flight at most, the Send/Cancel swap, the status of the last call, the
// reveal of its flow and the import of pasted curl commands. The window
// turns its signals into beeps, sheets, popovers and toolbar changes.
// Main thread only.
class ComposerCallController : public QObject {
    Q_OBJECT

public:
    // Shows the flow of a call in its session; false when no open session
    // holds it.
    using RevealAction = std::function<bool(const RevealActionContext&)>;

    // How long a call runs before Send turns into Cancel.
    static constexpr int kCancelButtonDelayMs = 500;

    // Without `reveal` the status only beeps or explains itself.
    explicit ComposerCallController(std::unique_ptr<RequestDraft> draft, RevealAction reveal = {},
                                    QObject* parent = nullptr);
    ~ComposerCallController() override;

    RequestDraft& draft() const { return *draft_; }
    ResponseStatusModel& statusModel() { return statusModel_; }
    const std::shared_ptr<HTTPCall>& httpCall() const { return httpCall_; }
    bool isCancelButtonShown() const { return cancelButtonShown_; }
    // Hidden until the first call ends, then shown for good.
    bool isStatusIndicatorVisible() const { return statusIndicatorVisible_; }

    // Commits the editors (`commitEditors` writes them into the draft and
    // throws what refuses), then builds and sends the call. While a call is
    // in flight only beeps.
    void sendRequest(const std::function<void(RequestDraft&)>& commitEditors = {});
    // Ends the call in flight; its outcome still arrives as its status.
    void cancelRequest();
    void revealStatus(bool opensDetachedInspector, QObject* sender);
    // Parses a pasted curl command and fills the draft with it.
    void importCurlCommand(const QString& text);

signals:
    void beep();
    // A refusal for a sheet: the composer's own with its title and details,
    // any other (the engine's) split at its first colon into the two.
    void errorPresented(const QString& title, const QString& details);
    void cancelButtonShownChanged(bool shown);
    void statusIndicatorShown();
    void statusErrorPopoverToggled(const QString& message);
    // The draft holds an imported command: reload the editors.
    void curlCommandImported();
    void curlCommandImportFailed(const QString& description);

private:
    void handleCallCompletion(const std::shared_ptr<HTTPCall>& call, const HTTPCallResult& result);
    void showStatus(HTTPCallStatus status, bool progressing);
    void refuse(const QString& title, const QString& details);
    void updateSendCancelButtons();
    void setCancelButtonShown(bool shown);

    std::unique_ptr<RequestDraft> draft_;
    RevealAction reveal_;
    ResponseStatusModel statusModel_;
    std::shared_ptr<HTTPCall> httpCall_;
    QTimer buttonSwitchTimer_;
    bool cancelButtonShown_ = false;
    bool statusIndicatorVisible_ = false;
};

} // namespace vardun
