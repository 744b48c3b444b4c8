#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace vardun {

class CancellableBag;

// Owns the cancellation of a subscription or a timer. Cancels on cancel() and
// on destruction, once: later calls do nothing. Move-only; an empty handle
// (default-constructed or moved from) cancels nothing.
//
// The handle object itself is not synchronised (like any value), but the
// action it runs is: a subscription may be cancelled from any thread.
class [[nodiscard]] AnyCancellable {
public:
    AnyCancellable() noexcept = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~AnyCancellable() { cancel(); }

    AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    // Cancels what this handle held before taking over the other one.
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;

    void cancel();

    // Moves the handle into a collection that owns it from then on.
    void store(std::vector<AnyCancellable>& into) &&;
    void store(CancellableBag& into) &&;

private:
    std::function<void()> cancel_;
};

// A collection of handles cancelled together: by cancelAll() or when the bag
// is destroyed. Not synchronised.
class CancellableBag {
public:
    CancellableBag() = default;
    ~CancellableBag() { cancelAll(); }
    CancellableBag(CancellableBag&&) noexcept = default;
    CancellableBag& operator=(CancellableBag&& other) noexcept;
    CancellableBag(const CancellableBag&) = delete;
    CancellableBag& operator=(const CancellableBag&) = delete;

    void insert(AnyCancellable cancellable);
    // Cancels in insertion order and empties the bag.
    void cancelAll();
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

private:
    std::vector<AnyCancellable> items_;
};

namespace detail {

// A slot for a subscription's cancellable that may be cancelled before the
// cancellable is put into it: a publisher may deliver, and its subscriber
// decide to cancel, while subscribe() has not yet returned the handle.
// Safe to use from any thread; the cancellation runs outside the lock.
class CancellableSlot {
public:
    // Keeps the handle, or cancels it at once when the slot was cancelled.
    void set(AnyCancellable cancellable);
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    AnyCancellable cancellable_;
};

} // namespace detail

} // namespace vardun
