#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdio> // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <tuple>
#include <vector>

namespace vardun::platform {

namespace {

[[noreturn]] void fail(const std::string& action, const std::filesystem::path& path, int err)
{
    throw FileError(action + " " + path.string() + ": " + std::strerror(err), err);
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 rng {std::random_device {}()};
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    for (auto& c : s)
        c = alphabet[rng() % (sizeof(alphabet) - 1)];
    return s;
}

void syncDirectory(const std::filesystem::path& dir)
{
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get()); // Best effort: some file systems refuse fsync on folders.
}

} // namespace

namespace {

// A symbolic link (a dotfiles checkout) stays a link: its target is replaced.
std::filesystem::path resolvedTarget(const std::filesystem::path& requestedPath)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(requestedPath, ec)) {
        auto target = std::filesystem::weakly_canonical(requestedPath, ec);
        if (!ec && !target.empty())
            return target;
    }
    return requestedPath;
}

// The temporary file beside `path` itself, wherever a link there leads.
std::filesystem::path writeTemporaryFileBeside(const std::filesystem::path& path, std::string_view contents,
                                               mode_t mode)
{
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path;
        temp += ".tmp-" + randomSuffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            fail("Cannot create", temp, errno);
    }
    if (fd < 0)
        fail("Cannot create", temp, EEXIST);
    UniqueFd file(fd);
    auto cleanupAndFail = [&](const char* action) {
        int err = errno;
        ::unlink(temp.c_str());
        fail(action, temp, err);
    };
    // The umask may have narrowed the mode; secrets rely on it exactly.
    if (::fchmod(file.get(), mode) != 0)
        cleanupAndFail("Cannot set the mode of");
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(file.get(), p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            cleanupAndFail("Cannot write");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(file.get()) != 0)
        cleanupAndFail("Cannot flush");
    if (::close(file.release()) != 0)
        cleanupAndFail("Cannot close");
    return temp;
}

// rename(2) replaces the entry at `path`, a link included, and follows nothing.
void renameOver(const std::filesystem::path& temporary, const std::filesystem::path& path)
{
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        fail("Cannot replace", path, err);
    }
    syncDirectory(path.parent_path());
}

} // namespace

std::filesystem::path writeTemporaryFile(const std::filesystem::path& requestedPath, std::string_view contents,
                                         mode_t mode)
{
    return writeTemporaryFileBeside(resolvedTarget(requestedPath), contents, mode);
}

void commitTemporaryFile(const std::filesystem::path& temporary, const std::filesystem::path& requestedPath)
{
    renameOver(temporary, resolvedTarget(requestedPath));
}

void discardTemporaryFile(const std::filesystem::path& temporary) noexcept
{
    ::unlink(temporary.c_str());
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode)
{
    commitTemporaryFile(writeTemporaryFile(path, contents, mode), path);
}

void writeFileAtomicallyNoFollow(const std::filesystem::path& path, std::string_view contents, mode_t mode)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        fail("Not writing through the symbolic link", path, ELOOP);
    renameOver(writeTemporaryFileBeside(path, contents, mode), path);
}

namespace {

std::atomic<bool> exchangeUnsupportedForTesting {false};

// What renameat2 answers where the file system cannot exchange names (NFS,
// CIFS, FUSE) or the kernel lacks the call.
bool exchangeUnsupported(int err)
{
    return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

std::string asidePrefix(const std::filesystem::path& to)
{
    return "." + to.filename().string() + ".old-";
}

bool nameTaken(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Nothing stands at `to` yet: a plain rename.
void moveIntoEmptyPlace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail("Cannot create", to, errno);
    syncDirectory(to.parent_path());
}

// The exchange in three renames: the old one aside, the new one in, the
// old one to `from`. At every point one of the two sits at `to` or aside,
// where recoverReplacedDirectory finds it.
void replaceDirectoryInSteps(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::path aside;
    for (int attempt = 0;; ++attempt) {
        aside = to.parent_path() / (asidePrefix(to) + randomSuffix());
        if (!nameTaken(aside))
            break;
        if (attempt == 16)
            fail("Cannot move aside", to, EEXIST);
    }
    if (::rename(to.c_str(), aside.c_str()) != 0) {
        if (errno != ENOENT)
            fail("Cannot move aside", to, errno);
        moveIntoEmptyPlace(from, to);
        return;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        // Never left without the old one; should this fail too, the next
        // recovery moves it back.
        ::rename(aside.c_str(), to.c_str());
        syncDirectory(to.parent_path());
        fail("Cannot replace", to, err);
    }
    syncDirectory(to.parent_path());
    if (::rename(aside.c_str(), from.c_str()) != 0) {
        std::error_code ec;
        std::filesystem::remove_all(aside, ec);
    }
    syncDirectory(to.parent_path());
}

} // namespace

void setDirectoryExchangeUnsupportedForTesting(bool unsupported)
{
    exchangeUnsupportedForTesting = unsupported;
}

void replaceDirectory(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (exchangeUnsupportedForTesting) {
        replaceDirectoryInSteps(from, to);
        return;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (exchangeUnsupported(err)) {
            replaceDirectoryInSteps(from, to);
            return;
        }
        if (err != ENOENT)
            fail("Cannot replace", to, err);
        moveIntoEmptyPlace(from, to);
        return;
    }
    syncDirectory(to.parent_path());
}

bool recoverReplacedDirectory(const std::filesystem::path& to)
{
    const std::filesystem::path parent = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
    const std::string prefix = asidePrefix(to);
    struct Aside {
        std::filesystem::path path;
        struct timespec changed;
    };
    std::vector<Aside> asides;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat st {};
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
            && ::lstat(it->path().c_str(), &st) == 0)
            asides.push_back({it->path(), st.st_ctim});
    }
    if (asides.empty())
        return false;
    bool movedBack = false;
    if (!nameTaken(to)) {
        // The rename aside changed it last: the newest is the latest `to`.
        auto newest = std::max_element(asides.begin(), asides.end(), [](const Aside& a, const Aside& b) {
            return std::tie(a.changed.tv_sec, a.changed.tv_nsec) < std::tie(b.changed.tv_sec, b.changed.tv_nsec);
        });
        if (::rename(newest->path.c_str(), to.c_str()) != 0)
            fail("Cannot move back", newest->path, errno);
        asides.erase(newest);
        movedBack = true;
    }
    for (const auto& aside : asides)
        std::filesystem::remove_all(aside.path, ec);
    syncDirectory(parent);
    return movedBack;
}

std::string readFile(const std::filesystem::path& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        fail("Cannot open", path, errno);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot read", path, errno);
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::filesystem::path moveAside(const std::filesystem::path& path)
{
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::filesystem::path target = path;
    target += std::string(".broken-") + stamp;
    for (int n = 2; std::filesystem::exists(target); ++n) {
        target = path;
        target += std::string(".broken-") + stamp + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), target.c_str()) != 0)
        fail("Cannot move aside", path, errno);
    return target;
}

void createDirectories(const std::filesystem::path& path, mode_t mode)
{
    if (path.empty())
        return;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            fail("Not a folder:", path, ENOTDIR);
        return;
    }
    if (path.has_parent_path() && path.parent_path() != path)
        createDirectories(path.parent_path(), mode);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        fail("Cannot create folder", path, errno);
}

} // namespace vardun::platform
