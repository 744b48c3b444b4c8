#pragma once

// A hash table that grows in steps. A QHash grows by rehashing every entry
// inside the insertion that fills it: at a million flows about 100 ms (more
// on a loaded machine) in the middle of a delivery. This one, once nearly
// full, moves its entries to a table twice the size a slice at a time
// (step()), the owner calling it on later turns of the event loop; lookups
// meanwhile read both tables. Main thread only, like its owners.

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <chrono>
#include <utility>

namespace vardun {

template <typename Key, typename T>
class SteppedHash {
public:
    // Smaller tables grow at once, as a QHash does: it costs little.
    static constexpr qsizetype grownInStepsFrom = 1 << 16;

    qsizetype size() const { return current_.size() + (growing_ ? previous_.size() - leftBehind_.size() : 0); }
    bool isEmpty() const { return size() == 0; }

    // The value of `key`, or `fallback`.
    T value(const Key& key, const T& fallback = T()) const
    {
        if (const auto found = current_.constFind(key); found != current_.constEnd())
            return found.value();
        if (growing_) {
            if (const auto found = previous_.constFind(key);
                found != previous_.constEnd() && !leftBehind_.contains(key))
                return found.value();
        }
        return fallback;
    }
    bool contains(const Key& key) const { return current_.contains(key) || waitsToMove(key); }

    void insert(const Key& key, const T& value)
    {
        // The new value wins: the old one is not moved.
        if (waitsToMove(key))
            leftBehind_.insert(key);
        current_.insert(key, value);
    }
    bool remove(const Key& key)
    {
        if (current_.remove(key))
            return true;
        if (!waitsToMove(key))
            return false;
        // Marked rather than removed: the table being walked never changes
        // under its walk.
        leftBehind_.insert(key);
        return true;
    }
    // Removes every entry for which `pred(key, value)` holds.
    template <typename Predicate>
    void removeIf(Predicate pred)
    {
        current_.removeIf([&](const auto& item) { return pred(item.key(), item.value()); });
        if (!growing_)
            return;
        for (auto it = previous_.constBegin(); it != previous_.constEnd(); ++it) {
            if (!leftBehind_.contains(it.key()) && pred(it.key(), it.value()))
                leftBehind_.insert(it.key());
        }
    }
    void clear()
    {
        current_.clear();
        previous_.clear();
        leftBehind_.clear();
        growing_ = false;
    }

    bool isGrowing() const { return growing_; }
    // Whether the owner should call step(): a growth is under way, or the
    // next insertions would rehash a large table at once.
    bool needsStep() const
    {
        return growing_ || (current_.size() >= grownInStepsFrom && current_.size() * 8 >= current_.capacity() * 7);
    }
    // Starts a growth when one is due, or moves entries to the larger table
    // for about `budget`. Answers whether more steps are needed.
    bool step(std::chrono::milliseconds budget)
    {
        if (!growing_) {
            if (!needsStep())
                return false;
            // The empty larger table costs little to make: its slots are
            // filled as the entries move.
            previous_ = std::move(current_);
            current_ = QHash<Key, T>();
            current_.reserve(previous_.capacity() * 2);
            next_ = previous_.begin();
            growing_ = true;
            return true;
        }
        QElapsedTimer clock;
        clock.start();
        int moved = 0;
        while (next_ != previous_.end()) {
            if (!leftBehind_.remove(next_.key()))
                current_.insert(next_.key(), next_.value());
            // Each entry leaves the old table as it moves, so what is left
            // there is what lookups still need.
            next_ = previous_.erase(next_);
            // The clock is read now and then: reading it costs more than a move.
            if (++moved % 1024 == 0 && clock.elapsed() >= budget.count())
                return true;
        }
        previous_ = QHash<Key, T>();
        leftBehind_.clear();
        growing_ = false;
        return needsStep();
    }

private:
    bool waitsToMove(const Key& key) const { return growing_ && previous_.contains(key) && !leftBehind_.contains(key); }

    QHash<Key, T> current_;
    // While growing: the entries not moved yet, walked by next_. Entries
    // removed or replaced meanwhile are marked in leftBehind_ instead of
    // removed, which could move entries across the walk.
    QHash<Key, T> previous_;
    typename QHash<Key, T>::iterator next_;
    QSet<Key> leftBehind_;
    bool growing_ = false;
};

} // namespace vardun
