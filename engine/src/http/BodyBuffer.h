#pragma once

#include "ostra.h"
#include "http/BodyStore.h"
#include "http/SmallMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace ostra::http {

// The recorded bytes of one message body, appended by a worker thread while
// other threads read them.
//
// Readers take a Snapshot: a shared reference to the storage and the length
// at that moment, so reading the length or the first bytes copies nothing.
// Appending writes only past every snapshot's length and moves to a larger
// storage (doubling) when full; the old storage lives on as long as a
// snapshot holds it. Bytes past the record limit are counted, not kept.
//
// The storage is sized from the expected length when it is known (reserve),
// so such a body is copied once. Bodies share a memory budget (BodyStore):
// a body that would exceed it moves to the run's temporary file and goes on
// there; a snapshot of it reads the bytes back (the last read-back is
// shared while someone holds it).
class BodyBuffer {
public:
    struct Snapshot {
        std::shared_ptr<const uint8_t[]> storage;
        size_t length = 0;

        std::span<const uint8_t> bytes() const { return {storage.get(), length}; }
        // A Bytes record sharing the storage (no copy).
        Bytes toBytes() const;
    };

    // Bodies larger than this are never reserved whole up front.
    static constexpr size_t kReserveAtMost = 16 * 1024 * 1024;

    // The body counts in `store`, which must outlive it; `recordLimit` 0
    // records everything.
    explicit BodyBuffer(BodyStore& store, size_t recordLimit = 0) : store_(store), recordLimit_(recordLimit) {}
    ~BodyBuffer();
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;

    void append(std::span<const uint8_t> data);
    // The body is expected to be `bytes` long (its Content-Length): before
    // the first byte, storage of that size (at most the record limit and
    // kReserveAtMost) is made, or the body goes to disk at once when the
    // memory budget is spent.
    void reserve(uint64_t bytes);
    // Whether the bytes live in the temporary file.
    bool isOnDisk() const;

    // For restored bodies: bytes that were received but not recorded.
    void addUnrecorded(uint64_t bytes);

    // The bytes so far; at most `atMost` of them (a body on disk then reads
    // only that much back; one in memory is handed out whole, it costs
    // nothing).
    Snapshot snapshot(size_t atMost = SIZE_MAX) const;
    size_t length() const;
    // Bytes offered in all, recorded or not.
    uint64_t receivedLength() const;
    bool isTruncated() const { return receivedLength() > length(); }

    BodyStore& store() const { return store_; }

    // The engine saw the message end (or gave up on it). Kept here for the
    // message's body, beside the lock, where it costs no bytes.
    void markComplete() { complete_.store(true, std::memory_order_release); }
    bool isComplete() const { return complete_.load(std::memory_order_acquire); }

private:
    struct Extent {
        BodyStore::Place at;
        uint64_t length;
    };
    // Where a body on disk lies, made when it goes there: most bodies never
    // do, and every recorded flow holds two.
    struct Disk {
        std::vector<Extent> extents;
        // The last read-back of the whole body, shared while someone holds it.
        std::weak_ptr<const uint8_t[]> readBack;
        size_t readBackLength = 0;

        // Appends to the file; false when it failed.
        bool write(BodyStore& store, std::span<const uint8_t> data);
        // Gives every extent back to the file.
        void discard(BodyStore& store);
    };
    // Under mutex_: moves the body and `more` to disk; false when the disk
    // cannot take them (nothing changed then).
    bool spillLocked(std::span<const uint8_t> more);
    // Under mutex_: back into memory (the disk failed).
    void unspillLocked();
    // The capacity for `needed` bytes: doubling, within the record limit.
    size_t grownCapacity(size_t needed) const;
    // Under mutex_: to new storage of `capacity` (already counted).
    void moveToLocked(size_t capacity);

    BodyStore& store_;
    std::shared_ptr<uint8_t[]> storage_;
    size_t capacity_ = 0;        // counted in the store's memory budget
    std::unique_ptr<Disk> disk_; // present while the bytes live on disk
    size_t length_ = 0;
    uint64_t received_ = 0;
    size_t recordLimit_;
    mutable SmallMutex mutex_;
    std::atomic<bool> complete_ {false};
};

} // namespace ostra::http
