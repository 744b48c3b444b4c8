#pragma once

// The flows one batch of flow events names, each found once. The intake
// applies a batch kind by kind (responses, request ends, response ends), and
// each kind asked the sessions' tables again: three lookups a flow in a
// table of up to a million ids. Here a flow is found once a batch and its
// later events read a small array that stays in the cache. The array is
// kept from batch to batch and never cleared: an entry belongs to the
// current batch only when it carries the batch's generation. Main thread
// only, like its owner.

#include "sessions/FlowIdHash.h"

#include <QUuid>

#include <cstdint>
#include <vector>

namespace vardun {

class Flow;

class BatchFlowTable {
public:
    struct Entry {
        QUuid id;
        Flow* flow = nullptr;    // Not owned.
        uint32_t session = 0;    // the owner's number for the flow's session
        uint32_t generation = 0; // the batch it belongs to; 0: never used
        bool touched = false;    // listed among the batch's touched flows
    };

    // Starts a batch that names at most `ids` distinct ids: the entries of
    // earlier batches are gone.
    void startBatch(size_t ids)
    {
        size_t capacity = 16;
        while (capacity < ids * 2)
            capacity *= 2;
        // A burst's large array is not kept for the small batches after it.
        const bool oversized = entries_.size() > capacity * 8 && entries_.size() * sizeof(Entry) > (1u << 20);
        if (oversized) {
            std::vector<Entry>(capacity).swap(entries_); // assign() would keep the burst's storage
            generation_ = 1;
        } else if (entries_.size() < capacity || ++generation_ == 0) {
            entries_.assign(capacity, Entry {});
            generation_ = 1;
        }
        capacity_ = entries_.size();
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity_));
        size_ = 0;
    }

    // The entry of `id` in this batch, or null.
    Entry* find(const QUuid& id)
    {
        for (size_t i = home(id);; i = (i + 1) & (capacity_ - 1)) {
            Entry& entry = entries_[i];
            if (entry.generation != generation_)
                return nullptr;
            if (sameFlowId(entry.id, id))
                return &entry;
        }
    }
    // The entry of `id`, added (with no flow) when absent. At most the
    // number of ids given to startBatch().
    Entry& insert(const QUuid& id)
    {
        size_t i = home(id);
        for (;; i = (i + 1) & (capacity_ - 1)) {
            Entry& entry = entries_[i];
            if (entry.generation != generation_)
                break;
            if (sameFlowId(entry.id, id))
                return entry;
        }
        Q_ASSERT(size_ * 2 < capacity_);
        ++size_;
        entries_[i] = Entry {id, nullptr, 0, generation_, false};
        return entries_[i];
    }

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // The entries' storage, burst included if kept.
    size_t storedEntries() const { return entries_.capacity(); }

private:
    size_t home(const QUuid& id) const { return static_cast<size_t>(flowIdHash(id) >> shift_); }

    std::vector<Entry> entries_;
    size_t capacity_ = 0;
    unsigned shift_ = 64;
    size_t size_ = 0;
    uint32_t generation_ = 0;
};

} // namespace vardun
