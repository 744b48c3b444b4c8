#include "platform/SystemProxyStatusChecker.h"

#include "platform/AtomicFile.h"
#include "platform/XdgPaths.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

namespace vardun::platform {

using nlohmann::json;

namespace {

bool proxyIsOn(const json& settings, const char* key)
{
    auto it = settings.find(key);
    return it != settings.end() && it->is_number_integer() && it->get<int64_t>() == 1;
}

bool proxyPointsAt(const json& settings, const char* hostKey, const char* portKey, const std::string& host,
                   uint16_t port)
{
    static const std::set<std::string> loopbackHosts = {"127.0.0.1", "localhost", "::1"};
    auto proxyHost = settings.find(hostKey);
    auto proxyPort = settings.find(portKey);
    if (proxyHost == settings.end() || !proxyHost->is_string() || proxyPort == settings.end()
        || !proxyPort->is_number_integer())
        return false;
    const std::string value = proxyHost->get<std::string>();
    const bool sameHost = value == host || (loopbackHosts.count(value) && loopbackHosts.count(host));
    return sameHost && proxyPort->get<int64_t>() == port;
}

std::string takeGString(gchar* value)
{
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

} // namespace

namespace {

json gnomeSettings()
{
    GSettings* proxy = g_settings_new("org.gnome.system.proxy");
    const bool manual = takeGString(g_settings_get_string(proxy, "mode")) == "manual";
    json settings = json::object();
    for (const auto& [child, prefix] : {std::pair {"http", "HTTP"}, std::pair {"https", "HTTPS"}}) {
        GSettings* protocol = g_settings_get_child(proxy, child);
        const std::string host = takeGString(g_settings_get_string(protocol, "host"));
        settings[std::string(prefix) + "Enable"] = manual && !host.empty() ? 1 : 0;
        settings[std::string(prefix) + "Proxy"] = host;
        settings[std::string(prefix) + "Port"] = g_settings_get_int(protocol, "port");
        g_object_unref(protocol);
    }
    g_object_unref(proxy);
    return settings;
}

// "http://host 8080" (KDE's own form) or "http://host:8080".
void putKdeProxy(json& settings, const std::string& prefix, std::string value, bool manual)
{
    if (const size_t scheme = value.find("://"); scheme != std::string::npos)
        value.erase(0, scheme + 3);
    while (!value.empty() && value.back() == '/')
        value.pop_back();
    std::optional<int64_t> port;
    size_t separator = value.rfind(' ');
    if (separator == std::string::npos && value.find(':') == value.rfind(':'))
        separator = value.rfind(':');
    if (separator != std::string::npos && separator + 1 < value.size()) {
        const std::string digits = value.substr(separator + 1);
        if (digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
            port = std::stoll(digits);
            value.erase(separator);
        }
    }
    settings[prefix + "Enable"] = manual && !value.empty() ? 1 : 0;
    settings[prefix + "Proxy"] = value;
    if (port)
        settings[prefix + "Port"] = *port;
}

json kdeSettings()
{
    std::string text;
    try {
        text = readFile(xdgConfigHome() / "kioslaverc");
    } catch (const FileError&) {
    }
    std::string group;
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            group = line.substr(1, line.find(']') - 1);
        } else if (group == "Proxy Settings") {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, line.find_last_not_of(" ", equals - 1) + 1)] = line.substr(equals + 1);
        }
    }
    const bool manual = values["ProxyType"] == "1";
    json settings = json::object();
    putKdeProxy(settings, "HTTP", values["httpProxy"], manual);
    putKdeProxy(settings, "HTTPS", values["httpsProxy"], manual);
    return settings;
}

} // namespace

namespace {

bool onKde()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && std::strstr(desktop, "KDE");
}

} // namespace

// The same choice as the helper's own store.
bool desktopProxySettingsAvailable()
{
    return onKde() || gnomeProxySettingsReachable();
}

json currentSystemProxySettings()
{
    if (onKde())
        return kdeSettings();
    if (gnomeProxySettingsReachable())
        return gnomeSettings();
    return nullptr;
}

namespace SystemProxyStatusChecker {

SystemProxyStatus check(const json& settings, const std::string& host, uint16_t port)
{
    if (!settings.is_object())
        return {};
    const bool http = proxyIsOn(settings, "HTTPEnable");
    const bool https = proxyIsOn(settings, "HTTPSEnable");
    if (!http && !https)
        return {};
    const bool httpMatches = http && proxyPointsAt(settings, "HTTPProxy", "HTTPPort", host, port);
    const bool httpsMatches = https && proxyPointsAt(settings, "HTTPSProxy", "HTTPSPort", host, port);
    SystemProxyStatus status {true, SystemProxyMatchState::none};
    if (http && https) {
        if (httpMatches && httpsMatches)
            status.matchState = SystemProxyMatchState::full;
        else if (httpMatches || httpsMatches)
            status.matchState = SystemProxyMatchState::conflict;
    } else if (httpMatches || httpsMatches) {
        status.matchState = SystemProxyMatchState::partial;
    }
    return status;
}

SystemProxyStatus check(const std::string& host, uint16_t port)
{
    return check(currentSystemProxySettings(), host, port);
}

} // namespace SystemProxyStatusChecker

} // namespace vardun::platform
