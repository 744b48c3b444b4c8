#include "settings/model/SystemProxyOverride.h"

#include "foundation/settings_keys/Keys.h"
#include "shell/SystemProxyController.h"

namespace vardun {

namespace {

class ActionsWithoutHelper : public SystemProxyActions {
public:
    bool isOverridingSystemProxy() const override { return false; }
    void apply() override { throw unavailable(); }
    void restore() override { throw unavailable(); }

private:
    static SystemProxyControllerError unavailable()
    {
        return SystemProxyControllerError(SystemProxyControllerError::Kind::helperToolUnavailable);
    }
};

} // namespace

std::shared_ptr<SystemProxyActions> makeSystemProxyActionsWithoutHelper()
{
    return std::make_shared<ActionsWithoutHelper>();
}

std::optional<PendingSystemProxyAction> overrideOnLaunchChanged(bool on, const SystemProxyActions& actions)
{
    Keys::overrideSystemProxySettingsOnLaunch().set(on);
    const bool overriding = actions.isOverridingSystemProxy();
    if (on && !overriding)
        return PendingSystemProxyAction::applyOverride;
    if (!on && overriding)
        return PendingSystemProxyAction::restoreOverride;
    return std::nullopt;
}

SystemProxyConfirmation systemProxyConfirmation(PendingSystemProxyAction action)
{
    if (action == PendingSystemProxyAction::applyOverride)
        return {QStringLiteral("Do you want to override the system proxy settings now?"),
                QStringLiteral("Vardun will override the system proxy settings."), QStringLiteral("Override")};
    return {QStringLiteral("Do you want to restore the original system proxy settings now?"),
            QStringLiteral("Vardun is currently overriding the system proxy."), QStringLiteral("Restore")};
}

std::exception_ptr confirmSystemProxyAction(PendingSystemProxyAction action, SystemProxyActions& actions)
{
    try {
        if (action == PendingSystemProxyAction::restoreOverride)
            actions.restore();
        else
            actions.apply();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace vardun
