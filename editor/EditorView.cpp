#include "editor/EditorView.h"

#include "editor/EditorTypes.h"
#include "foundation/alerts/Alert.h"
#include "foundation/widgets/DeferredDeletionHold.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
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

} // namespace

QWebEngineProfile* editorWebProfile()
{
    // Off the record: no cache or storage written for the editor pages.
    static QWebEngineProfile* profile = new QWebEngineProfile(qApp);
    return profile;
}

QWebEnginePage* warmUpEditorPages()
{
    static QPointer<QWebEnginePage> page;
    if (page)
        return page;
    const std::optional<QUrl> url = editorPageURL(QStringLiteral("editor"));
    if (!url)
        return nullptr;
    page = new QWebEnginePage(editorWebProfile());
    // Gone before the profile: a page that outlives it takes the engine down.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { delete page; });
    // Without a web channel the page tells nobody it started.
    page->load(*url);
    return page;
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

bool EditorPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (!isMainFrame || !host_ || !host_->allowsNavigation(url))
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
    if (event->type() == QEvent::KeyPress)
        ++keysSent_;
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
    , page_(new EditorPage(editorWebProfile(), this))
    , channel_(new QWebChannel(this))
    , router_(new EditorScriptMessageRouter(this))
{
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The page comes from the resources and reads no file: a script in it
    // (a body's text is data, but still) gets no way to the disk.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // An opaque page, of the colour the view stands on: Qt WebEngine draws
    // a see-through page over every widget of its window, whatever their
    // order, so that a notice floated over the text would lie under it.
    page_->setBackgroundColor(palette().color(QPalette::Window));
    webView_->setPage(page_);

    for (auto& handler : std::initializer_list<MessageHandlerCommon*> {
             new MessageHandler::OnError(this), new MessageHandler::Logging(this), new MessageHandler::OpenLink(this),
             new MessageHandler::PlaySystemBeep(this), new MessageHandler::EditorStateChanged(this),
             new MessageHandler::ResizeContent(this), new MessageHandler::ScrollContent(this)})
        router_->add(std::unique_ptr<MessageHandlerCommon>(handler));
    channel_->registerObject(QStringLiteral("editorHost"), router_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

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

    QString pageName = QStringLiteral("editor");
    if (configuration_ && configuration_->mode && *configuration_->mode != EditorConfiguration::EditorMode::editor)
        pageName = rawValue(*configuration_->mode);
    const std::optional<QUrl> url = editorPageURL(pageName);
    if (!url) {
        loadingState_.reset();
        throw EditorError(EditorError::Kind::fileDoesNotExist);
    }
    editorURL_ = *url;
    webView_->resetKeysSent();
    page_->load(*url);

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
