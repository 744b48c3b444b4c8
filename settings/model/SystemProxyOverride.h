#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace vardun {

// What the General pane asks of the system proxy. The helper tool that
// changes it is installed separately; until one is, apply and restore fail
// with why.
class SystemProxyActions {
public:
    virtual ~SystemProxyActions() = default;
    // Whether the system proxy points, at least in part, at our listener.
    virtual bool isOverridingSystemProxy() const = 0;
    // Throw with the reason on failure.
    virtual void apply() = 0;
    virtual void restore() = 0;
};

// No helper tool: nothing overrides, and both actions fail.
std::shared_ptr<SystemProxyActions> makeSystemProxyActionsWithoutHelper();

enum class PendingSystemProxyAction { applyOverride, restoreOverride };

// "Override system proxy settings on launch" switched: the key takes the
// value whatever comes next; answers the change to offer now, if any.
std::optional<PendingSystemProxyAction> overrideOnLaunchChanged(bool on, const SystemProxyActions& actions);

// The confirmation's texts.
struct SystemProxyConfirmation {
    QString title;
    QString message;
    QString confirmButton;
};
SystemProxyConfirmation systemProxyConfirmation(PendingSystemProxyAction action);

// Runs the confirmed action; answers its failure, if any.
std::exception_ptr confirmSystemProxyAction(PendingSystemProxyAction action, SystemProxyActions& actions);

} // namespace vardun
