#include "app/services/ApplicationServices.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/ShellPrompts.h"
#include "app/UnsavedWorkOwner.h"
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
        return rules && rules->hasUnsavedChanges();
    }
    void confirmTermination(std::function<void(bool)> reply) override
    {
        RulesWindowController* rules = RulesWindowController::current();
        if (!rules) {
            reply(true);
            return;
        }
        rules->showWindow(nullptr);
        // Its close asks Save / Don’t Save / Cancel and waits for the
        // answer, as its close button does.
        const QPointer<RulesWindow> window = rules->window();
        reply(!window || window->close());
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
        return composer && composer->window() && composer->draftHasContent();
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
{
    sessionWindows.recentDocuments = recentDocuments;
    AlertPresenter::setShared(&alerts);
    AccessAuthorizationCoordinator::shared().setPrompt(std::make_shared<AlertAccessAuthorizationPrompt>(alerts));
    proxyAlerts_ = std::make_shared<AlertProxyAlertPresenter>(alerts);
    ProxiesController::shared().setAlertPresenter(proxyAlerts_);
}

ApplicationServices::~ApplicationServices()
{
    SettingsManager::shared().discardWindow();
    ProxiesController::shared().setAlertPresenter(nullptr);
    AccessAuthorizationCoordinator::shared().setPrompt(nullptr);
    AlertPresenter::setShared(nullptr);
}

void ApplicationServices::complete(AppDelegate& delegate)
{
    const MenuBarFactory makeMenuBar = [&delegate](QWidget* window) { return delegate.mainMenu().makeMenuBar(window); };
    detachedInspector.makeMenuBar = makeMenuBar;
    detachedInspector.revealFlow = [&delegate](const FlowReveal& reveal) {
        return delegate.sessionWindowManager().revealFlow(reveal);
    };
    requestCommandWindows.showDetachedInspector = [this](const std::shared_ptr<Flow>& flow, const QString& sessionTitle,
                                                         QObject* sender) {
        DetachedInspectorWindowController::show(flow, sessionTitle, sender, detachedInspector);
    };
    requestCommandWindows.showURLViewer = [this](const QString& url, const URLViewerRequestContext& context,
                                                 const QUuid& managedID, QObject* sender) {
        URLViewerController::showManaged(url, context, managedID, sender, detachedInspector);
    };

    // One rules window for the application, made on its first opening.
    // Its unsaved edits and the composers' drafts must not go with the last
    // session window, nor with a quit that did not ask about them.
    WindowServices rulesServices;
    rulesServices.makeMenuBar = makeMenuBar;
    QPointer<AppDelegate> rulesWindowOwner(&delegate);
    rulesServices.windowClosed = [rulesWindowOwner] {
        if (rulesWindowOwner)
            rulesWindowOwner->workWindowDidClose();
    };
    const auto openRulesWindow = [rulesServices](QObject* sender) {
        RulesWindowController::shared(rulesServices).showWindow(sender);
    };
    delegate.setOpenRulesWindowAction(openRulesWindow);
    sessionWindows.openRulesWindow = openRulesWindow;
    delegate.setWorkWindowsOpen(
        [] { return RulesWindowController::hasOpenWindow() || !ComposerController::managedComposers().isEmpty(); });
    delegate.termination().setWindowOwners(std::make_unique<RulesWindowWork>(), std::make_unique<ComposerWork>());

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
    WindowServices composerServices;
    composerServices.makeMenuBar = makeMenuBar;
    composerServices.revealFlow = detachedInspector.revealFlow;
    QPointer<AppDelegate> composersOwner(&delegate);
    composerServices.windowClosed = [composersOwner] {
        if (composersOwner)
            composersOwner->workWindowDidClose();
    };
    sessionWindows.filterEditors.windowClosed = composerServices.windowClosed;
    const auto openComposer = [composerServices](const std::shared_ptr<Request>& request, QObject* sender) {
        ComposerController::makeManaged(request, composerServices)->showWindow(sender);
    };
    delegate.setNewRequestAction([openComposer](QObject* sender) { openComposer(nullptr, sender); });
    sessionWindows.showComposer = [openComposer] { openComposer(nullptr, nullptr); };
    requestCommandWindows.editInComposer = openComposer;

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
    sessionWindows.makeInfoBarPage = [this](const InfoBarPageIdentifier& identifier) {
        return makeInfoBarPage(identifier, detachedInspector);
    };
}

} // namespace vardun
