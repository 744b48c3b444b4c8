#include "shell/SystemProxyOverrideStatus.h"

#include "core/services/ProxiesController.h"

namespace vardun {

SystemProxyOverrideStatus SystemProxyOverrideStatus::load()
{
    SystemProxyOverrideStatus status;
    status.httpProxyState = ProxiesController::shared().httpProxyState();
    if (auto port = status.httpProxyState.listeningPort())
        status.systemProxyStatus = platform::SystemProxyStatusChecker::check("127.0.0.1", *port);
    status.canUpdateSystemProxySettings = SystemProxyController::shared().canUpdateSystemProxySettings();
    return status;
}

} // namespace vardun
