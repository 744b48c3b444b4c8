#include "http/BodyBuffer.h"

#include "ffi/Boundary.h"

#include <algorithm>
#include <cstring>

namespace ostra::http {

Bytes BodyBuffer::Snapshot::toBytes() const
{
    if (!storage) {
        // An empty body still answers a (zero-length) record, not "none".
        static const uint8_t empty = 0;
        return makeBytes(std::shared_ptr<const void>(), &empty, 0);
    }
    return makeBytes(storage, storage.get(), length);
}

void BodyBuffer::append(std::span<const uint8_t> data)
{
    std::lock_guard lock(mutex_);
    received_ += data.size();
    size_t take = data.size();
    if (recordLimit_ != 0)
        take = std::min(take, recordLimit_ > length_ ? recordLimit_ - length_ : size_t(0));
    if (take == 0)
        return;
    if (length_ + take > capacity_) {
        size_t capacity = std::max<size_t>({capacity_ * 2, length_ + take, 256});
        if (recordLimit_ != 0)
            capacity = std::min(capacity, std::max(recordLimit_, length_ + take));
        std::shared_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
        if (length_)
            std::memcpy(bigger.get(), storage_.get(), length_);
        storage_ = std::move(bigger);
        capacity_ = capacity;
    }
    // Past every snapshot's length: readers never see these bytes change.
    std::memcpy(storage_.get() + length_, data.data(), take);
    length_ += take;
}

void BodyBuffer::addUnrecorded(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    received_ += bytes;
}

BodyBuffer::Snapshot BodyBuffer::snapshot() const
{
    std::lock_guard lock(mutex_);
    return Snapshot {storage_, length_};
}

size_t BodyBuffer::length() const
{
    std::lock_guard lock(mutex_);
    return length_;
}

uint64_t BodyBuffer::receivedLength() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

} // namespace ostra::http
