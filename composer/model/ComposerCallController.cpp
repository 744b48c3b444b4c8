#include "composer/model/ComposerCallController.h"

#include "core/text/CurlCommand.h"
#include "foundation/alerts/ErrorDescription.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"

#include <utility>

namespace vardun {

namespace {

const platform::Logger& composerLogger()
{
    static const platform::Logger logger(platform::LogCategory::composer, platform::kApplicationIdentifier);
    return logger;
}

QString requestDescription(const HTTPCall& call)
{
    QStringList parts;
    if (call.method())
        parts << *call.method();
    if (call.url())
        parts << *call.url();
    return parts.join(QLatin1Char(' '));
}

// A description of the form "what failed: why", the engine's own and those
// chained from libraries, as the sheet's message and its informative text.
// Only a colon that ends a word splits: the one in "http://" or in
// "a:b" belongs to the text.
std::pair<QString, QString> splitAtFirstColon(const QString& description)
{
    // From 1: a colon first leaves nothing to name what failed.
    for (qsizetype at = description.indexOf(u':', 1); at >= 0; at = description.indexOf(u':', at + 1)) {
        const QChar next = at + 1 < description.size() ? description[at + 1] : QChar(u' ');
        if (next == u' ' || next == u'\t')
            return {asSentence(description.left(at)), asSentence(description.mid(at + 1).trimmed())};
    }
    return {asSentence(description), QString()};
}

} // namespace

ComposerCallController::ComposerCallController(std::unique_ptr<RequestDraft> draft, RevealAction reveal,
                                               QObject* parent)
    : QObject(parent), draft_(std::move(draft)), reveal_(std::move(reveal))
{
    buttonSwitchTimer_.setSingleShot(true);
    buttonSwitchTimer_.setInterval(kCancelButtonDelayMs);
    connect(&buttonSwitchTimer_, &QTimer::timeout, this, [this] {
        if (httpCall_)
            setCancelButtonShown(true);
    });
}

ComposerCallController::~ComposerCallController()
{
    // A closed composer leaves nothing running behind it.
    if (httpCall_)
        httpCall_->cancel();
}

void ComposerCallController::sendRequest(const std::function<void(RequestDraft&)>& commitEditors)
{
    if (httpCall_) {
        emit beep();
        return;
    }
    try {
        if (commitEditors)
            commitEditors(*draft_);
        if (statusIndicatorVisible_)
            showStatus(statusModel_.status(), true);
        // The completion finds its own call through this slot: a late outcome
        // of an older call must not end a newer one.
        auto sent = std::make_shared<std::weak_ptr<HTTPCall>>();
        QPointer<ComposerCallController> self(this);
        httpCall_ = draft_->makeHTTPCall([self, sent](const HTTPCallResult& result) {
            if (self)
                self->handleCallCompletion(sent->lock(), result);
        });
        *sent = httpCall_;
    } catch (const ComposerError& error) {
        refuse(error.title(), error.details());
        return;
    } catch (...) {
        const auto [message, informative] = splitAtFirstColon(errorDescription(std::current_exception()));
        refuse(message, informative);
        return;
    }
    updateSendCancelButtons();
}

void ComposerCallController::refuse(const QString& title, const QString& details)
{
    emit errorPresented(title, details);
    if (statusIndicatorVisible_ && statusModel_.isProgressing())
        showStatus(statusModel_.status(), false);
}

void ComposerCallController::cancelRequest()
{
    buttonSwitchTimer_.stop();
    if (auto call = std::exchange(httpCall_, nullptr))
        call->cancel();
    updateSendCancelButtons();
}

void ComposerCallController::handleCallCompletion(const std::shared_ptr<HTTPCall>& call, const HTTPCallResult& result)
{
    if (!call)
        return;
    // An older call ended (one cancelled before the call now running): its
    // outcome would stand for the running one.
    if (httpCall_ && httpCall_ != call)
        return;
    const QString description = requestDescription(*call);
    httpCall_.reset();
    updateSendCancelButtons();

    HTTPCallStatus status {call->callID().value_or(QUuid::createUuid()), result};
    showStatus(status, false);

    if (const auto code = result.statusCode())
        composerLogger().notice(QStringLiteral("Composer HTTP call completed with status code %1 for Request \"%2\"")
                                    .arg(*code)
                                    .arg(description));
    else
        composerLogger().error(QStringLiteral("Composer HTTP call did not complete for Request \"%1\": %2")
                                   .arg(description, result.errorDescription()));
}

void ComposerCallController::showStatus(HTTPCallStatus status, bool progressing)
{
    if (!statusIndicatorVisible_) {
        statusIndicatorVisible_ = true;
        emit statusIndicatorShown();
    }
    statusModel_.setStatus(std::move(status));
    statusModel_.setProgressing(progressing);
}

void ComposerCallController::updateSendCancelButtons()
{
    if (!httpCall_) {
        buttonSwitchTimer_.stop();
        setCancelButtonShown(false);
        return;
    }
    buttonSwitchTimer_.start();
}

void ComposerCallController::setCancelButtonShown(bool shown)
{
    if (cancelButtonShown_ == shown)
        return;
    cancelButtonShown_ = shown;
    emit cancelButtonShownChanged(shown);
}

void ComposerCallController::revealStatus(bool opensDetachedInspector, QObject* sender)
{
    QUuid callID = statusModel_.status().callID;
    if (statusModel_.isProgressing()) {
        if (!httpCall_ || !httpCall_->callID()) {
            emit beep();
            return;
        }
        callID = *httpCall_->callID();
    }
    if (!reveal_) {
        emit beep();
        return;
    }
    if (reveal_(RevealActionContext {callID, opensDetachedInspector, sender}))
        return;
    if (!statusModel_.status().result.isSuccess())
        emit statusErrorPopoverToggled(statusModel_.status().errorMessage());
    else
        emit beep();
}

void ComposerCallController::importCurlCommand(const QString& text)
{
    try {
        draft_->apply(parseCurlCommand(text).request);
    } catch (...) {
        emit curlCommandImportFailed(errorDescription(std::current_exception()));
        return;
    }
    emit curlCommandImported();
}

} // namespace vardun

#include "moc_ComposerCallController.cpp"
