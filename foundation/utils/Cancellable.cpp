#include "foundation/utils/Cancellable.h"

namespace vardun {

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept
{
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

void AnyCancellable::cancel()
{
    // Taken out first: the action may destroy objects that hold this handle.
    if (auto action = std::exchange(cancel_, nullptr))
        action();
}

void AnyCancellable::store(std::vector<AnyCancellable>& into) &&
{
    into.push_back(std::move(*this));
}

void AnyCancellable::store(CancellableBag& into) &&
{
    into.insert(std::move(*this));
}

CancellableBag& CancellableBag::operator=(CancellableBag&& other) noexcept
{
    if (this != &other) {
        cancelAll();
        items_ = std::move(other.items_);
        other.items_.clear();
    }
    return *this;
}

void CancellableBag::insert(AnyCancellable cancellable)
{
    items_.push_back(std::move(cancellable));
}

void CancellableBag::cancelAll()
{
    // A cancellation may release the owner of this bag's handles' targets;
    // work on a local list so that re-entrant inserts land in a clean bag.
    auto items = std::move(items_);
    items_.clear();
    for (auto& item : items)
        item.cancel();
}

namespace detail {

void CancellableSlot::set(AnyCancellable cancellable)
{
    std::unique_lock lock(mutex_);
    if (cancelled_) {
        lock.unlock();
        cancellable.cancel();
        return;
    }
    AnyCancellable previous = std::exchange(cancellable_, std::move(cancellable));
    lock.unlock();
}

void CancellableSlot::cancel()
{
    AnyCancellable taken;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        taken = std::move(cancellable_);
    }
    taken.cancel();
}

bool CancellableSlot::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

} // namespace detail

} // namespace vardun
