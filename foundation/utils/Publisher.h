#pragma once

#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Completion.h"
#include "foundation/utils/Scheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vardun {

// What a publisher delivers to: values, then at most one completion.
// `onCompletion` may be empty.
template <class T>
struct Subscriber {
    std::function<void(const T&)> onValue;
    std::function<void(const Completion&)> onCompletion;
};

template <class T>
class Publisher;

namespace detail {

template <class T>
struct IsPublisher : std::false_type {
};
template <class T>
struct IsPublisher<Publisher<T>> : std::true_type {
};

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

template <class T>
class DeferredFirstSubscription;

// Stands between a publisher and one subscriber: once cancelled or completed
// it lets nothing more through, whatever the upstream still sends.
template <class T>
struct SubscriptionGate {
    explicit SubscriptionGate(Subscriber<T> subscriber) : downstream(std::move(subscriber)) {}

    std::atomic<bool> active {true};
    const Subscriber<T> downstream;
    CancellableSlot upstream;
};

} // namespace detail

// A typed stream of values that ends with at most one completion; a copyable
// description of how to subscribe (copies share it). Every subscription gets
// operator state of its own.
//
// Delivery: push-based, with unlimited demand. Values and the completion
// arrive on the thread that produces them (the sending thread of a subject,
// the scheduler's thread after debounce, collectByTime, receiveOn and the
// first value of deferFirst). When the source sends from several threads at
// once, a subscriber may be called from those threads at once; the operators
// below guard their own state and never call downstream while holding a lock.
//
// Cancellation: once AnyCancellable::cancel() has returned, no new delivery
// to that subscriber starts. A delivery already running on another thread
// may still finish. Cancelling, subscribing and sending from inside a
// handler are allowed.
//
// Operators taking a Scheduler keep a reference to it: it must outlive the
// subscriptions (CustomScheduler::main() lives for the whole process).
//
// T must be copyable; a stream of events without a value uses an empty type
// such as std::monostate. Handlers and transforms must not throw: the
// exception would reach the sender (or the scheduler, which logs it) and
// leave the operator it passed through in an undefined state.
template <class T>
class Publisher {
public:
    using Output = T;
    // Attaches a subscriber and returns what cancels it.
    using SubscribeFunction = std::function<AnyCancellable(Subscriber<T>)>;

    explicit Publisher(SubscribeFunction subscribe)
        : subscribe_(std::make_shared<const SubscribeFunction>(std::move(subscribe)))
    {
    }

    // The returned handle cancels the subscription when cancelled or
    // destroyed. A completion may arrive before this call returns.
    AnyCancellable subscribe(Subscriber<T> subscriber) const;
    AnyCancellable sink(std::function<void(const T&)> onValue,
                        std::function<void(const Completion&)> onCompletion = {}) const
    {
        return subscribe(Subscriber<T> {std::move(onValue), std::move(onCompletion)});
    }

    // The transforms and predicates passed to operators may run on several
    // threads at once, like the subscribers.
    template <class F>
    auto map(F transform) const;
    // Passes on the values the transform returns; drops std::nullopt.
    template <class F>
    auto compactMap(F transform) const;
    template <class F>
    Publisher<T> filter(F isIncluded) const;

    // Drops a value equal to the last one passed on. The predicate runs under
    // the operator's lock: it must not subscribe to or send into the stream.
    Publisher<T> removeDuplicates() const
    {
        return removeDuplicates([](const T& a, const T& b) { return a == b; });
    }
    template <class F>
    Publisher<T> removeDuplicates(F areEqual) const;

    // Passes on a value once `dueTime` has gone by without a newer one, on the
    // scheduler. On completion, a value still waiting is delivered first; both
    // go through the scheduler.
    Publisher<T> debounce(Scheduler::Stride dueTime, Scheduler& scheduler) const;

    // Every `interval` from the subscription, delivers the values collected
    // since the last delivery, on the scheduler; nothing when there are none.
    // On completion (finished or failed) the values held are delivered, then
    // the completion, both through the scheduler.
    Publisher<std::vector<T>> collectByTime(Scheduler::Stride interval, Scheduler& scheduler) const;

    // Delivers every value and the completion through the scheduler, in the
    // order the upstream sent them.
    Publisher<T> receiveOn(Scheduler& scheduler) const;

    // Hands the first value to the subscriber through the scheduler and later
    // ones directly, keeping the order: see DeferredFirstPublisher.h.
    Publisher<T> deferFirst(Scheduler& scheduler) const;

    // Subscribes to the publisher the transform returns for each value; all
    // inner publishers stay subscribed at once and their values are merged.
    // Finishes when the upstream and every inner publisher have finished; the
    // first failure, from either, is delivered at once and cancels the rest.
    template <class F>
    auto flatMap(F transform) const;

    // Delivers the first value and finishes, cancelling the upstream; a
    // completion before any value is passed on.
    Publisher<T> first() const;

private:
    std::shared_ptr<const SubscribeFunction> subscribe_;
};

// collectByTime for a stream of batches: the batches sent in one interval
// arrive joined into one, in the order they were sent, each taken under one
// lock (a sender handing over many values at a time pays once).
template <class T>
Publisher<std::vector<T>> joinByTime(const Publisher<std::vector<T>>& batches, Scheduler::Stride interval,
                                     Scheduler& scheduler);

template <class T>
AnyCancellable Publisher<T>::subscribe(Subscriber<T> subscriber) const
{
    auto gate = std::make_shared<detail::SubscriptionGate<T>>(std::move(subscriber));
    Subscriber<T> gated {[gate](const T& value) {
                             if (gate->active.load(std::memory_order_acquire) && gate->downstream.onValue)
                                 gate->downstream.onValue(value);
                         },
                         [gate](const Completion& completion) {
                             if (!gate->active.exchange(false, std::memory_order_acq_rel))
                                 return;
                             if (gate->downstream.onCompletion)
                                 gate->downstream.onCompletion(completion);
                             // A finished stream needs its upstream no more; letting it go now
                             // also breaks the reference cycles through the operators' state.
                             gate->upstream.cancel();
                         }};
    gate->upstream.set((*subscribe_)(std::move(gated)));
    return AnyCancellable([gate] {
        gate->active.store(false, std::memory_order_release);
        gate->upstream.cancel();
    });
}

template <class T>
template <class F>
auto Publisher<T>::map(F transform) const
{
    using U = std::decay_t<std::invoke_result_t<const F&, const T&>>;
    return Publisher<U>([upstream = *this, transform = std::move(transform)](Subscriber<U> downstream) {
        return upstream.subscribe(Subscriber<T> {[transform, onValue = std::move(downstream.onValue)](const T& value) {
                                                     onValue(std::invoke(transform, value));
                                                 },
                                                 std::move(downstream.onCompletion)});
    });
}

template <class T>
template <class F>
auto Publisher<T>::compactMap(F transform) const
{
    using R = std::decay_t<std::invoke_result_t<const F&, const T&>>;
    static_assert(detail::IsOptional<R>::value, "compactMap needs a transform returning std::optional");
    using U = typename R::value_type;
    return Publisher<U>([upstream = *this, transform = std::move(transform)](Subscriber<U> downstream) {
        return upstream.subscribe(Subscriber<T> {[transform, onValue = std::move(downstream.onValue)](const T& value) {
                                                     if (auto result = std::invoke(transform, value))
                                                         onValue(*result);
                                                 },
                                                 std::move(downstream.onCompletion)});
    });
}

template <class T>
template <class F>
Publisher<T> Publisher<T>::filter(F isIncluded) const
{
    return Publisher<T>([upstream = *this, isIncluded = std::move(isIncluded)](Subscriber<T> downstream) {
        return upstream.subscribe(Subscriber<T> {[isIncluded, onValue = std::move(downstream.onValue)](const T& value) {
                                                     if (std::invoke(isIncluded, value))
                                                         onValue(value);
                                                 },
                                                 std::move(downstream.onCompletion)});
    });
}

template <class T>
template <class F>
Publisher<T> Publisher<T>::removeDuplicates(F areEqual) const
{
    struct State {
        std::mutex mutex;
        std::optional<T> last;
    };
    return Publisher<T>([upstream = *this, areEqual = std::move(areEqual)](Subscriber<T> downstream) {
        auto state = std::make_shared<State>();
        return upstream.subscribe(
            Subscriber<T> {[state, areEqual, onValue = std::move(downstream.onValue)](const T& value) {
                               {
                                   std::lock_guard lock(state->mutex);
                                   if (state->last && std::invoke(areEqual, *state->last, value))
                                       return;
                                   state->last = value;
                               }
                               onValue(value);
                           },
                           std::move(downstream.onCompletion)});
    });
}

namespace detail {

template <class T>
class DebounceState : public std::enable_shared_from_this<DebounceState<T>> {
public:
    DebounceState(Subscriber<T> downstream, Scheduler& scheduler, Scheduler::Stride dueTime)
        : downstream_(std::move(downstream)), scheduler_(scheduler), dueTime_(dueTime)
    {
    }

    void receive(const T& value)
    {
        Scheduler::TimePoint deadline;
        {
            std::lock_guard lock(mutex_);
            if (terminated_)
                return;
            pending_ = value;
            deadline_ = scheduler_.now() + dueTime_;
            // One timer at a time: when it fires early for a newer value, it
            // is set again for that value's deadline.
            if (armed_)
                return;
            armed_ = true;
            deadline = deadline_;
        }
        arm(deadline);
    }

    void receive(const Completion& completion)
    {
        std::optional<T> pending;
        {
            std::lock_guard lock(mutex_);
            if (terminated_)
                return;
            terminated_ = true;
            pending = std::exchange(pending_, std::nullopt);
        }
        scheduler_.schedule([self = this->shared_from_this(), pending = std::move(pending), completion] {
            if (pending)
                self->downstream_.onValue(*pending);
            self->downstream_.onCompletion(completion);
        });
    }

private:
    void arm(Scheduler::TimePoint deadline)
    {
        // Held weakly: a cancelled subscription is not kept for its timer.
        scheduler_.scheduleAfter(deadline, scheduler_.minimumTolerance(), [weak = this->weak_from_this()] {
            if (auto self = weak.lock())
                self->fire();
        });
    }

    void fire()
    {
        std::optional<T> value;
        Scheduler::TimePoint rearmAt;
        {
            std::lock_guard lock(mutex_);
            if (!pending_) {
                armed_ = false;
                return;
            }
            if (scheduler_.now() < deadline_) {
                rearmAt = deadline_;
            } else {
                value = std::exchange(pending_, std::nullopt);
                armed_ = false;
            }
        }
        if (value)
            downstream_.onValue(*value);
        else
            arm(rearmAt);
    }

    const Subscriber<T> downstream_;
    Scheduler& scheduler_;
    const Scheduler::Stride dueTime_;
    std::mutex mutex_;
    std::optional<T> pending_;
    Scheduler::TimePoint deadline_;
    bool armed_ = false;
    bool terminated_ = false;
};

template <class T>
class CollectByTimeState : public std::enable_shared_from_this<CollectByTimeState<T>> {
public:
    CollectByTimeState(Subscriber<std::vector<T>> downstream, Scheduler& scheduler, Scheduler::Stride interval)
        : downstream_(std::move(downstream)), scheduler_(scheduler), interval_(interval)
    {
    }

    void start()
    {
        auto timer = scheduler_.scheduleRepeating(scheduler_.now() + interval_, interval_,
                                                  scheduler_.minimumTolerance(), [weak = this->weak_from_this()] {
                                                      if (auto self = weak.lock())
                                                          self->flush();
                                                  });
        std::unique_lock lock(mutex_);
        if (!terminated_)
            timer_ = std::move(timer);
    }

    void receive(const T& value)
    {
        std::lock_guard lock(mutex_);
        if (!terminated_)
            buffer_.push_back(value);
    }

    // A batch of values, held under one lock.
    void receiveAll(const std::vector<T>& values)
    {
        std::lock_guard lock(mutex_);
        if (!terminated_)
            buffer_.insert(buffer_.end(), values.begin(), values.end());
    }

    void receive(const Completion& completion)
    {
        AnyCancellable timer;
        std::vector<T> rest;
        {
            std::lock_guard lock(mutex_);
            if (terminated_)
                return;
            terminated_ = true;
            timer = std::move(timer_);
            rest.swap(buffer_);
        }
        timer.cancel();
        // Through the scheduler, so that the last batch follows the earlier
        // ones on the same thread.
        scheduler_.schedule([self = this->shared_from_this(), rest = std::move(rest), completion] {
            if (!rest.empty())
                self->downstream_.onValue(rest);
            self->downstream_.onCompletion(completion);
        });
    }

    void cancel()
    {
        AnyCancellable timer;
        {
            std::lock_guard lock(mutex_);
            terminated_ = true;
            timer = std::move(timer_);
            buffer_.clear();
        }
        timer.cancel();
        upstream.cancel();
    }

    CancellableSlot upstream;

private:
    void flush()
    {
        std::vector<T> batch;
        {
            std::lock_guard lock(mutex_);
            if (buffer_.empty())
                return;
            batch.swap(buffer_);
            // The next batch fills the storage of the one before: grown from
            // nothing each time, the senders reallocated (and copied) it
            // over and over under the lock.
            buffer_.swap(spare_);
        }
        downstream_.onValue(batch);
        batch.clear();
        std::lock_guard lock(mutex_);
        if (!terminated_ && spare_.capacity() < batch.capacity())
            spare_.swap(batch);
    }

    const Subscriber<std::vector<T>> downstream_;
    Scheduler& scheduler_;
    const Scheduler::Stride interval_;
    std::mutex mutex_;
    std::vector<T> buffer_;
    std::vector<T> spare_; // empty; the storage for the batch after next
    AnyCancellable timer_;
    bool terminated_ = false;
};

template <class U>
class FlatMapState : public std::enable_shared_from_this<FlatMapState<U>> {
public:
    explicit FlatMapState(Subscriber<U> downstream) : downstream_(std::move(downstream)) {}

    void receiveInner(const Publisher<U>& inner)
    {
        auto slot = std::make_shared<CancellableSlot>();
        std::uint64_t id;
        {
            std::lock_guard lock(mutex_);
            if (terminated_)
                return;
            id = nextId_++;
            inners_.emplace(id, slot);
        }
        // The inner publisher may complete before subscribe() returns; its
        // slot then cancels the handle it gets.
        slot->set(inner.subscribe(Subscriber<U> {[self = this->shared_from_this()](const U& value) {
                                                     if (!self->terminated_.load(std::memory_order_acquire))
                                                         self->downstream_.onValue(value);
                                                 },
                                                 [self = this->shared_from_this(), id](const Completion& completion) {
                                                     self->innerCompleted(id, completion);
                                                 }}));
    }

    void upstreamCompleted(const Completion& completion)
    {
        Slots toCancel;
        {
            std::lock_guard lock(mutex_);
            if (terminated_)
                return;
            if (completion.isFinished()) {
                upstreamFinished_ = true;
                if (!inners_.empty())
                    return;
            }
            terminated_ = true;
            toCancel = takeInners();
        }
        for (auto& slot : toCancel)
            slot->cancel();
        downstream_.onCompletion(completion);
    }

    void cancel()
    {
        Slots toCancel;
        {
            std::lock_guard lock(mutex_);
            terminated_ = true;
            toCancel = takeInners();
        }
        upstream.cancel();
        for (auto& slot : toCancel)
            slot->cancel();
    }

    CancellableSlot upstream;

private:
    using Slots = std::vector<std::shared_ptr<CancellableSlot>>;

    Slots takeInners()
    {
        // Not named `slots`: Qt defines that as a macro.
        Slots taken;
        taken.reserve(inners_.size());
        for (auto& [id, slot] : inners_)
            taken.push_back(std::move(slot));
        inners_.clear();
        return taken;
    }

    void innerCompleted(std::uint64_t id, const Completion& completion)
    {
        std::shared_ptr<CancellableSlot> done;
        Slots toCancel;
        {
            std::lock_guard lock(mutex_);
            if (terminated_)
                return;
            if (auto it = inners_.find(id); it != inners_.end()) {
                done = std::move(it->second);
                inners_.erase(it);
            }
            if (completion.isFinished() && !(upstreamFinished_ && inners_.empty()))
                return;
            terminated_ = true;
            toCancel = takeInners();
        }
        if (completion.isFailure()) {
            upstream.cancel();
            for (auto& slot : toCancel)
                slot->cancel();
        }
        downstream_.onCompletion(completion);
    }

    const Subscriber<U> downstream_;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<CancellableSlot>> inners_;
    std::uint64_t nextId_ = 0;
    bool upstreamFinished_ = false;
    std::atomic<bool> terminated_ {false};
};

} // namespace detail

template <class T>
Publisher<T> Publisher<T>::debounce(Scheduler::Stride dueTime, Scheduler& scheduler) const
{
    return Publisher<T>([upstream = *this, dueTime, scheduler = &scheduler](Subscriber<T> downstream) {
        auto state = std::make_shared<detail::DebounceState<T>>(std::move(downstream), *scheduler, dueTime);
        return upstream.subscribe(
            Subscriber<T> {[state](const T& value) { state->receive(value); },
                           [state](const Completion& completion) { state->receive(completion); }});
    });
}

template <class T>
Publisher<std::vector<T>> Publisher<T>::collectByTime(Scheduler::Stride interval, Scheduler& scheduler) const
{
    using Batch = std::vector<T>;
    return Publisher<Batch>([upstream = *this, interval, scheduler = &scheduler](Subscriber<Batch> downstream) {
        auto state = std::make_shared<detail::CollectByTimeState<T>>(std::move(downstream), *scheduler, interval);
        state->start();
        state->upstream.set(
            upstream.subscribe(Subscriber<T> {[state](const T& value) { state->receive(value); },
                                              [state](const Completion& completion) { state->receive(completion); }}));
        return AnyCancellable([state] { state->cancel(); });
    });
}

template <class T>
Publisher<std::vector<T>> joinByTime(const Publisher<std::vector<T>>& batches, Scheduler::Stride interval,
                                     Scheduler& scheduler)
{
    using Batch = std::vector<T>;
    return Publisher<Batch>([upstream = batches, interval, scheduler = &scheduler](Subscriber<Batch> downstream) {
        auto state = std::make_shared<detail::CollectByTimeState<T>>(std::move(downstream), *scheduler, interval);
        state->start();
        state->upstream.set(upstream.subscribe(
            Subscriber<Batch> {[state](const Batch& batch) { state->receiveAll(batch); },
                               [state](const Completion& completion) { state->receive(completion); }}));
        return AnyCancellable([state] { state->cancel(); });
    });
}

template <class T>
Publisher<T> Publisher<T>::receiveOn(Scheduler& scheduler) const
{
    return Publisher<T>([upstream = *this, scheduler = &scheduler](Subscriber<T> downstream) {
        auto target = std::make_shared<const Subscriber<T>>(std::move(downstream));
        return upstream.subscribe(Subscriber<T> {
            [target, scheduler](const T& value) { scheduler->schedule([target, value] { target->onValue(value); }); },
            [target, scheduler](const Completion& completion) {
                scheduler->schedule([target, completion] { target->onCompletion(completion); });
            }});
    });
}

template <class T>
Publisher<T> Publisher<T>::deferFirst(Scheduler& scheduler) const
{
    return Publisher<T>([upstream = *this, scheduler = &scheduler](Subscriber<T> downstream) {
        auto subscription = std::make_shared<detail::DeferredFirstSubscription<T>>(std::move(downstream), *scheduler);
        // The subscription exists before the upstream is subscribed, so that
        // values sent during subscribe() are already deferred.
        subscription->attach(upstream.subscribe(
            Subscriber<T> {[subscription](const T& value) { subscription->receive(value); },
                           [subscription](const Completion& completion) { subscription->receive(completion); }}));
        return AnyCancellable([subscription] { subscription->cancel(); });
    });
}

template <class T>
template <class F>
auto Publisher<T>::flatMap(F transform) const
{
    using P = std::decay_t<std::invoke_result_t<const F&, const T&>>;
    static_assert(detail::IsPublisher<P>::value, "flatMap needs a transform returning a Publisher");
    using U = typename P::Output;
    return Publisher<U>([upstream = *this, transform = std::move(transform)](Subscriber<U> downstream) {
        auto state = std::make_shared<detail::FlatMapState<U>>(std::move(downstream));
        state->upstream.set(upstream.subscribe(
            Subscriber<T> {[state, transform](const T& value) { state->receiveInner(std::invoke(transform, value)); },
                           [state](const Completion& completion) { state->upstreamCompleted(completion); }}));
        return AnyCancellable([state] { state->cancel(); });
    });
}

template <class T>
Publisher<T> Publisher<T>::first() const
{
    struct State {
        std::atomic<bool> done {false};
        detail::CancellableSlot upstream;
    };
    return Publisher<T>([upstream = *this](Subscriber<T> downstream) {
        auto state = std::make_shared<State>();
        state->upstream.set(upstream.subscribe(
            Subscriber<T> {[state, downstream](const T& value) {
                               if (state->done.exchange(true))
                                   return;
                               downstream.onValue(value);
                               downstream.onCompletion(Completion::finished());
                               state->upstream.cancel();
                           },
                           [state, onCompletion = downstream.onCompletion](const Completion& completion) {
                               if (!state->done.exchange(true))
                                   onCompletion(completion);
                           }}));
        return AnyCancellable([state] { state->upstream.cancel(); });
    });
}

} // namespace vardun

#include "foundation/utils/DeferredFirstPublisher.h"
