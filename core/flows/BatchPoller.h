#pragma once

#include "core/flows/PollTimer.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vardun {

// Where a polled list's source stands: its owner let go of it, it can grow
// no more (a tunnel or a body ended), or more may still come.
enum class BatchSource { gone, ended, growing };

// The state machine of a stream poller over one engine list: its own offset
// into the list, batches of at most kBatchLimit published while polling,
// the next poll at the next turn of the loop while more waits, a stop once
// the source ended and everything is delivered. The engine calls are given;
// the owner keeps the handle they use. A batch is a vector of items unless
// given (anything with empty()). Main thread.
template <typename Item, typename BatchType = std::vector<std::shared_ptr<const Item>>>
class BatchPoller {
public:
    static constexpr size_t kBatchLimit = 10'000;
    using Batch = BatchType;

    struct Fetched {
        Batch items;
        // How many the engine answered with: a full batch means more waits.
        size_t answered = 0;
        // How far the offset moves; an item this build leaves out still
        // counts, so that it is not asked for again.
        size_t taken = 0;
    };

    struct EngineCalls {
        // Up to `limit` items from `start` on, numbered from it; absent when
        // the engine has no list to answer from.
        std::function<std::optional<Fetched>(int64_t start, size_t limit)> fetch;
        // Drops the list's items for good, for every reader.
        std::function<void()> clear;
        std::function<BatchSource()> source;
    };

    explicit BatchPoller(EngineCalls calls) : calls_(std::move(calls)) {}
    BatchPoller(const BatchPoller&) = delete;
    BatchPoller& operator=(const BatchPoller&) = delete;

    Publisher<Batch> publisher() const { return subject_.publisher(); }
    // Starts the timer unless it runs, then polls once before returning.
    void startPoll()
    {
        if (timer_.isRunning())
            return;
        timer_.start([this] { return poll(); }, [this] { return goesOn(); });
        timer_.pollNow();
    }
    void stopPoll() { timer_.stop(); }
    bool isPolling() const { return timer_.isRunning(); }
    void clear()
    {
        calls_.clear();
        startIndex_ = 0;
        behind_ = false;
    }
    int64_t startIndex() const { return startIndex_; }

private:
    // Whether more items were waiting past the batch.
    bool poll()
    {
        std::optional<Fetched> fetched = calls_.fetch(startIndex_, kBatchLimit);
        if (!fetched)
            return false;
        behind_ = fetched->answered >= kBatchLimit;
        const bool more = behind_;
        startIndex_ += static_cast<int64_t>(fetched->taken);
        if (!fetched->items.empty()) {
            // Keeps the subject's state alive should a subscriber let go of
            // the poller while the batch is being sent.
            const auto keep = subject_.publisher();
            subject_.send(fetched->items);
        }
        return more; // members may be gone with the poller by now
    }

    bool goesOn() const
    {
        // With the source gone nobody waits for more (a timer left running
        // would poll forever).
        switch (calls_.source()) {
        case BatchSource::gone:
            return false;
        case BatchSource::ended:
            return behind_;
        case BatchSource::growing:
            return true;
        }
        return false;
    }

    EngineCalls calls_;
    int64_t startIndex_ = 0;
    bool behind_ = false; // the last batch was full
    PassthroughSubject<Batch> subject_;
    PollTimer timer_;
};

} // namespace vardun
