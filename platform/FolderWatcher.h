#pragma once

// Watches a folder and every folder below it with inotify, folders made
// later included, and calls back once the changes have settled: `quiet`
// after the last change, or `longest` after the first change of a burst that
// never settles. The folder need not exist: it is picked up when it appears,
// and watched afresh when it is removed, moved away or replaced. The root
// may be a symbolic link to a folder; links below it are not followed.
// Qt-free; the callback runs on the watcher's own thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vardun::platform {

class FolderWatcher {
public:
    struct Changes {
        // Where something was made, written, moved or removed, in the order
        // first seen, each once; at most kMaxListedPaths of them.
        std::vector<std::filesystem::path> paths;
        size_t count = 0;        // events seen, listed or not
        bool overflowed = false; // the kernel dropped events: anything may have changed
    };
    static constexpr size_t kMaxListedPaths = 64;

    struct Options {
        std::chrono::milliseconds quiet {150};
        std::chrono::milliseconds longest {1000};
        std::string threadName = "FolderWatcher"; // at most 15 bytes are kept
        // A folder that cannot be watched (above all the user's inotify
        // watch limit); called on the watcher's thread.
        std::function<void(const std::string& problem)> onProblem;
    };

    using Callback = std::function<void(const Changes&)>;

    // Starts watching at once. Throws std::system_error when inotify or the
    // thread cannot be set up.
    FolderWatcher(std::filesystem::path root, Callback callback, Options options);
    FolderWatcher(std::filesystem::path root, Callback callback);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Stops watching and waits for a callback under way: none comes after it
    // returns. Not to be called from the callback.
    void stop();
    // The folders watched now, the root's and those below it.
    size_t watchedFolders() const { return watched_.load(); }

private:
    struct Worker;
    std::filesystem::path root_;
    std::atomic<size_t> watched_ {0};
    std::unique_ptr<Worker> worker_;
};

} // namespace vardun::platform
