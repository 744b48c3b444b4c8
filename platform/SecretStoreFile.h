#pragma once

#include "platform/SecretStore.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vardun::platform {

// Items in a JSON file readable by its owner only, for systems without a
// Secret Service, or whose user chose it over one. The file is
//   {"version": 1, "items": {"<service>": {"<account>": "<data in base64>"}}}
// with mode 0600, replaced atomically; a missing folder is created with mode
// 0700 (an existing one keeps its mode). Nothing is encrypted: the file's
// mode is the only protection, as for the user's other files.
//
// Every call reads the file again, so that store objects and processes
// sharing the file see each other's writes. Writes and removals hold an
// advisory lock (flock on "<file>.lock") around their read-modify-replace,
// so that concurrent writers lose nothing; reads need none, as the file is
// always whole. Safe to call from any thread.
//
// The file also records, per item, where the item was last kept, so that a
// run without a Secret Service can tell an item kept there (out of reach)
// from one that is gone:
//   "lastKeptIn": {"<service>": {"<account>": "file" | "secretService"}}
// write() records "file"; recordKeptBySecretService() records
// "secretService". Items no run recorded (stored before the record existed)
// have no entry.
//
// A file that cannot be read as such a store is never overwritten: the call
// that finds it moves it aside ("<file>.broken-<UTC time>", kept for the
// user) and throws SecretStoreError::Kind::failure naming both paths; later
// calls start from an empty store. Service and account must be UTF-8 text;
// the data may hold any bytes.
// Where an item was last kept, as the file records it.
enum class SecretLocation {
    unknown,       // no record: stored before records were kept, or never stored
    file,          // written to the file last (it may have been removed since)
    secretService, // written, moved or removed in the Secret Service last
};

class SecretStoreFile final : public SecretStore {
public:
    explicit SecretStoreFile(std::filesystem::path path = defaultPath());

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& data) override;
    bool remove(const std::string& service, const std::string& account) override;

    // Every (service, account) held; empty when there is no file.
    std::vector<std::pair<std::string, std::string>> items();

    // Whether the file records the user's choice of it over a Secret Service
    // that would not store secrets (SecretStore::keepSecretsInFile()); false
    // without a file. The choice is the optional top-level field
    // "chosenOverSecretService": true.
    bool isChosen();
    // Records that choice, creating the file when there is none.
    void markChosen();

    SecretLocation lastKeptIn(const std::string& service, const std::string& account);
    // Records that the Secret Service has the item's latest state (it was
    // written, moved or removed there); a copy the file still holds is stale
    // and goes. Writes the file only when that changes something.
    void recordKeptBySecretService(const std::string& service, const std::string& account);

    const std::filesystem::path& path() const { return path_; }

    // $XDG_DATA_HOME/Vardun/secrets.json
    static std::filesystem::path defaultPath();

private:
    // Reads the file, applies `apply` to what it holds and writes it back,
    // under the lock.
    template <typename Change>
    void change(Change&& apply);

    std::filesystem::path path_;
    std::mutex mutex_;
};

} // namespace vardun::platform
