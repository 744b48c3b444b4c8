#include "helper/JsonFileNetworkStore.h"

#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vardun::helper {

using nlohmann::json;

FileLock::FileLock(const std::filesystem::path& path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw HelperError(HelperErrorCode::scPreferencesLockFailed);
    int result;
    do
        result = ::flock(fd_, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd_);
        throw HelperError(HelperErrorCode::scPreferencesLockFailed);
    }
}

std::unique_ptr<FileLock> FileLock::tryToLock(const std::filesystem::path& path)
{
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock->fd_ < 0)
        throw HelperError(HelperErrorCode::scPreferencesLockFailed);
    int result;
    do
        result = ::flock(lock->fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return lock;
    if (errno != EWOULDBLOCK)
        throw HelperError(HelperErrorCode::scPreferencesLockFailed);
    return nullptr;
}

FileLock::~FileLock()
{
    ::close(fd_);
}

namespace {

class JsonFileSession : public NetworkConfigurationSession {
public:
    JsonFileSession(std::filesystem::path path, json document, std::unique_ptr<FileLock> lock)
        : path_(std::move(path)), document_(std::move(document)), lock_(std::move(lock))
    {
    }

    std::optional<std::string> currentSetID() override
    {
        auto it = document_.find("currentSet");
        if (it == document_.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    }

    std::optional<std::vector<NetworkService>> services(const std::string& setID) override
    {
        const json* set = findSet(setID);
        if (!set)
            return std::nullopt;
        std::vector<NetworkService> services;
        for (const json& entry : *set) {
            NetworkService service;
            service.serviceID = entry.value("id", "");
            service.enabled = entry.value("enabled", true);
            service.supportsProxies = entry.value("supportsProxies", true);
            services.push_back(service);
        }
        return services;
    }

    std::optional<ProxyConfiguration> proxies(const std::string& setID, const std::string& serviceID) override
    {
        json* service = findService(setID, serviceID);
        if (!service || !service->contains("proxies"))
            return std::nullopt;
        const json& proxies = (*service)["proxies"];
        return proxies.is_object() ? proxies : json::object();
    }

    bool setProxies(const std::string& setID, const std::string& serviceID,
                    const ProxyConfiguration& configuration) override
    {
        if (failing("setProxies", serviceID))
            return false;
        json* service = findService(setID, serviceID);
        if (!service)
            return false;
        (*service)["proxies"] = configuration;
        return true;
    }

    bool commit() override
    {
        if (failing("commit"))
            return false;
        try {
            platform::writeFileAtomically(path_, document_.dump(2));
        } catch (const platform::FileError&) {
            return false;
        }
        return true;
    }

    bool applyChanges() override { return !failing("apply"); }

private:
    const json* findSet(const std::string& setID) const
    {
        auto sets = document_.find("sets");
        if (sets == document_.end() || !sets->is_object())
            return nullptr;
        auto set = sets->find(setID);
        return set != sets->end() && set->is_array() ? &*set : nullptr;
    }

    json* findService(const std::string& setID, const std::string& serviceID)
    {
        if (!findSet(setID))
            return nullptr;
        for (json& entry : document_["sets"][setID]) {
            if (entry.value("id", "") == serviceID)
                return &entry;
        }
        return nullptr;
    }

    bool failing(const char* step, const std::string& serviceID = {}) const
    {
        auto fail = document_.find("fail");
        if (fail == document_.end() || !fail->is_object() || !fail->contains(step))
            return false;
        const json& value = fail->at(step);
        if (value.is_array())
            return std::find(value.begin(), value.end(), json(serviceID)) != value.end();
        return value == true;
    }

    std::filesystem::path path_;
    json document_;
    std::unique_ptr<FileLock> lock_;
};

} // namespace

std::unique_ptr<NetworkConfigurationSession> JsonFileNetworkStore::open()
{
    auto lock = std::make_unique<FileLock>(path_.string() + ".lock");
    std::string text;
    try {
        text = platform::readFile(path_);
    } catch (const platform::FileError&) {
        throw HelperError(HelperErrorCode::scPreferencesCreateFailed);
    }
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw HelperError(HelperErrorCode::scPreferencesCreateFailed);
    return std::make_unique<JsonFileSession>(path_, std::move(document), std::move(lock));
}

} // namespace vardun::helper
