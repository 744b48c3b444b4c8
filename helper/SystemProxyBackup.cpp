#include "helper/SystemProxyBackup.h"

#include "helper/protocol/HelperChannel.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vardun::helper {

using nlohmann::json;

namespace {

json configurationsObject(const std::map<std::string, ProxyConfiguration>& configurations)
{
    json object = json::object();
    for (const auto& [service, configuration] : configurations)
        object[service] = configuration;
    return object;
}

std::optional<std::map<std::string, ProxyConfiguration>> configurationsFrom(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::map<std::string, ProxyConfiguration> configurations;
    for (const auto& [service, configuration] : value.items()) {
        if (!configuration.is_object())
            return std::nullopt;
        configurations.emplace(service, configuration);
    }
    return configurations;
}

bool syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

json SystemProxyBackup::propertyList() const
{
    return {{"networkSetID", networkSetID},
            {"originalConfigs", configurationsObject(originalConfigs)},
            {"appliedConfigs", configurationsObject(appliedConfigs)}};
}

std::optional<SystemProxyBackup> SystemProxyBackup::fromPropertyList(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto setID = value.find("networkSetID");
    auto original = value.find("originalConfigs");
    auto applied = value.find("appliedConfigs");
    if (setID == value.end() || !setID->is_string() || original == value.end() || applied == value.end())
        return std::nullopt;
    auto originalConfigs = configurationsFrom(*original);
    auto appliedConfigs = configurationsFrom(*applied);
    if (!originalConfigs || !appliedConfigs)
        return std::nullopt;
    return SystemProxyBackup {setID->get<std::string>(), std::move(*originalConfigs), std::move(*appliedConfigs)};
}

std::filesystem::path BackupFile::defaultPath()
{
    return helperBackupPath();
}

std::optional<SystemProxyBackup> BackupFile::load() const
{
    std::string text;
    try {
        text = platform::readFile(path_);
    } catch (const platform::FileError& error) {
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        throw HelperError(-1, kBackupInvalid);
    }
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    if (auto backup = SystemProxyBackup::fromPropertyList(value))
        return backup;
    throw HelperError(-1, kBackupInvalid);
}

void BackupFile::persist(const std::optional<SystemProxyBackup>& backup) const
{
    try {
        if (backup) {
            platform::createDirectories(path_.parent_path(), 0700);
            platform::writeFileAtomicallyNoFollow(path_, backup->propertyList().dump(), 0600);
            return;
        }
        if (::unlink(path_.c_str()) != 0) {
            if (errno == ENOENT)
                return;
            throw HelperError(-1, kBackupNotSynchronized);
        }
        if (!syncFolder(path_.parent_path()))
            throw HelperError(-1, kBackupNotSynchronized);
    } catch (const platform::FileError&) {
        throw HelperError(-1, kBackupNotSynchronized);
    }
}

void BackupFile::noteLeftAsChanged(const SystemProxyConfigsRestored& restored) const
{
    const std::filesystem::path note = helperLeftAsChangedPath(path_);
    // Added to what the application has not told yet.
    SystemProxyConfigsRestored noted = restored;
    std::optional<SystemProxyConfigsRestored> told;
    try {
        told = decodeLeftAsChangedNote(platform::readFile(note));
    } catch (const platform::FileError&) {
    }
    if (told) {
        noted.didRestore = noted.didRestore || told->didRestore;
        noted.leftAsChanged = proxySettingsParts(told->leftAsChanged, restored.leftAsChanged);
    }
    try {
        platform::createDirectories(note.parent_path(), 0700);
        platform::writeFileAtomicallyNoFollow(note, encode(PrivilegedServiceCompletion {noted}).dump(), 0600);
    } catch (const platform::FileError&) {
        throw HelperError(-1, "Could not note what the restore left as the user changed it.");
    }
}

} // namespace vardun::helper
