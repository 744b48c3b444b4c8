#pragma once

#include "foundation/utils/Publisher.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace vardun::detail {

// One subscriber of Publisher::deferFirst(): the first value reaches the
// subscriber through the scheduler, never inside the upstream's call that
// sent it. Values arriving meanwhile are buffered and delivered after it, in
// arrival order; a completion arriving meanwhile follows the buffer. From
// then on values pass straight through on the thread that sends them.
// Cancelling before the scheduled delivery runs means nothing at all reaches
// the subscriber. A completion before any value passes straight through.
//
// Every subscriber has unlimited demand, so the demand bookkeeping of a
// pull-based stream reduces to this. The state is guarded by a lock, held
// never while the downstream runs, so the upstream may send from any thread
// and the downstream may cancel or cause new values from inside its handler.
template <class T>
class DeferredFirstSubscription : public std::enable_shared_from_this<DeferredFirstSubscription<T>> {
public:
    DeferredFirstSubscription(Subscriber<T> downstream, Scheduler& scheduler)
        : scheduler_(scheduler), downstream_(std::make_shared<const Subscriber<T>>(std::move(downstream)))
    {
    }

    // Takes the upstream's handle; cancels it at once if this subscription
    // was cancelled while subscribing.
    void attach(AnyCancellable upstream) { upstream_.set(std::move(upstream)); }

    void receive(const T& value)
    {
        std::shared_ptr<const Subscriber<T>> downstream;
        {
            std::lock_guard lock(mutex_);
            if (isCancelled_ || !downstream_)
                return;
            if (isDeferringFirst_) {
                pendingOutputs_.push_back(value);
                return;
            }
            if (isFirst_) {
                isFirst_ = false;
                isDeferringFirst_ = true;
            } else {
                downstream = downstream_;
            }
        }
        if (downstream) {
            downstream->onValue(value);
            return;
        }
        // Held weakly: a subscription released before the job runs is gone.
        scheduler_.schedule([weak = this->weak_from_this(), value] {
            if (auto self = weak.lock())
                self->deliverFirst(value);
        });
    }

    void receive(const Completion& completion)
    {
        std::shared_ptr<const Subscriber<T>> downstream;
        {
            std::lock_guard lock(mutex_);
            if (isCancelled_)
                return;
            if (isDeferringFirst_) {
                pendingCompletion_ = completion;
                return;
            }
            downstream = std::exchange(downstream_, nullptr);
        }
        if (downstream)
            downstream->onCompletion(completion);
    }

    void cancel()
    {
        {
            std::lock_guard lock(mutex_);
            isCancelled_ = true;
            downstream_.reset();
            pendingOutputs_.clear();
            pendingCompletion_.reset();
        }
        upstream_.cancel();
    }

private:
    void deliverFirst(const T& value)
    {
        std::shared_ptr<const Subscriber<T>> downstream;
        {
            std::lock_guard lock(mutex_);
            if (isCancelled_)
                return;
            downstream = downstream_;
        }
        if (downstream)
            downstream->onValue(value);
        drain();
    }

    // Delivers the buffer oldest first, including values that arrive while it
    // runs; then ends the deferral, or delivers the buffered completion.
    void drain()
    {
        std::shared_ptr<const Subscriber<T>> downstream;
        std::optional<Completion> completion;
        for (;;) {
            std::optional<T> next;
            {
                std::lock_guard lock(mutex_);
                if (isCancelled_)
                    return;
                if (pendingOutputs_.empty()) {
                    // Decided under the lock together with the empty buffer,
                    // so that a value sent now passes straight through only
                    // after every buffered one.
                    isDeferringFirst_ = false;
                    if (pendingCompletion_) {
                        completion = std::exchange(pendingCompletion_, std::nullopt);
                        downstream = std::exchange(downstream_, nullptr);
                    }
                    break;
                }
                next = std::move(pendingOutputs_.front());
                pendingOutputs_.pop_front();
                downstream = downstream_;
            }
            if (downstream)
                downstream->onValue(*next);
        }
        if (completion && downstream)
            downstream->onCompletion(*completion);
    }

    Scheduler& scheduler_;
    CancellableSlot upstream_;
    std::mutex mutex_;
    std::shared_ptr<const Subscriber<T>> downstream_; // Released at completion and at cancellation.
    bool isFirst_ = true;
    bool isDeferringFirst_ = false;
    std::deque<T> pendingOutputs_;
    std::optional<Completion> pendingCompletion_;
    bool isCancelled_ = false;
};

} // namespace vardun::detail
