#include "editor/EditorController.h"

#include "editor/EditorTypes.h"

#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <memory>

namespace vardun {

namespace {

bool isText(const std::optional<QVariant>& answer)
{
    return answer && answer->typeId() == QMetaType::QString;
}

} // namespace

EditorController::EditorController(EditorConfiguration& configuration, AlertPresenter& alerts, QObject* parent)
    : QObject(parent), configuration_(&configuration), alerts_(alerts)
{
}

EditorController::~EditorController()
{
    delete editorView_.data();
}

EditorView* EditorController::view()
{
    if (!editorView_) {
        editorView_ = new EditorView(configuration_, alerts_);
        registerMessageHandlers();
        // The text went with the page; the host loads the page again.
        connect(editorView_, &EditorView::pageEnded, this, [this] {
            isRemoteEdtiorLoaded_ = false;
            isEditorClean_ = true;
            forgetModels();
        });
        emit viewMade(editorView_);
    }
    return editorView_;
}

void EditorController::setDelegate(QObject* delegate)
{
    delegate_.interface = dynamic_cast<EditorControllerDelegate*>(delegate);
    delegate_.object = delegate_.interface ? delegate : nullptr;
}

void EditorController::registerMessageHandlers()
{
    EditorScriptMessageRouter* router = editorView_->messageRouter();
    QPointer<EditorController> weak(this);
    auto contentChanged = std::make_unique<MessageHandler::OnContentChanged>(editorView_);
    contentChanged->sink = [weak](const EditorContentChange& change) {
        if (!weak)
            return;
        weak->contentChanged(change);
        if (weak && weak->delegate())
            weak->delegate()->editorDidChangeContent(change);
    };
    router->add(std::move(contentChanged));
    auto cancel = std::make_unique<MessageHandler::CancelSearch>(editorView_);
    cancel->sink = [weak] {
        if (weak && weak->delegate())
            weak->delegate()->editorRequiresCancelSearch();
    };
    router->add(std::move(cancel));
    auto setSearch = std::make_unique<MessageHandler::SetSearchString>(editorView_);
    setSearch->sink = [weak](const QString& text) {
        if (weak && weak->delegate())
            weak->delegate()->editorRequiresSetSearchString(text);
    };
    router->add(std::move(setSearch));
}

std::optional<QVariant> EditorController::evaluate(const ScriptInvocation& invocation)
{
    return view()->editorBridge()->evaluate(invocation);
}

void EditorController::contentChanged(const EditorContentChange& change)
{
    if (change.changeType != EditorContentChange::ChangeType::modelContent || !change.modelID || !change.version)
        return;
    const auto found = copies_.find(*change.modelID);
    if (found == copies_.end())
        return;
    TextCopy& copy = *found;
    const qint64 version = *change.version;
    if (version <= copy.version)
        return; // already in the copy (taken from an answer)
    std::optional<QString> changed;
    if (copy.exact && version == copy.version + 1)
        changed = applyEditorChanges(copy.text, change.changes);
    copy.version = version;
    if (changed) {
        copy.text = *changed;
        return;
    }
    copy.exact = false;
    if (*change.modelID == currentModel_ && !resyncing_) {
        resyncing_ = true;
        fetchText([this](const std::optional<QString>& text) {
            resyncing_ = false;
            // Changes that went by while the answer was on its way: again.
            if (!text && currentModel_ && copies_.contains(*currentModel_) && isRemoteEdtiorLoaded_) {
                resyncing_ = true;
                fetchText([this](const std::optional<QString>&) { resyncing_ = false; });
            }
        });
    }
}

void EditorController::adoptText(const QString& model, qint64 version, const QString& text)
{
    auto found = copies_.find(model);
    // A copy the notices already took further keeps its text.
    if (found != copies_.end() && found->exact && found->version > version)
        return;
    copies_.insert(model, {version, text, true});
}

void EditorController::adoptAnswer(const std::optional<QVariant>& answer, const std::optional<QString>& text)
{
    if (!answer || answer->typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = answer->toMap();
    const QVariant model = map.value(QStringLiteral("model"));
    const auto version = editorInteger(map.value(QStringLiteral("version")));
    if (model.typeId() != QMetaType::QString || !version)
        return;
    makeCurrent(model.toString());
    if (text) {
        adoptText(model.toString(), *version, *text);
        return;
    }
    const QVariant answered = map.value(QStringLiteral("text"));
    if (answered.typeId() == QMetaType::QString)
        adoptText(model.toString(), *version, answered.toString());
}

void EditorController::makeCurrent(const std::optional<QString>& model)
{
    if (currentModel_ && currentModel_ != model && !cachedModels_.contains(*currentModel_))
        copies_.remove(*currentModel_);
    currentModel_ = model;
}

void EditorController::forgetModels()
{
    copies_.clear();
    cachedModels_.clear();
    currentModel_.reset();
}

std::optional<QString> EditorController::mirroredText()
{
    if (editorView_)
        editorView_->messageRouter()->flush();
    if (!currentModel_)
        return std::nullopt;
    const auto found = copies_.constFind(*currentModel_);
    if (found == copies_.constEnd() || !found->exact)
        return std::nullopt;
    return found->text;
}

struct EditorController::TextFetch {
    bool finished = false;
    std::function<void(std::optional<QString>)> done;
    // What the view had handed to the page when it was asked.
    qint64 inputs = 0;
    // Keys the page's latest answer had not seen yet.
    qint64 keysBehind = 0;
};

bool EditorController::hasUnreportedInput() const
{
    return editorView_ && isRemoteEdtiorLoaded_ && editorView_->webView()->inputsSent() > inputsReported_;
}

void EditorController::fetchText(std::function<void(std::optional<QString>)> done)
{
    auto fetch = std::make_shared<TextFetch>();
    fetch->done = std::move(done);
    fetch->inputs = view()->webView()->inputsSent();
    QPointer<EditorController> weak(this);
    QTimer::singleShot(static_cast<int>(EditorBridge::waitSeconds() * 1000), this, [weak, fetch] {
        if (!weak || std::exchange(fetch->finished, true))
            return;
        // Keys still not seen are taken for keys the engine kept to itself.
        weak->keysNeverSeen_ += fetch->keysBehind;
        weak->inputsReported_ = std::max(weak->inputsReported_, fetch->inputs);
        fetch->done(weak->mirroredText());
    });
    askTextState(fetch);
}

void EditorController::askTextState(const std::shared_ptr<TextFetch>& fetch)
{
    QPointer<EditorController> weak(this);
    // Never from inside the page's answer: what `done` does may wait.
    const auto finish = [weak, fetch] {
        if (std::exchange(fetch->finished, true))
            return;
        if (weak)
            weak->inputsReported_ = std::max(weak->inputsReported_, fetch->inputs);
        QTimer::singleShot(0, weak, [weak, fetch] {
            if (weak)
                fetch->done(weak->mirroredText());
        });
    };
    view()->editorBridge()->start(
        {QStringLiteral("GetTextState"), QStringLiteral("return window.editorController.getTextState();"), {}},
        [weak, fetch, finish](EditorCallResult result) {
            if (!weak || fetch->finished)
                return;
            auto* answer = std::get_if<std::optional<QVariant>>(&result);
            if (!answer) {
                finish();
                return;
            }
            weak->adoptAnswer(*answer, std::nullopt);
            // A script call may overtake key presses the engine has not
            // handed to the page yet: the text would miss what was typed
            // just before the question. On a busy machine they may take
            // seconds: the page is asked again for as long as it is waited
            // for.
            // -1: the page did not say (a plain count, not an optional,
            // which GCC 12 takes for uninitialized here at -O2).
            const qint64 seen = answer->has_value()
                                    ? editorInteger((*answer)->toMap().value(QStringLiteral("keys"))).value_or(-1)
                                    : -1;
            if (seen >= 0) {
                const qint64 unseen = weak->view()->webView()->keysSent() - seen;
                // Keys taken for kept that the page has seen after all were
                // only late.
                weak->keysNeverSeen_ = std::clamp<qint64>(unseen, 0, weak->keysNeverSeen_);
                fetch->keysBehind = std::max<qint64>(0, unseen - weak->keysNeverSeen_);
                if (fetch->keysBehind > 0) {
                    QTimer::singleShot(10, weak, [weak, fetch] {
                        if (weak && !fetch->finished)
                            weak->askTextState(fetch);
                    });
                    return;
                }
            }
            finish();
        });
}

void EditorController::loadRemoteEditor()
{
    isRemoteEdtiorLoaded_ = false;
    keysNeverSeen_ = 0;
    view()->loadEditor();
    // What went to an earlier page is gone with it.
    inputsReported_ = view()->webView()->inputsSent();
    isRemoteEdtiorLoaded_ = true;
}

void EditorController::clear(bool keepContents)
{
    if (!isRemoteEdtiorLoaded_ || isEditorClean_ || !editorView_)
        return;
    editorView_->editorBridge()->start(keepContents ? EditorCall::ClearSearch() : EditorCall::Clear());
    if (!keepContents)
        makeCurrent(std::nullopt);
    editorView_->dummyScrollView()->setDocumentSize(QSize());
    isEditorClean_ = true;
}

void EditorController::focus()
{
    try {
        evaluate(EditorCall::Focus());
    } catch (...) {
        logEditorFailure("focusing the editor");
    }
}

void EditorController::updateOption(RemoteEditorOptionKey key, const QJsonValue& value)
{
    evaluate(EditorCall::UpdateOptions({{key, value}}));
}

void EditorController::updateOptions(const EditorOptions& options)
{
    if (options.empty())
        return;
    evaluate(EditorCall::UpdateOptions(options));
}

QString EditorController::getText()
{
    const std::optional<QVariant> answer = evaluate(EditorCall::GetText());
    if (!isText(answer))
        throw EditorError(EditorError::Kind::mismatchingReturnType);
    return answer->toString();
}

void EditorController::setText(const QString& string, const QString& language, const EditorOptions& editorOptions,
                               bool focusAtStart)
{
    isEditorClean_ = false;
    adoptAnswer(evaluate(guardedByGeneration(EditorCall::SetText(string, language, editorOptions, focusAtStart))),
                editorLineFeeds(string));
}

ScriptInvocation EditorController::guardedByGeneration(ScriptInvocation invocation)
{
    // A text call made while an older one is still on its way (its pieces
    // going over) is newer: the page drops the older one when it arrives.
    const quint64 generation = ++textGeneration_;
    invocation.functionBody = QStringLiteral("if ((window.__vardunTextGeneration || 0) > %1) return;"
                                             "window.__vardunTextGeneration = %1;")
                                  .arg(generation)
                              + invocation.functionBody;
    return invocation;
}

void EditorController::setLanguage(const QString& language)
{
    evaluate(EditorCall::SetLanguage(language));
}

void EditorController::replaceText(const QString& string)
{
    isEditorClean_ = false;
    adoptAnswer(evaluate(guardedByGeneration(EditorCall::ReplaceText(string))), editorLineFeeds(string));
}

void EditorController::clearCachedModels()
{
    evaluate(EditorCall::ClearCachedModels());
    for (const QString& model : std::exchange(cachedModels_, {})) {
        if (model != currentModel_)
            copies_.remove(model);
    }
}

QString EditorController::cacheCurrentModel()
{
    const std::optional<QVariant> answer = evaluate(EditorCall::CacheCurrentModel());
    if (!answer)
        throw EditorError(EditorError::Kind::editorModelNotSpecified);
    if (!isText(answer))
        throw EditorError(EditorError::Kind::mismatchingReturnType);
    cachedModels_.insert(answer->toString());
    return answer->toString();
}

bool EditorController::restoreCachedModel(const QString& id)
{
    isEditorClean_ = false;
    const std::optional<QVariant> answer = evaluate(EditorCall::RestoreCachedModel(id));
    if (!answer || answer->typeId() != QMetaType::Bool)
        throw EditorError(EditorError::Kind::mismatchingReturnType);
    if (answer->toBool())
        makeCurrent(id);
    return answer->toBool();
}

void EditorController::removeCachedModel(const QString& id)
{
    if (!view()->editorBridge())
        return;
    cachedModels_.remove(id);
    if (id != currentModel_)
        copies_.remove(id);
    view()->editorBridge()->start({QStringLiteral("RemoveCachedModel"),
                                   QStringLiteral("return window.editorController.removeCachedModel(id);"),
                                   {{QStringLiteral("id"), id}}});
}

QString EditorController::getTextFromCachedModel(const QString& id)
{
    const std::optional<QVariant> answer = evaluate(EditorCall::GetTextFromCachedModel(id));
    if (!answer)
        throw EditorError(EditorError::Kind::cachedModelDoesNotExist);
    if (!isText(answer))
        throw EditorError(EditorError::Kind::mismatchingReturnType);
    return answer->toString();
}

std::optional<QString> EditorController::getCurrentModelID()
{
    const std::optional<QVariant> answer = evaluate(EditorCall::GetCurrentModelID());
    if (!isText(answer))
        return std::nullopt;
    return answer->toString();
}

EditorSearchCount EditorController::searchContent(const QString& text, bool matchCase, bool matchWord, bool useRegexp,
                                                  int limitResultCount, bool focusMatch)
{
    const std::optional<QVariant> answer = evaluate(
        EditorCall::Search(text, matchCase, matchWord, useRegexp, limitResultCount, focusMatch));
    if (!answer || answer->typeId() != QMetaType::QVariantMap)
        throw EditorError(EditorError::Kind::mismatchingReturnType);
    const QVariantMap map = answer->toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!editorInteger(it.value()))
            throw EditorError(EditorError::Kind::mismatchingReturnType);
    }
    if (!map.contains(QStringLiteral("total")) || !map.contains(QStringLiteral("focus")))
        throw EditorError(EditorError::Kind::mismatchingReturnType);
    return {static_cast<int>(*editorInteger(map.value(QStringLiteral("total")))),
            static_cast<int>(*editorInteger(map.value(QStringLiteral("focus"))))};
}

void EditorController::cancelSearch()
{
    try {
        evaluate(EditorCall::CancelSearch());
    } catch (...) {
        logEditorFailure("cancelling the editor's search");
    }
}

int EditorController::findNextMatch()
{
    const std::optional<QVariant> answer = evaluate(EditorCall::FindNextMatch());
    const auto value = answer ? editorInteger(*answer) : std::nullopt;
    return value ? static_cast<int>(*value) : -1;
}

int EditorController::findPreviousMatch()
{
    const std::optional<QVariant> answer = evaluate(EditorCall::FindPreviousMatch());
    const auto value = answer ? editorInteger(*answer) : std::nullopt;
    return value ? static_cast<int>(*value) : -1;
}

QString EditorController::getSelectionValue()
{
    const std::optional<QVariant> answer = evaluate(EditorCall::GetSelectionValue());
    return isText(answer) ? answer->toString() : QString();
}

void EditorController::revealCurrent()
{
    evaluate(EditorCall::RevealCurrent());
}

} // namespace vardun

#include "moc_EditorController.cpp"
