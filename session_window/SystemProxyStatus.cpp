#include "session_window/SystemProxyStatus.h"

#include "core/ProxiesController.h"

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
