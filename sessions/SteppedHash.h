#pragma once

// A hash table that grows in steps. A QHash grows by rehashing every entry
// inside the insertion that fills it (at a million flows about 100 ms, more
// on a loaded machine, in the middle of a delivery), and its buckets'
// storage grows a few entries at a time, an allocation each. This one is
// one flat array (open addressing, a byte of state per slot beside it).
// Once five eighths full, counting the room its owner wants kept ahead
// (setHeadroom(): the next delivery's entries), it moves its entries to a
// larger array a slice at a time (step()), the owner calling it on later
// turns of the event loop; lookups meanwhile read both arrays. The larger array is taken
// untouched from the system and its pages are first written by those
// slices; the old one is freed on the reaper's thread. Main thread only,
// like its owners.
//
// With `KeyOf` (a function object giving a value's key), a slot holds the
// value alone and its key is read through it: the session's table of flows
// by id keeps a pointer a flow (8 bytes a slot instead of 24) and finds the
// id in the flow. Each value must then stay readable while in the table,
// and be inserted under its own key.

#include "sessions/FlowIdHash.h"
#include "foundation/utils/MemoryReaper.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace vardun {

template <typename Key, typename T, typename KeyOf = void>
class SteppedHash {
    // Slots are raw memory, copied and dropped without constructors.
    static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_destructible_v<Key>);
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Smaller tables grow at once: it costs little (tens of microseconds).
    static constexpr qsizetype grownInStepsFrom = 1 << 10;

    SteppedHash() = default;
    ~SteppedHash()
    {
        dropLater(current_);
        dropLater(previous_);
        dropLater(spare_);
    }
    SteppedHash(const SteppedHash&) = delete;
    SteppedHash& operator=(const SteppedHash&) = delete;

    qsizetype size() const { return static_cast<qsizetype>(current_.full + (growing_ ? previous_.full : 0)); }
    bool isEmpty() const { return size() == 0; }

    // The value of `key`, or `fallback`.
    T value(const Key& key, const T& fallback = T()) const
    {
        const uint64_t hash = hashOf(key);
        if (const Slot* slot = current_.find(key, hash))
            return slot->value;
        if (growing_) {
            if (const Slot* slot = previous_.find(key, hash))
                return slot->value;
        }
        return fallback;
    }
    bool contains(const Key& key) const
    {
        const uint64_t hash = hashOf(key);
        return current_.find(key, hash) || (growing_ && previous_.find(key, hash));
    }

    void insert(const Key& key, const T& value)
    {
        const uint64_t hash = hashOf(key);
        if (Slot* slot = current_.find(key, hash)) {
            slot->value = value;
            return;
        }
        // A key lives in one array only: one waiting to move goes now.
        if (growing_)
            previous_.erase(key, hash);
        // The entries still to move will land in the current array too: a
        // burst while they move must not leave them without room.
        const size_t load = current_.used() + (growing_ ? previous_.full : 0) + 1;
        if (load > current_.capacity * 5 / 8 && (size() < grownInStepsFrom || load > current_.capacity * 15 / 16))
            growAtOnce();
        current_.add(key, value, hash);
    }
    bool remove(const Key& key)
    {
        const uint64_t hash = hashOf(key);
        return current_.erase(key, hash) || (growing_ && previous_.erase(key, hash));
    }
    // Removes every entry for which `pred(key, value)` holds.
    template <typename Predicate>
    void removeIf(Predicate pred)
    {
        current_.removeIf(pred);
        if (growing_)
            previous_.removeIf(pred);
    }
    void clear()
    {
        dropLater(current_);
        dropLater(previous_);
        dropLater(spare_);
        current_ = Table(16);
        previous_ = Table();
        spare_ = Table();
        growing_ = false;
    }

    // Entries expected before the next turns of the loop (a delivery's):
    // a growth starts early enough to leave room for them, so that they do
    // not make the table grow at once.
    void setHeadroom(size_t count) { headroom_ = count; }
    size_t capacity() const { return current_.capacity; }

    // Whether a growth is under way: the larger array being readied, or
    // the entries moving to it.
    bool isGrowing() const { return growing_ || spare_.capacity > 0; }
    // Whether the owner should call step(): a growth is under way, or the
    // table is not small and five eighths full with the headroom counted.
    // Readying and filling the larger array takes hundreds of slices on a
    // busy loop: it starts early, and only past 15/16 do insertions grow
    // the table at once.
    bool needsStep() const
    {
        return isGrowing()
               || (current_.full >= static_cast<size_t>(grownInStepsFrom)
                   && current_.used() + headroom_ >= current_.capacity * 5 / 8);
    }
    // Starts a growth when one is due, readies the larger array or moves
    // entries to it for about `budget`. Answers whether more steps are
    // needed.
    bool step(std::chrono::milliseconds budget)
    {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        if (!growing_) {
            if (!needsStep())
                return false;
            if (spare_.capacity == 0) {
                spare_ = Table(capacityFor(current_.full + headroom_));
                touched_ = 0;
            }
            // Every page of the larger array is written once before it takes
            // any entry: inserted at random, a delivery's 2,000 entries
            // would each write a page for the first time (120 ms here).
            // The states come zeroed (empty) and are written the same way.
            const size_t stateBytes = spare_.capacity;
            const size_t bytes = stateBytes + spare_.capacity * sizeof(Slot);
            while (touched_ < bytes) {
                const size_t end = std::min(bytes, touched_ + pagesPerCheck * pageSize);
                for (; touched_ < end; touched_ += pageSize) {
                    if (touched_ < stateBytes)
                        reinterpret_cast<volatile uint8_t*>(spare_.states)[touched_] = emptyState;
                    else
                        reinterpret_cast<volatile char*>(spare_.cells)[touched_ - stateBytes] = 0;
                }
                if (touched_ < bytes && std::chrono::steady_clock::now() >= deadline)
                    return true;
            }
            // Readying took many turns, and the table may have filled past
            // what the larger array was sized for: then one sized anew.
            if (current_.full + 1 > spare_.capacity * 5 / 8) {
                dropLater(spare_);
                spare_ = Table();
                return true;
            }
            previous_ = std::exchange(current_, std::exchange(spare_, Table()));
            next_ = 0;
            growing_ = true;
            if (std::chrono::steady_clock::now() >= deadline)
                return true;
        }
        while (next_ < previous_.capacity) {
            // The clock is read every few slots: each move may be the first
            // write to a page of the larger array, tens of microseconds here.
            const size_t end = std::min(previous_.capacity, next_ + slotsPerCheck);
            for (; next_ < end; ++next_)
                moveSlot(next_);
            if (next_ < previous_.capacity && std::chrono::steady_clock::now() >= deadline)
                return true;
        }
        dropLater(previous_);
        previous_ = Table();
        growing_ = false;
        return needsStep();
    }

private:
    static constexpr size_t slotsPerCheck = 256;
    static constexpr size_t pageSize = 4096;
    static constexpr size_t pagesPerCheck = 16;
    static constexpr uint8_t emptyState = 0;
    static constexpr uint8_t removedState = 1;
    static constexpr uint8_t fullBit = 0x80;

    static constexpr bool keyInValue = !std::is_void_v<KeyOf>;
    struct SlotWithKey {
        Key key;
        T value;
    };
    struct SlotOfValue {
        T value;
    };
    using Slot = std::conditional_t<keyInValue, SlotOfValue, SlotWithKey>;
    static decltype(auto) keyOf(const Slot& slot)
    {
        if constexpr (keyInValue)
            return KeyOf {}(slot.value);
        else
            return (slot.key);
    }
    static Slot makeSlot([[maybe_unused]] const Key& key, const T& value)
    {
        if constexpr (keyInValue)
            return Slot {value};
        else
            return Slot {key, value};
    }

    // One open-addressing array, linearly probed. A slot's state byte is
    // empty, removed, or full with seven bits of its key's hash, so that a
    // probe compares keys only when those bits match.
    struct Table {
        Table() = default;
        explicit Table(size_t capacity)
            : capacity(capacity)
            , shift(64 - static_cast<unsigned>(__builtin_ctzll(capacity)))
            // Zeroed by the system, not written: pages are touched by use.
            , states(static_cast<uint8_t*>(std::calloc(capacity, 1)))
            , cells(static_cast<Slot*>(std::malloc(capacity * sizeof(Slot))))
        {
            if (!states || !cells) {
                std::free(states);
                std::free(cells);
                throw std::bad_alloc();
            }
        }
        Table(Table&& other) noexcept { *this = std::move(other); }
        Table& operator=(Table&& other) noexcept
        {
            if (this != &other) {
                release();
                capacity = std::exchange(other.capacity, 0);
                shift = other.shift;
                full = std::exchange(other.full, 0);
                removed = std::exchange(other.removed, 0);
                states = std::exchange(other.states, nullptr);
                cells = std::exchange(other.cells, nullptr);
            }
            return *this;
        }
        ~Table() { release(); }
        void release()
        {
            std::free(states);
            std::free(cells);
            states = nullptr;
            cells = nullptr;
        }

        size_t used() const { return full + removed; }
        size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> shift); }
        static uint8_t stateOf(uint64_t hash) { return fullBit | static_cast<uint8_t>(hash & 0x7f); }

        Slot* find(const Key& key, uint64_t hash) const
        {
            if (full == 0)
                return nullptr;
            const uint8_t state = stateOf(hash);
            for (size_t i = home(hash);; i = (i + 1) & (capacity - 1)) {
                const uint8_t s = states[i];
                if (s == emptyState)
                    return nullptr;
                if (s == state && sameKey(keyOf(cells[i]), key))
                    return &cells[i];
            }
        }
        // `key` must be absent; room must be left.
        void add(const Key& key, const T& value, uint64_t hash)
        {
            size_t i = home(hash);
            while (states[i] & fullBit)
                i = (i + 1) & (capacity - 1);
            if (states[i] == removedState)
                --removed;
            states[i] = stateOf(hash);
            new (&cells[i]) Slot(makeSlot(key, value));
            ++full;
        }
        bool erase(const Key& key, uint64_t hash)
        {
            Slot* slot = find(key, hash);
            if (!slot)
                return false;
            eraseAt(static_cast<size_t>(slot - cells));
            return true;
        }
        void eraseAt(size_t i)
        {
            states[i] = removedState;
            --full;
            ++removed;
        }
        template <typename Predicate>
        void removeIf(Predicate& pred)
        {
            for (size_t i = 0; i < capacity && full > 0; ++i) {
                if ((states[i] & fullBit) && pred(keyOf(cells[i]), cells[i].value))
                    eraseAt(i);
            }
        }

        size_t capacity = 0;
        unsigned shift = 64;
        size_t full = 0;
        size_t removed = 0; // slots that end no probe, though empty
        uint8_t* states = nullptr;
        Slot* cells = nullptr;
    };

    static uint64_t hashOf(const Key& key)
    {
        if constexpr (std::is_same_v<Key, QUuid>) {
            return flowIdHash(key);
        } else {
            // The table's bits are the product's highest: they depend on
            // every bit of qHash's value.
            using ::qHash;
            return static_cast<uint64_t>(qHash(key)) * 0x9e3779b97f4a7c15ULL;
        }
    }
    static bool sameKey(const Key& a, const Key& b)
    {
        if constexpr (std::is_same_v<Key, QUuid>)
            return sameFlowId(a, b);
        else
            return a == b;
    }
    // Room for `count` entries at most half full.
    static size_t capacityFor(size_t count)
    {
        size_t capacity = 16;
        while (capacity / 2 < count + 1)
            capacity *= 2;
        return capacity;
    }

    void moveSlot(size_t i)
    {
        if (!(previous_.states[i] & fullBit))
            return;
        const Slot slot = previous_.cells[i];
        const uint64_t hash = hashOf(keyOf(slot));
        previous_.eraseAt(i);
        current_.add(keyOf(slot), slot.value, hash);
    }
    // The owner did not step in time (or the table is small): everything
    // moves now into an array with room to spare.
    void growAtOnce()
    {
        Table grown(capacityFor(size() + 1));
        for (Table* table : {&previous_, &current_}) {
            for (size_t i = 0; i < table->capacity; ++i) {
                if (table->states[i] & fullBit) {
                    const Slot& slot = table->cells[i];
                    grown.add(keyOf(slot), slot.value, hashOf(keyOf(slot)));
                }
            }
            dropLater(*table);
            *table = Table();
        }
        dropLater(spare_);
        spare_ = Table();
        current_ = std::move(grown);
        growing_ = false;
    }
    // Large arrays are freed on the reaper's thread.
    static void dropLater(Table& table)
    {
        if (table.capacity * sizeof(Slot) >= 256 * 1024)
            MemoryReaper::shared().release(std::move(table));
    }

    Table current_ = Table(16);
    // While growing: the entries not moved yet. next_ walks its slots; a
    // moved or removed entry leaves its slot marked removed, so the walk
    // never sees an entry twice.
    Table previous_;
    size_t next_ = 0;
    // Before a growth: the larger array, its pages written up to touched_.
    Table spare_;
    size_t touched_ = 0;
    bool growing_ = false;
    size_t headroom_ = 0;
};

} // namespace vardun
