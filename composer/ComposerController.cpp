#include "composer/ComposerController.h"

#include "composer/ComposerDrawing.h"

#include "composer/BodyEditViewController.h"
#include "composer/KeyValueEditViewController.h"
#include "composer/RequestLineController.h"
#include "composer/RequestOptionsViewController.h"
#include "composer/ResponseStatusIndicator.h"
#include "composer/TextEditViewController.h"
#include "core/flows/Message.h"
#include "foundation/widgets/EventSound.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "ui_common/TitleBarSeparators.h"
#include "ui_common/WebViewWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace vardun {

namespace {

QList<ComposerController*>& composers()
{
    static QList<ComposerController*> list;
    return list;
}

ComposerCallController::RevealAction callRevealOf(const WindowServices& services)
{
    if (!services.revealFlow)
        return {};
    return [reveal = services.revealFlow](const RevealActionContext& context) {
        return reveal({context.callID, true, context.opensDetachedInspector, context.sender});
    };
}

QToolButton* toolbarButton(const QString& text, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAccessibleName(text);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(36, 36));
    button->setAutoRaise(true);
    return button;
}

} // namespace

namespace {

// The body's code editor while its text is the body, when it has had input
// its page was not asked about since: a key typed just before may not be
// in what a read of the text gets.
EditorController* bodyEditorToAsk(const ComposerController& composer)
{
    auto* body = qobject_cast<BodyEditViewController*>(composer.tabEditor(EditorTab::body));
    const std::optional<BodyEditTab> tab = body ? body->tabBar()->selectedTab() : std::nullopt;
    auto* text = tab == BodyEditTab::text ? dynamic_cast<TextEditViewController*>(body->editor(*tab)) : nullptr;
    return text && text->editorController().hasUnreportedInput() ? &text->editorController() : nullptr;
}

} // namespace

// ---- The window ------------------------------------------------------------------------

ComposerWindow::ComposerWindow(ComposerController& controller) : controller_(controller)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ComposerWindow"));
    setWindowTitle(QStringLiteral("Composer"));
    // No Show/Hide Toolbar: the request line lives there.
    setContextMenuPolicy(Qt::NoContextMenu);
    resize(960, 640);
    // The Text tab's code editor comes later.
    prepareForWebViews(*this);
}

void ComposerWindow::closeEvent(QCloseEvent* event)
{
    if (!controller_.windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    controller_.windowWillClose();
}

// ---- The controller --------------------------------------------------------------------

ComposerController* ComposerController::makeManaged(const WindowServices& services,
                                                    const std::shared_ptr<Request>& request)
{
    auto* controller = new ComposerController(
        request ? std::make_unique<RequestDraft>(*request) : std::make_unique<RequestDraft>(), services);
    composers().append(controller);
    return controller;
}

const QList<ComposerController*>& ComposerController::managedComposers()
{
    return composers();
}

ComposerController::ComposerController(std::unique_ptr<RequestDraft> draft, WindowServices services)
    : services_(std::move(services))
    , calls_(std::move(draft), callRevealOf(services_))
    , closeConfirmation_([this](QMessageBox* alert, QWidget& window, std::function<void(int)> completion) {
        // A question answered with Cancel leaves the window open: a waiting
        // close request learns it here (a Close has answered it already).
        QPointer<ComposerController> self = this;
        presentAlertSheet(alert, window, [self, completion = std::move(completion)](int response) {
            completion(response);
            if (self)
                self->answerCloseRequest(false);
        });
    })
{
    buildWindow();
    connect(&calls_, &ComposerCallController::beep, this, [] { systemBeep(); });
    connect(&calls_, &ComposerCallController::errorPresented, this, &ComposerController::presentAlert);
    connect(&calls_, &ComposerCallController::cancelButtonShownChanged, this, [this](bool shown) {
        sendAction_->setVisible(!shown);
        cancelAction_->setVisible(shown);
    });
    connect(&calls_, &ComposerCallController::statusIndicatorShown, this, [this] { statusAction_->setVisible(true); });
    connect(&calls_, &ComposerCallController::statusErrorPopoverToggled, this, [this](const QString& message) {
        if (statusErrorPopover_) {
            statusErrorPopover_->close();
            return;
        }
        auto* popover = new StatusErrorPopover(message, window_);
        statusErrorPopover_ = popover;
        popover->showBelow(*statusIndicator_);
    });
    connect(&calls_, &ComposerCallController::curlCommandImported, this, [this] {
        reloadEditorsFromDraft();
        playEventSound(QStringLiteral("complete"), QStringLiteral("Curl command imported"));
    });
    connect(&calls_, &ComposerCallController::curlCommandImportFailed, this, [this](const QString& description) {
        presentAlert(QStringLiteral("Unable to import curl command"), description);
    });
}

ComposerController::~ComposerController()
{
    composers().removeAll(this);
    if (window_)
        delete window_.data();
    // Gone without closing: a waiting quit must not wait for ever.
    answerCloseRequest(false);
}

void ComposerController::buildWindow()
{
    window_ = new ComposerWindow(*this);
    toolbar_ = new QToolBar(window_);
    toolbar_->setObjectName(QStringLiteral("ComposerToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->toggleViewAction()->setEnabled(false);
    toolbar_->setIconSize(QSize(36, 36));
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);

    requestLine_ = new RequestLineController(toolbar_);
    requestLine_->setObjectName(QStringLiteral("OSTComposerURLInput"));
    window_->installEventFilter(this);
    toolbar_->addWidget(requestLine_);
    statusIndicator_ = new ResponseStatusIndicator(calls_.statusModel(), toolbar_);
    statusIndicator_->setObjectName(QStringLiteral("OSTComposerStatusIndicator"));
    statusAction_ = toolbar_->addWidget(statusIndicator_);
    statusAction_->setVisible(false);
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    const QColor label = window_->palette().color(QPalette::WindowText);
    sendButton_ = toolbarButton(QStringLiteral("Send"), QStringLiteral("Send request"), toolbar_);
    sendButton_->setObjectName(QStringLiteral("OSTComposerSendButton"));
    sendButton_->setIcon(toolbarIcon(ToolbarGlyph::send, label));
    sendAction_ = toolbar_->addWidget(sendButton_);
    cancelButton_ = toolbarButton(QStringLiteral("Cancel"), QStringLiteral("Cancel request"), toolbar_);
    cancelButton_->setObjectName(QStringLiteral("OSTComposerCancelButton"));
    cancelButton_->setIcon(toolbarIcon(ToolbarGlyph::stop, QColor(0xff, 0x3b, 0x30)));
    cancelAction_ = toolbar_->addWidget(cancelButton_);
    cancelAction_->setVisible(false);

    auto* content = new QWidget(window_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabBar_ = new EditorTabBarController(requestDraft(), content);
    tabs_ = new QStackedWidget(content);
    layout->addWidget(tabBar_);
    layout->addWidget(tabs_, 1);
    window_->setCentralWidget(content);
    installApplicationMenuBar(*window_, services_.makeMenuBar);
    new TitlebarGlassOverlay(*window_);

    connect(sendButton_, &QToolButton::clicked, this, &ComposerController::sendRequest);
    connect(cancelButton_, &QToolButton::clicked, this, &ComposerController::cancelRequest);
    connect(statusIndicator_, &ResponseStatusIndicator::clicked, this, [this] { revealStatus(nullptr); });
    connect(requestLine_, &RequestLineController::sendRequested, this, &ComposerController::sendRequest);
    connect(requestLine_, &RequestLineController::curlCommandPasted, this, &ComposerController::importCurlCommand);
    connect(tabBar_, &EditorTabBarController::tabSelected, this, &ComposerController::selectTab);

    reloadEditorsFromDraft();
    if (const auto first = tabBar_->selectedTab())
        selectTab(*first);
}

bool ComposerController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the window's own destructor sends events here too,
    // when it is a ComposerWindow no longer.
    if (event->type() == QEvent::Resize && watched == window_)
        requestLine_->setFixedWidth(std::max(200, window_->width() * 65 / 100));
    return QObject::eventFilter(watched, event);
}

void ComposerController::showWindow(QObject* sender)
{
    // A composer keeps no frame: each opens centred on its opener's screen,
    // not where the window manager puts a new window.
    if (!placed_) {
        centerOnScreen(*window_, screenOfOpener(sender));
        placed_ = true;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    requestLine_->urlTextField()->setFocus(Qt::OtherFocusReason);
}

void ComposerController::selectTab(EditorTab tab)
{
    auto it = editors_.find(tab);
    const bool made = it == editors_.end();
    if (made) {
        QWidget* editor = nullptr;
        switch (tab) {
        case EditorTab::urlParams:
            editor = new URLParamsEditViewController;
            break;
        case EditorTab::headers:
            editor = new HeadersEditViewController;
            break;
        case EditorTab::body:
            editor = new BodyEditViewController(services_.alerts());
            break;
        case EditorTab::options:
            editor = new RequestOptionsViewController(requestDraft().options());
            break;
        }
        tabs_->addWidget(editor);
        it = editors_.emplace(tab, editor).first;
    }
    tabBar_->setSelectedTab(tab);
    tabs_->setCurrentWidget(it->second);
    if (!made)
        return;
    // An editor seen before keeps its unsent edits; a new one starts from
    // the draft.
    if (auto* params = qobject_cast<URLParamsEditViewController*>(it->second))
        params->load(requestDraft());
    else if (auto* headers = qobject_cast<HeadersEditViewController*>(it->second))
        headers->load(requestDraft());
    else if (auto* body = qobject_cast<BodyEditViewController*>(it->second))
        body->load(requestDraft());
}

QWidget* ComposerController::tabEditor(EditorTab tab) const
{
    const auto it = editors_.find(tab);
    return it == editors_.end() ? nullptr : it->second;
}

std::optional<EditorTab> ComposerController::selectedTab() const
{
    return tabBar_->selectedTab();
}

void ComposerController::reloadEditorsFromDraft()
{
    requestLine_->load(requestDraft());
    if (auto* params = qobject_cast<URLParamsEditViewController*>(tabEditor(EditorTab::urlParams)))
        params->load(requestDraft());
    if (auto* headers = qobject_cast<HeadersEditViewController*>(tabEditor(EditorTab::headers)))
        headers->load(requestDraft());
    if (auto* body = qobject_cast<BodyEditViewController*>(tabEditor(EditorTab::body)))
        body->load(requestDraft());
}

bool ComposerController::draftHasContent()
{
    if (requestDraft().hasContent() || requestLine_->hasContent())
        return true;
    for (const auto& [tab, editor] : editors_) {
        if (auto* list = qobject_cast<KeyValueEditViewController*>(editor); list && list->hasContent())
            return true;
        if (auto* body = qobject_cast<BodyEditViewController*>(editor); body && body->hasContent())
            return true;
    }
    return false;
}

bool ComposerController::mayHaveDraftContent()
{
    return bodyEditorToAsk(*this) || draftHasContent();
}

void ComposerController::commitEditors(RequestDraft& draft)
{
    requestLine_->commit(draft);
    // In the order the tabs were first shown, which is as good as any: each
    // writes its own part of the draft.
    for (int i = 0; i < tabs_->count(); ++i) {
        QWidget* editor = tabs_->widget(i);
        if (auto* params = qobject_cast<URLParamsEditViewController*>(editor))
            params->commit(draft);
        else if (auto* headers = qobject_cast<HeadersEditViewController*>(editor))
            headers->commit(draft);
        else if (auto* body = qobject_cast<BodyEditViewController*>(editor))
            body->commit(draft);
    }
}

void ComposerController::sendRequest()
{
    if (sendWaitsForBody_)
        return;
    if (EditorController* editor = bodyEditorToAsk(*this)) {
        sendWaitsForBody_ = true;
        const QPointer<ComposerController> self(this);
        editor->fetchText([self](const std::optional<QString>&) {
            if (!self)
                return;
            self->sendWaitsForBody_ = false;
            self->sendRequest();
        });
        return;
    }
    calls_.sendRequest([this](RequestDraft& draft) { commitEditors(draft); });
}

void ComposerController::cancelRequest()
{
    calls_.cancelRequest();
}

void ComposerController::revealStatus(QObject* sender)
{
    calls_.revealStatus(QApplication::keyboardModifiers().testFlag(Qt::AltModifier), sender);
}

void ComposerController::importCurlCommand(const QString& text)
{
    calls_.importCurlCommand(text);
}

void ComposerController::presentAlert(const QString& message, const QString& informative)
{
    if (!window_)
        return;
    auto* alert = new QMessageBox(window_);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(message);
    alert->setInformativeText(informative);
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    presentAlertSheet(alert, *window_, [](int) {});
}

bool ComposerController::windowShouldClose()
{
    if (closeWaitsForBody_)
        return false;
    if (EditorController* editor = bodyEditorToAsk(*this)) {
        closeWaitsForBody_ = true;
        const QPointer<ComposerController> self(this);
        editor->fetchText([self](const std::optional<QString>&) {
            if (!self)
                return;
            self->closeWaitsForBody_ = false;
            if (self->window_)
                self->window_->close();
        });
        return false;
    }
    return closeConfirmation_.windowShouldClose(
        *window_, [this] { return draftHasContent(); },
        [](QMessageBox& alert) {
            alert.setText(QStringLiteral("Are you sure you want to close Composer?"));
            alert.setInformativeText(QStringLiteral("This draft will be discarded."));
            alert.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
            alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        },
        [] {});
}

void ComposerController::windowWillClose()
{
    cancelRequest();
    composers().removeAll(this);
    // The window deletes itself once closed, after the controller (its
    // deletion is posted after this one).
    window_ = nullptr;
    deleteLater();
    answerCloseRequest(true);
    // Once the close is over: the application may end with this window.
    if (services_.windowClosed)
        QMetaObject::invokeMethod(qApp, services_.windowClosed, Qt::QueuedConnection);
}

void ComposerController::requestClose(std::function<void(bool closed)> reply)
{
    if (!window_) {
        reply(true);
        return;
    }
    // An earlier request still waiting gives way.
    answerCloseRequest(false);
    closeReply_ = std::move(reply);
    window_->close();
}

void ComposerController::answerCloseRequest(bool closed)
{
    if (auto reply = std::exchange(closeReply_, nullptr))
        reply(closed);
}

} // namespace vardun

#include "moc_ComposerController.cpp"
