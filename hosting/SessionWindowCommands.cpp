#include "hosting/SessionWindowCommands.h"

#include "foundation/widgets/SystemBeep.h"

#include <algorithm>

#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "foundation/alerts/Alert.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/Windows.h"
#include "hosting/FlowListHost.h"
#include "hosting/SessionToolbarItems.h"
#include "hosting/SessionWindowDispatcher.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QToolBar>

#include <utility>

namespace vardun {

namespace {

constexpr SelectorCommand<SessionWindowCommands> kCommands[] = {
    {"saveDocument:", &SessionWindowCommands::saveDocument},
    {"exportHAR:", &SessionWindowCommands::exportHAR},
    {"newCustomFilter:", &SessionWindowCommands::newCustomFilter},
    {"viewAsList:", &SessionWindowCommands::viewAsList},
    {"viewAsGallery:", &SessionWindowCommands::viewAsGallery},
    {"viewAsOverview:", &SessionWindowCommands::viewAsOverview},
    {"showHeadersInspector:", &SessionWindowCommands::showHeadersInspector},
    {"showRequestInspector:", &SessionWindowCommands::showRequestInspector},
    {"showResponseInspector:", &SessionWindowCommands::showResponseInspector},
    {"showCombinedMessagesInspector:", &SessionWindowCommands::showCombinedMessagesInspector},
    {"showProtocolInspector:", &SessionWindowCommands::showProtocolInspector},
    {"toggleRecording:", &SessionWindowCommands::toggleRecording},
    {"activateSession:", &SessionWindowCommands::activateSession},
    {"clearCurrentList:", &SessionWindowCommands::clearCurrentList},
    {"clearSession:", &SessionWindowCommands::clearSession},
    {"clearSessionAndHosts:", &SessionWindowCommands::clearSessionAndHosts},
    {"searchInSession:", &SessionWindowCommands::searchInSession},
    {"focusSidebar:", &SessionWindowCommands::focusSidebar},
    {"performFindPanelAction:", &SessionWindowCommands::performFindPanelAction},
    {"focusSearchBar:", &SessionWindowCommands::focusSearchBar},
    {"focusList:", &SessionWindowCommands::focusList},
    {"selectLastInList:", &SessionWindowCommands::selectLastInList},
    {"toggleQuickFiltersPanel:", &SessionWindowCommands::toggleQuickFiltersPanel},
    {"toggleStatusPanel:", &SessionWindowCommands::toggleStatusPanel},
    {"toggleList:", &SessionWindowCommands::toggleList},
    {"compose:", &SessionWindowCommands::compose},
    {"toggleStarredForSelections:", &SessionWindowCommands::toggleStarredForSelections},
    {"deleteSelectedFlows:", &SessionWindowCommands::deleteSelectedFlows},
};

// The inspector commands and the identifiers they choose.
constexpr std::pair<const char*, const char*> kInspectorCommands[] = {
    {"showHeadersInspector:", InspectorIdentifiers::singleHeaders},
    {"showRequestInspector:", InspectorIdentifiers::singleRequest},
    {"showResponseInspector:", InspectorIdentifiers::singleResponse},
    {"showCombinedMessagesInspector:", InspectorIdentifiers::combinedMessages},
};

QString protocolInspectorName(const QString& identifier)
{
    if (identifier == QLatin1String(InspectorIdentifiers::websocket))
        return QStringLiteral("WebSocket");
    if (identifier == QLatin1String(InspectorIdentifiers::sse))
        return QStringLiteral("Event Stream");
    return {};
}

void setCheckMark(QAction* item, bool on)
{
    if (!item)
        return;
    item->setCheckable(true);
    item->setChecked(on);
}

} // namespace

SessionWindowNotificationCenter& SessionWindowNotificationCenter::shared()
{
    static auto* center = new SessionWindowNotificationCenter;
    return *center;
}

QWidget* SessionWindowNotificationCenter::windowOf(const QWidget* widget)
{
    if (FlowListHost* host = FlowListHost::containing(widget))
        return host->hostWindow();
    return vardun::windowOf(widget);
}

SessionWindowCommands::SessionWindowCommands(QMainWindow* window, SessionWindowDispatcher& dispatcher,
                                             SessionManager& sessionManager, AlertPresenter& alerts,
                                             SessionWindowCommandServices services, QObject* parent)
    : QObject(parent)
    , window_(window)
    , dispatcher_(dispatcher)
    , sessionManager_(sessionManager)
    , alerts_(alerts)
    , session_(dispatcher.session())
    , services_(std::move(services))
{
}

bool SessionWindowCommands::handles(const QString& selector)
{
    return handlesSelector(kCommands, selector);
}

bool SessionWindowCommands::perform(const QString& selector, QObject* sender)
{
    return performSelector(*this, kCommands, selector, sender);
}

bool SessionWindowCommands::validateMenuItem(QAction* item)
{
    return item && validate(menuItemSelector(*item), item);
}

bool SessionWindowCommands::validate(const QString& selector, QAction* item) const
{
    const auto is = [&](const char* name) { return selector == QLatin1String(name); };
    const ContentAreaHandling* content = dispatcher_.contentAreaHandler();
    const bool showsFlows = !content || content->selectedContentTab() == SessionContentTab::flows;

    if (is("saveDocument:"))
        return services_.saveSessionArchive && session_->canSaveArchive();
    if (is("toggleRecording:")) {
        if (item) {
            const bool recording = session_->isRecording();
            item->setText(recording ? QStringLiteral("Pause Recording") : QStringLiteral("Resume Recording"));
            const QString symbol = recording ? QStringLiteral("pause") : QStringLiteral("play");
            if (const auto image = symbolImage(symbol))
                item->setIcon(image->icon);
            else
                item->setIcon(
                    QApplication::style()->standardIcon(recording ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        }
        return isActiveSession();
    }
    if (is("activateSession:"))
        return !isActiveSession();
    for (const auto& [command, identifier] : kInspectorCommands) {
        if (is(command)) {
            const ContentAreaCommandHandling* commands = contentAreaCommands();
            setCheckMark(item, commands && commands->selectedInspectorIdentifier() == QString::fromLatin1(identifier));
            return dispatcher_.canShowInspector(QString::fromLatin1(identifier));
        }
    }
    if (is("showProtocolInspector:")) {
        const ContentAreaCommandHandling* commands = contentAreaCommands();
        const std::optional<QString> protocol = commands ? commands->protocolInspectorIdentifier() : std::nullopt;
        if (!protocol) {
            if (item)
                item->setText(QStringLiteral("Protocol"));
            setCheckMark(item, false);
            return false;
        }
        if (item)
            item->setText(protocolInspectorName(*protocol));
        setCheckMark(item, commands->selectedInspectorIdentifier() == protocol);
        return true;
    }
    if (is("performFindPanelAction:"))
        return item && item->property(kMenuItemTagProperty).toInt() == 1;
    if (is("focusList:") || is("selectLastInList:"))
        return showsFlows;
    if (is("toggleList:")) {
        if (item)
            item->setText(dispatcher_.isListVisible() ? QStringLiteral("Hide List") : QStringLiteral("Show List"));
        return showsFlows;
    }
    // Everything else is always on; a command whose window is missing beeps.
    return true;
}

ContentAreaCommandHandling* SessionWindowCommands::contentAreaCommands() const
{
    return dynamic_cast<ContentAreaCommandHandling*>(dispatcher_.contentAreaHandler());
}

bool SessionWindowCommands::isActiveSession() const
{
    return sessionManager_.activeSession() == session_;
}

bool SessionWindowCommands::isOptionHeld() const
{
    const Qt::KeyboardModifiers modifiers = services_.keyboardModifiers ? services_.keyboardModifiers()
                                                                        : QGuiApplication::queryKeyboardModifiers();
    return modifiers.testFlag(Qt::AltModifier);
}

void SessionWindowCommands::beep() const
{
    if (services_.beep)
        services_.beep();
    else
        systemBeep();
}

void SessionWindowCommands::postToWindow(const char* notificationName) const
{
    SessionWindowNotificationCenter::shared().post(QString::fromLatin1(notificationName), window_);
}

// MARK: - Saving and the content area

void SessionWindowCommands::saveDocument(QObject*)
{
    if (window_ && session_->canSaveArchive() && services_.saveSessionArchive)
        services_.saveSessionArchive([](bool) {});
}

void SessionWindowCommands::exportHAR(QObject*)
{
    if (services_.exportHAR)
        services_.exportHAR();
    else
        beep();
}

void SessionWindowCommands::newCustomFilter(QObject*)
{
    if (auto* sidebar = dynamic_cast<SidebarCommandHandling*>(dispatcher_.sidebarHandler()))
        sidebar->newCustomFilter();
}

void SessionWindowCommands::viewAsList(QObject*)
{
    if (ContentAreaHandling* content = dispatcher_.contentAreaHandler())
        content->selectContentTab(SessionContentTab::flows);
}

void SessionWindowCommands::viewAsGallery(QObject*)
{
    if (ContentAreaHandling* content = dispatcher_.contentAreaHandler())
        content->selectContentTab(SessionContentTab::gallery);
}

void SessionWindowCommands::viewAsOverview(QObject*)
{
    if (ContentAreaHandling* content = dispatcher_.contentAreaHandler())
        content->selectContentTab(SessionContentTab::overview);
}

void SessionWindowCommands::showInspector(const QString& inspectorIdentifier, QObject* sender)
{
    ContentAreaCommandHandling* commands = contentAreaCommands();
    if (!commands || !commands->selectInspector(inspectorIdentifier)) {
        beep();
        return;
    }
    setCheckMark(qobject_cast<QAction*>(sender), true);
}

void SessionWindowCommands::showHeadersInspector(QObject* sender)
{
    showInspector(QString::fromLatin1(InspectorIdentifiers::singleHeaders), sender);
}

void SessionWindowCommands::showRequestInspector(QObject* sender)
{
    showInspector(QString::fromLatin1(InspectorIdentifiers::singleRequest), sender);
}

void SessionWindowCommands::showResponseInspector(QObject* sender)
{
    showInspector(QString::fromLatin1(InspectorIdentifiers::singleResponse), sender);
}

void SessionWindowCommands::showCombinedMessagesInspector(QObject* sender)
{
    showInspector(QString::fromLatin1(InspectorIdentifiers::combinedMessages), sender);
}

void SessionWindowCommands::showProtocolInspector(QObject* sender)
{
    const ContentAreaCommandHandling* commands = contentAreaCommands();
    const std::optional<QString> protocol = commands ? commands->protocolInspectorIdentifier() : std::nullopt;
    if (!protocol) {
        beep();
        return;
    }
    showInspector(*protocol, sender);
}

void SessionWindowCommands::toggleList(QObject*)
{
    if (ContentAreaCommandHandling* commands = contentAreaCommands())
        commands->toggleListPane();
}

// MARK: - Recording

void SessionWindowCommands::toggleRecording(QObject*)
{
    if (!isActiveSession())
        return;
    const bool optionHeld = isOptionHeld();
    const bool wasRecording = session_->isRecording();
    session_->setRecording(!wasRecording);
    if (services_.setRecordingEnabled)
        services_.setRecordingEnabled(!wasRecording);
    if (!optionHeld)
        return;
    const auto& change = wasRecording ? services_.restoreSystemProxy : services_.applySystemProxy;
    if (!change)
        return;
    if (const std::optional<QString> error = change(); error && services_.showSystemProxyError)
        services_.showSystemProxyError(*error);
}

void SessionWindowCommands::activateSession(QObject*)
{
    if (sessionManager_.activateSession(session_) && services_.setRecordingEnabled)
        services_.setRecordingEnabled(true);
}

// MARK: - Clearing

void SessionWindowCommands::confirmClear(const QString& message, const QString& informativeText,
                                         std::function<void()> operation)
{
    if (!Keys::confirmBeforeClearingSessionList().get() || !window_) {
        operation();
        return;
    }
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = message;
    alert.informativeText = informativeText;
    alert.buttons = {QStringLiteral("Clear"), QStringLiteral("Cancel")};
    alert.suppressionTitle = QStringLiteral("Don’t ask again");
    QPointer<SessionWindowCommands> self(this);
    alerts_.beginSheet(alert, window_, [self, operation = std::move(operation)](AlertResult result) {
        if (result.suppressionChecked)
            Keys::confirmBeforeClearingSessionList().set(false);
        if (result.response == Alert::firstButtonReturn && self)
            operation();
    });
}

void SessionWindowCommands::clearCurrentList(QObject*)
{
    const FlowListHandling* list = dispatcher_.flowListHandler();
    auto operation = [this] { dispatcher_.clearList(); };
    if (!list || list->displayedFlowIDs().isEmpty()) {
        operation();
        return;
    }
    confirmClear(QStringLiteral("Clear List?"),
                 QStringLiteral("This will remove the requests shown in the list from this session."), operation);
}

void SessionWindowCommands::clearSession(QObject*)
{
    auto operation = [this] { dispatcher_.clearSession(); };
    if (session_->allFlows().empty()) {
        operation();
        return;
    }
    confirmClear(QStringLiteral("Clear Session?"), QStringLiteral("This will remove all requests from this session."),
                 operation);
}

void SessionWindowCommands::clearSessionAndHosts(QObject*)
{
    confirmClear(QStringLiteral("Clear Session and Hosts?"),
                 QStringLiteral("This will remove all requests from this session and clear the hosts list."),
                 [this] { dispatcher_.clearSessionAndHosts(); });
}

// MARK: - Focus and navigation

void SessionWindowCommands::searchInSession(QObject*)
{
    if (services_.showSessionSearch)
        services_.showSessionSearch();
    else
        beep();
}

void SessionWindowCommands::focusSidebar(QObject*)
{
    if (services_.focusSidebar)
        services_.focusSidebar();
}

void SessionWindowCommands::performFindPanelAction(QObject* sender)
{
    const auto* item = qobject_cast<const QAction*>(sender);
    if (item && item->property(kMenuItemTagProperty).toInt() == 1 && window_)
        postToWindow(SessionWindowNotification::focusSearchBarRequested);
}

void SessionWindowCommands::focusSearchBar(QObject*)
{
    postToWindow(SessionWindowNotification::focusSearchBarRequested);
}

void SessionWindowCommands::focusList(QObject*)
{
    postToWindow(SessionWindowNotification::focusFlowListRequested);
}

void SessionWindowCommands::selectLastInList(QObject*)
{
    if (dispatcher_.selectLastInList())
        postToWindow(SessionWindowNotification::focusFlowListRequested);
    else
        beep();
}

// MARK: - Panels and windows

void SessionWindowCommands::toggleQuickFiltersPanel(QObject*)
{
    if (services_.isStatusPanelVisible && services_.isStatusPanelVisible() && services_.closeStatusPanel)
        services_.closeStatusPanel();
    if (auto* searchBar = dynamic_cast<SearchBarCommandHandling*>(dispatcher_.searchBarHandler()))
        searchBar->toggleQuickFiltersPopover();
}

void SessionWindowCommands::toggleStatusPanel(QObject*)
{
    if (services_.isStatusPanelVisible && services_.isStatusPanelVisible()) {
        if (services_.closeStatusPanel)
            services_.closeStatusPanel();
        return;
    }
    const QToolBar* toolbar = toolbarOf(window_);
    const QObject* item =
        toolbar ? existingToolbarItem(*toolbar, QString::fromLatin1(SessionToolbarItem::statusPanelButton)) : nullptr;
    QWidget* viewer = item ? toolbarItemViewer(*toolbar, item) : nullptr;
    if (!viewer || !services_.showStatusPanel) {
        beep();
        return;
    }
    dispatcher_.closeQuickFiltersPopover();
    QWidget* anchor = viewer->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    services_.showStatusPanel(anchor ? anchor : viewer);
}

void SessionWindowCommands::compose(QObject*)
{
    if (services_.showComposer)
        services_.showComposer();
    else
        beep();
}

// MARK: - The selected flows

void SessionWindowCommands::toggleStarredForSelections(QObject*)
{
    if (dispatcher_.toggleStarred(session_->selectedFlowIDs()))
        validateStarredToolbarItem(window_);
}

void SessionWindowCommands::deleteSelectedFlows(QObject*)
{
    dispatcher_.removeFlows(session_->selectedFlowIDs(), !isOptionHeld());
}

// MARK: - Toolbar actions

void SessionWindowCommands::performSessionControlAction(QObject* sender)
{
    if (isActiveSession())
        toggleRecording(sender);
    else
        activateSession(sender);
}

void SessionWindowCommands::performPrimaryAction(QObject* sender)
{
    const auto* group = qobject_cast<const ToolbarItemGroup*>(sender);
    if (!group)
        return;
    switch (group->selectedIndex()) {
    case 0:
        toggleStatusPanel(sender);
        break;
    case 1:
        compose(sender);
        break;
    default:
        break;
    }
}

void SessionWindowCommands::performListSelectionAction(QObject* sender)
{
    auto* group = qobject_cast<ToolbarItemGroup*>(sender);
    if (!group)
        return;
    switch (group->selectedIndex()) {
    case 0:
        toggleStarredForSelections(sender);
        break;
    case 1:
        // Delete is an action, not a state: its segment must not stay on.
        group->setSelected(false, 1);
        deleteSelectedFlows(sender);
        break;
    default:
        break;
    }
}

} // namespace vardun

#include "moc_SessionWindowCommands.cpp"
