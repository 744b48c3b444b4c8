#include "editor/EditorBridge.h"

#include "app/shell/Alert.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace vardun {

namespace {

double& waitSecondsStorage()
{
    static double seconds = 5.0;
    return seconds;
}

struct AnswerBox {
    bool waiting = true;
    std::optional<EditorCallResult> result;
    QEventLoop* loop = nullptr;
};

} // namespace

EditorBridgeError::EditorBridgeError(const QString& typeName)
    : std::runtime_error(QStringLiteral("Synchronous JavaScript execution timed out: %1.").arg(typeName).toStdString())
    , typeName_(typeName)
{
}

EditorBridge::EditorBridge(QWebEnginePage* page)
    : page_(page)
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
    const auto box = std::make_shared<AnswerBox>();
    QEventLoop loop;
    box->loop = &loop;
    const auto budget = [] { return QDeadlineTimer(static_cast<qint64>(waitSeconds() * 1000)); };
    QDeadlineTimer deadline = budget();
    start(invocation, [box](EditorCallResult result) {
        box->result = std::move(result);
        box->waiting = false;
        if (box->loop)
            box->loop->quit();
    });
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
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
        const int answer = AlertPresenter::shared().runModal(alert);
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
