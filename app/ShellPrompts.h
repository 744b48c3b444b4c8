#pragma once

#include "foundation/alerts/Alert.h"
#include "core/services/AccessAuthorization.h"
#include "core/services/ProxiesController.h"

#include <functional>

namespace vardun {

// The Allow/Deny alert for a remote client that the access list does not
// decide: application-modal, asking for the user's attention first.
class AlertAccessAuthorizationPrompt final : public AccessAuthorizationPrompt {
public:
    explicit AlertAccessAuthorizationPrompt(AlertPresenter& alerts) : alerts_(alerts) {}
    void ask(const AccessAuthorizationRequest& request, Answer answer) override;

    static Alert alertFor(const AccessAuthorizationRequest& request);

private:
    AlertPresenter& alerts_; // Not owned.
};

// The listeners' failures while running (a restart on a new port, unusable
// upstream proxies), as warning alerts. With a way to the Proxies settings,
// the alert offers it as its second button.
class AlertProxyAlertPresenter final : public ProxyAlertPresenter {
public:
    explicit AlertProxyAlertPresenter(AlertPresenter& alerts) : alerts_(alerts) {}
    void presentError(const QString& title, const QString& message) override;

    std::function<void()> openProxiesSettings;

private:
    AlertPresenter& alerts_; // Not owned.
};

} // namespace vardun
