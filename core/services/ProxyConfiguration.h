#pragma once

#include "foundation/settings_keys/ExternalProxySettings.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"
#include "ostra.h"

#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

namespace vardun {

class Scheduler;

// What the listeners should look like, from the settings.
struct ProxyConfiguration {
    // 0: the engine chooses a free port.
    quint16 httpProxyPort = 0;
    // false: loopback only.
    bool httpProxyListenOnAllInterfaces = false;

    // The configuration the settings ask for now. A port setting outside
    // 1...65535 is logged and gives 0; automatic assignment gives 0.
    static ProxyConfiguration current();

    friend bool operator==(const ProxyConfiguration&, const ProxyConfiguration&) = default;
};

// Sends ProxyConfiguration::current() whenever a listener setting changes
// (port, automatic port, all interfaces), on the writing thread, while started.
class ProxyConfigurationWatcher {
public:
    // How long the settings must stay unchanged before a value is passed on.
    static constexpr std::chrono::milliseconds debounceInterval {200};

    // `scheduler` runs the debounce (tests pass their own); it must outlive
    // the subscriptions.
    explicit ProxyConfigurationWatcher(Scheduler& scheduler);
    ProxyConfigurationWatcher();

    // Replaces a running observation.
    void start();
    void stop();
    bool isStarted() const { return observation_.has_value(); }

    // The values, once debounceInterval passed without a newer one, on the
    // scheduler; a value equal to the one passed on before it is dropped.
    Publisher<ProxyConfiguration> publisher() const;

private:
    Scheduler& scheduler_;
    std::optional<SettingsObservation> observation_;
    std::shared_ptr<PassthroughSubject<ProxyConfiguration>> subject_;
};

// The upstream proxy settings while forwarding is on, whatever they hold
// (absent: forwarding off), sent whenever useExternalProxy or
// externalProxySettings changes, on the writing thread, while started. A
// change to settings that cannot be used is sent too, so it is reported.
class UpstreamProxyWatcher {
public:
    using Value = std::shared_ptr<ExternalProxySettings>; // null: no upstream proxy

    UpstreamProxyWatcher();

    void start();
    void stop();
    bool isStarted() const { return observation_.has_value(); }

    Publisher<Value> publisher() const { return subject_->publisher(); }

private:
    std::optional<SettingsObservation> observation_;
    std::shared_ptr<PassthroughSubject<Value>> subject_;
};

// Equal when both are absent or both hold equal settings.
bool sameUpstreamProxySettings(const UpstreamProxyWatcher::Value& a, const UpstreamProxyWatcher::Value& b);

// The external proxy settings when forwarding is on and at least one of the
// three proxies is enabled and valid; otherwise absent.
std::shared_ptr<ExternalProxySettings> currentUpstreamProxySettings();

// The external proxy settings when forwarding is on; otherwise absent.
std::shared_ptr<ExternalProxySettings> forwardedUpstreamProxySettings();

// A new engine upstream configuration from the settings in force: each
// enabled, valid proxy (credentials only when it requires authentication),
// the exceptions, split at commas and trimmed, and the exclusion of simple
// host names. Owned: free with ostra_upstream_proxy_config_free. Each
// enabled proxy that is left out because it is not valid adds a line to
// `problems` (may be null): "invalid upstream proxy (HTTP): the host is
// empty".
ostra_upstream_proxy_config* makeUpstreamProxyConfiguration(QStringList* problems = nullptr);

} // namespace vardun
