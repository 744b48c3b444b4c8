#include "helper/DesktopProxySettings.h"

#include "helper/protocol/HelperProtocol.h"
#include "platform/GnomeProxySettings.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace vardun::helper {

namespace {

constexpr const char* kGnomeProxySchema = "org.gnome.system.proxy";
constexpr const char* kGnomeServiceID = "org.gnome.system.proxy";
// Where dconf's settings backend sends the user's changes.
constexpr const char* kDconfService = "ca.desrt.dconf";
constexpr const char* kDconfWriter = "/ca/desrt/dconf/Writer/user";
constexpr int kDconfPingTimeoutMilliseconds = 1000;
// What mends a writer that does not answer.
constexpr const char* kDconfMissingAdvice =
    "Install the dconf service (the Debian package dconf-service), or start it on the session bus, and try again.";

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPointer = std::unique_ptr<GSettings, GObjectDeleter>;

std::string takeString(gchar* value)
{
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

class GnomeProxySession : public NetworkConfigurationSession {
public:
    GnomeProxySession()
        : proxy_(g_settings_new(kGnomeProxySchema))
        , http_(g_settings_get_child(proxy_.get(), "http"))
        , https_(g_settings_get_child(proxy_.get(), "https"))
        , socks_(g_settings_get_child(proxy_.get(), "socks"))
    {
        current_ = read();
    }

    std::optional<std::string> currentSetID() override { return kGnomeSetID; }

    std::optional<std::vector<NetworkService>> services(const std::string& setID) override
    {
        if (setID != kGnomeSetID)
            return std::nullopt;
        return std::vector<NetworkService> {{kGnomeServiceID, true, true}};
    }

    std::optional<ProxyConfiguration> proxies(const std::string& setID, const std::string& serviceID) override
    {
        if (setID != kGnomeSetID || serviceID != kGnomeServiceID)
            return std::nullopt;
        return (staged_ ? *staged_ : current_).configuration();
    }

    bool setProxies(const std::string& setID, const std::string& serviceID,
                    const ProxyConfiguration& configuration) override
    {
        if (setID != kGnomeSetID || serviceID != kGnomeServiceID)
            return false;
        staged_ = GnomeProxySettings::from(configuration);
        return true;
    }

    bool commit() override
    {
        if (!staged_ || (staged_->sameValues(current_) && (!staged_->keysSet || *staged_ == current_)))
            return true;
        GSettings* all[] = {proxy_.get(), http_.get(), https_.get(), socks_.get()};
        for (GSettings* settings : all)
            g_settings_delay(settings);
        bool written = true;
        for (const char* label : kGnomeKeys) {
            const Key key = keyOf(label);
            GVariant* value = g_variant_ref_sink(valueOf(*staged_, label));
            // A key the user never set stays unset where it keeps its
            // default: the database gains nothing the user did not put there.
            const std::optional<std::vector<std::string>>& set = staged_->keysSet;
            bool reset = false;
            if (set && std::find(set->begin(), set->end(), label) == set->end()) {
                GVariant* fallback = g_settings_get_default_value(key.settings, key.name);
                reset = fallback && g_variant_equal(fallback, value);
                if (fallback)
                    g_variant_unref(fallback);
            }
            if (reset)
                g_settings_reset(key.settings, key.name);
            else
                written = written && g_settings_set_value(key.settings, key.name, value);
            g_variant_unref(value);
        }
        for (GSettings* settings : all) {
            if (written)
                g_settings_apply(settings);
            else
                g_settings_revert(settings);
        }
        if (!written)
            return false;
        // dconf writes through its service and, when that fails, only logs
        // it and drops the change: wait for the service, then read back.
        g_settings_sync();
        const GnomeProxySettings stored = read();
        if (!stored.sameValues(*staged_))
            throw HelperError(HelperErrorCode::scPreferencesCommitFailed, whyDconfDidNotKeepThem());
        current_ = stored;
        return true;
    }

    // GSettings tells every reader itself.
    bool applyChanges() override { return true; }

    ProxyConfiguration canonical(const ProxyConfiguration& configuration) const override
    {
        return GnomeProxySettings::from(configuration).configuration();
    }

    // Key by key: one key the user changed must not keep the others at a
    // proxy that is gone.
    GivenBack givenBack(const std::string&, const ProxyConfiguration& current, const ProxyConfiguration& applied,
                        const ProxyConfiguration& original) const override
    {
        return GnomeProxySettings::givenBack(GnomeProxySettings::from(current), GnomeProxySettings::from(applied),
                                             GnomeProxySettings::from(original));
    }

private:
    struct Key {
        GSettings* settings;
        const char* name;
    };
    // "https/port": the https child's "port".
    Key keyOf(const char* label) const
    {
        const char* slash = std::strchr(label, '/');
        if (!slash)
            return {proxy_.get(), label};
        const std::string_view child(label, static_cast<size_t>(slash - label));
        GSettings* settings = child == "http" ? http_.get() : child == "https" ? https_.get() : socks_.get();
        return {settings, slash + 1};
    }

    // A floating reference.
    static GVariant* valueOf(const GnomeProxySettings& settings, std::string_view label)
    {
        if (label == "mode")
            return g_variant_new_string(settings.mode.c_str());
        if (label == "autoconfig-url")
            return g_variant_new_string(settings.autoconfigURL.c_str());
        if (label == "ignore-hosts") {
            std::vector<const gchar*> hosts;
            for (const std::string& host : settings.ignoreHosts)
                hosts.push_back(host.c_str());
            return g_variant_new_strv(hosts.data(), static_cast<gssize>(hosts.size()));
        }
        const auto [host, port] = label.starts_with("https/")  ? std::pair(&settings.httpsHost, settings.httpsPort)
                                  : label.starts_with("http/") ? std::pair(&settings.httpHost, settings.httpPort)
                                                               : std::pair(&settings.socksHost, settings.socksPort);
        return label.ends_with("/host") ? g_variant_new_string(host->c_str()) : g_variant_new_int32(port);
    }

    GnomeProxySettings read() const
    {
        GnomeProxySettings settings;
        settings.mode = takeString(g_settings_get_string(proxy_.get(), "mode"));
        settings.autoconfigURL = takeString(g_settings_get_string(proxy_.get(), "autoconfig-url"));
        gchar** hosts = g_settings_get_strv(proxy_.get(), "ignore-hosts");
        for (gchar** host = hosts; host && *host; ++host)
            settings.ignoreHosts.emplace_back(*host);
        g_strfreev(hosts);
        settings.httpHost = takeString(g_settings_get_string(http_.get(), "host"));
        settings.httpPort = g_settings_get_int(http_.get(), "port");
        settings.httpsHost = takeString(g_settings_get_string(https_.get(), "host"));
        settings.httpsPort = g_settings_get_int(https_.get(), "port");
        settings.socksHost = takeString(g_settings_get_string(socks_.get(), "host"));
        settings.socksPort = g_settings_get_int(socks_.get(), "port");
        std::vector<std::string> keysSet;
        for (const char* label : kGnomeKeys) {
            const Key key = keyOf(label);
            if (GVariant* own = g_settings_get_user_value(key.settings, key.name)) {
                keysSet.emplace_back(label);
                g_variant_unref(own);
            }
        }
        settings.keysSet = std::move(keysSet);
        return settings;
    }

    // dconf keeps its reason to itself (it logs it): its writer is asked
    // whether it answers at all, which is what fails on a bus without it.
    static std::string whyDconfDidNotKeepThem()
    {
        std::string reason = "dconf did not keep them";
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GVariant* reply = bus ? g_dbus_connection_call_sync(
                              bus, kDconfService, kDconfWriter, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                              G_DBUS_CALL_FLAGS_NONE, kDconfPingTimeoutMilliseconds, nullptr, &error)
                              : nullptr;
        if (reply)
            g_variant_unref(reply);
        if (bus)
            g_object_unref(bus);
        const bool unanswered = error != nullptr;
        if (error) {
            g_dbus_error_strip_remote_error(error);
            reason += std::string(": ") + error->message;
            g_error_free(error);
        }
        if (reason.back() != '.')
            reason += '.';
        if (unanswered)
            reason += std::string(" ") + kDconfMissingAdvice;
        return reason;
    }

    SettingsPointer proxy_, http_, https_, socks_;
    GnomeProxySettings current_;
    std::optional<GnomeProxySettings> staged_;
};

} // namespace

std::unique_ptr<NetworkConfigurationSession> openGnomeProxySettings()
{
    if (!platform::gnomeProxySettingsReachable())
        throw HelperError(HelperErrorCode::scPreferencesCreateFailed);
    return std::make_unique<GnomeProxySession>();
}

} // namespace vardun::helper
