#pragma once

// The application's services: made once for the process by main.cpp (and by
// the tests that want the windows as the application makes them) before the
// delegate, which they then make with what opens the windows above its
// library; they outlive it. The given alert presenter goes to every window,
// the delegate and what it owns, the proxy's failures and the questions
// about remote clients.

#include "flow_list/RequestCommandResponder.h"
#include "session_window/SessionWindowServices.h"
#include "ui_common/WindowServices.h"

#include <QPointer>

#include <memory>

namespace vardun {

namespace platform {
class RecentDocuments;
}

class AlertPresenter;
class AlertProxyAlertPresenter;
class AppDelegate;
class Request;
class SessionManager;
class SettingsManager;
class StatusCenterController;

class ApplicationServices {
public:
    // To the delegate, and on to every session window.
    SessionWindowServices sessionWindows;
    // To every flow list, for the windows its commands open.
    RequestCommandWindows requestCommandWindows;
    // To every other window the application opens (composers, the rules
    // window, detached inspectors, URL viewers, filter editors): the
    // delegate's menu bar, the way back to a flow in its session window, and
    // word of a close, which may end the application.
    WindowServices windows;

    // `alerts` and `recentDocuments` (not owned; none records nothing) must
    // outlive the services and the windows they made.
    explicit ApplicationServices(AlertPresenter& alerts, platform::RecentDocuments* recentDocuments = nullptr);
    // Takes the proxy's and the remote clients' alerts back: nothing asks
    // through a presenter that is gone.
    ~ApplicationServices();
    // The factories refer to the other members.
    ApplicationServices(const ApplicationServices&) = delete;
    ApplicationServices& operator=(const ApplicationServices&) = delete;

    // The application's delegate over `sessions`, with the openers of the
    // rules window, the settings window, Get Ready and the composers, and
    // their unsaved work for a quit. The services' menu bars, reveals and
    // closes are this delegate's.
    std::unique_ptr<AppDelegate> makeDelegate(SessionManager& sessions);

    // The one settings window and the one "Get Ready" window, made at their
    // first use.
    SettingsManager& settings();
    StatusCenterController& getReady();

private:
    void openComposer(const std::shared_ptr<Request>& request, QObject* sender);

    AlertPresenter& alerts_;
    std::shared_ptr<AlertProxyAlertPresenter> proxyAlerts_;
    // Shared with the windows' services, which a window may keep after the
    // delegate went.
    std::shared_ptr<QPointer<AppDelegate>> delegate_ = std::make_shared<QPointer<AppDelegate>>();
    std::unique_ptr<SettingsManager> settings_;
    std::unique_ptr<StatusCenterController> getReady_;
};

} // namespace vardun
