#pragma once

// Grows a large std::vector ahead of need, a slice at a time. A vector that
// doubles writes all its entries into memory never touched, and the first
// write to a page is what costs (tens of microseconds a page on a virtual
// machine, far more than the copy): at half a million entries one growth
// held the loop for hundreds of milliseconds. Here, once the vector is
// three quarters full (counting the room its owner wants kept ahead:
// setHeadroom()), storage twice its capacity (or more) is reserved and its
// entries made (value-initialised, which writes each page) a slice at a time
// up to the vector's size; then the entries move over into memory already
// in place. Readers keep reading the plain vector. Main thread only, like
// its owners. The storage left behind (entries moved from, or made empty)
// is freed on the reaper's thread: unmapping tens of megabytes held the
// loop as long as writing them.

#include "foundation/utils/MemoryReaper.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace vardun {

template <typename T>
class VectorGrowth {
public:
    using Clock = std::chrono::steady_clock;
    // Smaller vectors grow as they always do: it costs little.
    static constexpr size_t grownAheadFrom = 65'536;
    // Entries made between two looks at the clock.
    static constexpr size_t entriesPerCheck = 4'096;

    // `from`: the capacity below which the vector grows as usual. At least
    // one: an empty vector's storage cannot be doubled.
    explicit VectorGrowth(size_t from = grownAheadFrom) : from_(std::max<size_t>(from, 1)) {}

    // Entries expected before the owner's next steps (a delivery's): a
    // growth starts early enough to leave room for them. Past what a vector
    // can hold, the growth's reserve throws std::length_error.
    void setHeadroom(size_t count) { headroom_ = std::min(count, std::vector<T>().max_size()); }

    // Whether the owner should call step(): a growth is under way, or the
    // vector is not small and three quarters full with the headroom counted.
    bool needsStep(const std::vector<T>& vector) const
    {
        return growing_
               || (vector.capacity() >= from_
                   && vector.size() + headroom_ >= vector.capacity() - vector.capacity() / 4);
    }
    bool isGrowing() const { return growing_; }

    // Starts a growth when one is due, or readies the larger storage until
    // `deadline`; once it holds as many entries as `vector`, they move over.
    // Answers whether more steps are needed.
    bool step(std::vector<T>& vector, Clock::time_point deadline)
    {
        if (growing_ && vector.capacity() != grownFrom_)
            reset(); // the vector grew, or was replaced, on its own
        if (!growing_) {
            if (!needsStep(vector))
                return false;
            // Reserving touches nothing: the pages are written below.
            // Counted so that nothing wraps, however large the headroom.
            const size_t wanted = vector.size() + headroom_;
            size_t capacity = vector.capacity() * 2;
            while (wanted > capacity / 2 && capacity <= vector.max_size())
                capacity *= 2;
            spare_.reserve(capacity);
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
        if (spare_.capacity() > 0)
            MemoryReaper::shared().release(std::exchange(spare_, std::vector<T>()));
        grownFrom_ = 0;
        growing_ = false;
    }

private:
    void moveOver(std::vector<T>& vector)
    {
        // Entries made beyond the vector's size (it lost some meanwhile)
        // are dropped; those still missing are made here.
        spare_.resize(vector.size());
        std::move(vector.begin(), vector.end(), spare_.begin());
        vector.swap(spare_);
        reset();
    }

    std::vector<T> spare_;
    size_t grownFrom_ = 0; // the vector's capacity when the growth began
    bool growing_ = false;
    size_t from_;
    size_t headroom_ = 0;
};

} // namespace vardun
