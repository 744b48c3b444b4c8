#include "platform/FolderWatcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace vardun::platform {

namespace {

using WatchClock = std::chrono::steady_clock;

// Every change to an entry, and a watched folder's own end.
constexpr uint32_t kTreeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM
                               | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The folder above the root (or above its missing part): only the name on
// the way to the root matters there.
constexpr uint32_t kAnchorMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                 | IN_ONLYDIR;

fs::path normalizedRoot(const fs::path& root)
{
    fs::path path = fs::absolute(root).lexically_normal();
    if (path.filename().empty() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path(); // "/a/b/" names "/a/b"
    return path;
}

bool isUnder(const fs::path& path, const fs::path& folder)
{
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

} // namespace

struct FolderWatcher::Worker {
    fs::path root;
    Callback callback;
    Options options;
    std::atomic<size_t>& watched;
    int inotifyFd = -1;
    int stopFd = -1;
    std::thread thread;

    std::map<int, fs::path> folders; // watch descriptor: folder, the root's tree
    int anchorWd = -1;
    fs::path anchor;
    std::string towardRoot; // the name in `anchor` on the way to the root
    bool rearm = false;

    Changes pending;
    std::set<fs::path> listed;
    std::optional<WatchClock::time_point> first;
    WatchClock::time_point last;

    Worker(fs::path rootFolder, Callback cb, Options opts, std::atomic<size_t>& count)
        : root(std::move(rootFolder)), callback(std::move(cb)), options(std::move(opts)), watched(count)
    {
    }

    ~Worker()
    {
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (stopFd >= 0)
            ::close(stopFd);
    }

    void problem(const std::string& text)
    {
        if (!options.onProblem)
            return;
        try {
            options.onProblem(text);
        } catch (...) {
        }
    }

    void note(const fs::path& path)
    {
        ++pending.count;
        if (pending.paths.size() < kMaxListedPaths && listed.insert(path).second)
            pending.paths.push_back(path);
        const auto now = WatchClock::now();
        if (!first)
            first = now;
        last = now;
    }

    // The folder and every folder below it; links are not followed below
    // the root.
    void addTree(const fs::path& top, bool isRoot)
    {
        std::vector<std::pair<fs::path, bool>> stack = {{top, isRoot}};
        while (!stack.empty()) {
            auto [folder, followLink] = std::move(stack.back());
            stack.pop_back();
            const int wd = ::inotify_add_watch(inotifyFd, folder.c_str(),
                                               kTreeMask | (followLink ? 0 : IN_DONT_FOLLOW));
            if (wd < 0) {
                if (errno != ENOENT && errno != ENOTDIR) // gone again already: its removal is seen
                    problem("cannot watch " + folder.string() + ": " + std::strerror(errno));
                continue;
            }
            folders[wd] = folder;
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code statusError;
                if (it->symlink_status(statusError).type() == fs::file_type::directory)
                    stack.emplace_back(it->path(), false);
            }
        }
        watched = folders.size();
    }

    void dropTree(const fs::path& top)
    {
        for (auto it = folders.begin(); it != folders.end();) {
            if (isUnder(it->second, top)) {
                ::inotify_rm_watch(inotifyFd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
        watched = folders.size();
    }

    void clearWatches()
    {
        for (const auto& [wd, folder] : folders)
            ::inotify_rm_watch(inotifyFd, wd);
        folders.clear();
        if (anchorWd >= 0)
            ::inotify_rm_watch(inotifyFd, anchorWd);
        anchorWd = -1;
        watched = 0;
    }

    // Watches the root's tree afresh, and the folder above it or above the
    // part of its path that does not exist yet.
    void arm()
    {
        rearm = false;
        for (int attempt = 0; attempt < 64; ++attempt) {
            clearWatches();
            std::error_code ec;
            const bool rootIsFolder = fs::is_directory(root, ec);
            if (rootIsFolder)
                addTree(root, true);
            fs::path target = root;
            fs::path above = root.parent_path();
            while (above != target && !fs::is_directory(above, ec)) {
                target = above;
                above = above.parent_path();
            }
            if (above != target) {
                anchorWd = ::inotify_add_watch(inotifyFd, above.c_str(), kAnchorMask);
                if (anchorWd < 0)
                    problem("cannot watch " + above.string() + ": " + std::strerror(errno));
                anchor = above;
                towardRoot = target.filename().string();
            }
            // A level made between the look and the watch went unseen.
            if (rootIsFolder || !fs::exists(target, ec))
                break;
        }
    }

    void handle(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            pending.overflowed = true;
            note(root);
            rearm = true; // folders made meanwhile went unseen
            return;
        }
        const std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
        if (event.wd == anchorWd) {
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                rearm = true;
            } else if (name == towardRoot) {
                note(anchor / name);
                rearm = true;
            }
            return;
        }
        const auto found = folders.find(event.wd);
        if (found == folders.end())
            return;
        const fs::path folder = found->second;
        if (event.mask & IN_IGNORED) {
            folders.erase(found);
            watched = folders.size();
            rearm = rearm || folder == root;
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (folder == root) {
                note(root);
                rearm = true;
            }
            return; // below the root, its parent tells
        }
        const fs::path path = name.empty() ? folder : folder / name;
        note(path);
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_MOVED_FROM)
                dropTree(path);
            if (event.mask & (IN_CREATE | IN_MOVED_TO))
                addTree(path, false);
        }
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return; // drained
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                handle(*event);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void deliver()
    {
        Changes changes = std::move(pending);
        pending = {};
        listed.clear();
        first.reset();
        try {
            callback(changes);
        } catch (...) {
            // A failing callback must not end the watching.
        }
    }

    void run()
    {
        ::pthread_setname_np(::pthread_self(), options.threadName.substr(0, 15).c_str());
        for (;;) {
            int timeout = -1;
            WatchClock::time_point due {};
            if (first) {
                due = std::min(last + options.quiet, *first + options.longest);
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - WatchClock::now());
                timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                problem(std::string("cannot wait for changes: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents)
                return;
            if (fds[0].revents & POLLIN) {
                readEvents();
                if (rearm)
                    arm();
            }
            if (first && WatchClock::now() >= std::min(last + options.quiet, *first + options.longest))
                deliver();
        }
    }
};

FolderWatcher::FolderWatcher(fs::path root, Callback callback) : FolderWatcher(std::move(root), std::move(callback), {})
{
}

FolderWatcher::FolderWatcher(fs::path root, Callback callback, Options options) : root_(normalizedRoot(root))
{
    auto worker = std::make_unique<Worker>(root_, std::move(callback), std::move(options), watched_);
    worker->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (worker->inotifyFd < 0)
        throw std::system_error(errno, std::system_category(), "inotify_init1");
    worker->stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (worker->stopFd < 0)
        throw std::system_error(errno, std::system_category(), "eventfd");
    worker->arm();
    Worker* raw = worker.get();
    worker->thread = std::thread([raw] { raw->run(); });
    worker_ = std::move(worker);
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::stop()
{
    if (!worker_)
        return;
    const uint64_t one = 1;
    while (::write(worker_->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (worker_->thread.joinable())
        worker_->thread.join();
    worker_.reset();
    watched_ = 0;
}

} // namespace vardun::platform
