#include "helper/DesktopProxySettings.h"

#include "helper/protocol/HelperProtocol.h"
#include "platform/GnomeProxySettings.h"

#include <cstdlib>
#include <cstring>

namespace vardun::helper {

namespace {

// One lock over both desktops; each desktop's settings are read when its set
// is first asked about, so that a session on one never needs the other.
class DesktopProxySession : public NetworkConfigurationSession {
public:
    DesktopProxySession(std::string currentSet, std::filesystem::path kioslaverc, std::unique_ptr<FileLock> lock)
        : currentSet_(std::move(currentSet)), kioslaverc_(std::move(kioslaverc)), lock_(std::move(lock))
    {
    }

    std::optional<std::string> currentSetID() override
    {
        return currentSet_.empty() ? std::nullopt : std::optional(currentSet_);
    }

    std::optional<std::vector<NetworkService>> services(const std::string& setID) override
    {
        NetworkConfigurationSession* desktop = desktopOf(setID);
        return desktop ? desktop->services(setID) : std::nullopt;
    }

    std::optional<ProxyConfiguration> proxies(const std::string& setID, const std::string& serviceID) override
    {
        NetworkConfigurationSession* desktop = desktopOf(setID);
        return desktop ? desktop->proxies(setID, serviceID) : std::nullopt;
    }

    bool setProxies(const std::string& setID, const std::string& serviceID,
                    const ProxyConfiguration& configuration) override
    {
        NetworkConfigurationSession* desktop = desktopOf(setID);
        return desktop && desktop->setProxies(setID, serviceID, configuration);
    }

    bool commit() override
    {
        bool committed = true;
        for (auto& [set, desktop] : opened_) {
            if (desktop && !desktop->commit())
                committed = false;
        }
        return committed;
    }

    bool applyChanges() override
    {
        bool applied = true;
        for (auto& [set, desktop] : opened_) {
            if (desktop && !desktop->applyChanges())
                applied = false;
        }
        return applied;
    }

    ProxyConfiguration canonical(const ProxyConfiguration& configuration) const override
    {
        NetworkConfigurationSession* desktop = currentSet_.empty() ? nullptr : desktopOf(currentSet_);
        return desktop ? desktop->canonical(configuration) : configuration;
    }

    GivenBack givenBack(const std::string& setID, const ProxyConfiguration& current, const ProxyConfiguration& applied,
                        const ProxyConfiguration& original) const override
    {
        NetworkConfigurationSession* desktop = desktopOf(setID);
        return desktop ? desktop->givenBack(setID, current, applied, original)
                       : NetworkConfigurationSession::givenBack(setID, current, applied, original);
    }

private:
    // None for a set no desktop has, and for GNOME's where its settings do
    // not reach dconf: that set cannot be found now.
    NetworkConfigurationSession* desktopOf(const std::string& setID) const
    {
        if (setID != kGnomeSetID && setID != kKdeSetID)
            return nullptr;
        auto it = opened_.find(setID);
        if (it == opened_.end()) {
            std::unique_ptr<NetworkConfigurationSession> desktop;
            if (setID == kKdeSetID)
                desktop = openKdeProxySettings(kioslaverc_);
            else if (platform::gnomeProxySettingsReachable())
                desktop = openGnomeProxySettings();
            it = opened_.emplace(setID, std::move(desktop)).first;
        }
        return it->second.get();
    }

    std::string currentSet_;
    std::filesystem::path kioslaverc_;
    std::unique_ptr<FileLock> lock_;
    mutable std::map<std::string, std::unique_ptr<NetworkConfigurationSession>> opened_;
};

class DesktopProxyStore : public NetworkConfigurationStore {
public:
    DesktopProxyStore(std::string currentSet, std::filesystem::path kioslaverc, std::filesystem::path lockFile)
        : currentSet_(std::move(currentSet)), kioslaverc_(std::move(kioslaverc)), lockFile_(std::move(lockFile))
    {
    }
    std::string name() const override { return currentSet_.empty() ? "no desktop" : currentSet_; }
    std::unique_ptr<NetworkConfigurationSession> open() override
    {
        return std::make_unique<DesktopProxySession>(currentSet_, kioslaverc_, std::make_unique<FileLock>(lockFile_));
    }

private:
    std::string currentSet_;
    std::filesystem::path kioslaverc_;
    std::filesystem::path lockFile_;
};

} // namespace

std::unique_ptr<NetworkConfigurationStore> makeDesktopProxyStore(std::string currentSet,
                                                                 std::filesystem::path kioslaverc,
                                                                 std::filesystem::path lockFile)
{
    return std::make_unique<DesktopProxyStore>(std::move(currentSet), std::move(kioslaverc), std::move(lockFile));
}

std::string detectDesktopSet(const std::string& choice)
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool onKde = desktop && std::strstr(desktop, "KDE");
    if (choice == "kde" || (choice == "auto" && onKde))
        return kKdeSetID;
    if ((choice == "gnome" || choice == "auto") && platform::gnomeProxySettingsReachable())
        return kGnomeSetID;
    return {};
}

} // namespace vardun::helper
