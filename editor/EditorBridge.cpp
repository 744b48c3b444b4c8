#include "editor/EditorBridge.h"

#include "foundation/alerts/Alert.h"
#include "foundation/widgets/DeferredDeletionHold.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>
#include <utility>

namespace vardun {

namespace {

double& waitSecondsStorage()
{
    static double seconds = 5.0;
    return seconds;
}

} // namespace

struct EditorBridge::Waiting {
    bool waiting = true;
    std::optional<EditorCallResult> result;
    QEventLoop* loop = nullptr;

    void answer(EditorCallResult answer)
    {
        if (!waiting)
            return;
        result = std::move(answer);
        waiting = false;
        if (loop)
            loop->quit();
    }
};

EditorBridgeError::EditorBridgeError(const QString& typeName)
    : std::runtime_error(QStringLiteral("Synchronous JavaScript execution timed out: %1.").arg(typeName).toStdString())
    , typeName_(typeName)
{
}

EditorBridge::EditorBridge(QWebEnginePage* page, AlertPresenter& alerts, QWidget* view)
    : page_(page), alerts_(alerts), view_(view)
{
}

double EditorBridge::waitSeconds()
{
    return waitSecondsStorage();
}

void EditorBridge::setWaitSecondsForTesting(double seconds)
{
    waitSecondsStorage() = seconds;
}

void EditorBridge::start(const ScriptInvocation& invocation, std::function<void(EditorCallResult)> completion)
{
    if (!page_) {
        if (completion)
            completion(EditorScriptError(QStringLiteral("The editor page is gone.")));
        return;
    }
    page_->runJavaScript(invocation.script(), QWebEngineScript::MainWorld,
                         [completion = std::move(completion)](const QVariant& answer) {
                             if (!completion)
                                 return;
                             const QVariantMap wrapped = answer.toMap();
                             if (wrapped.contains(QStringLiteral("error"))) {
                                 completion(EditorScriptError(wrapped.value(QStringLiteral("error")).toString()));
                                 return;
                             }
                             if (!wrapped.contains(QStringLiteral("ok"))) {
                                 // The script did not run (no page, or the page went away).
                                 completion(EditorScriptError(QStringLiteral("The editor page did not run the call.")));
                                 return;
                             }
                             const QVariant value = wrapped.value(QStringLiteral("ok"));
                             completion(value.isNull() ? std::optional<QVariant>() : std::optional<QVariant>(value));
                         });
}

std::optional<QVariant> EditorBridge::evaluate(const ScriptInvocation& invocation)
{
    // A large text goes over in pieces, each a call of its own, so the event
    // loop runs between them instead of stalling while one huge script is
    // built and sent.
    ScriptInvocation call = invocation;
    for (auto& [name, value] : call.functionArguments) {
        if (value.typeId() != QMetaType::QString || value.toString().size() <= pieceCharacters)
            continue;
        const QString text = value.toString();
        static quint64 nextStage = 0;
        const quint64 stage = ++nextStage;
        const QString slot = QStringLiteral("window.__vardunPieces[%1]").arg(stage);
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = std::min(text.size(), at + pieceCharacters);
            if (end < text.size() && text.at(end - 1).isHighSurrogate())
                --end; // A surrogate pair stays in one piece.
            const std::weak_ptr<int> alive = alive_;
            run({invocation.typeName,
                 QStringLiteral("window.__vardunPieces = window.__vardunPieces || {};"
                                "(%1 = %1 || []).push(piece);")
                     .arg(slot),
                 {{QStringLiteral("piece"), text.mid(at, end - at)}}});
            if (alive.expired()) // closed while the piece waited
                throw EditorBridgeError(invocation.typeName);
            at = end;
        }
        value = QStringLiteral("(function(){const p=%1||[];delete %1;return p.join('');})()").arg(slot);
        call.expressionArguments.push_back(name);
    }
    return run(call);
}

void EditorBridge::failWaitingCalls(const QString& message)
{
    for (const std::weak_ptr<Waiting>& call : std::exchange(waiting_, {})) {
        if (const std::shared_ptr<Waiting> box = call.lock())
            box->answer(EditorScriptError(message));
    }
}

std::optional<QVariant> EditorBridge::run(const ScriptInvocation& invocation)
{
    // A page in a window closed under an earlier wait answers nothing.
    const QPointer<QWidget> view = view_;
    if (view && DeferredDeletionHold::isWindowClosing(*view))
        throw EditorScriptError(QStringLiteral("The editor's window closed."));
    const auto box = std::make_shared<Waiting>();
    // The window may close while the page answers: the call ends, and the
    // window goes once the callers are done (the hold).
    const bool shown = view && view->window()->isVisible();
    const DeferredDeletionHold hold([box, view, shown] {
        if (box->waiting && view && shown && DeferredDeletionHold::noteClosedWindow(*view))
            box->answer(EditorScriptError(QStringLiteral("The editor's window closed.")));
    });
    QEventLoop loop;
    box->loop = &loop;
    std::erase_if(waiting_, [](const std::weak_ptr<Waiting>& call) { return call.expired(); });
    waiting_.push_back(box);
    const auto budget = [] { return QDeadlineTimer(static_cast<qint64>(waitSeconds() * 1000)); };
    QDeadlineTimer deadline = budget();
    start(invocation, [box](EditorCallResult result) { box->answer(std::move(result)); });
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Made while Qt hands out queued events (a queued key press, a timer of
    // 0), the wait would sleep on the rest of them, the web engine's work
    // that brings the answer among them, until something unrelated woke
    // the loop: seconds for each nested wait.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    while (box->waiting) {
        deadlineTimer.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        loop.exec(QEventLoop::AllEvents);
        deadlineTimer.stop();
        if (!box->waiting)
            break;
        if (!deadline.hasExpired())
            continue;
        Alert alert;
        alert.messageText = QStringLiteral("The editor is taking longer than expected to respond");
        alert.informativeText = QStringLiteral("Would you like to continue waiting?");
        alert.buttons = {QStringLiteral("Continue"), QStringLiteral("Cancel")};
        alert.style = AlertStyle::warning;
        const int answer = alerts_.runModal(alert);
        // An answer that came while the question was open wins.
        if (!box->waiting)
            break;
        if (answer != Alert::firstButtonReturn) {
            box->loop = nullptr;
            throw EditorBridgeError(invocation.typeName);
        }
        deadline = budget();
    }
    box->loop = nullptr;
    if (auto* error = std::get_if<EditorScriptError>(&*box->result))
        throw *error;
    return std::get<std::optional<QVariant>>(*box->result);
}

} // namespace vardun
