#include "core/services/ProxyConfiguration.h"
#include "core/handles/CoreLog.h"

#include "core/handles/CoreError.h"
#include "core/handles/Utf8Text.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/Scheduler.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"

#include <QStringList>

#include <tuple>

namespace vardun {

namespace {

bool isUsable(const std::shared_ptr<ExternalProxyConfig>& config)
{
    return config && config->isEnabled() && config->isValid();
}

} // namespace

ProxyConfiguration ProxyConfiguration::current()
{
    ProxyConfiguration configuration;
    const bool autoAssign = Keys::httpProxyAutoAssignPort().get();
    const qint64 port = Keys::httpProxyPort().get();
    if (!autoAssign) {
        if (port >= 1 && port <= 65535) {
            configuration.httpProxyPort = static_cast<quint16>(port);
        } else {
            coreLogger().error(QStringLiteral("Invalid http proxy port: %1; auto-assigning").arg(port));
        }
    }
    configuration.httpProxyListenOnAllInterfaces = Keys::httpProxyListenOnAllInterfaces().get();
    return configuration;
}

ProxyConfigurationWatcher::ProxyConfigurationWatcher(Scheduler& scheduler)
    : scheduler_(scheduler), subject_(std::make_shared<PassthroughSubject<ProxyConfiguration>>())
{
}

ProxyConfigurationWatcher::ProxyConfigurationWatcher() : ProxyConfigurationWatcher(CustomScheduler::main()) {}

void ProxyConfigurationWatcher::start()
{
    // The subject, not the watcher, is captured: the observation may end
    // after the watcher is gone.
    observation_ = observeKeys([subject = subject_] { subject->send(ProxyConfiguration::current()); }, false,
                               Keys::httpProxyPort(), Keys::httpProxyAutoAssignPort(),
                               Keys::httpProxyListenOnAllInterfaces());
}

void ProxyConfigurationWatcher::stop()
{
    observation_.reset();
}

Publisher<ProxyConfiguration> ProxyConfigurationWatcher::publisher() const
{
    return subject_->publisher().debounce(debounceInterval, scheduler_).removeDuplicates();
}

UpstreamProxyWatcher::UpstreamProxyWatcher() : subject_(std::make_shared<PassthroughSubject<Value>>()) {}

void UpstreamProxyWatcher::start()
{
    observation_ = observeKeys([subject = subject_] { subject->send(forwardedUpstreamProxySettings()); }, false,
                               Keys::useExternalProxy(), Keys::externalProxySettings());
}

void UpstreamProxyWatcher::stop()
{
    observation_.reset();
}

bool sameUpstreamProxySettings(const UpstreamProxyWatcher::Value& a, const UpstreamProxyWatcher::Value& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

std::shared_ptr<ExternalProxySettings> currentUpstreamProxySettings()
{
    if (!Keys::useExternalProxy().get())
        return nullptr;
    auto settings = Keys::externalProxySettings().get();
    if (!settings)
        return nullptr;
    if (isUsable(settings->httpProxy()) || isUsable(settings->httpsProxy()) || isUsable(settings->socksProxy()))
        return settings;
    return nullptr;
}

std::shared_ptr<ExternalProxySettings> forwardedUpstreamProxySettings()
{
    if (!Keys::useExternalProxy().get())
        return nullptr;
    return Keys::externalProxySettings().get();
}

ostra_upstream_proxy_config* makeUpstreamProxyConfiguration(QStringList* problems)
{
    ostra_upstream_proxy_config* configuration = ostra_upstream_proxy_config_new();
    if (!configuration)
        throw CoreError::internal(QStringLiteral("Unable to create upstream proxy configuration."));
    const auto settings = forwardedUpstreamProxySettings();
    if (!settings)
        return configuration;

    using Setter = void (*)(ostra_upstream_proxy_config*, const char*, uint16_t, const char*, const char*);
    const std::tuple<const char*, const std::shared_ptr<ExternalProxyConfig>&, Setter> proxies[] = {
        {"HTTP", settings->httpProxy(), ostra_upstream_proxy_config_set_http_proxy},
        {"HTTPS", settings->httpsProxy(), ostra_upstream_proxy_config_set_https_proxy},
        {"SOCKS5", settings->socksProxy(), ostra_upstream_proxy_config_set_socks5_proxy},
    };
    bool anySet = false;
    for (const auto& [label, proxy, set] : proxies) {
        if (!proxy || !proxy->isEnabled())
            continue;
        // Enabled proxies that the settings' own check refuses never reach
        // the engine; they are reported all the same.
        if (const auto why = proxy->problem()) {
            if (problems)
                problems->append(QStringLiteral("invalid upstream proxy (%1): %2").arg(QLatin1String(label), *why));
            continue;
        }
        const Utf8Text host(proxy->host());
        const auto port = static_cast<uint16_t>(proxy->port());
        if (proxy->requiresAuthentication()) {
            const Utf8Text username(proxy->username());
            const Utf8Text password(proxy->password());
            set(configuration, host.c_str(), port, username.c_str(), password.c_str());
        } else {
            set(configuration, host.c_str(), port, nullptr, nullptr);
        }
        anySet = true;
    }
    if (!anySet)
        return configuration;

    for (const QString& piece : settings->exceptions().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString pattern = piece.trimmed();
        if (pattern.isEmpty())
            continue;
        const Utf8Text text(pattern);
        ostra_upstream_proxy_config_add_exception(configuration, text.c_str());
    }
    ostra_upstream_proxy_config_set_exclude_simple_host_names(configuration, settings->excludeSimpleHostnames());
    return configuration;
}

} // namespace vardun
