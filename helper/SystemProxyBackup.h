#pragma once

#include "helper/protocol/HelperProtocol.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vardun::helper {

// A service's proxies configuration: a JSON object in the shape of
// NetworkConfigurationStore.h's keys.
using ProxyConfiguration = nlohmann::json;

// What the helper replaced in one network set and what it wrote there, per
// service ID: enough to undo its change where nobody changed it since.
struct SystemProxyBackup {
    std::string networkSetID;
    std::map<std::string, ProxyConfiguration> originalConfigs;
    std::map<std::string, ProxyConfiguration> appliedConfigs;

    nlohmann::json propertyList() const;
    // None unless "networkSetID" is a string and both maps are objects of
    // objects; other keys are ignored.
    static std::optional<SystemProxyBackup> fromPropertyList(const nlohmann::json& value);
};

inline constexpr const char* kBackupInvalid = "The persisted system proxy backup is invalid.";
inline constexpr const char* kBackupNotSynchronized = "Could not synchronize the persisted system proxy backup.";

// The backup's copy on disk: one JSON file private to the helper, written
// atomically and flushed, so that it survives the helper, a crash and a
// power cut. Errors are HelperError with code -1.
class BackupFile {
public:
    explicit BackupFile(std::filesystem::path path) : path_(std::move(path)) {}

    // $XDG_STATE_HOME (or ~/.local/state)/vardun/helper/SystemProxyBackup.json
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return path_; }
    // Held by the helper that holds the backup, for as long as it runs: a
    // backup whose lock is free was left by a helper that is gone.
    std::filesystem::path ownerLockPath() const { return path_.string() + ".lock"; }

    // None when no file is there or it holds no JSON object (left where it
    // is); throws kBackupInvalid for an object that is no backup.
    std::optional<SystemProxyBackup> load() const;
    // Stores the backup, or removes the file for none.
    void persist(const std::optional<SystemProxyBackup>& backup) const;
    // Adds a restore no client heard to the note of what such restores left
    // as the user changed it (helperLeftAsChangedPath()), for the
    // application to tell. Throws HelperError -1.
    void noteLeftAsChanged(const SystemProxyConfigsRestored& restored) const;

private:
    std::filesystem::path path_;
};

} // namespace vardun::helper
