#pragma once

// Runs one script call in the editor page. The web view answers later; for
// the application a call is synchronous: evaluate() spins the main event
// loop until the answer arrives, 5 s at a time, then asks whether to wait
// on ("The editor is taking longer than expected to respond"). Timers,
// queued events (at once, also those behind the one being handled),
// page messages and user events are handled meanwhile, and a handler may
// make a further call whose wait nests inside this one. The question goes
// through the host's alert presenter. Main thread only.

#include "editor/EditorCall.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include <QWebEnginePage>

namespace vardun {

class AlertPresenter;

class EditorBridgeError : public std::runtime_error {
public:
    // "Synchronous JavaScript execution timed out: <typeName>."
    explicit EditorBridgeError(const QString& typeName);
    const QString& typeName() const { return typeName_; }

private:
    QString typeName_;
};

// An answer (none for JavaScript null or undefined) or the page's error.
using EditorCallResult = std::variant<std::optional<QVariant>, EditorScriptError>;

class EditorBridge {
public:
    // `alerts` asks whether to wait on; it outlives the bridge. A call ends
    // when the window of `view` (the page's view, held weakly) closes.
    EditorBridge(QWebEnginePage* page, AlertPresenter& alerts, QWidget* view = nullptr);

    QWebEnginePage* page() const { return page_; }

    // Throws the page's EditorScriptError, or EditorBridgeError when the
    // user gives up waiting (the call itself runs on; its late answer is
    // dropped).
    std::optional<QVariant> evaluate(const ScriptInvocation& invocation);
    // Starts the call and returns at once; without a completion nobody
    // learns its outcome.
    void start(const ScriptInvocation& invocation, std::function<void(EditorCallResult)> completion = {});

    // Texts longer than this go to the page in pieces of this many
    // characters.
    static constexpr qsizetype pieceCharacters = 1 << 19;

    // Seconds per wait before the question; 5. Tests shorten it.
    static double waitSeconds();
    static void setWaitSecondsForTesting(double seconds);

    // Ends every call still waiting with the page's error `message` (the
    // page went away and will answer none of them).
    void failWaitingCalls(const QString& message);

private:
    struct Waiting;
    std::optional<QVariant> run(const ScriptInvocation& invocation);

    std::vector<std::weak_ptr<Waiting>> waiting_;

    QPointer<QWebEnginePage> page_;
    AlertPresenter& alerts_;
    QPointer<QWidget> view_;
    // Gone with the bridge: a call waiting in a loop of its own learns
    // whether the bridge still exists before it sends its next piece.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace vardun
