#include "helper/protocol/HelperProtocol.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vardun::helper {

using nlohmann::json;

std::optional<SystemProxyMode> systemProxyModeFromRaw(int64_t raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<SystemProxyMode>(raw);
}

std::optional<SystemProxySettings> SystemProxySettings::httpProxy(const std::string& host, uint16_t port)
{
    if (host.empty() || port == 0)
        return std::nullopt;
    SystemProxySettings settings;
    settings.mode = SystemProxyMode::http;
    settings.host = host;
    settings.port = port;
    return settings;
}

std::vector<std::string> proxySettingsParts(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::string> parts;
    for (const char* part : ProxySettingsPart::all) {
        const auto same = [part](const std::string& named) { return named == part; };
        if (std::any_of(a.begin(), a.end(), same) || std::any_of(b.begin(), b.end(), same))
            parts.emplace_back(part);
    }
    return parts;
}

std::optional<HelperErrorCode> helperErrorCodeFromRaw(int64_t raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<HelperErrorCode>(raw);
}

const char* description(HelperErrorCode code)
{
    switch (code) {
    case HelperErrorCode::scPreferencesCreateFailed:
        return "Could not open the desktop's proxy settings.";
    case HelperErrorCode::scPreferencesLockFailed:
        return "Cannot lock the access to the desktop's proxy settings.";
    case HelperErrorCode::scPreferencesCommitFailed:
        return "Could not commit the updated system proxy preferences.";
    case HelperErrorCode::scPreferencesApplyFailed:
        return "Could not apply the updated system proxy preferences.";
    case HelperErrorCode::scNetworkServicesUnavailable:
        return "Could not access the current network services.";
    case HelperErrorCode::scNetworkProtocolConfigurationFailed:
        return "Could not update the system proxy configuration.";
    }
    return "";
}

namespace {

std::string genericDescription(int code)
{
    return "The operation couldn\u2019t be completed. (" + std::string(kPrivilegedHelperIdentifier) + " error "
           + std::to_string(code) + ".)";
}

// The strings of an array at `key`.
std::vector<std::string> stringsAt(const json& value, const char* key)
{
    if (!value.is_array())
        throw DecodingError("Expected an array at \"" + std::string(key) + "\".", key);
    std::vector<std::string> strings;
    for (const json& entry : value) {
        if (!entry.is_string())
            throw DecodingError("Expected a string in \"" + std::string(key) + "\".", key);
        strings.push_back(entry.get<std::string>());
    }
    return strings;
}

// The one key of an enumeration's map that names one of its cases.
std::string_view onlyCaseKey(const json& value, std::initializer_list<std::string_view> cases)
{
    if (!value.is_object())
        throw DecodingError("Expected a map.");
    std::string_view found;
    int count = 0;
    for (std::string_view name : cases) {
        if (value.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        throw DecodingError(kInvalidNumberOfKeys);
    if (!value.at(found).is_object())
        throw DecodingError("Expected a map.", std::string(found));
    return found;
}

const json& payload(const json& map, const char* key)
{
    auto it = map.find(key);
    if (it == map.end())
        throw DecodingError(std::string("No value for key \"") + key + "\".", key);
    return *it;
}

std::optional<std::string> optionalString(const json& map, const char* key)
{
    auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    if (!it->is_string())
        throw DecodingError(std::string("Expected a string at \"") + key + "\".", key);
    return it->get<std::string>();
}

int64_t integerAt(const json& value, const char* key)
{
    if (!value.is_number_integer())
        throw DecodingError(std::string("Expected an integer at \"") + key + "\".", key);
    return value.get<int64_t>();
}

} // namespace

HelperError::HelperError(HelperErrorCode code)
    : std::runtime_error(genericDescription(static_cast<int>(code)))
    , domain_(kPrivilegedHelperIdentifier)
    , code_(static_cast<int>(code))
{
}

HelperError::HelperError(HelperErrorCode code, std::string reason) : HelperError(code)
{
    reason_ = std::move(reason);
}

HelperError::HelperError(int code, const std::string& description)
    : std::runtime_error(description), domain_(kPrivilegedHelperIdentifier), code_(code)
{
}

PrivilegedServiceFailure PrivilegedServiceFailure::from(const HelperError& error)
{
    return {error.domain(), error.code(), error.what(), error.reason()};
}

std::string PrivilegedServiceFailure::userText() const
{
    if (domain == kPrivilegedHelperIdentifier) {
        if (auto known = helperErrorCodeFromRaw(code))
            return vardun::helper::description(*known) + (reason.empty() ? "" : " " + reason);
    }
    return description;
}

json encode(const SystemProxySettings& settings)
{
    json map = json::object();
    map["mode"] = static_cast<int>(settings.mode);
    if (settings.host)
        map["host"] = *settings.host;
    if (settings.port)
        map["port"] = *settings.port;
    if (settings.autoConfigURL)
        map["autoConfigURL"] = *settings.autoConfigURL;
    if (settings.autoConfigJavaScript)
        map["autoConfigJavaScript"] = *settings.autoConfigJavaScript;
    if (settings.exceptionList)
        map["exceptionList"] = *settings.exceptionList;
    map["authenticationRequired"] = settings.authenticationRequired;
    if (settings.username)
        map["username"] = *settings.username;
    if (settings.password)
        map["password"] = *settings.password;
    return map;
}

json encode(const PrivilegedServiceRequest& request)
{
    if (const auto* apply = std::get_if<ApplySystemProxySettings>(&request))
        return {{"applySystemProxySettings", {{"_0", encode(apply->settings)}}}};
    return {{"restoreSystemProxyConfigs", json::object()}};
}

json encode(const PrivilegedServiceCompletion& completion)
{
    if (const auto* restored = std::get_if<SystemProxyConfigsRestored>(&completion)) {
        json payload = {{"didRestore", restored->didRestore}};
        if (!restored->leftAsChanged.empty())
            payload["leftAsChanged"] = restored->leftAsChanged;
        return {{"systemProxyConfigsRestored", payload}};
    }
    return {{"systemProxySettingsApplied", json::object()}};
}

json encode(const PrivilegedServiceFailure& failure)
{
    json map = {{"domain", failure.domain}, {"code", failure.code}, {"description", failure.description}};
    if (!failure.reason.empty())
        map["reason"] = failure.reason;
    return map;
}

json encode(const PrivilegedServiceReply& reply)
{
    if (const auto* success = std::get_if<PrivilegedServiceSuccess>(&reply))
        return {{"success", {{"_0", encode(success->completion)}}}};
    return {{"failure", {{"_0", encode(std::get<PrivilegedServiceFailure>(reply))}}}};
}

SystemProxySettings decodeSettings(const json& value)
{
    if (!value.is_object())
        throw DecodingError("Expected a map.");
    SystemProxySettings settings;
    auto mode = systemProxyModeFromRaw(integerAt(payload(value, "mode"), "mode"));
    if (!mode)
        throw DecodingError("Cannot initialize SystemProxyMode from an invalid raw value.", "mode");
    settings.mode = *mode;
    settings.host = optionalString(value, "host");
    if (auto it = value.find("port"); it != value.end()) {
        const int64_t port = integerAt(*it, "port");
        if (port < 0 || port > 65535)
            throw DecodingError("The port does not fit in 16 bits.", "port");
        settings.port = static_cast<uint16_t>(port);
    }
    settings.autoConfigURL = optionalString(value, "autoConfigURL");
    settings.autoConfigJavaScript = optionalString(value, "autoConfigJavaScript");
    if (auto it = value.find("exceptionList"); it != value.end())
        settings.exceptionList = stringsAt(*it, "exceptionList");
    if (auto it = value.find("authenticationRequired"); it != value.end()) {
        if (!it->is_boolean())
            throw DecodingError("Expected a Boolean at \"authenticationRequired\".", "authenticationRequired");
        settings.authenticationRequired = it->get<bool>();
    }
    settings.username = optionalString(value, "username");
    settings.password = optionalString(value, "password");

    switch (settings.mode) {
    case SystemProxyMode::http:
    case SystemProxyMode::socks:
        if (!settings.host || settings.host->empty() || !settings.port || *settings.port == 0)
            throw DecodingError(kHostAndPortRequired, "host");
        break;
    case SystemProxyMode::autoConfigURL:
        if (!settings.autoConfigURL || settings.autoConfigURL->empty())
            throw DecodingError(kAutoConfigURLRequired, "autoConfigURL");
        break;
    case SystemProxyMode::autoConfigJavaScript:
        if (!settings.autoConfigJavaScript || settings.autoConfigJavaScript->empty())
            throw DecodingError(kAutoConfigJavaScriptRequired, "autoConfigJavaScript");
        break;
    }
    return settings;
}

PrivilegedServiceRequest decodeRequest(const json& value)
{
    const std::string_view name = onlyCaseKey(value, {"applySystemProxySettings", "restoreSystemProxyConfigs"});
    if (name == "restoreSystemProxyConfigs")
        return RestoreSystemProxyConfigs {};
    return ApplySystemProxySettings {decodeSettings(payload(value.at(name), "_0"))};
}

PrivilegedServiceCompletion decodeCompletion(const json& value)
{
    const std::string_view name = onlyCaseKey(value, {"systemProxySettingsApplied", "systemProxyConfigsRestored"});
    if (name == "systemProxySettingsApplied")
        return SystemProxySettingsApplied {};
    const json& didRestore = payload(value.at(name), "didRestore");
    if (!didRestore.is_boolean())
        throw DecodingError("Expected a Boolean at \"didRestore\".", "didRestore");
    SystemProxyConfigsRestored restored {didRestore.get<bool>()};
    // An earlier helper names nothing left.
    if (auto left = value.at(name).find("leftAsChanged"); left != value.at(name).end())
        restored.leftAsChanged = stringsAt(*left, "leftAsChanged");
    return restored;
}

PrivilegedServiceFailure decodeFailure(const json& value)
{
    if (!value.is_object())
        throw DecodingError("Expected a map.");
    PrivilegedServiceFailure failure;
    const json& domain = payload(value, "domain");
    const json& description = payload(value, "description");
    if (!domain.is_string())
        throw DecodingError("Expected a string at \"domain\".", "domain");
    if (!description.is_string())
        throw DecodingError("Expected a string at \"description\".", "description");
    failure.domain = domain.get<std::string>();
    failure.code = integerAt(payload(value, "code"), "code");
    failure.description = description.get<std::string>();
    failure.reason = optionalString(value, "reason").value_or("");
    return failure;
}

PrivilegedServiceReply decodeReply(const json& value)
{
    const std::string_view name = onlyCaseKey(value, {"success", "failure"});
    const json& inner = payload(value.at(name), "_0");
    if (name == "success")
        return PrivilegedServiceSuccess {decodeCompletion(inner)};
    return decodeFailure(inner);
}

std::optional<SystemProxyConfigsRestored> decodeLeftAsChangedNote(const std::string& text)
{
    try {
        const PrivilegedServiceCompletion completion = decodeCompletion(json::parse(text, nullptr, false));
        if (const auto* restored = std::get_if<SystemProxyConfigsRestored>(&completion))
            return *restored;
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

} // namespace vardun::helper
