#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The messages between Vardun and its system proxy helper, and their coding
// as JSON. Both programs link this library; it knows no Qt.
namespace vardun::helper {

inline constexpr const char* kAppBundleIdentifier = "com.vardunapp.Vardun";
inline constexpr const char* kPrivilegedHelperIdentifier = "com.vardunapp.Vardun.Helper";
// The systemd user units that run the helper (socket activated) and that
// restore a backup left behind at login.
inline constexpr const char* kHelperSocketUnit = "com.vardunapp.Vardun.Helper.socket";
inline constexpr const char* kHelperServiceUnit = "com.vardunapp.Vardun.Helper.service";
inline constexpr const char* kHelperRestoreUnit = "com.vardunapp.Vardun.Helper-restore.service";
// Without systemd, the XDG autostart entry that does that restore at login.
inline constexpr const char* kHelperRestoreAutostartEntry = "com.vardunapp.Vardun.Helper-restore.desktop";

// Given a descriptor, a helper started without systemd writes one byte to
// it once it listens, and closes it.
inline constexpr const char* kHelperReadyFdOption = "--ready-fd";

inline constexpr const char* kOnlyOneSessionReason = "Only one active client session is supported.";

enum class SystemProxyMode : int { http = 0, socks = 1, autoConfigURL = 2, autoConfigJavaScript = 3 };
std::optional<SystemProxyMode> systemProxyModeFromRaw(int64_t raw);

struct SystemProxySettings {
    SystemProxyMode mode = SystemProxyMode::http;
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    std::optional<std::string> autoConfigURL;
    std::optional<std::string> autoConfigJavaScript;
    std::optional<std::vector<std::string>> exceptionList;
    bool authenticationRequired = false;
    std::optional<std::string> username;
    std::optional<std::string> password;

    // An HTTP proxy for HTTP and HTTPS; none for an empty host or port 0.
    static std::optional<SystemProxySettings> httpProxy(const std::string& host, uint16_t port);
};

struct ApplySystemProxySettings {
    SystemProxySettings settings;
};
struct RestoreSystemProxyConfigs {};
using PrivilegedServiceRequest = std::variant<ApplySystemProxySettings, RestoreSystemProxyConfigs>;

struct SystemProxySettingsApplied {
    bool operator==(const SystemProxySettingsApplied&) const = default;
};
// The parts of a desktop's proxy settings that a restore gives back each on
// its own: a part that still holds what the helper wrote gets the user's
// value back, one the user changed since keeps the user's change. In the
// order a restore names them.
namespace ProxySettingsPart {
inline constexpr const char* mode = "mode";
inline constexpr const char* http = "http"; // host and port
inline constexpr const char* https = "https";
inline constexpr const char* socks = "socks";
inline constexpr const char* autoConfig = "autoConfig"; // the configuration script's URL or text
inline constexpr const char* exceptions = "exceptions";
inline constexpr const char* other = "other"; // any other key of a service's settings
inline constexpr const char* all[] = {mode, http, https, socks, autoConfig, exceptions, other};
} // namespace ProxySettingsPart
// The parts named in `a` or `b`, once each, in ProxySettingsPart's order;
// names it does not know are dropped.
std::vector<std::string> proxySettingsParts(const std::vector<std::string>& a, const std::vector<std::string>& b = {});

struct SystemProxyConfigsRestored {
    bool didRestore = false;
    // The parts the restore left as the user changed them while the helper
    // held the settings, and which differ from the user's before the apply
    // (ProxySettingsPart, in its order); coded only when there are some.
    std::vector<std::string> leftAsChanged = {};
    bool operator==(const SystemProxyConfigsRestored&) const = default;
};
using PrivilegedServiceCompletion = std::variant<SystemProxySettingsApplied, SystemProxyConfigsRestored>;

enum class HelperErrorCode : int {
    scPreferencesCreateFailed = 0,
    scPreferencesLockFailed = 1,
    scPreferencesCommitFailed = 2,
    scPreferencesApplyFailed = 3,
    scNetworkServicesUnavailable = 4,
    scNetworkProtocolConfigurationFailed = 5,
};
std::optional<HelperErrorCode> helperErrorCodeFromRaw(int64_t raw);
const char* description(HelperErrorCode code);

// An error the helper makes: its domain is the helper's identifier. The
// description of a code error is the generic one, as the codes' own texts
// are the client's to show.
class HelperError : public std::runtime_error {
public:
    HelperError(HelperErrorCode code);
    // A code with what the desktop's store said went wrong (a sentence).
    HelperError(HelperErrorCode code, std::string reason);
    HelperError(int code, const std::string& description);
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& reason() const { return reason_; }

private:
    std::string domain_;
    int code_;
    std::string reason_;
};

struct PrivilegedServiceFailure {
    PrivilegedServiceFailure() = default;
    PrivilegedServiceFailure(std::string domain, int64_t code, std::string description, std::string reason = {})
        : domain(std::move(domain)), code(code), description(std::move(description)), reason(std::move(reason))
    {
    }

    std::string domain;
    int64_t code = 0;
    std::string description;
    // Why the store failed, where it said (coded only when there is one).
    std::string reason;

    static PrivilegedServiceFailure from(const HelperError& error);
    // What a client shows the user: the code's own text for the helper's
    // six codes, followed by the reason when there is one; else the
    // description.
    std::string userText() const;
    bool operator==(const PrivilegedServiceFailure&) const = default;
};

struct PrivilegedServiceSuccess {
    PrivilegedServiceCompletion completion;
};
using PrivilegedServiceReply = std::variant<PrivilegedServiceSuccess, PrivilegedServiceFailure>;

// A message that does not have the expected shape. `key` names the map key
// at fault where there is one.
class DecodingError : public std::runtime_error {
public:
    DecodingError(const std::string& description, std::string key = {})
        : std::runtime_error(description), key_(std::move(key))
    {
    }
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

inline constexpr const char* kInvalidNumberOfKeys = "Invalid number of keys found, expected one.";
inline constexpr const char* kHostAndPortRequired = "Proxy host and port are required for HTTP and SOCKS proxy modes.";
inline constexpr const char* kAutoConfigURLRequired = "Auto-config URL is required for autoConfigURL mode.";
inline constexpr const char* kAutoConfigJavaScriptRequired =
    "Auto-config JavaScript is required for autoConfigJavaScript mode.";

nlohmann::json encode(const SystemProxySettings& settings);
nlohmann::json encode(const PrivilegedServiceRequest& request);
nlohmann::json encode(const PrivilegedServiceCompletion& completion);
nlohmann::json encode(const PrivilegedServiceFailure& failure);
nlohmann::json encode(const PrivilegedServiceReply& reply);

// Each throws DecodingError.
SystemProxySettings decodeSettings(const nlohmann::json& value);
PrivilegedServiceRequest decodeRequest(const nlohmann::json& value);
PrivilegedServiceCompletion decodeCompletion(const nlohmann::json& value);
PrivilegedServiceFailure decodeFailure(const nlohmann::json& value);
PrivilegedServiceReply decodeReply(const nlohmann::json& value);

// The note of what restores nobody heard left as the user changed it
// (helperLeftAsChangedPath()), from its text; none where the text is no
// such completion (a note cut short, or of another build).
std::optional<SystemProxyConfigsRestored> decodeLeftAsChangedNote(const std::string& text);

} // namespace vardun::helper
