#include "status_panel/SystemProxyStatus.h"

#include "core/services/ProxiesController.h"

namespace vardun {

SystemProxyOverrideStatus SystemProxyOverrideStatus::load()
{
    SystemProxyOverrideStatus status;
    status.httpProxyState = ProxiesController::shared().httpProxyState();
    if (status.httpProxyState.isRunning())
        status.systemProxyStatus = SystemProxyStatus {};
    return status;
}

} // namespace vardun
