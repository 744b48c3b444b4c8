#pragma once

// The application's services: made once for the process by main.cpp (and by
// the tests that want the windows as the application makes them), and
// handed down to whoever makes the windows that need them. For their
// lifetime the given alert presenter shows the application's alerts, the
// proxy's failures and the questions about remote clients.

#include "detached_inspector/DetachedInspectorWindowController.h"
#include "flow_list/RequestCommandResponder.h"
#include "session_window/SessionWindowServices.h"

#include <memory>

namespace vardun {

namespace platform {
class RecentDocuments;
}

class AlertPresenter;
class AlertProxyAlertPresenter;
class AppDelegate;

struct ApplicationServices {
    // To the delegate, and on to every session window.
    SessionWindowServices sessionWindows;
    // To every flow list, for the windows its commands open.
    RequestCommandWindows requestCommandWindows;
    // To every detached inspector window, through its show.
    WindowServices detachedInspector;

    // `alerts` and `recentDocuments` (not owned; none records nothing) must
    // outlive the services.
    explicit ApplicationServices(AlertPresenter& alerts, platform::RecentDocuments* recentDocuments = nullptr);
    // Hands the alerts back to the console: nothing asks through a presenter
    // that is gone.
    ~ApplicationServices();
    // The factories refer to the other members.
    ApplicationServices(const ApplicationServices&) = delete;
    ApplicationServices& operator=(const ApplicationServices&) = delete;

    // Fills in the application's factories. The menu bars and the way back
    // from a detached inspector belong to `delegate`, which was handed
    // `sessionWindows` when it was made: called before its start-up makes
    // the first window. A quit then asks the rules window and the composers
    // about their unsaved work too.
    void complete(AppDelegate& delegate);

private:
    std::shared_ptr<AlertProxyAlertPresenter> proxyAlerts_;
};

} // namespace vardun
