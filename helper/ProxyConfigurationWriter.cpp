#include "helper/ProxyConfigurationWriter.h"

#include <set>

namespace vardun::helper {

using nlohmann::json;

namespace {

void setOrRemove(json& configuration, const char* key, const std::optional<std::string>& value)
{
    if (value)
        configuration[key] = *value;
    else
        configuration.erase(key);
}

void setOrRemove(json& configuration, const char* key, const std::optional<uint16_t>& value)
{
    if (value)
        configuration[key] = *value;
    else
        configuration.erase(key);
}

// Gives the backup's originals back to its set's services, part by part
// where a part still shows what was applied; answers whether one was
// written, and adds the parts left as the user changed them to
// `leftAsChanged`. A set that no longer exists throws code 4.
bool restoreInSession(NetworkConfigurationSession& session, const SystemProxyBackup& backup,
                      std::vector<std::string>* leftAsChanged)
{
    auto services = session.services(backup.networkSetID);
    if (!services)
        throw HelperError(HelperErrorCode::scNetworkServicesUnavailable);
    bool changed = false;
    std::vector<std::string> left;
    for (const NetworkService& service : *services) {
        if (service.serviceID.empty())
            continue;
        auto original = backup.originalConfigs.find(service.serviceID);
        auto applied = backup.appliedConfigs.find(service.serviceID);
        if (original == backup.originalConfigs.end() || applied == backup.appliedConfigs.end())
            continue;
        auto current = session.proxies(backup.networkSetID, service.serviceID);
        if (!current)
            continue;
        const NetworkConfigurationSession::GivenBack given = session.givenBack(backup.networkSetID, *current,
                                                                               applied->second, original->second);
        left = proxySettingsParts(left, given.leftAsChanged);
        // A service that stays as it is: nothing to write, nor to commit.
        if (given.configuration == *current)
            continue;
        if (!session.setProxies(backup.networkSetID, service.serviceID, given.configuration))
            throw HelperError(HelperErrorCode::scNetworkProtocolConfigurationFailed);
        changed = true;
    }
    if (leftAsChanged)
        *leftAsChanged = proxySettingsParts(*leftAsChanged, left);
    return changed;
}

// Where the keys of each part are, in a proxies configuration.
struct PartKeys {
    const char* part;
    std::vector<const char*> keys;
};
const std::vector<PartKeys>& partKeys()
{
    static const std::vector<PartKeys> parts = {
        {ProxySettingsPart::mode,
         {ProxyKey::autoDiscoveryEnable, ProxyKey::autoConfigEnable, ProxyKey::httpEnable, ProxyKey::httpsEnable,
          ProxyKey::socksEnable}},
        {ProxySettingsPart::http, {ProxyKey::httpProxy, ProxyKey::httpPort}},
        {ProxySettingsPart::https, {ProxyKey::httpsProxy, ProxyKey::httpsPort}},
        {ProxySettingsPart::socks, {ProxyKey::socksProxy, ProxyKey::socksPort}},
        {ProxySettingsPart::autoConfig, {ProxyKey::autoConfigURLString, ProxyKey::autoConfigJavaScript}},
        {ProxySettingsPart::exceptions, {ProxyKey::exceptionsList}},
    };
    return parts;
}

} // namespace

std::vector<std::string> partsThatDiffer(const ProxyConfiguration& a, const ProxyConfiguration& b)
{
    const auto at = [](const ProxyConfiguration& configuration, const std::string& key) {
        auto it = configuration.find(key);
        return it == configuration.end() ? json() : *it;
    };
    std::vector<std::string> parts;
    std::set<std::string> known;
    for (const PartKeys& part : partKeys()) {
        bool differs = false;
        for (const char* key : part.keys) {
            known.insert(key);
            differs = differs || at(a, key) != at(b, key);
        }
        if (differs)
            parts.emplace_back(part.part);
    }
    bool other = false;
    for (const ProxyConfiguration* configuration : {&a, &b}) {
        for (const auto& [key, value] : configuration->items()) {
            if (!known.count(key) && at(a, key) != at(b, key))
                other = true;
        }
    }
    if (other)
        parts.emplace_back(ProxySettingsPart::other);
    return parts;
}

NetworkConfigurationSession::GivenBack NetworkConfigurationSession::givenBack(const std::string& /*setID*/,
                                                                              const ProxyConfiguration& current,
                                                                              const ProxyConfiguration& applied,
                                                                              const ProxyConfiguration& original) const
{
    if (current == applied)
        return {original, {}};
    return {current, partsThatDiffer(current, original)};
}

ProxyConfiguration makeProxiesDictionary(const ProxyConfiguration& base, const SystemProxySettings& settings)
{
    json configuration = base.is_object() ? base : json::object();
    for (const char* flag : {ProxyKey::autoDiscoveryEnable, ProxyKey::autoConfigEnable, ProxyKey::httpEnable,
                             ProxyKey::httpsEnable, ProxyKey::socksEnable})
        configuration[flag] = 0;
    switch (settings.mode) {
    case SystemProxyMode::http:
        configuration[ProxyKey::httpEnable] = 1;
        setOrRemove(configuration, ProxyKey::httpProxy, settings.host);
        setOrRemove(configuration, ProxyKey::httpPort, settings.port);
        configuration[ProxyKey::httpsEnable] = 1;
        setOrRemove(configuration, ProxyKey::httpsProxy, settings.host);
        setOrRemove(configuration, ProxyKey::httpsPort, settings.port);
        break;
    case SystemProxyMode::socks:
        configuration[ProxyKey::socksEnable] = 1;
        setOrRemove(configuration, ProxyKey::socksProxy, settings.host);
        setOrRemove(configuration, ProxyKey::socksPort, settings.port);
        break;
    case SystemProxyMode::autoConfigURL:
        configuration[ProxyKey::autoConfigEnable] = 1;
        setOrRemove(configuration, ProxyKey::autoConfigURLString, settings.autoConfigURL);
        break;
    case SystemProxyMode::autoConfigJavaScript:
        configuration[ProxyKey::autoConfigEnable] = 1;
        setOrRemove(configuration, ProxyKey::autoConfigJavaScript, settings.autoConfigJavaScript);
        break;
    }
    configuration[ProxyKey::exceptionsList] = settings.exceptionList ? json(*settings.exceptionList) : json::array();
    return configuration;
}

SystemProxyBackup applyProxyConfigurations(NetworkConfigurationStore& store, const SystemProxySettings& settings,
                                           const std::optional<SystemProxyBackup>& held,
                                           const std::function<void(const SystemProxyBackup&)>& beforeCommit,
                                           SystemProxyConfigsRestored* otherSetRestored)
{
    auto session = store.open();
    auto setID = session->currentSetID();
    std::optional<std::vector<NetworkService>> services;
    if (setID)
        services = session->services(*setID);
    if (!setID || !services)
        throw HelperError(HelperErrorCode::scNetworkServicesUnavailable);

    SystemProxyBackup backup {*setID, {}, {}};
    const bool continuing = held && held->networkSetID == *setID;
    if (continuing) {
        backup.originalConfigs = held->originalConfigs;
        backup.appliedConfigs = held->appliedConfigs;
    } else if (held) {
        // The user moved to another set since: what the helper left in the
        // old one goes back first, or nothing would ever restore it. Where
        // that set cannot be found now, nothing is applied: its backup is
        // the only copy of the user's settings there.
        SystemProxyConfigsRestored restored;
        restored.didRestore = restoreInSession(*session, *held, &restored.leftAsChanged);
        if (otherSetRestored)
            *otherSetRestored = std::move(restored);
    }

    for (const NetworkService& service : *services) {
        if (!service.enabled || !service.supportsProxies || service.serviceID.empty())
            continue;
        auto current = session->proxies(*setID, service.serviceID);
        if (!current)
            continue;
        json original = *current;
        if (continuing) {
            // What the user changed since the last apply is the user's now;
            // what still shows that apply was the user's before it.
            auto heldApplied = held->appliedConfigs.find(service.serviceID);
            auto heldOriginal = held->originalConfigs.find(service.serviceID);
            if (heldApplied != held->appliedConfigs.end() && heldOriginal != held->originalConfigs.end())
                original =
                    session->givenBack(*setID, *current, heldApplied->second, heldOriginal->second).configuration;
        }
        json applied = session->canonical(makeProxiesDictionary(original, settings));
        backup.originalConfigs[service.serviceID] = original;
        backup.appliedConfigs[service.serviceID] = applied;
        if (!session->setProxies(*setID, service.serviceID, applied))
            throw HelperError(HelperErrorCode::scNetworkProtocolConfigurationFailed);
    }

    if (beforeCommit)
        beforeCommit(backup);
    if (!session->commit())
        throw HelperError(HelperErrorCode::scPreferencesCommitFailed);
    if (!session->applyChanges())
        throw AppliedButNotActivated(backup);
    return backup;
}

bool restoreProxyConfigurations(NetworkConfigurationStore& store, const SystemProxyBackup& backup,
                                std::vector<std::string>* leftAsChanged)
{
    auto session = store.open();
    auto services = session->services(backup.networkSetID);
    if (!services)
        throw HelperError(HelperErrorCode::scNetworkServicesUnavailable);
    if (!restoreInSession(*session, backup, leftAsChanged))
        return false;
    if (!session->commit())
        throw HelperError(HelperErrorCode::scPreferencesCommitFailed);
    if (!session->applyChanges())
        throw HelperError(HelperErrorCode::scPreferencesApplyFailed);
    return true;
}

} // namespace vardun::helper
