#include "http/BodyStore.h"

#include "http/Message.h"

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

BodyStore::BodyStore() : emptyBody_(std::make_unique<MessageBody>(*this, 0, std::string(), std::nullopt))
{
    emptyBody_->markComplete();
}

BodyStore::~BodyStore()
{
    emptyBody_.reset();
    for (File& file : files_) {
        if (const int fd = file.fd.load(std::memory_order_acquire); fd >= 0)
            ::close(fd);
    }
}

BodyStore::File* BodyStore::ownFile(uint32_t* index)
{
    // Numbered once per thread, the same in every store, so that threads
    // spread over the files of each.
    static std::atomic<uint32_t> nextThread {0};
    thread_local uint32_t mine = UINT32_MAX;
    if (mine == UINT32_MAX)
        mine = nextThread.fetch_add(1, std::memory_order_relaxed) % kFiles;
    File& file = files_[mine];
    *index = mine;
    if (file.fd.load(std::memory_order_acquire) >= 0)
        return &file;
    std::lock_guard lock(openMutex_);
    if (file.fd.load(std::memory_order_relaxed) >= 0)
        return &file;
    if (openFailed_)
        return nullptr;
    const std::string folder = storeFolder();
    const int fd = openUnnamedFile(folder);
    if (fd < 0) {
        openFailed_ = true;
        runtime::log(runtime::LogLevel::error, "Engine.Runtime",
                     "cannot make a file for recorded bodies in " + folder + ": " + std::strerror(errno)
                         + "; bodies stay in memory");
        return nullptr;
    }
    file.fd.store(fd, std::memory_order_release);
    return &file;
}

bool BodyStore::canWrite()
{
    uint32_t index = 0;
    return ownFile(&index) != nullptr;
}

bool BodyStore::takeMemory(size_t bytes)
{
    size_t now = inMemory_.load(std::memory_order_relaxed);
    for (;;) {
        if (now + bytes > budget_.load(std::memory_order_relaxed) && canWrite())
            return false;
        if (inMemory_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed))
            return true;
    }
}

std::optional<BodyStore::Place> BodyStore::write(std::span<const uint8_t> bytes)
{
    uint32_t index = 0;
    File* file = ownFile(&index);
    if (!file)
        return std::nullopt;
    const int fd = file->fd.load(std::memory_order_acquire);
    const uint64_t offset = file->end.fetch_add(bytes.size(), std::memory_order_relaxed);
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
    return Place {index, offset};
}

bool BodyStore::read(Place at, std::span<uint8_t> out) const
{
    const int fd = at.file < kFiles ? files_[at.file].fd.load(std::memory_order_acquire) : -1;
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at.offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void BodyStore::discard(Place at, uint64_t length)
{
    const int fd = at.file < kFiles ? files_[at.file].fd.load(std::memory_order_acquire) : -1;
    if (fd < 0 || length == 0)
        return;
    punch(fd, at.offset, length);
    onDisk_.fetch_sub(length, std::memory_order_relaxed);
}

} // namespace ostra::http
