#include "app/services/ApplicationServices.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/ShellPrompts.h"
#include "app/UnsavedWorkOwner.h"
#include "app/services/LaunchMenuInstallation.h"
#include "composer/ComposerController.h"
#include "detached_inspector/DetachedInspectorWindowController.h"
#include "core/services/AccessAuthorization.h"
#include "core/services/CACertificateManager.h"
#include "core/services/ProxiesController.h"
#include "foundation/alerts/Alert.h"
#include "flow_list/FlowListController.h"
#include "info_bar/InfoBarPageRegistry.h"
#include "inspectors/InspectorStates.h"
#include "rules_window/RulesWindowController.h"
#include "settings/HelperToolSection.h"
#include "settings/SettingsManager.h"
#include "shell/HelperStatusMonitor.h"
#include "shell/SystemProxyController.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"
#include "search_bar/SearchBarController.h"
#include "session_window/SessionWindowController.h"
#include "status_center/StatusCenterController.h"
#include "url_viewer/URLViewerController.h"

#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace vardun {

namespace {

// The General pane's switch over the application's system proxy controller.
class ControllerSystemProxyActions final : public SystemProxyActions {
public:
    bool isOverridingSystemProxy() const override
    {
        return SystemProxyController::shared().isCurrentOverridingSystemProxy();
    }
    void apply() override { SystemProxyController::shared().apply(); }
    void restore() override { SystemProxyController::shared().restore(); }
};

// The rules window's documents with unsaved changes.
class RulesWindowWork final : public UnsavedWorkOwner {
public:
    bool hasUnsavedWork() const override
    {
        RulesWindowController* rules = RulesWindowController::current();
        return rules && rules->mayHaveUnsavedChanges();
    }
    void confirmTermination(std::function<void(bool)> reply) override
    {
        RulesWindowController* rules = RulesWindowController::current();
        if (!rules) {
            reply(true);
            return;
        }
        // Its close asks Save / Don’t Save / Cancel, as its close button
        // does, once the editor's page has told its text.
        rules->confirmClose(std::move(reply));
    }
};

// The composers whose drafts have content, one after the other in the
// order they were opened.
class ComposerWork final : public UnsavedWorkOwner {
public:
    bool hasUnsavedWork() const override
    {
        const auto composers = openComposers();
        return std::any_of(composers.begin(), composers.end(),
                           [](const QPointer<ComposerController>& composer) { return hasDraft(composer); });
    }
    void confirmTermination(std::function<void(bool)> reply) override
    {
        closeNext(std::make_shared<std::deque<QPointer<ComposerController>>>(openComposers()),
                  std::make_shared<std::function<void(bool)>>(std::move(reply)));
    }

private:
    // Guarded: reading a draft may run the event loop (its body's page),
    // and a composer may close meanwhile.
    static std::deque<QPointer<ComposerController>> openComposers()
    {
        const QList<ComposerController*>& composers = ComposerController::managedComposers();
        return {composers.begin(), composers.end()};
    }
    static bool hasDraft(const QPointer<ComposerController>& composer)
    {
        return composer && composer->window() && composer->mayHaveDraftContent();
    }
    static void closeNext(std::shared_ptr<std::deque<QPointer<ComposerController>>> composers,
                          std::shared_ptr<std::function<void(bool)>> reply)
    {
        while (!composers->empty()) {
            const QPointer<ComposerController> composer = composers->front();
            composers->pop_front();
            if (!hasDraft(composer))
                continue;
            composer->showWindow(nullptr);
            composer->requestClose([composers, reply](bool closed) {
                if (closed)
                    closeNext(composers, reply);
                else
                    (*reply)(false);
            });
            return;
        }
        (*reply)(true);
    }
};

} // namespace

ApplicationServices::ApplicationServices(AlertPresenter& alerts, platform::RecentDocuments* recentDocuments)
    : sessionWindows(alerts), windows(alerts), alerts_(alerts)
{
    AccessAuthorizationCoordinator::shared().setPrompt(std::make_shared<AlertAccessAuthorizationPrompt>(alerts));
    proxyAlerts_ = std::make_shared<AlertProxyAlertPresenter>(alerts);
    ProxiesController::shared().setAlertPresenter(proxyAlerts_);
    // A listener that cannot take its new port leads to where it is set.
    proxyAlerts_->openProxiesSettings = [this] { settings().showProxiesPane(); };

    // The menu bars and the way back to a flow are the delegate's, made later.
    const std::shared_ptr<QPointer<AppDelegate>> delegate = delegate_;
    windows.makeMenuBar = [delegate](QWidget* window) -> QWidget* {
        return *delegate ? (*delegate)->mainMenu().makeMenuBar(window) : nullptr;
    };
    windows.revealFlow = [delegate](const FlowReveal& reveal) {
        return *delegate && (*delegate)->sessionWindowManager().revealFlow(reveal);
    };
    // The rules window's unsaved edits, the composers' drafts and the filter
    // editors' changes must not go with the last session window.
    windows.windowClosed = [delegate] {
        if (*delegate)
            (*delegate)->workWindowDidClose();
    };

    requestCommandWindows.showDetachedInspector = [this](const std::shared_ptr<Flow>& flow, const QString& sessionTitle,
                                                         QObject* sender) {
        DetachedInspectorWindowController::show(windows, flow, sessionTitle, sender);
    };
    requestCommandWindows.showURLViewer = [this](const QString& url, const URLViewerRequestContext& context,
                                                 const QUuid& managedID, QObject* sender) {
        URLViewerController::showManaged(windows, url, context, managedID, sender);
    };
    // Composers: File > New Request…, a session window's compose command,
    // the flow list's Edit in Composer….
    requestCommandWindows.editInComposer = [this](const std::shared_ptr<Request>& request, QObject* sender) {
        openComposer(request, sender);
    };

    sessionWindows.recentDocuments = recentDocuments;
    sessionWindows.makeMenuBar = windows.makeMenuBar;
    sessionWindows.showDetachedInspector = requestCommandWindows.showDetachedInspector;
    // One rules window for the application, made on its first opening.
    sessionWindows.openRulesWindow = [this](QObject* sender) {
        RulesWindowController::shared(windows).showWindow(sender);
    };
    sessionWindows.showComposer = [this] { openComposer(nullptr, nullptr); };
    sessionWindows.filterEditors = windows;
    sessionWindows.makeFlowListPane = [this](SessionWindowController&) -> FlowListPane* {
        return new FlowListController(alerts_, requestCommandWindows);
    };
    sessionWindows.makeSearchBar = [](SessionWindowController& controller) -> QWidget* {
        auto* searchBar = new SearchBarController(controller.session());
        searchBar->attach(controller.dispatcher());
        return searchBar->view();
    };
    // Each window keeps its own memory of the message tabs the user chose.
    sessionWindows.makeInspectorStates = [this](SessionWindowController&) -> std::shared_ptr<PrimaryInspectorFactory> {
        return std::make_shared<InspectorStates>(alerts_);
    };
    sessionWindows.makeInfoBarPage = [this](const InfoBarPageIdentifier& identifier) {
        return makeInfoBarPage(identifier, windows);
    };
}

ApplicationServices::~ApplicationServices()
{
    ProxiesController::shared().setAlertPresenter(nullptr);
    AccessAuthorizationCoordinator::shared().setPrompt(nullptr);
}

std::unique_ptr<AppDelegate> ApplicationServices::makeDelegate(SessionManager& sessions)
{
    WindowOpeners openers;
    openers.openRulesWindow = sessionWindows.openRulesWindow;
    openers.openSettings = [this](const QString& pane) {
        if (pane.isEmpty())
            settings().showSettings();
        else
            settings().showSettings(pane);
    };
    // Window > Get Ready, and at start-up while its setting is on.
    openers.showGetReady = [this](QObject*) { getReady().showWindow(); };
    openers.newRequest = [this](QObject* sender) { openComposer(nullptr, sender); };
    openers.workWindowsOpen = [] {
        return RulesWindowController::hasOpenWindow() || !ComposerController::managedComposers().isEmpty();
    };
    openers.rulesWindowWork = std::make_unique<RulesWindowWork>();
    openers.composerWork = std::make_unique<ComposerWork>();
    auto delegate = std::make_unique<AppDelegate>(sessions, sessionWindows, std::move(openers));
    *delegate_ = delegate.get();
    installLaunchMenu(delegate->mainMenu());
    return delegate;
}

SettingsManager& ApplicationServices::settings()
{
    // With the updater's model the delegate feeds and the root CA's pane
    // over the CA the engine signs with.
    if (!settings_) {
        AppDelegate* delegate = *delegate_;
        settings_ = std::make_unique<SettingsManager>(SettingsWindowServices {
            alerts_, delegate ? &delegate->appUpdateSettings() : nullptr,
            std::make_shared<ControllerSystemProxyActions>(),
            [this] { return new CertificatesPane(CACertificateManager::shared(), alerts_); },
            [] {
                return new HelperToolSection(platform::PrivilegedHelperTool::shared(), HelperStatusMonitor::shared());
            },
            [owner = delegate_] { return *owner ? (*owner)->globalShortcut() : nullptr; }});
    }
    return *settings_;
}

StatusCenterController& ApplicationServices::getReady()
{
    // Its details lead to the settings window's panes.
    if (!getReady_)
        getReady_ = std::make_unique<StatusCenterController>(
            alerts_, StatusCenterServices::application(),
            StatusCenterActions {[this] { settings().showProxiesPane(); },
                                 [this] { settings().showCertificatesPane(); },
                                 [this] { settings().showGeneralPane(); }});
    return *getReady_;
}

void ApplicationServices::openComposer(const std::shared_ptr<Request>& request, QObject* sender)
{
    // A composer's status shows the flow of its call in the session window
    // holding it.
    ComposerController::makeManaged(windows, request)->showWindow(sender);
}

} // namespace vardun
