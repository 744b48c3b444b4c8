#include "helper/DesktopProxySettings.h"

#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/SessionBus.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace vardun::helper {

namespace {

constexpr const char* kKdeServiceID = "kioslaverc";

KdeProxySettings kdeSettingsOf(const KConfigFile& file)
{
    KdeProxySettings settings;
    const std::string type = file.value(kKdeProxyGroup, "ProxyType").value_or("0");
    settings.proxyType = std::atoi(type.c_str());
    settings.httpProxy = file.value(kKdeProxyGroup, "httpProxy").value_or("");
    settings.httpsProxy = file.value(kKdeProxyGroup, "httpsProxy").value_or("");
    settings.socksProxy = file.value(kKdeProxyGroup, "socksProxy").value_or("");
    settings.scriptURL = file.value(kKdeProxyGroup, "Proxy Config Script").value_or("");
    settings.noProxyFor = file.value(kKdeProxyGroup, "NoProxyFor").value_or("");
    std::vector<std::string> keys;
    for (const KdeProxySettings::Entry& entry : settings.entries()) {
        if (file.value(kKdeProxyGroup, entry.key))
            keys.emplace_back(entry.key);
    }
    settings.keysInFile = std::move(keys);
    return settings;
}

class KdeProxySession : public NetworkConfigurationSession {
public:
    KdeProxySession(std::filesystem::path path, std::string text, mode_t mode)
        : path_(std::move(path)), file_(KConfigFile::parse(text)), mode_(mode), current_(kdeSettingsOf(file_))
    {
    }

    std::optional<std::string> currentSetID() override { return kKdeSetID; }

    std::optional<std::vector<NetworkService>> services(const std::string& setID) override
    {
        if (setID != kKdeSetID)
            return std::nullopt;
        return std::vector<NetworkService> {{kKdeServiceID, true, true}};
    }

    std::optional<ProxyConfiguration> proxies(const std::string& setID, const std::string& serviceID) override
    {
        if (setID != kKdeSetID || serviceID != kKdeServiceID)
            return std::nullopt;
        return (staged_ ? *staged_ : current_).configuration();
    }

    bool setProxies(const std::string& setID, const std::string& serviceID,
                    const ProxyConfiguration& configuration) override
    {
        if (setID != kKdeSetID || serviceID != kKdeServiceID)
            return false;
        staged_ = KdeProxySettings::from(configuration);
        return true;
    }

    bool commit() override
    {
        if (!staged_ || *staged_ == current_)
            return true;
        // A key stays out while its value is empty, unless the file held it
        // before the change (as the staged settings tell, read from the file
        // when the helper's backup was taken): a restore leaves the file as
        // it found it. Settings that do not tell keep the keys found now.
        const std::optional<std::vector<std::string>>& kept = staged_->keysInFile;
        for (const KdeProxySettings::Entry& entry : staged_->entries()) {
            const bool keep = kept ? std::find(kept->begin(), kept->end(), entry.key) != kept->end()
                                   : file_.value(kKdeProxyGroup, entry.key).has_value();
            if (!entry.empty || keep)
                file_.setValue(kKdeProxyGroup, entry.key, entry.value);
            else
                file_.remove(kKdeProxyGroup, entry.key);
        }
        try {
            platform::writeFileAtomically(path_, file_.text(), mode_);
        } catch (const platform::FileError&) {
            return false;
        }
        current_ = kdeSettingsOf(file_);
        changed_ = true;
        return true;
    }

    // KIO's programs read the file again on this signal.
    bool applyChanges() override
    {
        if (!changed_)
            return true;
        // No session, no program to tell (and GLib would start a bus).
        if (platform::sessionBusAddress().empty())
            return true;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return true;
        const gboolean sent = g_dbus_connection_emit_signal(bus, nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                                            "reparseSlaveConfiguration", g_variant_new("(s)", ""),
                                                            nullptr)
                              && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return sent;
    }

    ProxyConfiguration canonical(const ProxyConfiguration& configuration) const override
    {
        KdeProxySettings settings = KdeProxySettings::from(configuration);
        settings.keysInFile = settings.keysAfterWriting();
        return settings.configuration();
    }

    // Key by key, by value: KDE's proxy page writes every key on Apply, and
    // a key that gained an empty entry still shows what was applied.
    GivenBack givenBack(const std::string&, const ProxyConfiguration& current, const ProxyConfiguration& applied,
                        const ProxyConfiguration& original) const override
    {
        return KdeProxySettings::givenBack(KdeProxySettings::from(current), KdeProxySettings::from(applied),
                                           KdeProxySettings::from(original));
    }

private:
    std::filesystem::path path_;
    KConfigFile file_;
    mode_t mode_;
    KdeProxySettings current_;
    std::optional<KdeProxySettings> staged_;
    bool changed_ = false;
};

} // namespace

std::unique_ptr<NetworkConfigurationSession> openKdeProxySettings(const std::filesystem::path& path)
{
    std::string text;
    mode_t mode = 0600;
    try {
        text = platform::readFile(path);
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0)
            mode = status.st_mode & 07777;
    } catch (const platform::FileError& error) {
        if (error.errorNumber() != ENOENT)
            throw HelperError(HelperErrorCode::scPreferencesCreateFailed);
    }
    return std::make_unique<KdeProxySession>(path, std::move(text), mode);
}

} // namespace vardun::helper
