#pragma once

#include "helper/SystemProxyBackup.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vardun::helper {

// The keys of a proxies configuration. Enable flags are the integers 0 and
// 1, ports integers, hosts, URLs and scripts strings, the exceptions an
// array of strings; a store may hold keys of its own beside them.
namespace ProxyKey {
inline constexpr const char* autoDiscoveryEnable = "ProxyAutoDiscoveryEnable";
inline constexpr const char* autoConfigEnable = "ProxyAutoConfigEnable";
inline constexpr const char* autoConfigURLString = "ProxyAutoConfigURLString";
inline constexpr const char* autoConfigJavaScript = "ProxyAutoConfigJavaScript";
inline constexpr const char* httpEnable = "HTTPEnable";
inline constexpr const char* httpProxy = "HTTPProxy";
inline constexpr const char* httpPort = "HTTPPort";
inline constexpr const char* httpsEnable = "HTTPSEnable";
inline constexpr const char* httpsProxy = "HTTPSProxy";
inline constexpr const char* httpsPort = "HTTPSPort";
inline constexpr const char* socksEnable = "SOCKSEnable";
inline constexpr const char* socksProxy = "SOCKSProxy";
inline constexpr const char* socksPort = "SOCKSPort";
inline constexpr const char* exceptionsList = "ExceptionsList";
} // namespace ProxyKey

struct NetworkService {
    std::string serviceID; // empty: the service has none
    bool enabled = true;
    bool supportsProxies = true; // its interface carries a proxies protocol
};

// One locked visit to the network configuration. Writes are staged until
// commit(); the lock is released with the object.
class NetworkConfigurationSession {
public:
    virtual ~NetworkConfigurationSession() = default;

    virtual std::optional<std::string> currentSetID() = 0;
    // The set's services in its order; none when the set does not exist.
    virtual std::optional<std::vector<NetworkService>> services(const std::string& setID) = 0;
    // None when the service has no proxies protocol; an empty object when
    // it has one without a configuration.
    virtual std::optional<ProxyConfiguration> proxies(const std::string& setID, const std::string& serviceID) = 0;
    virtual bool setProxies(const std::string& setID, const std::string& serviceID,
                            const ProxyConfiguration& configuration) = 0;
    // False, or a HelperError of code 2 with the store's reason, when the
    // writes did not reach the store.
    virtual bool commit() = 0;
    // Tells the running programs; false when they cannot be told.
    virtual bool applyChanges() = 0;

    // The configuration as the store reads it back after writing it. A
    // desktop's settings cannot hold every combination of the keys (GNOME
    // has no SOCKS host that is set but off), and what the helper records
    // as applied must compare equal to what it finds later.
    virtual ProxyConfiguration canonical(const ProxyConfiguration& configuration) const { return configuration; }
    // What a restore makes of a service's configuration `current`, in the
    // set `setID`: each part that still shows what the helper wrote there
    // (`applied`) is given back as it was before (`original`); a part the
    // user changed since keeps the change. By default the service is one
    // part, given back only while it shows exactly what was written; a
    // desktop's parts are its keys, or keys that only make sense together.
    struct GivenBack {
        // Equal to `current` when nothing is given back (the keys' records
        // included: a key that only needs a reset differs).
        ProxyConfiguration configuration;
        // The parts that stay other than they were before the apply
        // (ProxySettingsPart, in its order).
        std::vector<std::string> leftAsChanged;
    };
    virtual GivenBack givenBack(const std::string& setID, const ProxyConfiguration& current,
                                const ProxyConfiguration& applied, const ProxyConfiguration& original) const;
};

// The ProxySettingsPart of the keys where `a` and `b` differ, in its order.
std::vector<std::string> partsThatDiffer(const ProxyConfiguration& a, const ProxyConfiguration& b);

// Where the system proxy lives: GNOME's settings, KDE's kioslaverc, or a
// JSON file for tests.
class NetworkConfigurationStore {
public:
    virtual ~NetworkConfigurationStore() = default;
    virtual std::string name() const = 0;
    // Waits for the lock. Throws HelperError 0 when the configuration cannot
    // be opened, 1 when it cannot be locked.
    virtual std::unique_ptr<NetworkConfigurationSession> open() = 0;
};

// The desktop whose proxy settings the helper changes, as its set ID: "kde"
// on a desktop whose XDG_CURRENT_DESKTOP names KDE, else "gnome" where
// GNOME's settings schema and dconf are there, else "" (nothing would read
// a proxy set here). `choice` "gnome" or "kde" skips the detection.
std::string detectDesktopSet(const std::string& choice = "auto");

// Holds an exclusive lock on a file (created 0600) while it lives.
class FileLock {
public:
    // Waits for it. Throws HelperError 1 when the lock cannot be taken.
    explicit FileLock(const std::filesystem::path& path);
    // None while another process holds it. Throws HelperError 1 when the
    // file cannot be opened.
    static std::unique_ptr<FileLock> tryToLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    FileLock() = default;
    int fd_ = -1;
};

} // namespace vardun::helper
