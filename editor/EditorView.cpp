#include "editor/EditorView.h"

#include "editor/EditorTypes.h"
#include "foundation/alerts/Alert.h"
#include "foundation/widgets/DeferredDeletionHold.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace vardun {

namespace {

bool booleanAnswer(const std::weak_ptr<EditorBridge>& weak, const ScriptInvocation& invocation)
{
    const std::shared_ptr<EditorBridge> bridge = weak.lock();
    if (!bridge)
        return false;
    try {
        const std::optional<QVariant> answer = bridge->evaluate(invocation);
        return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
    } catch (...) {
        logEditorFailure("asking the editor whether a command can run");
        return false;
    }
}

// The page of that name in the editor's resources; nothing when it is missing.
std::optional<QUrl> editorPageURL(const QString& pageName)
{
    const QString web = editorResourceBundlePath() + QStringLiteral("/web");
    const QString file = web + QLatin1Char('/') + pageName + QStringLiteral(".html");
    if (!QFileInfo(web).isDir() || !QFileInfo(file).isFile())
        return std::nullopt;
    // ":/x" is "qrc:/x"; a plain path is a local file.
    return file.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + file) : QUrl::fromLocalFile(file);
}

// The page of a configuration's mode.
QString editorPageName(const EditorConfiguration* configuration)
{
    if (configuration && configuration->mode && *configuration->mode != EditorConfiguration::EditorMode::editor)
        return rawValue(*configuration->mode);
    return QStringLiteral("editor");
}

// What every editor page gets before it loads, whoever hosts it.
void prepareEditorPage(QWebEnginePage& page, const QColor& background)
{
    QWebEngineSettings* settings = page.settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The page comes from the resources and reads no file: a script in it
    // (a body's text is data, but still) gets no way to the disk.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    page.setBackgroundColor(background);
}

// The page kept warm, with its web channel and the router the page talks
// to (both its children), until a view takes them.
struct WarmEditorPage {
    QPointer<EditorPage> page;
    QUrl url;
    QWebChannel* channel = nullptr;
    EditorScriptMessageRouter* router = nullptr;
    bool started = false;
};

struct WarmUp {
    WarmEditorPage current;
    bool ended = false;
    // A view took the last page and the next is not warmed yet.
    bool nextPending = false;
};

// The next page waits a little: made at once, its making and its start in
// the renderer held up the first calls of the view that took the last one
// (by 0.6 s on a busy machine).
constexpr int nextWarmUpDelayMilliseconds = 2000;

WarmUp& warmUp()
{
    static WarmUp state;
    return state;
}

// "editorState" "Created" of the page kept warm: no view waits for it yet.
class WarmPageStarted final : public MessageHandlerCommon {
public:
    explicit WarmPageStarted(EditorScriptMessageRouter* router) : MessageHandlerCommon(nullptr), router_(router) {}
    QString name() const override { return QStringLiteral("editorState"); }
    void handle(const QVariant& body) override
    {
        const QVariant state = body.toMap().value(QStringLiteral("state"));
        if (warmUp().current.router == router_ && state.toString() == QLatin1String("Created"))
            warmUp().current.started = true;
    }

private:
    EditorScriptMessageRouter* router_;
};

QString warmPageName()
{
    return rawValue(EditorConfiguration::EditorMode::viewer);
}

void warmUpNextPage()
{
    WarmUp& state = warmUp();
    if (std::exchange(state.nextPending, false) && !state.ended && !state.current.page)
        warmUpEditorPages();
}

// The page kept warm, if it has started and shows `url`. The next is warmed
// a little later, or before any editor page goes (~EditorView), so that
// the renderer never ends between them: a page given a renderer that is
// ending never loads.
std::optional<WarmEditorPage> takeWarmEditorPage(const QUrl& url)
{
    WarmUp& state = warmUp();
    if (!state.current.page || !state.current.started || state.current.url != url)
        return std::nullopt;
    const WarmEditorPage taken = std::exchange(state.current, {});
    if (!state.ended) {
        state.nextPending = true;
        QTimer::singleShot(nextWarmUpDelayMilliseconds, qApp, [] { warmUpNextPage(); });
    }
    return taken;
}

} // namespace

QWebEngineProfile* editorWebProfile()
{
    // Off the record: no cache or storage written for the editor pages.
    static QWebEngineProfile* profile = new QWebEngineProfile(qApp);
    return profile;
}

QWebEnginePage* warmUpEditorPages()
{
    WarmUp& state = warmUp();
    state.ended = false;
    if (state.current.page)
        return state.current.page;
    const std::optional<QUrl> url = editorPageURL(warmPageName());
    if (!url)
        return nullptr;
    auto* page = new EditorPage(editorWebProfile(), *url);
    prepareEditorPage(*page, QApplication::palette().color(QPalette::Window));
    auto* channel = new QWebChannel(page);
    auto* router = new EditorScriptMessageRouter(page);
    router->add(std::make_unique<WarmPageStarted>(router));
    channel->registerObject(QStringLiteral("editorHost"), router);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    // A renderer that ended takes the page with it: views load their own.
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, qApp, [page = QPointer<EditorPage>(page)] {
        if (page && warmUp().current.page == page) {
            warmUp().current = {};
            page->deleteLater();
        }
    });
    static const bool quitConnected = [] {
        // Gone before the profile: a page that outlives it takes the engine down.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { endEditorPagesWarmUp(); });
        return true;
    }();
    (void)quitConnected;
    state.current = {page, *url, channel, router, false};
    page->load(*url);
    return page;
}

bool isWarmEditorPageReady()
{
    return warmUp().current.page && warmUp().current.started;
}

void endEditorPagesWarmUp()
{
    WarmUp& state = warmUp();
    state.ended = true;
    state.nextPending = false;
    delete std::exchange(state.current, {}).page.data();
}

bool UserInterfaceItemValidationProxy::canUndo() const
{
    return booleanAnswer(editorBridge, EditorCall::CanUndo());
}

bool UserInterfaceItemValidationProxy::canRedo() const
{
    return booleanAnswer(editorBridge, EditorCall::CanRedo());
}

EditingState UserInterfaceItemValidationProxy::editingState() const
{
    const std::shared_ptr<EditorBridge> bridge = editorBridge.lock();
    if (!bridge)
        return {};
    try {
        const std::optional<QVariant> answer = bridge->evaluate(EditorCall::EditingState());
        if (!answer || answer->typeId() != QMetaType::QVariantMap)
            return {};
        const QVariantMap state = answer->toMap();
        const auto flag = [&state](const char* name, bool absent) {
            const QVariant value = state.value(QLatin1String(name));
            return value.typeId() == QMetaType::Bool ? value.toBool() : absent;
        };
        return {flag("canUndo", false), flag("canRedo", false), flag("hasSelection", false), flag("readOnly", true)};
    } catch (...) {
        logEditorFailure("asking the editor what its editing commands can do");
        return {};
    }
}

// ---- Page and web view -------------------------------------------------------

EditorPage::EditorPage(QWebEngineProfile* profile, EditorView* host) : QWebEnginePage(profile, host), host_(host) {}

EditorPage::EditorPage(QWebEngineProfile* profile, const QUrl& url) : QWebEnginePage(profile), ownURL_(url) {}

void EditorPage::setHost(EditorView* host)
{
    host_ = host;
    setParent(host);
}

bool EditorPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (!isMainFrame)
        return false;
    if (!host_)
        return !ownURL_.isEmpty() && url == ownURL_;
    if (!host_->allowsNavigation(url))
        return false;
    // A refused navigation starts a load that never commits: only an
    // accepted one ends the page that reported "Created".
    host_->navigationAccepted();
    return true;
}

EditorWebView::EditorWebView(QWidget* parent) : QWebEngineView(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
}

void EditorWebView::childEvent(QChildEvent* event)
{
    // The page's keys go to the widget the engine adds as the view's child.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QWebEngineView::childEvent(event);
}

bool EditorWebView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        ++keysSent_;
        ++inputsSent_;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::Drop:
    case QEvent::InputMethod:
        ++inputsSent_;
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

bool EditorWebView::validateMenuItem(QAction* item)
{
    if (!item || !userInterfaceItemValidationProxy)
        return false;
    const QString command = menuItemSelector(*item);
    if (command == QLatin1String("centerSelectionInVisibleArea:") || command == QLatin1String("selectAll:"))
        return true;
    const bool undo = command == QLatin1String("undo:");
    const bool redo = command == QLatin1String("redo:");
    const bool copy = command == QLatin1String("copy:");
    const bool changesSelection = command == QLatin1String("cut:") || command == QLatin1String("delete:");
    const bool paste = command == QLatin1String("paste:");
    if (!undo && !redo && !copy && !changesSelection && !paste)
        return false;
    const EditingState state = editingState();
    if (undo)
        return state.canUndo;
    if (redo)
        return state.canRedo;
    if (copy)
        return state.hasSelection;
    if (paste)
        return !state.readOnly;
    return state.hasSelection && !state.readOnly;
}

EditingState EditorWebView::editingState()
{
    if (!editingState_) {
        // The page is asked in a nested wait, in which this view may go.
        const QPointer<EditorWebView> self(this);
        EditingState state = userInterfaceItemValidationProxy->editingState();
        if (!self)
            return state;
        editingState_ = state;
        QTimer::singleShot(0, this, [this] { editingState_.reset(); });
    }
    return *editingState_;
}

std::optional<QVariant> EditorWebView::runOrBeep(const ScriptInvocation& invocation)
{
    editingState_.reset();
    ++inputsSent_;
    if (!userInterfaceItemValidationProxy)
        return std::nullopt;
    const std::shared_ptr<EditorBridge> bridge = userInterfaceItemValidationProxy->editorBridge.lock();
    if (!bridge)
        return std::nullopt;
    try {
        return bridge->evaluate(invocation);
    } catch (...) {
        logEditorFailure("running an editing command");
        systemBeep();
        return std::nullopt;
    }
}

void EditorWebView::undo(QObject*)
{
    runOrBeep(EditorCall::Undo());
}

void EditorWebView::redo(QObject*)
{
    runOrBeep(EditorCall::Redo());
}

void EditorWebView::cut(QObject*)
{
    if (const std::optional<QVariant> cut = runOrBeep(EditorCall::CutSelection()); cut && !cut->toString().isEmpty())
        QApplication::clipboard()->setText(cut->toString());
}

void EditorWebView::copy(QObject*)
{
    const std::optional<QVariant> selected = runOrBeep(EditorCall::GetSelectionValue());
    if (selected && !selected->toString().isEmpty())
        QApplication::clipboard()->setText(selected->toString());
}

void EditorWebView::paste(QObject*)
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        runOrBeep(EditorCall::InsertText(text));
}

void EditorWebView::performDelete(QObject*)
{
    runOrBeep(EditorCall::DeleteSelection());
}

void EditorWebView::selectAll(QObject*)
{
    runOrBeep(EditorCall::SelectAll());
}

void EditorWebView::centerSelectionInVisibleArea(QObject*)
{
    runOrBeep(EditorCall::RevealCurrent());
}

// ---- Host --------------------------------------------------------------------

EditorView::EditorView(EditorConfiguration* configuration, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , configuration_(configuration)
    , alerts_(alerts)
    , dummyScrollView_(new DummyScrollView(this))
    , webView_(new EditorWebView)
{
    // An opaque page, of the colour the view stands on: Qt WebEngine draws
    // a see-through page over every widget of its window, whatever their
    // order, so that a notice floated over the text would lie under it.
    const QColor background = palette().color(QPalette::Window);
    const std::optional<QUrl> url = editorPageURL(editorPageName(configuration_));
    if (std::optional<WarmEditorPage> warm = url ? takeWarmEditorPage(*url) : std::nullopt) {
        // Started already: loadEditor() loads nothing.
        page_ = warm->page;
        page_->setHost(this);
        page_->setBackgroundColor(background);
        channel_ = warm->channel;
        channel_->setParent(this);
        router_ = warm->router;
        router_->setParent(this);
        editorURL_ = url;
        pageIsWarm_ = true;
        isRemoteEditorCreated_ = true;
    } else {
        page_ = new EditorPage(editorWebProfile(), this);
        prepareEditorPage(*page_, background);
        channel_ = new QWebChannel(this);
        router_ = new EditorScriptMessageRouter(this);
        channel_->registerObject(QStringLiteral("editorHost"), router_);
        page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    }
    webView_->setPage(page_);

    // In place of the warm page's own handler of "editorState", if any.
    for (auto& handler : std::initializer_list<MessageHandlerCommon*> {
             new MessageHandler::OnError(this), new MessageHandler::Logging(this), new MessageHandler::OpenLink(this),
             new MessageHandler::PlaySystemBeep(this), new MessageHandler::EditorStateChanged(this),
             new MessageHandler::ResizeContent(this), new MessageHandler::ScrollContent(this)})
        router_->add(std::unique_ptr<MessageHandlerCommon>(handler));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dummyScrollView_);
    dummyScrollView_->setContentWidget(webView_);
    dummyScrollView_->setDelegate(this);

    editorBridge_ = std::make_shared<EditorBridge>(page_, alerts_, this);
    webView_->userInterfaceItemValidationProxy = std::make_unique<UserInterfaceItemValidationProxy>(editorBridge_);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(webView_);

    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        const QString ended = QStringLiteral("The editor page ended.");
        isRemoteEditorCreated_ = false;
        if (loadingState_)
            failLoading(std::make_exception_ptr(EditorScriptError(ended)));
        editorBridge_->failWaitingCalls(ended);
        emit pageEnded();
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) {
            dummyScrollView_->setDocumentSize(QSize());
            dummyScrollView_->scrollPassively(QPoint());
            return;
        }
        if (loadingState_)
            failLoading(std::make_exception_ptr(EditorScriptError(QStringLiteral("The editor page did not load."))));
    });
}

EditorView::~EditorView()
{
    // A load waiting for the page ends now (and learns the view is gone).
    if (loadLoop_)
        loadLoop_->quit();
    warmUpNextPage();
    // The page goes before the profile it uses, telling this view nothing.
    page_->disconnect(this);
    webView_->setPage(nullptr);
    delete page_;
}

std::optional<EditorView::LoadingStateKind> EditorView::loadingState() const
{
    if (!loadingState_)
        return std::nullopt;
    return loadingState_->kind;
}

void EditorView::setLoadingState(LoadingState state)
{
    if (!loadingState_)
        return;
    loadingState_ = std::move(state);
    if (loadLoop_)
        loadLoop_->quit();
}

bool EditorView::allowsNavigation(const QUrl& url) const
{
    return editorURL_ ? url == *editorURL_ : url.isEmpty();
}

void EditorView::loadEditor()
{
    if (loadingState_)
        throw EditorError(EditorError::Kind::editorIsAlreadyLoading);
    // A window that closed under an earlier wait shows nothing any more.
    if (DeferredDeletionHold::isWindowClosing(*this))
        throw EditorError(EditorError::Kind::loadingCancelled);
    loadingState_ = LoadingState {};

    const std::optional<QUrl> url = editorPageURL(editorPageName(configuration_));
    if (!url) {
        loadingState_.reset();
        throw EditorError(EditorError::Kind::fileDoesNotExist);
    }
    editorURL_ = *url;
    webView_->resetKeysSent();
    if (std::exchange(pageIsWarm_, false) && isRemoteEditorCreated_) {
        // Warmed up before this view and started already: what is left is
        // what its "Created" brings.
        QMetaObject::invokeMethod(this, &EditorView::handleEditorCreated, Qt::QueuedConnection);
    } else {
        page_->load(*url);
    }

    // The wait runs the event loop, where the user may close this view's
    // window: the load ends as cancelled, and the window is deleted once the
    // callers are done (the hold). A view deleted outright ends the wait
    // too; then nothing of it is touched again.
    const QPointer<EditorView> self(this);
    const bool shown = window()->isVisible();
    const DeferredDeletionHold hold([self, shown] {
        if (self && shown && DeferredDeletionHold::noteClosedWindow(*self))
            self->failLoading(std::make_exception_ptr(EditorError(EditorError::Kind::loadingCancelled)));
    });
    QEventLoop loop;
    loadLoop_ = &loop;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto budget = [] { return QDeadlineTimer(static_cast<qint64>(EditorBridge::waitSeconds() * 1000)); };
    QDeadlineTimer deadline = budget();
    int expiries = 0;
    while (loadingState_->kind == LoadingStateKind::initial) {
        deadlineTimer.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        loop.exec(QEventLoop::AllEvents);
        if (!self)
            throw EditorError(EditorError::Kind::loadingCancelled);
        deadlineTimer.stop();
        if (loadingState_->kind != LoadingStateKind::initial || !deadline.hasExpired())
            continue;
        ++expiries;
        Alert alert;
        if (expiries == 1) {
            alert.messageText = QStringLiteral("The editor is taking longer than expected to load");
            alert.informativeText = QStringLiteral("Would you like to continue waiting?");
            alert.buttons = {QStringLiteral("Continue"), QStringLiteral("Cancel")};
            alert.style = AlertStyle::warning;
            const int answer = alerts_.runModal(alert);
            if (!self)
                throw EditorError(EditorError::Kind::loadingCancelled);
            if (answer == Alert::firstButtonReturn) {
                deadline = budget();
                continue;
            }
        } else {
            alert.messageText = QStringLiteral("The app may be corrupted. Consider reinstalling it.");
            alert.buttons = {QStringLiteral("OK")};
            alert.style = AlertStyle::critical;
            alerts_.runModal(alert);
            if (!self)
                throw EditorError(EditorError::Kind::loadingCancelled);
        }
        // The choice counts even when the page was created meanwhile.
        loadingState_ = LoadingState {LoadingStateKind::failure,
                                      std::make_exception_ptr(EditorError(EditorError::Kind::loadingCancelled))};
    }
    loadLoop_ = nullptr;
    const LoadingState outcome = *loadingState_;
    loadingState_.reset();
    if (outcome.kind == LoadingStateKind::failure)
        std::rethrow_exception(outcome.error);
}

void EditorView::handleEditorCreated()
{
    if (!loadingState_)
        return;
    isRemoteEditorCreated_ = true;
    const QPointer<EditorView> self(this);
    try {
        editorBridge_->evaluate(
            EditorCall::UpdateOptions(configuration_ ? configuration_->initialEditorOptions() : EditorOptions()));
    } catch (...) {
        // A page that rejects its options still counts as loaded.
        logEditorFailure("setting the editor's options");
    }
    if (!self)
        return;
    updateAccentColors();
    if (!self)
        return;
    setLoadingState({LoadingStateKind::success, nullptr});
}

void EditorView::failLoading(std::exception_ptr error)
{
    setLoadingState({LoadingStateKind::failure, std::move(error)});
}

void EditorView::updateAccentColors()
{
    const QPalette palette = QApplication::palette(this);
    try {
        editorBridge_->evaluate(
            EditorCall::UpdateAccentColors(palette.color(QPalette::Text), palette.color(QPalette::Highlight)));
    } catch (...) {
        logEditorFailure("setting the editor's accent colours");
    }
}

void EditorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::ApplicationPaletteChange)
        return;
    page_->setBackgroundColor(palette().color(QPalette::Window));
    if (isRemoteEditorCreated_) {
        // Not from inside the event: the call waits for the page.
        QTimer::singleShot(0, this, [this] { updateAccentColors(); });
    }
}

void EditorView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    webView_->setFocus();
}

} // namespace vardun

#include "moc_EditorView.cpp"
