#pragma once

// Where recorded bodies live: memory up to a budget shared by every body,
// then a temporary file of this run. Resident memory stays bounded however
// much is recorded; the bodies read back transparently (BodyBuffer).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace ostra::http {

class BodyStore {
public:
    // Bodies together hold at most this much memory before new bytes go to
    // disk.
    static constexpr size_t kDefaultMemoryBudget = 128 * 1024 * 1024;

    // The runtime holds the engine's store; every body is given the store it
    // counts in when it is made.
    BodyStore() = default;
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

    // Bytes handed to the store to be written later, off the caller's way:
    // they stay readable from the caller's buffer until the write is done,
    // and stay there for good when it failed (a full disk), so nothing
    // recorded is lost. Shared by the body and the writer.
    struct PendingWrite {
        enum class State : uint8_t { queued, written, failed, discarded };
        Place at;
        size_t length = 0;
        std::mutex mutex;
        State state = State::queued;            // under mutex
        std::shared_ptr<const uint8_t[]> owner; // under mutex: null once written
        const uint8_t* data = nullptr;          // in owner

        // Copies the bytes into `out` (length bytes) from memory or the file;
        // false when the file could not be read.
        bool read(const BodyStore& store, std::span<uint8_t> out);
    };
    // Room for `length` bytes in the calling thread's file, written later by
    // writeLater; nothing when there is no file.
    std::optional<Place> reserve(uint64_t length);
    // Queues the write of a reserved place to the store's writer thread;
    // written at once on the caller's thread when the queue holds too much
    // already (a disk slower than the network).
    void writeLater(std::shared_ptr<PendingWrite> write);
    // The body no longer needs the bytes: a queued write is dropped, a done
    // one's disk space freed, a failed one's memory given back.
    void discard(PendingWrite& write);
    // Bytes queued and not yet written.
    size_t queuedBytes() const { return queuedBytes_.load(std::memory_order_relaxed); }
    // At most this much waits for the writer before callers write themselves.
    static constexpr size_t kQueueAtMost = 64 * 1024 * 1024;
    // Tests: runs before each queued write on the writer thread (a slow disk).
    void setBeforeWriteForTesting(std::function<void()> hook);
    // Reads bytes written before; false on a failure.
    bool read(Place at, std::span<uint8_t> out) const;
    // Bytes no body needs any more: their disk space is freed.
    void discard(Place at, uint64_t length);
    // The bytes the file holds for live bodies.
    uint64_t bytesOnDisk() const { return onDisk_.load(std::memory_order_relaxed); }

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
    bool writeAt(Place at, std::span<const uint8_t> bytes);
    // Does one pending write (writer thread, or the caller when the queue is
    // full).
    void complete(PendingWrite& write);
    void runWriter();

    std::atomic<size_t> inMemory_ {0};
    std::atomic<size_t> budget_ {kDefaultMemoryBudget};
    std::atomic<uint64_t> onDisk_ {0};
    std::mutex openMutex_;
    File files_[kFiles];
    bool openFailed_ = false; // under openMutex_

    // The writer thread, started with the first queued write.
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::shared_ptr<PendingWrite>> queue_; // under queueMutex_
    bool stopping_ = false;                           // under queueMutex_
    std::function<void()> beforeWrite_;               // under queueMutex_
    std::thread writer_;                              // made under queueMutex_
    std::atomic<size_t> queuedBytes_ {0};
};

} // namespace ostra::http
