#pragma once

#include "foundation/utils/Publisher.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vardun {

namespace detail {

// The shared state of a subject. Sending takes the lock only to read the
// subscriber list (copy-on-write), so several threads send at once and
// subscribers run with no lock held.
template <class T>
class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    explicit SubjectCore(std::optional<T> value) : value_(std::move(value)) {}

    T value() const
    {
        std::lock_guard lock(mutex_);
        return *value_;
    }

    void send(const T& value)
    {
        std::shared_ptr<const Entries> entries;
        {
            std::lock_guard lock(mutex_);
            if (completion_)
                return;
            if (value_)
                *value_ = value;
            entries = entries_;
        }
        for (const auto& entry : *entries)
            offer(*entry, value);
    }

    void send(const Completion& completion)
    {
        std::shared_ptr<const Entries> entries;
        {
            std::lock_guard lock(mutex_);
            if (completion_)
                return;
            completion_ = completion;
            entries = std::exchange(entries_, std::make_shared<const Entries>());
        }
        for (const auto& entry : *entries)
            finish(*entry, completion);
    }

    size_t subscriberCount() const
    {
        std::lock_guard lock(mutex_);
        return entries_->size();
    }

    AnyCancellable subscribe(Subscriber<T> subscriber)
    {
        std::shared_ptr<Entry> entry;
        std::optional<T> current;
        std::optional<Completion> completion;
        {
            std::lock_guard lock(mutex_);
            if (completion_) {
                completion = completion_;
            } else {
                // Registered and the current value read in one step: the
                // subscriber sees this value and then every later send.
                entry = std::make_shared<Entry>(std::move(subscriber), !value_.has_value());
                current = value_;
                auto entries = std::make_shared<Entries>(*entries_);
                entries->push_back(entry);
                entries_ = std::move(entries);
            }
        }
        if (completion) {
            if (subscriber.onCompletion)
                subscriber.onCompletion(*completion);
            return AnyCancellable();
        }
        if (current)
            prime(*entry, *current);
        return AnyCancellable([weakCore = this->weak_from_this(), weakEntry = std::weak_ptr<Entry>(entry)] {
            if (auto core = weakCore.lock())
                core->remove(weakEntry.lock());
        });
    }

private:
    struct Entry {
        Entry(Subscriber<T> subscriber, bool primed)
            : subscriber(std::move(subscriber)), primed(primed), primer(std::this_thread::get_id())
        {
        }

        const Subscriber<T> subscriber;
        // False while the subscribing thread delivers the current value.
        // Meanwhile other threads wait before delivering theirs (which are
        // newer), and sends from the subscribing thread itself (from inside
        // that handler) queue up and follow it.
        std::atomic<bool> primed;
        const std::thread::id primer;
        std::mutex mutex;
        std::condition_variable primedChanged;
        std::deque<T> backlog;
        std::optional<Completion> backlogCompletion;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;

    // Whether the caller delivers now; false when `queue` took the event
    // for the subscribing thread.
    template <class Queue>
    static bool awaitPrimed(Entry& entry, Queue queue)
    {
        if (entry.primed.load(std::memory_order_acquire))
            return true;
        std::unique_lock lock(entry.mutex);
        if (entry.primed.load(std::memory_order_relaxed))
            return true;
        if (std::this_thread::get_id() == entry.primer) {
            queue();
            return false;
        }
        entry.primedChanged.wait(lock, [&] { return entry.primed.load(std::memory_order_relaxed); });
        return true;
    }

    static void offer(Entry& entry, const T& value)
    {
        if (awaitPrimed(entry, [&] { entry.backlog.push_back(value); }))
            entry.subscriber.onValue(value);
    }

    static void finish(Entry& entry, const Completion& completion)
    {
        if (awaitPrimed(entry, [&] { entry.backlogCompletion = completion; }) && entry.subscriber.onCompletion)
            entry.subscriber.onCompletion(completion);
    }

    static void prime(Entry& entry, const T& current)
    {
        std::optional<Completion> completion;
        try {
            entry.subscriber.onValue(current);
            for (;;) {
                std::optional<T> next;
                {
                    std::lock_guard lock(entry.mutex);
                    if (entry.backlog.empty())
                        break;
                    next = std::move(entry.backlog.front());
                    entry.backlog.pop_front();
                }
                entry.subscriber.onValue(*next);
            }
        } catch (...) {
            markPrimed(entry);
            throw;
        }
        completion = markPrimed(entry);
        if (completion && entry.subscriber.onCompletion)
            entry.subscriber.onCompletion(*completion);
    }

    static std::optional<Completion> markPrimed(Entry& entry)
    {
        std::optional<Completion> completion;
        {
            std::lock_guard lock(entry.mutex);
            entry.backlog.clear();
            completion = std::exchange(entry.backlogCompletion, std::nullopt);
            entry.primed.store(true, std::memory_order_release);
        }
        entry.primedChanged.notify_all();
        return completion;
    }

    void remove(const std::shared_ptr<Entry>& entry)
    {
        if (!entry)
            return;
        std::shared_ptr<const Entries> old;
        {
            std::lock_guard lock(mutex_);
            auto entries = std::make_shared<Entries>();
            entries->reserve(entries_->size());
            for (const auto& e : *entries_) {
                if (e != entry)
                    entries->push_back(e);
            }
            // The old list may hold the last reference to a subscriber's
            // state: released after unlocking.
            old = std::exchange(entries_, std::move(entries));
        }
    }

    mutable std::mutex mutex_;
    std::optional<T> value_;
    std::optional<Completion> completion_;
    std::shared_ptr<const Entries> entries_ = std::make_shared<const Entries>();
};

} // namespace detail

// Passes every value sent to the subscribers present at that moment,
// synchronously on the sending thread, before send() returns. Safe to send
// on from several threads at once and to subscribe and cancel from any
// thread. After a completion, later sends are ignored and a new subscriber
// gets the completion at once. Dropping the subject does not complete it.
// A send from inside a handler reaches every subscriber before the outer
// send goes on to the subscribers after that handler.
template <class T>
class PassthroughSubject {
public:
    PassthroughSubject() = default;
    PassthroughSubject(const PassthroughSubject&) = delete;
    PassthroughSubject& operator=(const PassthroughSubject&) = delete;

    // A value sent before anyone asked for the publisher reaches nobody, as
    // with no subscriber: nothing is made for it.
    void send(const T& value)
    {
        // The plain pointer: a send (the hot path, from many threads) takes
        // no reference and no lock word of its own.
        if (Core* core = made_.load(std::memory_order_acquire))
            core->send(value);
    }
    void send(const Completion& completion) { core()->send(completion); }

    // How many subscribers a send now would reach.
    size_t subscriberCount() const
    {
        const Core* core = made_.load(std::memory_order_acquire);
        return core ? core->subscriberCount() : 0;
    }

    // Keeps the subject's state alive for its subscribers.
    Publisher<T> publisher() const
    {
        return Publisher<T>([core = core()](Subscriber<T> s) { return core->subscribe(std::move(s)); });
    }

private:
    using Core = detail::SubjectCore<T>;

    // Made on first use: most subjects (one per flow and message) are never
    // subscribed to, and the state costs two allocations.
    std::shared_ptr<Core> core() const
    {
        auto core = core_.load(std::memory_order_acquire);
        if (!core) {
            auto made = std::make_shared<Core>(std::nullopt);
            // On failure `core` becomes the one another thread made first.
            if (core_.compare_exchange_strong(core, made, std::memory_order_acq_rel, std::memory_order_acquire))
                core = std::move(made);
        }
        made_.store(core.get(), std::memory_order_release); // the same pointer from every caller
        return core;
    }

    mutable std::atomic<std::shared_ptr<Core>> core_; // owns the state
    mutable std::atomic<Core*> made_ {nullptr};       // the same, for send()
};

// A subject holding a current value. send() stores the value and then passes
// it on, so a subscriber reading value() in its handler sees it. A new
// subscriber gets the current value at once, inside subscribe(), then every
// later one. While that first handler runs, a send from another thread waits
// for it, so that the newer value cannot overtake it (that handler must not
// wait for a thread sending into this subject). After a completion a new
// subscriber gets only the completion. Otherwise as PassthroughSubject.
template <class T>
class CurrentValueSubject {
public:
    explicit CurrentValueSubject(T value) : core_(std::make_shared<Core>(std::move(value))) {}
    CurrentValueSubject(const CurrentValueSubject&) = delete;
    CurrentValueSubject& operator=(const CurrentValueSubject&) = delete;

    T value() const { return core_->value(); }
    void send(const T& value) { core_->send(value); }
    void send(const Completion& completion) { core_->send(completion); }

    Publisher<T> publisher() const
    {
        return Publisher<T>([core = core_](Subscriber<T> s) { return core->subscribe(std::move(s)); });
    }

private:
    using Core = detail::SubjectCore<T>;
    std::shared_ptr<Core> core_;
};

} // namespace vardun
