#pragma once

// Tells the rules window when something that matters changed under the
// rules root: a folder made, renamed or removed anywhere, or any .toml file
// (state.toml included) made, written, renamed or removed. Swap and backup
// files of editors and changes of a file's metadata alone (permissions,
// extended attributes) do not count.
//
// The tree is watched with inotify (platform::FolderWatcher, which follows
// folders made later and the root itself being removed, moved or made
// again). Each settled batch of changes is judged on the watcher's thread
// by comparing what matters in the tree with what it was after the last
// batch; a batch that changed it sends one signal, and `events()` passes
// signals on 0.2 s after the last of a burst, on the scheduler (the main
// loop).

#include "foundation/utils/Publisher.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/Subject.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace vardun {

namespace platform {
class FolderWatcher;
}

class RulesFileWatcher {
public:
    static constexpr std::chrono::milliseconds kDebounce {200};

    // What of a tree the rules window cares about: each folder and each
    // .toml entry by its path, with a .toml file's identity, size and
    // modification time. Equal fingerprints: nothing to reload.
    struct Entry {
        std::filesystem::file_type type;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified = 0;
        bool operator==(const Entry&) const = default;
    };
    using Fingerprint = std::map<std::string, Entry>;
    static Fingerprint fingerprint(const std::filesystem::path& root);

    explicit RulesFileWatcher(std::filesystem::path directoryURL, Scheduler& scheduler = CustomScheduler::main());
    ~RulesFileWatcher();
    RulesFileWatcher(const RulesFileWatcher&) = delete;
    RulesFileWatcher& operator=(const RulesFileWatcher&) = delete;

    const std::filesystem::path& directoryURL() const { return directoryURL_; }

    // Starts watching; a second call changes nothing. When inotify cannot be
    // set up the failure is logged and the watcher stays silent.
    void start();
    bool isStarted() const { return folderWatcher_ != nullptr; }

    // Value-less, debounced, delivered on the scheduler.
    Publisher<std::monostate> events() const;

    // Batches of changes judged so far, and those that sent a signal.
    std::size_t batchesSeen() const { return batchesSeen_.load(); }
    std::size_t batchesAccepted() const { return batchesAccepted_.load(); }

private:
    void judge(bool overflowed);

    std::filesystem::path directoryURL_;
    Scheduler& scheduler_;
    PassthroughSubject<std::monostate> eventsSubject_;
    std::mutex fingerprintLock_;
    Fingerprint last_;
    std::atomic<std::size_t> batchesSeen_ {0};
    std::atomic<std::size_t> batchesAccepted_ {0};
    std::unique_ptr<platform::FolderWatcher> folderWatcher_;
};

} // namespace vardun
