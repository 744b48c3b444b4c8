#include "rules/RulesFileWatcher.h"

#include "platform/FolderWatcher.h"
#include "platform/Logger.h"

#include <sys/stat.h>

#include <cctype>

namespace fs = std::filesystem;

namespace vardun {

namespace {

const platform::Logger& watcherLogger()
{
    static const platform::Logger logger("Rules.Store");
    return logger;
}

bool hasTomlExtension(const fs::path& path)
{
    const std::string extension = path.extension().string();
    if (extension.size() != 5)
        return false;
    static constexpr char toml[] = ".toml";
    for (size_t i = 0; i < 5; ++i) {
        if (std::tolower(static_cast<unsigned char>(extension[i])) != toml[i])
            return false;
    }
    return true;
}

RulesFileWatcher::Entry entryOf(const fs::path& path, bool followLink)
{
    struct stat status {};
    if ((followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0)
        return {fs::file_type::not_found};
    RulesFileWatcher::Entry entry;
    entry.type = S_ISDIR(status.st_mode)   ? fs::file_type::directory
                 : S_ISREG(status.st_mode) ? fs::file_type::regular
                 : S_ISLNK(status.st_mode) ? fs::file_type::symlink
                                           : fs::file_type::unknown;
    entry.device = status.st_dev;
    entry.inode = status.st_ino;
    // A folder's own times change with every swap file made in it.
    if (entry.type != fs::file_type::directory) {
        entry.size = status.st_size;
        entry.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    }
    return entry;
}

} // namespace

RulesFileWatcher::Fingerprint RulesFileWatcher::fingerprint(const fs::path& root)
{
    Fingerprint result;
    // The root may be a link to the folder; below it links are not followed.
    result["."] = entryOf(root, true);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code statusError;
        const bool isFolder = it->symlink_status(statusError).type() == fs::file_type::directory;
        // Lexically: fs::relative resolves links, which would key a linked
        // file by its target.
        if (isFolder || hasTomlExtension(path))
            result[path.lexically_relative(root).string()] = entryOf(path, false);
    }
    // A tree that changed while it was walked is not what it was.
    if (ec && ec != std::errc::no_such_file_or_directory)
        result["!"] = {fs::file_type::unknown};
    return result;
}

RulesFileWatcher::RulesFileWatcher(fs::path directoryURL, Scheduler& scheduler)
    : directoryURL_(std::move(directoryURL)), scheduler_(scheduler)
{
}

RulesFileWatcher::~RulesFileWatcher()
{
    // Stopped before the rest goes: no callback runs afterwards.
    folderWatcher_.reset();
}

void RulesFileWatcher::start()
{
    if (folderWatcher_)
        return;
    {
        std::lock_guard lock(fingerprintLock_);
        last_ = fingerprint(directoryURL_);
    }
    platform::FolderWatcher::Options options;
    options.quiet = std::chrono::milliseconds(100);
    options.longest = std::chrono::milliseconds(1000);
    options.onProblem = [](const std::string& problem) { watcherLogger().error("Rules folder watcher: " + problem); };
    try {
        folderWatcher_ = std::make_unique<platform::FolderWatcher>(
            directoryURL_, [this](const platform::FolderWatcher::Changes& changes) { judge(changes.overflowed); },
            std::move(options));
    } catch (const std::exception& error) {
        watcherLogger().error(std::string("Cannot watch the rules folder: ") + error.what());
    }
}

void RulesFileWatcher::judge(bool overflowed)
{
    bool changed = overflowed; // events were lost: anything may have changed
    {
        Fingerprint now = fingerprint(directoryURL_);
        std::lock_guard lock(fingerprintLock_);
        if (now != last_) {
            last_ = std::move(now);
            changed = true;
        }
    }
    if (changed) {
        ++batchesAccepted_;
        eventsSubject_.send(std::monostate {});
    }
    ++batchesSeen_;
}

Publisher<std::monostate> RulesFileWatcher::events() const
{
    return eventsSubject_.publisher().debounce(kDebounce, scheduler_);
}

} // namespace vardun
