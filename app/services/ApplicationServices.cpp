#include "app/services/ApplicationServices.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/ShellPrompts.h"
#include "app/services/LaunchMenuInstallation.h"
#include "composer/ComposerController.h"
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
#include "shell/SystemProxyController.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"
#include "search_bar/SearchBarController.h"
#include "session_window/SessionWindowController.h"
#include "status_center/StatusCenterController.h"
#include "url_viewer/URLViewerController.h"

#include <QMenuBar>
#include <QPointer>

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

} // namespace

ApplicationServices::ApplicationServices(AlertPresenter& alerts, platform::RecentDocuments* recentDocuments)
{
    sessionWindows.recentDocuments = recentDocuments;
    AlertPresenter::setShared(&alerts);
    AccessAuthorizationCoordinator::shared().setPrompt(std::make_shared<AlertAccessAuthorizationPrompt>(alerts));
    proxyAlerts_ = std::make_shared<AlertProxyAlertPresenter>(alerts);
    ProxiesController::shared().setAlertPresenter(proxyAlerts_);
}

ApplicationServices::~ApplicationServices()
{
    RulesWindowController::setWindowClosedHandler({});
    SettingsManager::shared().discardWindow();
    ProxiesController::shared().setAlertPresenter(nullptr);
    AccessAuthorizationCoordinator::shared().setPrompt(nullptr);
    AlertPresenter::setShared(nullptr);
}

void ApplicationServices::complete(AppDelegate& delegate)
{
    const MenuBarFactory makeMenuBar = [&delegate](QWidget* window) { return delegate.mainMenu().makeMenuBar(window); };
    detachedInspector.makeMenuBar = makeMenuBar;
    detachedInspector.revealAction =
        [&delegate](const DetachedInspectorWindowController::RevealActionContext& context) {
            return delegate.sessionWindowManager().revealInspectedFlow({context.flowID, context.sender});
        };
    requestCommandWindows.showDetachedInspector = [this](const std::shared_ptr<Flow>& flow, const QString& sessionTitle,
                                                         QObject* sender) {
        DetachedInspectorWindowController::show(flow, sessionTitle, sender, detachedInspector);
    };
    requestCommandWindows.showURLViewer = [makeMenuBar](const QString& url, const URLViewerRequestContext& context,
                                                        const QUuid& managedID, QObject* sender) {
        URLViewerController::showManaged(url, context, managedID, sender, makeMenuBar);
    };

    // One rules window for the application, made on its first opening.
    RulesWindowController::setMenuBarFactory(makeMenuBar);
    const auto openRulesWindow = [](QObject* sender) { RulesWindowController::shared().showWindow(sender); };
    delegate.setOpenRulesWindowAction(openRulesWindow);
    sessionWindows.openRulesWindow = openRulesWindow;
    // Its unsaved edits must not go with the last session window.
    delegate.setRulesWindowIsOpen([] { return RulesWindowController::hasOpenWindow(); });
    QPointer<AppDelegate> rulesWindowOwner(&delegate);
    RulesWindowController::setWindowClosedHandler([rulesWindowOwner] {
        if (rulesWindowOwner)
            rulesWindowOwner->rulesWindowDidClose();
    });

    // One settings window, made at its first showing, with the updater's
    // model the delegate feeds and the root CA's pane over the CA the
    // engine signs with.
    SettingsManager::shared().setServices(
        {&delegate.appUpdateSettings(), std::make_shared<ControllerSystemProxyActions>(),
         [] { return new CertificatesPane(CACertificateManager::shared()); },
         [] { return new HelperToolSection(platform::PrivilegedHelperTool::shared()); },
         [&delegate] { return delegate.globalShortcut(); }});
    delegate.setOpenSettingsAction([](const QString& pane) {
        if (pane.isEmpty())
            SettingsManager::shared().showSettings();
        else
            SettingsManager::shared().showSettings(pane);
    });
    // The one "Get Ready" window: Window > Get Ready, and at start-up while
    // its setting is on.
    delegate.setShowGetReadyAction([](QObject*) { StatusCenterController::shared().showWindow(); });
    // A listener that cannot take its new port leads to where it is set.
    proxyAlerts_->openProxiesSettings = [] { SettingsManager::shared().showProxiesPane(); };

    // Composers: File > New Request…, a session window's compose command,
    // the flow list's Edit in Composer…; a composer's status shows the flow
    // of its call in the session window holding it.
    ComposerController::setMenuBarFactory(makeMenuBar);
    const auto openComposer = [](const std::shared_ptr<Request>& request, QObject* sender) {
        ComposerController::makeManaged(request)->showWindow(sender);
    };
    delegate.setNewRequestAction([openComposer](QObject* sender) { openComposer(nullptr, sender); });
    sessionWindows.showComposer = [openComposer] { openComposer(nullptr, nullptr); };
    requestCommandWindows.editInComposer = openComposer;
    ComposerCallController::revealAction() = [&delegate](const RevealActionContext& context) {
        return delegate.sessionWindowManager().revealComposedFlow(
            {context.callID, context.opensDetachedInspector, context.sender});
    };

    installLaunchMenu(delegate.mainMenu());

    sessionWindows.makeMenuBar = makeMenuBar;
    sessionWindows.showDetachedInspector = requestCommandWindows.showDetachedInspector;
    sessionWindows.makeFlowListPane = [this](SessionWindowController&) -> FlowListPane* {
        return new FlowListController(requestCommandWindows);
    };
    sessionWindows.makeSearchBar = [](SessionWindowController& controller) -> QWidget* {
        auto* searchBar = new SearchBarController(controller.session());
        searchBar->attach(controller.dispatcher());
        return searchBar->view();
    };
    // Each window keeps its own memory of the message tabs the user chose.
    sessionWindows.makeInspectorStates = [](SessionWindowController&) -> std::shared_ptr<PrimaryInspectorFactory> {
        return std::make_shared<InspectorStates>();
    };
    sessionWindows.makeInfoBarPage = [makeMenuBar](const InfoBarPageIdentifier& identifier) {
        return makeInfoBarPage(identifier, makeMenuBar);
    };
}

} // namespace vardun
