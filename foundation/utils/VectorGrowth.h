#pragma once

// Grows a large std::vector ahead of need, a slice at a time. A vector that
// doubles writes all its entries into memory never touched, and the first
// write to a page is what costs (tens of microseconds a page on a virtual
// machine, far more than the copy): at half a million entries one growth
// held the loop for hundreds of milliseconds. Here, once the vector is
// three quarters full, storage twice its capacity is reserved and its
// entries made (value-initialised, which writes each page) a slice at a time
// up to the vector's size; then the entries move over into memory already
// in place. The storage they leave is handed back a slice of pages at a
// time on the steps after: freeing megabytes at once (unmapping their
// pages) held a step for 40-90 ms on that machine. Readers keep reading the
// plain vector. Main thread only, like its owners.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace vardun {

template <typename T>
class VectorGrowth {
public:
    using Clock = std::chrono::steady_clock;
    // Smaller vectors grow as they always do: it costs little.
    static constexpr size_t grownAheadFrom = 65'536;
    // Entries made between two looks at the clock.
    static constexpr size_t entriesPerCheck = 4'096;
    // Bytes of left storage handed back between two looks at the clock.
    static constexpr size_t releasedPerCheck = 256 * 1024;

    // Whether the owner should call step(): a growth is under way, storage
    // left by the last one is still to be handed back, or the vector is
    // large and three quarters full.
    bool needsStep(const std::vector<T>& vector) const { return growing_ || isReleasing() || isDue(vector); }
    bool isGrowing() const { return growing_; }
    bool isReleasing() const { return left_.capacity() > 0; }

    // Starts a growth when one is due, or readies the larger storage until
    // `deadline`; once it holds as many entries as `vector`, they move over.
    // Answers whether more steps are needed.
    bool step(std::vector<T>& vector, Clock::time_point deadline)
    {
        if (isReleasing()) {
            if (!growing_ && !isDue(vector))
                return !release(deadline);
            // A growth comes first (the vector filled that fast): the left
            // storage is freed at once.
            left_ = std::vector<T>();
            released_ = 0;
        }
        if (growing_ && vector.capacity() != grownFrom_)
            reset(); // the vector grew, or was replaced, on its own
        if (!growing_) {
            if (!isDue(vector))
                return false;
            // Reserving touches nothing: the pages are written below.
            spare_.reserve(vector.capacity() * 2);
            grownFrom_ = vector.capacity();
            growing_ = true;
            return true;
        }
        while (spare_.size() < vector.size()) {
            spare_.resize(std::min(vector.size(), spare_.size() + entriesPerCheck));
            if (spare_.size() < vector.size() && Clock::now() >= deadline)
                return true;
        }
        moveOver(vector);
        return needsStep(vector);
    }

    // Before `count` more entries are appended: when they would not fit,
    // the larger storage takes the entries now, however far it was readied,
    // rather than the vector growing on its own.
    void reserveFor(std::vector<T>& vector, size_t count)
    {
        if (!growing_ || vector.size() + count <= vector.capacity())
            return;
        if (vector.capacity() != grownFrom_ || vector.size() + count > spare_.capacity()) {
            reset();
            return;
        }
        moveOver(vector);
    }

    // Drops the storage being readied (the vector was emptied).
    void reset()
    {
        spare_ = std::vector<T>();
        grownFrom_ = 0;
        growing_ = false;
    }

private:
    bool isDue(const std::vector<T>& vector) const
    {
        return vector.capacity() >= grownAheadFrom && vector.size() * 4 >= vector.capacity() * 3;
    }

    void moveOver(std::vector<T>& vector)
    {
        // Entries made beyond the vector's size (it lost some meanwhile)
        // are dropped; those still missing are made here.
        spare_.resize(vector.size());
        std::move(vector.begin(), vector.end(), spare_.begin());
        vector.swap(spare_);
        // What is left there was moved from: the storage alone remains.
        spare_.clear();
        // One left before has had its turns; the rare growth that follows
        // this soon frees it at once.
        left_ = std::move(spare_);
        released_ = 0;
        reset();
    }

    // Hands back the left storage's pages until `deadline`, then frees it
    // with none of its pages in place. Answers whether it is done.
    bool release(Clock::time_point deadline)
    {
        static const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<uintptr_t>(left_.data());
        const uintptr_t end = (begin + left_.capacity() * sizeof(T)) & ~(pageSize - 1);
        const uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
        while (first + released_ < end) {
            const size_t length = std::min<size_t>(releasedPerCheck, end - first - released_);
            // Its contents are no longer read: the pages may read as zeros.
            madvise(reinterpret_cast<void*>(first + released_), length, MADV_DONTNEED);
            released_ += length;
            if (first + released_ < end && Clock::now() >= deadline)
                return false;
        }
        left_ = std::vector<T>();
        released_ = 0;
        return true;
    }

    std::vector<T> spare_;
    // Storage the entries moved out of, being handed back; released_ bytes
    // of its pages already are.
    std::vector<T> left_;
    size_t released_ = 0;
    size_t grownFrom_ = 0; // the vector's capacity when the growth began
    bool growing_ = false;
};

} // namespace vardun
