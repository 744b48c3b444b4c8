#pragma once

// The one way into the code editor. Its view is the page host (EditorView);
// every operation runs one page call and, but for clear() and
// removeCachedModel(), waits for the answer on the main event loop (see
// EditorBridge). Page events reach the delegate: content changes, and the
// page's requests to cancel the search or to search for a text.
//
// The controller keeps a copy of the text of every model it made or
// cached: the page sends each change of the current model, numbered, and
// the copy follows it, so the text is known without asking the page (see
// mirroredText()).
//
// isEditorClean is true while the page holds no text this controller put
// there since the last clear(); a clear of a clean editor sends nothing.
// When the page's renderer ends, the editor counts as unloaded (and clean)
// until the host loads it again. The page's questions (it is slow to load
// or to answer) go through the host's alert presenter.
// Main thread only.

#include "editor/EditorTypes.h"
#include "editor/EditorView.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
#include <utility>

namespace vardun {

struct EditorSearchCount {
    int total = 0;
    int focus = -1;
};

class EditorController final : public QObject {
    Q_OBJECT

public:
    // `configuration` and `alerts` outlive the controller.
    EditorController(EditorConfiguration& configuration, AlertPresenter& alerts, QObject* parent = nullptr);
    ~EditorController() override;

    // Made (with its page handlers) on first use, whatever asks for it
    // first; viewMade() tells the host, which places it.
    EditorView* view();
    EditorView* editorView() const { return editorView_; }
    EditorConfiguration& configuration() const { return *configuration_; }

    EditorControllerDelegate* delegate() const { return delegate_.get(); }
    // A QObject implementing EditorControllerDelegate; held weakly.
    void setDelegate(QObject* delegate);

    bool isEditorClean() const { return isEditorClean_; }
    bool isRemoteEdtiorLoaded() const { return isRemoteEdtiorLoaded_; }

    void loadRemoteEditor();
    // clearSearch() when keeping the contents, else clear(); not waited for.
    void clear(bool keepContents);
    // Failures are ignored.
    void focus();
    void updateOption(RemoteEditorOptionKey key, const QJsonValue& value);
    // An empty map sends nothing.
    void updateOptions(const EditorOptions& options);
    QString getText();
    // The current model's text as the page's change notices tell it, once
    // the notices that have arrived are handled; never waits for the page.
    // None while the copy is not known to be exact (no model shown, a
    // notice missed or not fitting, the page ended).
    std::optional<QString> mirroredText();
    // The text the page holds now, without waiting: `done` runs on a later
    // turn of the event loop with the copy brought up to the page's answer,
    // or, when the page does not answer within EditorBridge::waitSeconds(),
    // with mirroredText() as it is then. The page is asked again while keys
    // the view handed over have not reached it yet, within the same wait;
    // keys it never sees by then count as kept by the engine until the
    // page reports them after all.
    void fetchText(std::function<void(std::optional<QString>)> done);
    // Whether input was handed to the page (a key, a click, an Edit menu
    // command) since a fetchText() began that has ended: until the page is
    // asked, mirroredText() may miss what that input changed.
    bool hasUnreportedInput() const;
    void setText(const QString& string, const QString& language, const EditorOptions& editorOptions, bool focusAtStart);
    void setLanguage(const QString& language);
    void replaceText(const QString& string);
    void clearCachedModels();
    QString cacheCurrentModel();
    bool restoreCachedModel(const QString& id);
    // Not waited for; a failure is never seen.
    void removeCachedModel(const QString& id);
    QString getTextFromCachedModel(const QString& id);
    std::optional<QString> getCurrentModelID();
    EditorSearchCount searchContent(const QString& text, bool matchCase, bool matchWord, bool useRegexp,
                                    int limitResultCount, bool focusMatch);
    // Failures are ignored.
    void cancelSearch();
    // -1 when the page answers no match.
    int findNextMatch();
    int findPreviousMatch();
    // "" when the page answers no text.
    QString getSelectionValue();
    void revealCurrent();

signals:
    void viewMade(EditorView* view);

private:
    std::optional<QVariant> evaluate(const ScriptInvocation& invocation);
    ScriptInvocation guardedByGeneration(ScriptInvocation invocation);
    void registerMessageHandlers();
    void contentChanged(const EditorContentChange& change);
    // The page's answer {model, version[, text]} to a call that set the text.
    void adoptAnswer(const std::optional<QVariant>& answer, const std::optional<QString>& text);
    void adoptText(const QString& model, qint64 version, const QString& text);
    void makeCurrent(const std::optional<QString>& model);
    void forgetModels();
    struct TextFetch;
    void askTextState(const std::shared_ptr<TextFetch>& fetch);

    struct TextCopy {
        qint64 version = 0;
        QString text;
        bool exact = true;
    };
    // The models whose text the page may still show: the current one and
    // those cached.
    QHash<QString, TextCopy> copies_;
    std::optional<QString> currentModel_;
    QSet<QString> cachedModels_;
    bool resyncing_ = false;
    // Key presses the view counted that the page never reported (a key the
    // engine kept to itself): not waited for again.
    qint64 keysNeverSeen_ = 0;
    // The view's input count when the last fetch that ended began.
    qint64 inputsReported_ = 0;

    QPointer<EditorView> editorView_;
    bool isEditorClean_ = true;
    struct WeakEditorDelegate {
        QPointer<QObject> object;
        EditorControllerDelegate* interface = nullptr;
        EditorControllerDelegate* get() const { return object ? interface : nullptr; }
    } delegate_;
    EditorConfiguration* configuration_;
    AlertPresenter& alerts_;
    bool isRemoteEdtiorLoaded_ = false;
    quint64 textGeneration_ = 0;
};

} // namespace vardun
