#pragma once

#include "foundation/settings_keys/ExternalProxySettings.h"

#include <QString>

#include <memory>
#include <optional>

namespace vardun {

// The external proxies sheet's private copy of the upstream settings, taken
// from the keys when the sheet opens. Nothing is written until commit().
class ExternalProxiesEditor {
public:
    ExternalProxiesEditor();

    bool useExternalProxy() const { return useExternalProxy_; }
    void setUseExternalProxy(bool use) { useExternalProxy_ = use; }
    // The copy the sheet's controls edit, passwords included.
    ExternalProxySettings& settings() { return *settings_; }
    const ExternalProxySettings& settings() const { return *settings_; }

    // Passwords to the secret store first, then both keys. On a failure of
    // the store nothing is written to the keys and its description is
    // answered; the copy keeps every edit.
    std::optional<QString> commit();

private:
    bool useExternalProxy_ = false;
    std::shared_ptr<ExternalProxySettings> settings_;
};

} // namespace vardun
