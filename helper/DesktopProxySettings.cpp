#include "helper/DesktopProxySettings.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>

namespace vardun::helper {

using nlohmann::json;

namespace {

bool flagOn(const ProxyConfiguration& configuration, const char* key)
{
    auto it = configuration.find(key);
    if (it == configuration.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_number() && it->get<double>() != 0;
}

std::string stringAt(const ProxyConfiguration& configuration, const char* key)
{
    auto it = configuration.find(key);
    return it != configuration.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int64_t> integerAt(const ProxyConfiguration& configuration, const char* key)
{
    auto it = configuration.find(key);
    if (it == configuration.end() || !it->is_number())
        return std::nullopt;
    return it->get<int64_t>();
}

std::vector<std::string> stringsAt(const ProxyConfiguration& configuration, const char* key)
{
    std::vector<std::string> strings;
    auto it = configuration.find(key);
    if (it != configuration.end() && it->is_array()) {
        for (const json& entry : *it) {
            if (entry.is_string())
                strings.push_back(entry.get<std::string>());
        }
    }
    return strings;
}

struct KdeProxyAddress {
    std::string host;
    std::optional<int64_t> port;
};

// "http://host 8080": the port after the last space.
KdeProxyAddress splitKdeProxy(const std::string& raw)
{
    const size_t space = raw.rfind(' ');
    if (space == std::string::npos || space + 1 >= raw.size() || raw.size() - space - 1 > 5)
        return {raw, std::nullopt};
    for (size_t i = space + 1; i < raw.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(raw[i])))
            return {raw, std::nullopt};
    }
    return {raw.substr(0, space), std::stoll(raw.substr(space + 1))};
}

std::string joinKdeProxy(const std::string& host, std::optional<int64_t> port, const char* scheme)
{
    if (host.empty())
        return {};
    std::string joined = host.find("://") == std::string::npos ? scheme + host : host;
    if (port)
        joined += " " + std::to_string(*port);
    return joined;
}

void putKdeProxy(ProxyConfiguration& configuration, const std::string& raw, const char* hostKey, const char* portKey)
{
    const KdeProxyAddress address = splitKdeProxy(raw);
    configuration[hostKey] = address.host;
    if (address.port)
        configuration[portKey] = *address.port;
}

} // namespace

ProxyConfiguration GnomeProxySettings::configuration() const
{
    const bool manual = mode == "manual";
    const bool automatic = mode == "auto";
    ProxyConfiguration configuration = json::object();
    configuration[kGnomeModeKey] = mode;
    configuration[ProxyKey::autoDiscoveryEnable] = automatic && autoconfigURL.empty() ? 1 : 0;
    configuration[ProxyKey::autoConfigEnable] = automatic && !autoconfigURL.empty() ? 1 : 0;
    configuration[ProxyKey::httpEnable] = manual && !httpHost.empty() ? 1 : 0;
    configuration[ProxyKey::httpsEnable] = manual && !httpsHost.empty() ? 1 : 0;
    configuration[ProxyKey::socksEnable] = manual && !socksHost.empty() ? 1 : 0;
    configuration[ProxyKey::httpProxy] = httpHost;
    configuration[ProxyKey::httpPort] = httpPort;
    configuration[ProxyKey::httpsProxy] = httpsHost;
    configuration[ProxyKey::httpsPort] = httpsPort;
    configuration[ProxyKey::socksProxy] = socksHost;
    configuration[ProxyKey::socksPort] = socksPort;
    configuration[ProxyKey::autoConfigURLString] = autoconfigURL;
    configuration[ProxyKey::exceptionsList] = ignoreHosts;
    if (keysSet)
        configuration[kGnomeKeysSetKey] = *keysSet;
    return configuration;
}

bool GnomeProxySettings::sameValues(const GnomeProxySettings& other) const
{
    GnomeProxySettings mine = *this;
    mine.keysSet = other.keysSet;
    return mine == other;
}

GnomeProxySettings GnomeProxySettings::from(const ProxyConfiguration& configuration)
{
    GnomeProxySettings settings;
    const bool http = flagOn(configuration, ProxyKey::httpEnable);
    const bool https = flagOn(configuration, ProxyKey::httpsEnable);
    const bool socks = flagOn(configuration, ProxyKey::socksEnable);
    const bool script = flagOn(configuration, ProxyKey::autoConfigEnable);
    const bool discovery = flagOn(configuration, ProxyKey::autoDiscoveryEnable);
    settings.httpHost = stringAt(configuration, ProxyKey::httpProxy);
    settings.httpsHost = stringAt(configuration, ProxyKey::httpsProxy);
    settings.socksHost = stringAt(configuration, ProxyKey::socksProxy);
    settings.httpPort = static_cast<int32_t>(integerAt(configuration, ProxyKey::httpPort).value_or(0));
    settings.httpsPort = static_cast<int32_t>(integerAt(configuration, ProxyKey::httpsPort).value_or(0));
    settings.socksPort = static_cast<int32_t>(integerAt(configuration, ProxyKey::socksPort).value_or(0));
    settings.autoconfigURL = stringAt(configuration, ProxyKey::autoConfigURLString);
    settings.ignoreHosts = stringsAt(configuration, ProxyKey::exceptionsList);
    if (http || https || socks) {
        // In manual mode GNOME uses every proxy whose host is set: a proxy
        // that is off has no host.
        settings.mode = "manual";
        if (!http)
            settings.httpHost.clear();
        if (!https)
            settings.httpsHost.clear();
        if (!socks)
            settings.socksHost.clear();
    } else if (script || discovery) {
        settings.mode = "auto";
        if (!script)
            settings.autoconfigURL.clear();
    } else if (stringAt(configuration, kGnomeModeKey) == "manual") {
        settings.mode = "manual";
        settings.httpHost.clear();
        settings.httpsHost.clear();
        settings.socksHost.clear();
    } else {
        settings.mode = "none";
    }
    if (auto keys = configuration.find(kGnomeKeysSetKey); keys != configuration.end() && keys->is_array())
        settings.keysSet = stringsAt(configuration, kGnomeKeysSetKey);
    return settings;
}

ProxyConfiguration KdeProxySettings::configuration() const
{
    ProxyConfiguration configuration = json::object();
    configuration[kKdeProxyTypeKey] = proxyType;
    configuration[ProxyKey::autoDiscoveryEnable] = proxyType == 3 ? 1 : 0;
    configuration[ProxyKey::autoConfigEnable] = proxyType == 2 ? 1 : 0;
    configuration[ProxyKey::httpEnable] = proxyType == 1 && !httpProxy.empty() ? 1 : 0;
    configuration[ProxyKey::httpsEnable] = proxyType == 1 && !httpsProxy.empty() ? 1 : 0;
    configuration[ProxyKey::socksEnable] = proxyType == 1 && !socksProxy.empty() ? 1 : 0;
    putKdeProxy(configuration, httpProxy, ProxyKey::httpProxy, ProxyKey::httpPort);
    putKdeProxy(configuration, httpsProxy, ProxyKey::httpsProxy, ProxyKey::httpsPort);
    putKdeProxy(configuration, socksProxy, ProxyKey::socksProxy, ProxyKey::socksPort);
    configuration[ProxyKey::autoConfigURLString] = scriptURL;
    json exceptions = json::array();
    if (!noProxyFor.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t comma = noProxyFor.find(',', start);
            exceptions.push_back(noProxyFor.substr(start, comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    configuration[ProxyKey::exceptionsList] = exceptions;
    if (keysInFile)
        configuration[kKdeKeysInFileKey] = *keysInFile;
    return configuration;
}

std::vector<KdeProxySettings::Entry> KdeProxySettings::entries() const
{
    const std::string type = std::to_string(proxyType);
    return {{"NoProxyFor", noProxyFor, noProxyFor.empty()},
            {"Proxy Config Script", scriptURL, scriptURL.empty()},
            {"ProxyType", type, proxyType == 0},
            {"httpProxy", httpProxy, httpProxy.empty()},
            {"httpsProxy", httpsProxy, httpsProxy.empty()},
            {"socksProxy", socksProxy, socksProxy.empty()}};
}

std::optional<std::vector<std::string>> KdeProxySettings::keysAfterWriting() const
{
    if (!keysInFile)
        return std::nullopt;
    std::vector<std::string> keys;
    for (const Entry& entry : entries()) {
        if (!entry.empty || std::find(keysInFile->begin(), keysInFile->end(), entry.key) != keysInFile->end())
            keys.emplace_back(entry.key);
    }
    return keys;
}

KdeProxySettings KdeProxySettings::from(const ProxyConfiguration& configuration)
{
    KdeProxySettings settings;
    const bool http = flagOn(configuration, ProxyKey::httpEnable);
    const bool https = flagOn(configuration, ProxyKey::httpsEnable);
    const bool socks = flagOn(configuration, ProxyKey::socksEnable);
    if (http || https || socks)
        settings.proxyType = 1;
    else if (flagOn(configuration, ProxyKey::autoConfigEnable))
        settings.proxyType = 2;
    else if (flagOn(configuration, ProxyKey::autoDiscoveryEnable))
        settings.proxyType = 3;
    else
        settings.proxyType = integerAt(configuration, kKdeProxyTypeKey) == 4 ? 4 : 0;
    const bool manual = settings.proxyType == 1;
    if (!manual || http)
        settings.httpProxy = joinKdeProxy(stringAt(configuration, ProxyKey::httpProxy),
                                          integerAt(configuration, ProxyKey::httpPort), "http://");
    if (!manual || https)
        settings.httpsProxy = joinKdeProxy(stringAt(configuration, ProxyKey::httpsProxy),
                                           integerAt(configuration, ProxyKey::httpsPort), "http://");
    if (!manual || socks)
        settings.socksProxy = joinKdeProxy(stringAt(configuration, ProxyKey::socksProxy),
                                           integerAt(configuration, ProxyKey::socksPort), "socks://");
    settings.scriptURL = stringAt(configuration, ProxyKey::autoConfigURLString);
    const std::vector<std::string> exceptions = stringsAt(configuration, ProxyKey::exceptionsList);
    for (size_t i = 0; i < exceptions.size(); ++i)
        settings.noProxyFor += (i ? "," : "") + exceptions[i];
    if (auto keys = configuration.find(kKdeKeysInFileKey); keys != configuration.end() && keys->is_array())
        settings.keysInFile = stringsAt(configuration, kKdeKeysInFileKey);
    return settings;
}

namespace {

// Whether a key is in a record of keys (kGnomeKeys' labels, KDE's keys).
bool named(const std::optional<std::vector<std::string>>& keys, const std::string& key)
{
    return keys && std::find(keys->begin(), keys->end(), key) != keys->end();
}

// Walks a desktop's keys, groups of them that only make sense together,
// for a restore: a group that still holds what was applied takes the
// original's values, and the record of which keys are there (`Keys`, a
// member of `Settings`) follows the values the group gets. Unknown where
// the original does not tell (a backup of an earlier build).
template <typename Settings>
class GivingBack {
public:
    using Keys = std::optional<std::vector<std::string>> Settings::*;
    GivingBack(const Settings& now, const Settings& applied, const Settings& original, Keys keys)
        : now_(now), applied_(applied), original_(original), keys_(keys), merged_(now)
    {
        if (original.*keys)
            kept_.emplace();
    }

    // `values` gives a tuple of the group's members, `labels` its keys.
    template <typename Values>
    void group(const char* part, std::initializer_list<const char*> labels, Values values)
    {
        const bool holdsApplied = values(now_) == values(applied_);
        if (holdsApplied)
            values(merged_) = values(original_);
        for (const char* label : labels) {
            if (kept_ && named(holdsApplied ? original_.*keys_ : now_.*keys_, label))
                kept_->emplace_back(label);
        }
        if (values(merged_) != values(original_))
            result_.leftAsChanged.emplace_back(part);
    }

    // The groups in ProxySettingsPart's order; `order` the keys as the
    // record holds them.
    NetworkConfigurationSession::GivenBack result(const std::vector<std::string>& order)
    {
        if (kept_) {
            std::vector<std::string> ordered;
            for (const std::string& key : order) {
                if (named(kept_, key))
                    ordered.push_back(key);
            }
            merged_.*keys_ = std::move(ordered);
        } else {
            // Unknown once a value is given back; while every value stays
            // as it is now, so does the record, and nothing is written.
            Settings values = merged_;
            values.*keys_ = now_.*keys_;
            merged_.*keys_ = values == now_ ? now_.*keys_ : std::nullopt;
        }
        result_.configuration = merged_.configuration();
        return std::move(result_);
    }

private:
    const Settings& now_;
    const Settings& applied_;
    const Settings& original_;
    Keys keys_;
    Settings merged_;
    std::optional<std::vector<std::string>> kept_;
    NetworkConfigurationSession::GivenBack result_;
};

} // namespace

NetworkConfigurationSession::GivenBack GnomeProxySettings::givenBack(const GnomeProxySettings& now,
                                                                     const GnomeProxySettings& applied,
                                                                     const GnomeProxySettings& original)
{
    GivingBack<GnomeProxySettings> giving(now, applied, original, &GnomeProxySettings::keysSet);
    giving.group(ProxySettingsPart::mode, {"mode"}, [](auto& s) { return std::tie(s.mode); });
    giving.group(ProxySettingsPart::http, {"http/host", "http/port"},
                 [](auto& s) { return std::tie(s.httpHost, s.httpPort); });
    giving.group(ProxySettingsPart::https, {"https/host", "https/port"},
                 [](auto& s) { return std::tie(s.httpsHost, s.httpsPort); });
    giving.group(ProxySettingsPart::socks, {"socks/host", "socks/port"},
                 [](auto& s) { return std::tie(s.socksHost, s.socksPort); });
    giving.group(ProxySettingsPart::autoConfig, {"autoconfig-url"}, [](auto& s) { return std::tie(s.autoconfigURL); });
    giving.group(ProxySettingsPart::exceptions, {"ignore-hosts"}, [](auto& s) { return std::tie(s.ignoreHosts); });
    return giving.result(std::vector<std::string>(std::begin(kGnomeKeys), std::end(kGnomeKeys)));
}

NetworkConfigurationSession::GivenBack KdeProxySettings::givenBack(const KdeProxySettings& now,
                                                                   const KdeProxySettings& applied,
                                                                   const KdeProxySettings& original)
{
    GivingBack<KdeProxySettings> giving(now, applied, original, &KdeProxySettings::keysInFile);
    giving.group(ProxySettingsPart::mode, {"ProxyType"}, [](auto& s) { return std::tie(s.proxyType); });
    giving.group(ProxySettingsPart::http, {"httpProxy"}, [](auto& s) { return std::tie(s.httpProxy); });
    giving.group(ProxySettingsPart::https, {"httpsProxy"}, [](auto& s) { return std::tie(s.httpsProxy); });
    giving.group(ProxySettingsPart::socks, {"socksProxy"}, [](auto& s) { return std::tie(s.socksProxy); });
    giving.group(ProxySettingsPart::autoConfig, {"Proxy Config Script"}, [](auto& s) { return std::tie(s.scriptURL); });
    giving.group(ProxySettingsPart::exceptions, {"NoProxyFor"}, [](auto& s) { return std::tie(s.noProxyFor); });
    std::vector<std::string> order;
    for (const Entry& entry : original.entries())
        order.emplace_back(entry.key);
    return giving.result(order);
}

namespace {

std::string trimmed(const std::string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(start, end - start);
}

std::string escapeKConfigValue(const std::string& value)
{
    std::string escaped;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            escaped += i == 0 || i + 1 == value.size() ? "\\s" : " ";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string unescapeKConfigValue(const std::string& value)
{
    std::string plain;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's':
            plain += ' ';
            break;
        case 'n':
            plain += '\n';
            break;
        case 't':
            plain += '\t';
            break;
        case 'r':
            plain += '\r';
            break;
        case 'x':
            if (i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1]))
                && std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
                plain += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                plain += 'x';
            }
            break;
        default:
            plain += next;
        }
    }
    return plain;
}

} // namespace

KConfigFile KConfigFile::parse(const std::string& text)
{
    KConfigFile file;
    std::string group;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.rfind(']');
            group = close == std::string::npos ? line.substr(1) : line.substr(1, close - 1);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        file.groups_[group][trimmed(line.substr(0, equals))] = trimmed(line.substr(equals + 1));
    }
    return file;
}

std::optional<std::string> KConfigFile::value(const std::string& group, const std::string& key) const
{
    auto g = groups_.find(group);
    if (g == groups_.end())
        return std::nullopt;
    auto k = g->second.find(key);
    if (k == g->second.end())
        return std::nullopt;
    return unescapeKConfigValue(k->second);
}

void KConfigFile::setValue(const std::string& group, const std::string& key, const std::string& value)
{
    groups_[group][key] = escapeKConfigValue(value);
}

void KConfigFile::remove(const std::string& group, const std::string& key)
{
    if (auto g = groups_.find(group); g != groups_.end())
        g->second.erase(key);
}

std::string KConfigFile::text() const
{
    std::string text;
    for (const auto& [group, entries] : groups_) {
        if (entries.empty())
            continue;
        if (!text.empty())
            text += '\n';
        if (!group.empty())
            text += "[" + group + "]\n";
        for (const auto& [key, value] : entries)
            text += key + "=" + value + "\n";
    }
    return text;
}

} // namespace vardun::helper
