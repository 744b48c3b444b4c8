#include "http/BodyBuffer.h"

#include "ffi/Boundary.h"
#include "http/BodyStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace ostra::http {

namespace {

// A small body's bytes behind a count of their own: make_shared of an array
// puts a 32-byte count and up to 7 bytes of alignment after the bytes, this
// a 16-byte one before them. Sized so that the block with malloc's 8-byte
// header fills its 16-byte chunk: a 100-byte body takes 128 bytes, not 160.
template <size_t N>
struct SmallStorage {
    uint8_t bytes[N];
};

template <size_t N>
std::shared_ptr<uint8_t[]> makeSmallStorage()
{
    auto block = std::make_shared_for_overwrite<SmallStorage<N>>();
    uint8_t* bytes = block->bytes;
    return std::shared_ptr<uint8_t[]>(std::move(block), bytes);
}

template <size_t... K>
constexpr auto smallStorageMakers(std::index_sequence<K...>)
{
    return std::array<std::shared_ptr<uint8_t[]> (*)(), sizeof...(K)> {&makeSmallStorage<16 * K + 8>...};
}
constexpr auto kSmallStorage = smallStorageMakers(std::make_index_sequence<16>());
constexpr size_t kSmallStorageMost = 16 * (kSmallStorage.size() - 1) + 8;

// Room for at least `size` bytes (uninitialised).
std::shared_ptr<uint8_t[]> makeStorage(size_t size)
{
    if (size <= kSmallStorageMost)
        return kSmallStorage[(size + 7) / 16]();
    return std::make_shared_for_overwrite<uint8_t[]>(size);
}

} // namespace

Bytes BodyBuffer::Snapshot::toBytes() const
{
    if (!storage) {
        // An empty body still answers a (zero-length) record, not "none".
        static const uint8_t empty = 0;
        return makeBytes(std::shared_ptr<const void>(), &empty, 0);
    }
    return makeBytes(storage, storage.get(), length);
}

BodyBuffer::~BodyBuffer()
{
    store_.giveMemory(capacity_);
    if (disk_)
        disk_->discard(store_);
}

size_t BodyBuffer::grownCapacity(size_t needed) const
{
    size_t capacity = std::max<size_t>({capacity_ * 2, needed, 256});
    if (recordLimit_ != 0)
        capacity = std::min(capacity, std::max(recordLimit_, needed));
    return capacity;
}

void BodyBuffer::moveToLocked(size_t capacity)
{
    auto bigger = makeStorage(capacity);
    if (length_)
        std::memcpy(bigger.get(), storage_.get(), length_);
    storage_ = std::move(bigger);
    store_.giveMemory(capacity_);
    capacity_ = capacity;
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
    const std::span<const uint8_t> kept = data.first(take);
    if (disk_) {
        if (disk_->write(store_, kept)) {
            length_ += take;
            return;
        }
        unspillLocked();
    }
    if (length_ + take > capacity_) {
        // Growing past the budget moves the body to disk instead.
        const size_t capacity = grownCapacity(length_ + take);
        if (!store_.takeMemory(capacity)) {
            if (spillLocked(kept))
                return;
            store_.forceMemory(capacity);
        }
        moveToLocked(capacity);
    }
    // Past every snapshot's length: readers never see these bytes change.
    std::memcpy(storage_.get() + length_, kept.data(), take);
    length_ += take;
}

void BodyBuffer::reserve(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    if (length_ != 0 || capacity_ != 0 || disk_ || bytes == 0)
        return;
    uint64_t wanted = std::min<uint64_t>(bytes, kReserveAtMost);
    if (recordLimit_ != 0)
        wanted = std::min<uint64_t>(wanted, recordLimit_);
    const auto size = static_cast<size_t>(wanted);
    if (!store_.takeMemory(size)) {
        // takeMemory refuses only when the file can take the body.
        disk_ = std::make_unique<Disk>();
        return;
    }
    // The count and the bytes in one allocation: most recorded bodies are
    // small, and a second block would cost them a third of their size.
    storage_ = makeStorage(size);
    capacity_ = size;
}

bool BodyBuffer::isOnDisk() const
{
    std::lock_guard lock(mutex_);
    return disk_ != nullptr;
}

bool BodyBuffer::Disk::write(BodyStore& store, std::span<const uint8_t> data)
{
    const std::optional<BodyStore::Place> at = store.write(data);
    if (!at)
        return false;
    if (!extents.empty() && extents.back().at.file == at->file
        && extents.back().at.offset + extents.back().length == at->offset)
        extents.back().length += data.size();
    else
        extents.push_back(Extent {*at, data.size()});
    return true;
}

void BodyBuffer::Disk::discard(BodyStore& store)
{
    for (const Extent& extent : extents)
        store.discard(extent.at, extent.length);
    extents.clear();
}

bool BodyBuffer::spillLocked(std::span<const uint8_t> more)
{
    auto disk = std::make_unique<Disk>();
    if ((length_ > 0 && !disk->write(store_, {storage_.get(), length_})) || !disk->write(store_, more)) {
        disk->discard(store_);
        return false;
    }
    disk_ = std::move(disk);
    // Snapshots taken before keep the old storage alive on their own.
    storage_.reset();
    store_.giveMemory(capacity_);
    capacity_ = 0;
    length_ += more.size();
    return true;
}

void BodyBuffer::unspillLocked()
{
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[std::max<size_t>(length_, 256)]);
    size_t at = 0;
    for (const Extent& extent : disk_->extents) {
        // A read that fails leaves zeros: better than losing the body's end.
        if (!store_.read(extent.at, {bytes.get() + at, static_cast<size_t>(extent.length)}))
            std::memset(bytes.get() + at, 0, static_cast<size_t>(extent.length));
        at += static_cast<size_t>(extent.length);
    }
    disk_->discard(store_);
    disk_.reset();
    capacity_ = std::max<size_t>(length_, 256);
    store_.forceMemory(capacity_);
    storage_ = std::move(bytes);
}

void BodyBuffer::addUnrecorded(uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    received_ += bytes;
}

BodyBuffer::Snapshot BodyBuffer::snapshot(size_t atMost) const
{
    std::vector<Extent> extents;
    size_t length = 0;
    {
        std::lock_guard lock(mutex_);
        if (!disk_)
            return Snapshot {storage_, length_};
        if (auto shared = disk_->readBack.lock(); shared && disk_->readBackLength == length_)
            return Snapshot {std::move(shared), length_};
        length = std::min(length_, atMost);
        size_t covered = 0;
        for (const Extent& extent : disk_->extents) {
            if (covered >= length)
                break;
            extents.push_back(extent);
            covered += static_cast<size_t>(extent.length);
        }
    }
    // Read without the lock: the worker goes on appending meanwhile, and
    // what was written never changes while the body lives.
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[std::max<size_t>(length, 1)]);
    size_t at = 0;
    for (const Extent& extent : extents) {
        const size_t n = std::min(static_cast<size_t>(extent.length), length - at);
        if (!store_.read(extent.at, {bytes.get() + at, n}))
            std::memset(bytes.get() + at, 0, n);
        at += n;
    }
    std::shared_ptr<const uint8_t[]> shared = std::move(bytes);
    std::lock_guard lock(mutex_);
    // Only a whole body is shared with later readers (the length never
    // shrinks, so a whole read-back is never older than the kept one).
    if (disk_ && length == length_) {
        disk_->readBack = shared;
        disk_->readBackLength = length;
    }
    return Snapshot {std::move(shared), length};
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
