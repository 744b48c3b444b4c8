#pragma once

// Where recorded bodies live: memory up to a budget shared by every body,
// then a temporary file of this run. Resident memory stays bounded however
// much is recorded; the bodies read back transparently (BodyBuffer).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace ostra::http {

class MessageBody;

class BodyStore {
public:
    // Bodies together hold at most this much memory before new bytes go to
    // disk.
    static constexpr size_t kDefaultMemoryBudget = 128 * 1024 * 1024;

    // The runtime holds the engine's store; every body is given the store it
    // counts in when it is made.
    BodyStore();
    // Closes its files: the bodies it held must be gone.
    ~BodyStore();
    BodyStore(const BodyStore&) = delete;
    BodyStore& operator=(const BodyStore&) = delete;

    // Takes `bytes` of the memory budget; false when that would exceed it
    // and the disk can take the bytes instead.
    bool takeMemory(size_t bytes);
    // Takes memory whatever the budget (the disk cannot be used).
    void forceMemory(size_t bytes) { inMemory_.fetch_add(bytes, std::memory_order_relaxed); }
    void giveMemory(size_t bytes) { inMemory_.fetch_sub(bytes, std::memory_order_relaxed); }
    size_t memoryInUse() const { return inMemory_.load(std::memory_order_relaxed); }
    size_t memoryBudget() const { return budget_.load(std::memory_order_relaxed); }
    void setMemoryBudget(size_t bytes) { budget_.store(bytes, std::memory_order_relaxed); }

    // Where written bytes are: a file of the store and the offset in it.
    struct Place {
        uint32_t file = 0;
        uint64_t offset = 0;
    };
    // Appends bytes to the calling thread's file (made on first use,
    // unnamed, gone with the process: one per thread, as writers of one file
    // wait for each other) and answers where; nothing when there is no file.
    std::optional<Place> write(std::span<const uint8_t> bytes);
    // Reads bytes written before; false on a failure.
    bool read(Place at, std::span<uint8_t> out) const;
    // Bytes no body needs any more: their disk space is freed.
    void discard(Place at, uint64_t length);
    // The bytes the file holds for live bodies.
    uint64_t bytesOnDisk() const { return onDisk_.load(std::memory_order_relaxed); }

    // The empty, complete body that every message known to have none
    // shares (a GET): here, as it must live as long as those messages and
    // count where they do. Never appended to.
    MessageBody& emptyBody() const { return *emptyBody_; }

private:
    static constexpr uint32_t kFiles = 64;
    struct File {
        std::atomic<int> fd {-1};
        std::atomic<uint64_t> end {0};
    };

    // The calling thread's file, opened once; nothing when files cannot be
    // made.
    File* ownFile(uint32_t* index);
    bool canWrite();

    std::atomic<size_t> inMemory_ {0};
    std::atomic<size_t> budget_ {kDefaultMemoryBudget};
    std::atomic<uint64_t> onDisk_ {0};
    std::mutex openMutex_;
    File files_[kFiles];
    bool openFailed_ = false; // under openMutex_
    std::unique_ptr<MessageBody> emptyBody_;
};

} // namespace ostra::http
