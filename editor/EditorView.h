#pragma once

// The host of the editor page: a web view showing the page of the
// configuration's mode from the program's resources, the scroll bars that
// mirror the page, and the bridge that runs script calls. Loading is
// synchronous for the caller: loadEditor() spins the main event loop until
// the page reports "Created", reports an error, or the user gives up after
// the waits of 5 s ("The editor is taking longer than expected to load";
// a second expiry ends with "The app may be corrupted. Consider
// reinstalling it."). Links never navigate the view: only the page itself
// loads. When the page's renderer ends, the load and the calls waiting end
// with an error and pageEnded() asks for a new load. Main thread only.

#include "editor/DummyScrollView.h"
#include "editor/EditorBridge.h"
#include "editor/EditorTypes.h"
#include "editor/MessageHandlers.h"
#include "foundation/widgets/ResponderChain.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QEventLoop;
class QWebChannel;

namespace vardun {

class AlertPresenter;
class EditorView;

// What the page's editing commands may do now.
struct EditingState {
    bool canUndo = false;
    bool canRedo = false;
    bool hasSelection = false;
    bool readOnly = true;
};

// Asks the page what its editing commands can do; nothing can on any
// failure.
class UserInterfaceItemValidationProxy {
public:
    explicit UserInterfaceItemValidationProxy(std::weak_ptr<EditorBridge> bridge) : editorBridge(std::move(bridge)) {}
    bool canUndo() const;
    bool canRedo() const;
    EditingState editingState() const;

    std::weak_ptr<EditorBridge> editorBridge;
};

// The page: navigations other than to the editor's own page are refused.
class EditorPage final : public QWebEnginePage {
    Q_OBJECT

public:
    EditorPage(QWebEngineProfile* profile, EditorView* host);
    // A page loading `url` before any view hosts it (warmUpEditorPages()).
    EditorPage(QWebEngineProfile* profile, const QUrl& url);

    // The view that takes a page made without one; it owns the page.
    void setHost(EditorView* host);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    QPointer<EditorView> host_;
    QUrl ownURL_;
};

class EditorWebView final : public QWebEngineView, public MenuItemValidation {
    Q_OBJECT

public:
    explicit EditorWebView(QWidget* parent = nullptr);

    std::unique_ptr<UserInterfaceItemValidationProxy> userInterfaceItemValidationProxy;

    // The Edit menu's commands on the page's text: Undo and Redo when the
    // page has a step to take; Copy with text selected, Cut and Delete too
    // where the text can change, Paste wherever it can; Select All and
    // Center Selection always. Other commands are left to others.
    bool validateMenuItem(QAction* item) override;

    // The key presses handed to the page since it was last loaded: the page
    // counts those it has seen, so that an answer about its text can be
    // told from one that overtook keys still on their way.
    qint64 keysSent() const { return keysSent_; }
    void resetKeysSent() { keysSent_ = 0; }
    // Everything handed to the page that may change its text (keys, clicks,
    // drops, input methods, the Edit menu's commands), counted for good: a
    // reader of the text learns whether the page was asked since.
    qint64 inputsSent() const { return inputsSent_; }

protected:
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // A failed page call beeps. Cut, Copy and Paste go through the
    // application's clipboard.
    void undo(QObject* sender = nullptr);
    void redo(QObject* sender = nullptr);
    void cut(QObject* sender = nullptr);
    void copy(QObject* sender = nullptr);
    void paste(QObject* sender = nullptr);
    void performDelete(QObject* sender = nullptr);
    void selectAll(QObject* sender = nullptr);
    void centerSelectionInVisibleArea(QObject* sender = nullptr);

private:
    std::optional<QVariant> runOrBeep(const ScriptInvocation& invocation);
    EditingState editingState();

    qint64 keysSent_ = 0;
    qint64 inputsSent_ = 0;
    // The page's answer for the items of one menu as it opens, until the
    // event loop turns.
    std::optional<EditingState> editingState_;
};

class EditorView final : public QWidget, public DummyScrollViewDelegate {
    Q_OBJECT

public:
    enum class LoadingStateKind { failure, initial, success };

    // `alerts` outlives the view.
    EditorView(EditorConfiguration* configuration, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~EditorView() override;

    EditorConfiguration* configuration() const { return configuration_; }
    const std::optional<QUrl>& editorURL() const { return editorURL_; }
    EditorWebView* webView() const { return webView_; }
    EditorPage* page() const { return page_; }
    DummyScrollView* dummyScrollView() const { return dummyScrollView_; }
    EditorBridge* editorBridge() const override { return editorBridge_.get(); }
    EditorScriptMessageRouter* messageRouter() const { return router_; }
    std::optional<LoadingStateKind> loadingState() const;
    bool isRemoteEditorCreated() const { return isRemoteEditorCreated_; }

    // Returns once the page has been created; throws EditorError
    // (fileDoesNotExist, loadingCancelled, editorIsAlreadyLoading), the
    // page's RemoteEditorError or the navigation's error.
    void loadEditor();
    // "editorState" "Created": sends the initial options and the accent
    // colours, then ends the load. Nothing without a load in progress.
    void handleEditorCreated();
    // Ends a load in progress with `error`.
    void failLoading(std::exception_ptr error);
    // The palette's text cursor and selection colours to the page.
    void updateAccentColors();

    // Whether the navigation to `url` is the editor's own page.
    bool allowsNavigation(const QUrl& url) const;
    // A navigation of the page goes ahead: the page is not created until
    // it reports "Created" again.
    void navigationAccepted() { isRemoteEditorCreated_ = false; }

signals:
    // The page's renderer ended (crashed, killed, out of memory): a load
    // and the calls waiting for it have failed, and the page must be
    // loaded again.
    void pageEnded();

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    struct LoadingState {
        LoadingStateKind kind = LoadingStateKind::initial;
        std::exception_ptr error;
    };
    void setLoadingState(LoadingState state);

    EditorConfiguration* configuration_;
    AlertPresenter& alerts_;
    std::optional<QUrl> editorURL_;
    DummyScrollView* dummyScrollView_;
    EditorWebView* webView_;
    EditorPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    EditorScriptMessageRouter* router_ = nullptr;
    // The page was warmed up before this view and has not been loaded by it.
    bool pageIsWarm_ = false;
    std::shared_ptr<EditorBridge> editorBridge_;
    std::optional<LoadingState> loadingState_;
    QEventLoop* loadLoop_ = nullptr;
    bool isRemoteEditorCreated_ = false;
};

// The profile every editor page shares: in memory only, nothing on disk.
QWebEngineProfile* editorWebProfile();

// The web engine's flag that puts the editor pages (one site) in one
// renderer process; in QTWEBENGINE_CHROMIUM_FLAGS before the engine starts.
inline constexpr char kEditorPagesShareOneProcessFlag[] = "--process-per-site";

// Starts the web engine and loads a hidden viewer page (the inspectors'
// Text view's), kept warm: the first view of that mode made once the page
// has started takes it and loads nothing, and a new page is warmed for the
// next 2 s later, or before any editor page goes, so that one always keeps
// the renderer running. Editors of the other modes start in that renderer
// (with the flag above), which has the page's script compiled. Returns the
// page kept warm now (the same one until a view takes it), or nothing when
// the editor's resources are missing.
QWebEnginePage* warmUpEditorPages();
// Whether the page kept warm has started (a view would take it).
bool isWarmEditorPageReady();
// Deletes the page kept warm and warms no other (at the quit: a page must
// go before the profile); warmUpEditorPages() starts again.
void endEditorPagesWarmUp();

} // namespace vardun
