#pragma once

#include "ostra.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace ostra::http {

// The recorded bytes of one message body, appended by a worker thread while
// other threads read them.
//
// Readers take a Snapshot: a shared reference to the storage and the length
// at that moment, so reading the length or the first bytes copies nothing.
// Appending writes only past every snapshot's length and moves to a larger
// storage (doubling) when full; the old storage lives on as long as a
// snapshot holds it. Bytes past the record limit are counted, not kept.
class BodyBuffer {
public:
    struct Snapshot {
        std::shared_ptr<const uint8_t[]> storage;
        size_t length = 0;

        std::span<const uint8_t> bytes() const { return {storage.get(), length}; }
        // A Bytes record sharing the storage (no copy).
        Bytes toBytes() const;
    };

    // `recordLimit` 0 records everything.
    explicit BodyBuffer(size_t recordLimit = 0) : recordLimit_(recordLimit) {}

    void append(std::span<const uint8_t> data);

    // For restored bodies: bytes that were received but not recorded.
    void addUnrecorded(uint64_t bytes);

    Snapshot snapshot() const;
    size_t length() const;
    // Bytes offered in all, recorded or not.
    uint64_t receivedLength() const;
    bool isTruncated() const { return receivedLength() > length(); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<uint8_t[]> storage_;
    size_t capacity_ = 0;
    size_t length_ = 0;
    uint64_t received_ = 0;
    size_t recordLimit_;
};

} // namespace ostra::http
