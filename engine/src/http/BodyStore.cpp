#include "http/BodyStore.h"

#include "runtime/Log.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ostra::http {

namespace {

// A folder on disk: TMPDIR when set, else /var/tmp (a /tmp of RAM would
// defeat the purpose).
std::string storeFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp)
        return tmp;
    return "/var/tmp";
}

// An unnamed file that disappears with the process; a named one removed at
// once where the file system cannot make unnamed ones.
int openUnnamedFile(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string path = folder + "/vardun-bodies-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(path.c_str());
    return fd;
}

// Only these bytes: a block shared with a neighbour is zeroed in this range
// and its space freed once all of it is.
void punch(int fd, uint64_t offset, uint64_t length)
{
    if (length > 0)
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length));
}

} // namespace

BodyStore& BodyStore::shared()
{
    static BodyStore* store = new BodyStore; // bodies may outlive statics
    return *store;
}

bool BodyStore::open()
{
    if (fd_.load(std::memory_order_acquire) >= 0)
        return true;
    std::lock_guard lock(openMutex_);
    if (fd_.load(std::memory_order_relaxed) >= 0)
        return true;
    if (openFailed_)
        return false;
    const std::string folder = storeFolder();
    const int fd = openUnnamedFile(folder);
    if (fd < 0) {
        openFailed_ = true;
        runtime::log(runtime::LogLevel::error, "Engine.Runtime",
                     "cannot make a file for recorded bodies in " + folder + ": " + std::strerror(errno)
                         + "; bodies stay in memory");
        return false;
    }
    fd_.store(fd, std::memory_order_release);
    return true;
}

bool BodyStore::takeMemory(size_t bytes)
{
    size_t now = inMemory_.load(std::memory_order_relaxed);
    for (;;) {
        if (now + bytes > budget_.load(std::memory_order_relaxed) && open())
            return false;
        if (inMemory_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed))
            return true;
    }
}

std::optional<uint64_t> BodyStore::write(std::span<const uint8_t> bytes)
{
    if (!open())
        return std::nullopt;
    const int fd = fd_.load(std::memory_order_acquire);
    const uint64_t offset = end_.fetch_add(bytes.size(), std::memory_order_relaxed);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk: the range is given up and the caller keeps the
            // bytes in memory.
            punch(fd, offset, done);
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    onDisk_.fetch_add(bytes.size(), std::memory_order_relaxed);
    return offset;
}

bool BodyStore::read(uint64_t offset, std::span<uint8_t> out) const
{
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void BodyStore::discard(uint64_t offset, uint64_t length)
{
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0 || length == 0)
        return;
    punch(fd, offset, length);
    onDisk_.fetch_sub(length, std::memory_order_relaxed);
}

} // namespace ostra::http
