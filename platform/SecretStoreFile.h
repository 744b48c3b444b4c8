#pragma once

#include "platform/SecretStore.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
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
// write() and remove() record "file"; recordKeptBySecretService() records
// "secretService". Items no run recorded (stored before the record existed)
// have no entry.
//
// When each item was written, and when one was removed, in seconds since
// the epoch, so that a move into the Secret Service keeps the newer copy
// (moveFileSecretsInto()):
//   "writtenAt": {"<service>": {"<account>": <seconds>}}
//   "removedAt": {"<service>": {"<account>": <seconds>}}
// An item written before these times were kept counts as the oldest of all
// (the epoch): nothing says when it was written, and the file's own time
// says only when any of it last changed. It keeps that time once the file
// is written again. A removal is kept until a move applied it to the
// Secret Service.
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
    // Also records the removal with its time, for the next move to apply to
    // the Secret Service; without a file, nothing is created for it.
    bool remove(const std::string& service, const std::string& account) override;

    std::optional<DatedSecret> readDated(const std::string& service, const std::string& account) override;

    // Every (service, account) held; empty when there is no file.
    std::vector<std::pair<std::string, std::string>> items();

    // An item the file holds, or one removed from it, and when.
    struct Entry {
        std::string service;
        std::string account;
        // std::nullopt: removed.
        std::optional<std::string> data;
        // The epoch for an item from before times were kept.
        std::chrono::system_clock::time_point at;
        // Where the file records the item as last kept.
        SecretLocation keptIn = SecretLocation::unknown;
        bool operator==(const Entry&) const = default;
    };
    // Every item held and every removal kept; empty when there is no file.
    std::vector<Entry> entries();

    // Whether the file records the user's choice of it over a Secret Service
    // that would not store secrets (SecretStore::keepSecretsInFile()); false
    // without a file. The choice is the optional top-level field
    // "chosenOverSecretService": true.
    bool isChosen();
    // Records that choice, creating the file when there is none.
    void markChosen();

    SecretLocation lastKeptIn(const std::string& service, const std::string& account);
    // Records that the Secret Service has the item's latest state (it was
    // written, moved or removed there); a copy or removal the file still
    // holds is stale and goes. Writes the file only when that changes
    // something.
    void recordKeptBySecretService(const std::string& service, const std::string& account);
    // The same once a move settled `entry` with the Secret Service, unless
    // the file changed the item since entries() answered it (a newer copy
    // then stays for the next move).
    void recordMoved(const Entry& entry);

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
