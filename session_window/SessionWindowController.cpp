#include "session_window/SessionWindowController.h"

#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "core/flows/Flow.h"
#include "core/services/ProxiesController.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/SystemBeep.h"
#include "session_window/ActiveSessionTabIndicator.h"
#include "session_window/SessionSearchOpener.h"
#include "hosting/InspectorHosting.h"
#include "session_window/SessionFlowTablePane.h"
#include "session_window/SessionFlowsModel.h"
#include "session_window/SessionToolbar.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowCommands.h"
#include "foundation/alerts/ErrorDescription.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyErrorAlert.h"
#include "status_panel/StatusPanelWindow.h"
#include "session_window/WindowSplitViewController.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarHeader.h"
#include "session_window/FlowDetailController.h"
#include "session_window/FlowsViewController.h"
#include "session_window/SessionContentTabViewController.h"
#include "session_window/WindowTabGroup.h"
#include "ui_common/WindowFrameAutosave.h"
#include "ui_common/WebViewWindows.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStatusBar>

namespace vardun {

namespace {

// Alt on the record button: a change of the system proxy; its failure is
// kept for the alert, which words a helper's time-out its own way.
std::optional<QString> changeSystemProxy(std::exception_ptr& failure, void (SystemProxyController::*change)())
{
    try {
        (SystemProxyController::shared().*change)();
        return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
        return errorDescription(failure);
    }
}

} // namespace

void SessionWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // As a tab, told by its host (the tab in front of the active host is
    // the active window).
    if (event->type() == QEvent::ActivationChange && isActiveAsWindow(*this) && didBecomeMain)
        didBecomeMain();
}

void SessionWindow::dragEnterEvent(QDragEnterEvent* event)
{
    SessionWindowController::answerTabDrag(this, *event);
}

void SessionWindow::dragMoveEvent(QDragMoveEvent* event)
{
    SessionWindowController::answerTabDrag(this, *event);
}

void SessionWindow::dropEvent(QDropEvent* event)
{
    SessionWindowController::answerTabDrag(this, *event);
}

void SessionWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    closing_ = true;
    event->accept();
    if (willClose)
        willClose();
}

SessionWindowServices::SessionWindowServices(AlertPresenter& alerts)
    : setRecordingEnabled([](bool enabled) { ProxiesController::shared().setRecordingEnabled(enabled); })
    , chooseSavePath(beginFilePanel)
    , filterEditors(alerts)
    , alerts_(&alerts)
{
}

SessionWindowController::SessionWindowController(std::shared_ptr<Session> session, SessionManager& sessionManager,
                                                 const SessionWindowServices& services)
    : session_(std::move(session))
    , sessionManager_(sessionManager)
    , services_(services)
    , window_(new SessionWindow)
    , dispatcher_(session_)
{
    document_ = std::make_unique<SessionDocumentController>(session_, sessionManager_, services_, window_, dispatcher_,
                                                            alive_);
    FlowListHost::setHost(*window_, this);
    ResponderChain::setNextResponder(window_, this);
    window_->setWindowTitle(session_->title() + QStringLiteral("[*]"));
    WindowTabGroup::setTabbingIdentifier(window_, QString::fromLatin1(SessionWindowIdentifier::tabbing));
    window_->setAcceptDrops(true);
    leaveWindowTabDragsToWindows();
    window_->resize(1100, 700);
    // A request's text and the streams' messages show in code editors.
    prepareForWebViews(*window_);
    // The saved frame goes to the one window holding the name; windows
    // opened while it is taken are placed by the window manager.
    setWindowFrameAutosaveName(*window_, QString::fromLatin1(SessionWindowIdentifier::frameAutosaveName));

    if (services_.makeFlowListPane)
        flowListPane_ = services_.makeFlowListPane(*this);
    std::shared_ptr<PrimaryInspectorFactory> inspectorStates;
    if (services_.makeInspectorStates)
        inspectorStates = services_.makeInspectorStates(*this);
    if (!flowListPane_) {
        auto* standIn = new SessionFlowTablePane(dispatcher_);
        flowListPane_ = standIn;
        // The pane's model exists once the pane has its session (below).
        splitViewController_ = new WindowSplitViewController(
            session_, dispatcher_, FlowsPaneComponents {standIn, std::move(inspectorStates)}, services_.filterEditors,
            window_, services_.makeInfoBarPage);
        model_ = standIn->model();
    } else {
        splitViewController_ = new WindowSplitViewController(
            session_, dispatcher_, FlowsPaneComponents {flowListPane_, std::move(inspectorStates)},
            services_.filterEditors, window_, services_.makeInfoBarPage);
    }
    splitViewController_->sidebarController()->setSessionManager(sessionManager_);
    ProxiesController& proxies = ProxiesController::shared();
    splitViewController_->sidebarController()->header()->followListener(proxies.httpProxyState(),
                                                                        proxies.httpProxyStateChanges());
    QWidget* central = splitViewController_;
    window_->setCentralWidget(central);
    if (services_.makeMenuBar)
        window_->setMenuWidget(services_.makeMenuBar(window_));

    SessionWindowCommandServices commandServices;
    commandServices.setRecordingEnabled = [this](bool enabled) { services_.setRecordingEnabled(enabled); };
    auto systemProxyFailure = std::make_shared<std::exception_ptr>();
    commandServices.applySystemProxy = [systemProxyFailure] {
        return changeSystemProxy(*systemProxyFailure, &SystemProxyController::apply);
    };
    commandServices.restoreSystemProxy = [systemProxyFailure] {
        return changeSystemProxy(*systemProxyFailure, &SystemProxyController::restore);
    };
    commandServices.showSystemProxyError = [&alerts = services_.alerts(), systemProxyFailure](const QString&) {
        if (*systemProxyFailure)
            SystemProxyErrorAlert::showUpdateError(alerts, std::exchange(*systemProxyFailure, nullptr));
    };
    commandServices.saveSessionArchive = [this](std::function<void(bool)> done) {
        saveSessionArchive(std::move(done));
    };
    commandServices.exportHAR = [this] { exportHAR(); };
    sessionSearch_ = std::make_unique<SessionSearchOpener>(*this, services_);
    commandServices.showSessionSearch = [this] { sessionSearch_->show(window_); };
    commandServices.focusSidebar = [this] {
        splitViewController_->revealSidebar();
        splitViewController_->sidebarController()->focusOutline();
    };
    commandServices.showComposer = services_.showComposer;
    // The status panel is made the first time it is asked for.
    commandServices.isStatusPanelVisible = [this] { return statusPanel_ && statusPanel_->panel().isVisible(); };
    commandServices.closeStatusPanel = [this] {
        if (statusPanel_)
            statusPanel_->panel().hide();
    };
    commandServices.showStatusPanel = [this](QWidget* anchor) {
        if (!statusPanel_) {
            StatusPanelServices panelServices = StatusPanelServices::application();
            panelServices.openRulesWindow = services_.openRulesWindow;
            statusPanel_ = std::make_unique<StatusPanelController>(services_.alerts(), std::move(panelServices),
                                                                   window_);
        }
        statusPanel_->toggle(anchor);
    };
    commands_ = new SessionWindowCommands(window_, dispatcher_, sessionManager_, services_.alerts(),
                                          std::move(commandServices), window_);
    QWidget* searchBar = services_.makeSearchBar ? services_.makeSearchBar(*this) : nullptr;
    new SessionToolbar(*window_,
                       {dispatcher_, sessionManager_, *commands_,
                        splitViewController_->contentTabViewController()->selectedContentTabSubject().publisher(),
                        searchBar, [this] { splitViewController_->toggleSidebar(); },
                        [this] { splitViewController_->toggleInfoBar(); }});

    countLabel_ = new QLabel(window_);
    countLabel_->setObjectName(QStringLiteral("flowCountLabel"));
    window_->statusBar()->addWidget(countLabel_);
    // The list tells the session how many flows it shows.
    countSubscription_ = session_->filteredFlowCountSubject().publisher().sink([this](const qsizetype& count) {
        if (countLabel_)
            updateCount(static_cast<int>(count));
    });
    updateCount(model_ ? model_->rowCount() : 0);
    // A long sort of the list shows beside the count until the rows are in order.
    sortingLabel_ = new QLabel(QStringLiteral("Sorting…"), window_);
    sortingLabel_->setObjectName(QStringLiteral("flowListSortingLabel"));
    sortingLabel_->setVisible(false);
    window_->statusBar()->addWidget(sortingLabel_);
    sortingSubscription_ = session_->flowListSortingSubject().publisher().removeDuplicates().sink(
        [this](const bool& sorting) {
            if (sortingLabel_)
                sortingLabel_->setVisible(sorting);
        });

    window_->didBecomeMain = [this] {
        updateActiveSessionIndicator();
        takeOverLayoutAutosave();
    };
    window_->shouldClose = [this] { return document_->windowShouldClose(); };
    window_->willClose = [this] { windowWillClose(); };

    // The edited mark: changes since the file it came from or went to (a
    // session never saved has no such file, and no mark).
    window_->setWindowModified(session_->hasChangesSincePersistenceBaseline());
    persistenceSubscription_ = session_->persistenceStatePublisher().sink([this](const std::monostate&) {
        if (window_)
            window_->setWindowModified(session_->hasChangesSincePersistenceBaseline());
    });
    // Saved under a name, the session is shown by it wherever its title shows.
    titleSubscription_ = session_->titlePublisher().sink([this](const QString& title) {
        if (!window_)
            return;
        window_->setWindowTitle(title + QStringLiteral("[*]"));
        sessionSearch_->setSessionTitle(title);
    });
    // An opened archive's flows meet this window's filters.
    if (!session_->allFlows().empty())
        session_->rematchAllFlows();

    indicator_ = new ActiveSessionTabIndicator;
    activeSessionSubscription_ = sessionManager_.activeSessionPublisher().sink(
        [this](const std::shared_ptr<Session>&) { updateActiveSessionIndicator(); });
    recordingSubscription_ = session_->recordingStatePublisher().sink([this](bool) { updateActiveSessionIndicator(); });
}

namespace {
QPointer<SessionWindowController>& autosaveOwner()
{
    static QPointer<SessionWindowController> owner;
    return owner;
}
} // namespace

WindowSplitViewController* SessionWindowController::splitViewController() const
{
    return splitViewController_;
}

namespace {
const QString kToggleInspector = QStringLiteral("toggleInspector:");
const QString kSelectNextTab = QStringLiteral("selectNextTab:");
const QString kSelectPreviousTab = QStringLiteral("selectPreviousTab:");

bool isTabCommand(const QString& selector)
{
    return selector == kSelectNextTab || selector == kSelectPreviousTab;
}
} // namespace

bool SessionWindowController::handlesMenuCommand(const QString& selector)
{
    return SessionWindowCommands::handles(selector) || selector == kToggleInspector || isTabCommand(selector);
}

bool SessionWindowController::validateMenuCommand(const QString& selector, QAction* item) const
{
    if (!window_)
        return false;
    if (selector == kToggleInspector)
        return splitViewController_->validateUserInterfaceItem(selector, item);
    if (isTabCommand(selector)) {
        const WindowTabGroup* group = WindowTabGroup::of(window_);
        return group && group->windows().size() > 1;
    }
    return commands_->validate(selector, item);
}

void SessionWindowController::performMenuCommand(const QString& selector, QObject* sender)
{
    if (!window_)
        return;
    if (selector == kToggleInspector) {
        splitViewController_->toggleInspector(sender);
    } else if (isTabCommand(selector)) {
        // The window's tabs, whichever widget of it has the keys.
        WindowTabGroup* group = WindowTabGroup::of(window_);
        if (!group || !group->selectWindowAfter(selector == kSelectNextTab ? 1 : -1))
            systemBeep();
    } else {
        commands_->perform(selector, sender);
    }
}

SessionWindowController* SessionWindowController::layoutAutosaveOwner()
{
    return autosaveOwner();
}

void SessionWindowController::takeOverLayoutAutosave()
{
    if (!window_ || !window_->isActiveWindow())
        return;
    WindowTabGroup* group = WindowTabGroup::of(window_);
    if (group && (group->selectedWindow() != window_ || group->isRearranging()))
        return;
    auto& owner = autosaveOwner();
    if (owner == this)
        return;
    if (owner)
        owner->releaseLayoutAutosave();
    owner = this;
    splitViewController_->setLayoutAutosaveEnabled(true);
}

void SessionWindowController::releaseLayoutAutosave()
{
    auto& owner = autosaveOwner();
    if (owner != this)
        return;
    owner = nullptr;
    if (splitViewController_)
        splitViewController_->setLayoutAutosaveEnabled(false);
}

void SessionWindowController::updateActiveSessionIndicator()
{
    if (!window_ || !indicator_)
        return;
    indicator_->setRecording(session_->isRecording());
    WindowTabGroup* group = WindowTabGroup::of(window_);
    if (!group)
        return;
    const bool selected = group->selectedWindow() == window_;
    const bool shows = sessionManager_.activeSession() == session_ && !selected;
    group->setTabAccessory(window_, shows ? indicator_.data() : nullptr);
}

SessionWindowController::~SessionWindowController()
{
    *alive_ = false;
    // Before the window goes: deleting a tab makes another tab take over.
    releaseLayoutAutosave();
    // The tab bar may hold the dot: take it back before it goes.
    if (WindowTabGroup* group = WindowTabGroup::of(window_))
        group->setTabAccessory(window_, nullptr);
    delete indicator_.data();
    if (window_) {
        FlowListHost::setHost(*window_, nullptr);
        ResponderChain::setNextResponder(window_, nullptr);
        window_->shouldClose = nullptr;
        window_->willClose = nullptr;
        window_->didBecomeMain = nullptr;
        // Now, while the dispatcher its parts detach from still exists
        // (the controller itself goes later than any event of its window).
        delete window_.data();
    }
}

SessionWindowController* SessionWindowController::forWindow(const QWidget* window)
{
    FlowListHost* host = FlowListHost::of(window);
    return host ? qobject_cast<SessionWindowController*>(host->hostObject()) : nullptr;
}

SessionWindowController* SessionWindowController::shownIn(QWidget* window)
{
    return forWindow(WindowTabGroup::selectedWindowOf(window));
}

SessionWindowController* SessionWindowController::meantByCommandsFrom(QWidget* keyWindow, QWidget* mainWindow)
{
    if (SessionWindowController* shown = shownIn(keyWindow))
        return shown;
    return shownIn(mainWindow);
}

void SessionWindowController::updateCount(int count)
{
    // Digits grouped as the search bar's count groups them.
    countLabel_->setText(count == 1 ? QStringLiteral("1 flow") : QLocale().toString(count) + QStringLiteral(" flows"));
}

void SessionWindowController::revealInspector(const QString& inspectorIdentifier, bool body)
{
    SessionContentTabViewController* content = splitViewController_->contentTabViewController();
    if (!content->selectInspector(inspectorIdentifier) || !body)
        return;
    if (PrimaryInspection* shown = content->flowsViewController()->flowDetailController()->shownInspection())
        shown->revealBody();
}

void SessionWindowController::showWindow(QObject* /*sender*/)
{
    if (!window_)
        return;
    WindowTabGroup::bringForward(window_);
}

void SessionWindowController::setNextResponder(QObject* responder)
{
    ResponderChain::setNextResponder(this, responder);
}

QObject* SessionWindowController::nextResponder() const
{
    return ResponderChain::explicitNextResponder(this);
}

void SessionWindowController::selectFlow(const QUuid& flowID)
{
    dispatcher_.selectFlow(flowID);
}

void SessionWindowController::answerTabDrag(const QWidget* window, QDropEvent& event)
{
    answerDrag(event, tabDragAnswer(window, event.type(), {event.source(), event.mimeData()}));
}

Qt::DropAction SessionWindowController::tabDragAnswer(const QWidget* window, QEvent::Type type,
                                                      const WindowTabDragInfo& info)
{
    SessionWindowController* controller = forWindow(window);
    Qt::DropAction action = Qt::IgnoreAction;
    if (controller && type == QEvent::DragEnter)
        action = controller->tabDraggingEntered(info);
    else if (controller && type == QEvent::DragMove)
        action = controller->tabDraggingUpdated(info);
    else if (controller && type == QEvent::Drop && controller->performTabDragOperation(info))
        action = Qt::MoveAction;
    if (action != Qt::IgnoreAction)
        return action;
    // A tab of this window's own tabs is left alone: its tab bar (the
    // host's) takes it, nothing else does, and it tears off where it is let
    // go, over its own window too, which may fill the screen. Another
    // window's tab that may not join stays where it was: its drag is taken,
    // so that its tab bar does not tear it off.
    if (!WindowTabGroup::draggedWindow(info) || WindowTabGroup::dragsOwnTab(window, info))
        return Qt::IgnoreAction;
    return kWindowTabStaysAction;
}

Qt::DropAction SessionWindowController::tabDropOperation(const WindowTabDragInfo& info) const
{
    if (!window_ || !info.mimeData || !info.draggingSource)
        return Qt::IgnoreAction;
    return WindowTabGroup::validateTabDrop(window_, info);
}

Qt::DropAction SessionWindowController::tabDraggingEntered(const WindowTabDragInfo& info) const
{
    return tabDropOperation(info);
}

Qt::DropAction SessionWindowController::tabDraggingUpdated(const WindowTabDragInfo& info) const
{
    return tabDropOperation(info);
}

bool SessionWindowController::performTabDragOperation(const WindowTabDragInfo& info)
{
    if (tabDropOperation(info) == Qt::IgnoreAction)
        return false;
    const WindowTabGroup* group = WindowTabGroup::of(window_);
    const int end = group ? static_cast<int>(group->windows().size()) : 1;
    if (!WindowTabGroup::acceptTabDrop(window_, info, end, services_.makeMenuBar))
        return false;
    if (auto* last = forWindow(WindowTabGroup::of(window_)->windows().last()))
        last->showWindow();
    return true;
}

void SessionWindowController::prepareForAddingTab()
{
    releaseLayoutAutosave();
}

bool SessionWindowController::populateMainMenuColumnsSubmenu(QMenu* menu)
{
    return dispatcher_.flowListHandler() && columnsMenuPopulator_ && columnsMenuPopulator_(menu);
}

void SessionWindowController::windowWillClose()
{
    releaseLayoutAutosave();
    // Saves the frame as it is and lets the next window take the name.
    setWindowFrameAutosaveName(*window_, QString());
    WindowTabGroup::windowWillClose(window_);
    // The search window goes with its session window.
    sessionSearch_->close();
    if (auto hook = std::exchange(onWindowWillClose, nullptr))
        hook();
}

} // namespace vardun

#include "moc_SessionWindowController.cpp"
