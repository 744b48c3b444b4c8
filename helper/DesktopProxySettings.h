#pragma once

#include "helper/NetworkConfigurationStore.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vardun::helper {

// The desktops' proxy settings, and how each maps to and from a proxies
// configuration. The mappings are exact for whatever the desktop holds:
// configuration(settings(configuration(x))) == configuration(x), so a
// restore gives back what was there. Each desktop's whole proxy setup is
// one service of one set.

// org.gnome.system.proxy and its http, https and socks children.
struct GnomeProxySettings {
    std::string mode = "none"; // "none", "manual", "auto"
    std::string autoconfigURL;
    std::vector<std::string> ignoreHosts;
    std::string httpHost, httpsHost, socksHost;
    int32_t httpPort = 0, httpsPort = 0, socksPort = 0;
    // Which of the keys (kGnomeKeys) the user's database sets; the others
    // follow their default (the schema's, or the site's). None where that is
    // not known (a backup of an earlier build): every key counts as set. A
    // key not set whose value is its default is reset rather than written,
    // so that a restore leaves the database as the apply found it.
    std::optional<std::vector<std::string>> keysSet = std::nullopt;

    ProxyConfiguration configuration() const;
    static GnomeProxySettings from(const ProxyConfiguration& configuration);
    // The same settings, whichever keys the database sets.
    bool sameValues(const GnomeProxySettings& other) const;
    bool operator==(const GnomeProxySettings&) const = default;

    // `now` with each key that still holds what the helper wrote
    // (`applied`) given back as `original` had it, a host with its port as
    // one: a key the user changed meanwhile keeps the change. Whether the
    // database sets a key follows the value it gets.
    static NetworkConfigurationSession::GivenBack givenBack(const GnomeProxySettings& now,
                                                            const GnomeProxySettings& applied,
                                                            const GnomeProxySettings& original);
};
// GNOME's mode where no flag tells it (manual without hosts).
inline constexpr const char* kGnomeModeKey = "GNOMEMode";
// GnomeProxySettings::keysSet in a configuration.
inline constexpr const char* kGnomeKeysSetKey = "GNOMEKeysSet";
// The keys the helper writes, named from org.gnome.system.proxy down.
inline constexpr const char* kGnomeKeys[] = {"mode",       "autoconfig-url", "ignore-hosts", "http/host", "http/port",
                                             "https/host", "https/port",     "socks/host",   "socks/port"};

// kioslaverc's [Proxy Settings].
struct KdeProxySettings {
    int proxyType = 0;                             // 0 none, 1 manual, 2 script, 3 discovery, 4 environment
    std::string httpProxy, httpsProxy, socksProxy; // "http://host port"
    std::string scriptURL;                         // "Proxy Config Script"
    std::string noProxyFor;                        // comma-separated
    // Which of the group's keys (those of entries()) the file holds, in
    // byte order; none where that is not known (a backup of an earlier
    // build). An empty value is written only for a key the file holds, so
    // that a restore leaves out what the file lacked before the apply.
    std::optional<std::vector<std::string>> keysInFile = std::nullopt;

    ProxyConfiguration configuration() const;
    static KdeProxySettings from(const ProxyConfiguration& configuration);
    struct Entry {
        const char* key;
        std::string value;
        bool empty; // the value KDE reads where the key is missing
    };
    // The group's keys with their values as the file holds them, in byte
    // order.
    std::vector<Entry> entries() const;
    // The keys the file holds once these settings are written: those it
    // held and those whose value is not empty (unknown stays unknown).
    std::optional<std::vector<std::string>> keysAfterWriting() const;
    bool operator==(const KdeProxySettings&) const = default;

    // `now` with each key that still holds what the helper wrote
    // (`applied`) given back as `original` had it, in the file or out of
    // it: a key the user changed meanwhile keeps the change.
    static NetworkConfigurationSession::GivenBack givenBack(const KdeProxySettings& now,
                                                            const KdeProxySettings& applied,
                                                            const KdeProxySettings& original);
};
inline constexpr const char* kKdeProxyTypeKey = "KDEProxyType";
// KdeProxySettings::keysInFile in a configuration.
inline constexpr const char* kKdeKeysInFileKey = "KDEKeysInFile";
inline constexpr const char* kKdeProxyGroup = "Proxy Settings";

// A KDE configuration file, written the way KDE's own KConfig writes it:
// groups and their keys in byte order, a blank line between groups,
// comments dropped, values escaped (\s, \n, \t, \r, \\). Values of keys
// nobody set here are kept as they were written.
class KConfigFile {
public:
    static KConfigFile parse(const std::string& text);
    std::optional<std::string> value(const std::string& group, const std::string& key) const;
    void setValue(const std::string& group, const std::string& key, const std::string& value);
    void remove(const std::string& group, const std::string& key);
    std::string text() const;

private:
    // Group name ("" for the entries before any group) to key to the
    // escaped value as written.
    std::map<std::string, std::map<std::string, std::string>> groups_;
};

// One desktop's settings, read when opened; the lock is the caller's. Throw
// HelperError 0 when they cannot be read.
std::unique_ptr<NetworkConfigurationSession> openGnomeProxySettings();
// kioslaverc at `path` (KDE's is $XDG_CONFIG_HOME/kioslaverc).
std::unique_ptr<NetworkConfigurationSession> openKdeProxySettings(const std::filesystem::path& path);

inline constexpr const char* kGnomeSetID = "gnome";
inline constexpr const char* kKdeSetID = "kde";

// Both desktops' settings as one store, a set each: "kde" (kioslaverc at
// `kioslaverc`) and "gnome" (where GNOME's settings reach dconf; otherwise
// the set cannot be found). `currentSet` is the desktop in use, "" for none
// (a store only to restore in). A backup names its set: it goes back there
// whatever desktop is in use now. `lockFile` is where the helper's writers
// take turns.
std::unique_ptr<NetworkConfigurationStore> makeDesktopProxyStore(std::string currentSet,
                                                                 std::filesystem::path kioslaverc,
                                                                 std::filesystem::path lockFile);

} // namespace vardun::helper
