#include "flow_list/model/FlowListSorter.h"

#include "core/flows/Flow.h"
#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowSortKeys.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/SerialQueue.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

namespace vardun {

using Clock = std::chrono::steady_clock;
using Phase = FlowSortProgress::Phase;

// Keys read before the text arena is sized for all of them.
constexpr size_t kTextSample = 4096;

namespace {

// Whether the list's serials `now` begin with all of `then`: the list only
// grew since. Serials ascend and are never given twice, and a list keeps or
// loses earlier entries and gains later ones, so `then`'s last in its place
// means every one before it is there too.
bool extendsSerials(const std::vector<uint64_t>& now, const std::vector<uint64_t>& then)
{
    return !then.empty() && now.size() >= then.size() && now[then.size() - 1] == then.back();
}

// Reads the keys of flows [begin, end) into `keys`, 64 at a time asked for
// first, and the indexes of those unsettled into `unsettled`; false when
// cancelled. Any thread, for a column read on any thread.
bool readFlowKeys(const FlowSortKeyReader& reader, const std::vector<Flow*>& flows, size_t begin, size_t end,
                  FlowSortKeys& keys, std::vector<size_t>& unsettled, const std::atomic<bool>& cancelled)
{
    for (size_t k = begin; k < end;) {
        if (cancelled.load(std::memory_order_relaxed))
            return false;
        const size_t batchEnd = std::min(end, k + 64);
        reader.prefetch(flows.data() + k, batchEnd - k);
        for (; k < batchEnd; ++k) {
            if (!reader.read(*flows[k], keys))
                unsettled.push_back(k);
        }
    }
    return true;
}

} // namespace

// The keys read for one column, parallel to the list as it was then. Never
// changed once made: the sorting thread reads them while the main thread
// prepares the next request over them.
struct FlowListSorter::KeptKeys {
    QString column;
    FlowSortKeys keys;
    std::vector<uint64_t> serials;   // FlowList::serials() when they were read
    std::vector<uint64_t> unsettled; // serials of the entries to read again, ascending
};

struct FlowListSorter::Job {
    quint64 generation;
    FlowSortDescriptor descriptor;
    FlowSortKeyReader reader;
    std::shared_ptr<const KeptKeys> base; // the kept keys of this column, or null
    // The list's serials at the request: when the list only grew since
    // the base was read, the base's serials followed by `serials` (the new
    // ones), joined on the sorting thread; otherwise all in `serials`. A
    // copy of a million serials on the main thread writes 8 MB of untouched
    // memory, tens of milliseconds and more.
    bool extendsBase = false;
    std::vector<uint64_t> serials;
    uint64_t listRevision;
    // The positions (in `serials`, ascending) of the flows whose keys are
    // read now: new ones and unsettled ones. Flows are found by serial in
    // the list as it is at each slice: taking a reference to each at the
    // request would touch a million flows' memory at once.
    std::vector<int32_t> toReadPositions;
    size_t readCount = 0;
    size_t listCursor = 0;       // where the next flow to read is, or before it
    uint64_t cursorRevision = 0; // the list's revision when the cursor was placed
    FlowSortKeys fresh;
    std::vector<uint64_t> freshUnsettled;
    std::atomic<bool> cancelled {false};
    // A column read on any thread: the flows at toReadPositions, borrowed
    // at the request and read on the sorting thread. Its owner is let go on
    // the main thread, where the flows the list let go of meanwhile end.
    FlowList::BorrowedFlows borrowed;

    size_t baseCount() const { return extendsBase ? base->serials.size() : 0; }
    size_t serialCount() const { return baseCount() + serials.size(); }
    uint64_t serialAt(size_t i) const { return i < baseCount() ? base->serials[i] : serials[i - baseCount()]; }
    // Any thread; once.
    std::vector<uint64_t> takeSerials()
    {
        if (!extendsBase)
            return std::move(serials);
        std::vector<uint64_t> all;
        all.reserve(serialCount());
        all.insert(all.end(), base->serials.begin(), base->serials.end());
        all.insert(all.end(), serials.begin(), serials.end());
        return all;
    }

    Job(quint64 generation, FlowSortDescriptor descriptor)
        : generation(generation)
        , descriptor(std::move(descriptor))
        , reader(this->descriptor.column())
        , fresh(reader.kind())
    {
    }
};

// Declared in this order so that destroying it first stops the sorting
// thread (whose jobs post through the scheduler), then drops whatever they
// posted along with the context.
struct FlowListSorter::State {
    QObject context;
    CustomScheduler main {context};
    SerialQueue queue {"FlowSort"};
};

FlowListSorter::FlowListSorter(FlowList& list) : list_(list), state_(std::make_unique<State>()) {}

FlowListSorter::~FlowListSorter()
{
    if (job_)
        job_->cancelled = true;
    state_.reset();
}

size_t FlowListSorter::keptKeyBytes() const
{
    if (!kept_)
        return 0;
    return kept_->keys.heapBytes() + (kept_->serials.capacity() + kept_->unsettled.capacity()) * sizeof(uint64_t);
}

quint64 FlowListSorter::sort(const std::optional<FlowSortDescriptor>& descriptor)
{
    const quint64 generation = ++generation_;
    if (!descriptor) {
        cancel();
        kept_.reset();
        std::vector<int32_t> order(static_cast<size_t>(list_.count()));
        std::iota(order.begin(), order.end(), 0);
        results_.send({generation, std::move(order)});
        return generation;
    }
    if (job_ && static_cast<size_t>(list_.count()) >= synchronousLimit_ && job_->descriptor == *descriptor) {
        waiting_ = generation;
        return generation;
    }
    cancel();
    start(generation, *descriptor);
    return generation;
}

void FlowListSorter::cancel()
{
    waiting_.reset();
    if (!job_)
        return;
    job_->cancelled = true;
    job_.reset();
    sendProgress(0, Phase::idle, 0);
}

void FlowListSorter::invalidateKeys()
{
    kept_.reset();
}

void FlowListSorter::sendProgress(quint64 generation, Phase phase, double fraction)
{
    progress_.send({generation, phase, fraction});
}

std::shared_ptr<FlowListSorter::Job> FlowListSorter::prepare(quint64 generation, const FlowSortDescriptor& descriptor)
{
    auto job = std::make_shared<Job>(generation, descriptor);
    const QString column = descriptor.column().rawValue();
    if (kept_ && kept_->column == column)
        job->base = kept_;
    else
        kept_.reset(); // another column's keys are of no more use
    const auto& now = list_.serials();
    job->extendsBase = job->base && extendsSerials(now, job->base->serials);
    job->serials.assign(now.begin() + static_cast<ptrdiff_t>(job->baseCount()), now.end());
    job->listRevision = list_.revision();

    // With kept keys, only the flows appended since and those whose keys
    // were unsettled are read; every other flow's kept key is still right.
    // The list extending the base, those are all where the base has them.
    const auto& serials = job->extendsBase ? job->base->serials : job->serials;
    auto& positions = job->toReadPositions;
    size_t tail = 0;
    if (job->base) {
        for (const uint64_t serial : job->base->unsettled) {
            const auto it = std::lower_bound(serials.begin(), serials.end(), serial);
            if (it != serials.end() && *it == serial)
                positions.push_back(static_cast<int32_t>(it - serials.begin()));
        }
        const uint64_t lastKept = job->base->serials.empty() ? 0 : job->base->serials.back();
        tail = static_cast<size_t>(std::upper_bound(serials.begin(), serials.end(), lastKept) - serials.begin());
    }
    for (size_t i = tail; i < job->serialCount(); ++i)
        positions.push_back(static_cast<int32_t>(i));
    job->fresh.reserve(positions.size());
    job->cursorRevision = job->listRevision;
    job->listCursor = positions.empty() ? 0 : static_cast<size_t>(positions.front());
    return job;
}

void FlowListSorter::start(quint64 generation, const FlowSortDescriptor& descriptor)
{
    auto job = prepare(generation, descriptor);
    if (job->serialCount() < synchronousLimit_) {
        readKeys(*job, std::nullopt);
        auto kept = assemble(*job);
        auto order = orderFlowSortKeys(kept->keys, descriptor.ascending());
        finish(job, std::move(kept), std::move(*order));
        return;
    }
    job_ = job;
    sendProgress(generation, Phase::readingKeys, 0);
    if (job->reader.readsOnAnyThread()) {
        // The flows' pointers alone: nothing of the flows is touched here.
        job->borrowed = list_.borrowListFlows(job->toReadPositions);
        sortOffThread(job);
        return;
    }
    scheduleSlice(job);
}

void FlowListSorter::reserveAfterSample(Job& job, size_t read, size_t count)
{
    if (read != kTextSample || count <= 2 * kTextSample)
        return;
    // Growing a text arena of tens of megabytes by doubling would copy it
    // inside one slice; room for the rest, estimated from the first keys,
    // is made once while it is small (the sorting thread gives back what
    // is left over).
    const size_t perKey = job.fresh.textByteCount() / kTextSample + 1;
    job.fresh.reserve(count, perKey * count * 5 / 4);
}

bool FlowListSorter::readBorrowedKeys(Job& job, size_t splitFrom, const std::function<void(double)>& progress)
{
    const std::vector<Flow*>& flows = job.borrowed.flows;
    const size_t count = flows.size();
    // A flow's key lies behind cold cache lines, one after another: a second
    // reader takes the second half, and the waits of the two overlap.
    const size_t firstHalf = count >= splitFrom ? count / 2 : count;
    FlowSortKeys second(job.reader.kind());
    std::vector<size_t> secondUnsettled;
    bool secondRead = true;
    std::thread helper;
    if (firstHalf < count) {
        second.reserve(count - firstHalf);
        helper = std::thread([&] {
            secondRead = readFlowKeys(job.reader, flows, firstHalf, count, second, secondUnsettled, job.cancelled);
        });
    }
    std::vector<size_t> firstUnsettled;
    bool firstRead = true;
    for (size_t begin = 0; begin < firstHalf && firstRead;) {
        // The first keys alone: the text arena is sized for all from them.
        const size_t end = std::min(firstHalf, begin == 0 ? kTextSample : begin + (1 << 15));
        firstRead = readFlowKeys(job.reader, flows, begin, end, job.fresh, firstUnsettled, job.cancelled);
        reserveAfterSample(job, end, count);
        progress(static_cast<double>(end) / static_cast<double>(firstHalf));
        begin = end;
    }
    if (helper.joinable())
        helper.join();
    if (!firstRead || !secondRead)
        return false;
    job.fresh.appendAll(second);
    for (const auto* unsettled : {&firstUnsettled, &secondUnsettled}) {
        for (const size_t k : *unsettled)
            job.freshUnsettled.push_back(job.serialAt(static_cast<size_t>(job.toReadPositions[k])));
    }
    job.readCount = count;
    return true;
}

void FlowListSorter::readKeys(Job& job, std::optional<Clock::time_point> deadline)
{
    const auto& serials = list_.serials();
    const size_t count = job.toReadPositions.size();
    const auto serialToRead = [&](size_t k) { return job.serialAt(static_cast<size_t>(job.toReadPositions[k])); };
    if (job.cursorRevision != list_.revision() && job.readCount < count) {
        job.listCursor = static_cast<size_t>(
            std::lower_bound(serials.begin(), serials.end(), serialToRead(job.readCount)) - serials.begin());
        job.cursorRevision = list_.revision();
    }
    while (job.readCount < count) {
        // The clock is read every few flows: reading one key costs about a
        // microsecond, the clock a good part of that.
        const size_t end = std::min(count, job.readCount + 64);
        // Only a read of every flow walks the list in order; a re-sort reads
        // scattered unsettled flows, where fetching neighbours would be waste.
        const auto& flows = list_.allFlows();
        if (count == job.serialCount() && job.listCursor < flows.size())
            job.reader.prefetch(flows.data() + job.listCursor,
                                std::min<size_t>(end - job.readCount, flows.size() - job.listCursor));
        for (; job.readCount < end; ++job.readCount) {
            const uint64_t serial = serialToRead(job.readCount);
            while (job.listCursor < serials.size() && serials[job.listCursor] < serial)
                ++job.listCursor;
            bool settled = false;
            if (job.listCursor < serials.size() && serials[job.listCursor] == serial)
                settled = job.reader.read(*list_.allFlows()[job.listCursor], job.fresh);
            else
                job.fresh.appendBlank(); // removed since the request: dropped from the order that is sent
            if (!settled)
                job.freshUnsettled.push_back(serial);
        }
        reserveAfterSample(job, job.readCount, count);
        if (deadline && Clock::now() >= *deadline)
            return;
    }
}

// Through a timer rather than a posted call: a call posted from a posted
// call runs before the timers that are due, so slices would follow each
// other with no timer (nor the window's repaints they drive) between them.
void FlowListSorter::scheduleSlice(const std::shared_ptr<Job>& job)
{
    state_->main.scheduleAfter(Clock::now(), Scheduler::Stride::zero(), [this, job] { readSlice(job); });
}

void FlowListSorter::readSlice(const std::shared_ptr<Job>& job)
{
    if (job != job_)
        return;
    readKeys(*job, Clock::now() + sliceBudget_);
    if (job->readCount < job->toReadPositions.size()) {
        sendProgress(job->generation, Phase::readingKeys,
                     static_cast<double>(job->readCount) / static_cast<double>(job->toReadPositions.size()));
        scheduleSlice(job);
        return;
    }
    sendProgress(job->generation, Phase::sorting, 0);
    sortOffThread(job);
}

void FlowListSorter::sortOffThread(const std::shared_ptr<Job>& job)
{
    State* state = state_.get();
    state->queue.async([this, state, job, splitFrom = splitReadingLimit_] {
        const auto progressOf = [this, state, job](Phase phase) {
            return [this, state, job, phase](double fraction) {
                state->main.schedule([this, job, phase, fraction] {
                    if (job == job_)
                        sendProgress(job->generation, phase, fraction);
                });
            };
        };
        if (job->borrowed.owner) {
            const bool read = readBorrowedKeys(*job, splitFrom, progressOf(Phase::readingKeys));
            // Let go where a flow it kept may end.
            state->main.schedule([owner = std::move(job->borrowed.owner)] {});
            job->borrowed.flows = {};
            if (!read)
                return;
            progressOf(Phase::sorting)(0);
        }
        if (job->cancelled)
            return;
        auto kept = assemble(*job);
        FlowSortControl control;
        control.cancelled = &job->cancelled;
        control.progress = progressOf(Phase::sorting);
        auto order = orderFlowSortKeys(kept->keys, job->descriptor.ascending(), control);
        if (!order)
            return;
        // Room for the flows that arrive meanwhile, which the main thread
        // appends to the order it sends.
        order->reserve(order->size() + order->size() / 8 + 16'384);
        state->main.schedule([this, job, kept = std::move(kept), order = std::move(*order)]() mutable {
            if (job == job_)
                finish(job, std::move(kept), std::move(order));
        });
    });
}

// The keys of the whole list at the request: the kept ones where they are
// settled, the ones just read elsewhere. Any thread.
std::shared_ptr<const FlowListSorter::KeptKeys> FlowListSorter::assemble(Job& job)
{
    auto kept = std::make_shared<KeptKeys>(KeptKeys {job.descriptor.column().rawValue(),
                                                     FlowSortKeys(job.reader.kind()), job.takeSerials(),
                                                     std::move(job.freshUnsettled)});
    const size_t n = kept->serials.size();
    if (job.toReadPositions.size() == n) {
        kept->keys = std::move(job.fresh);
        kept->keys.shrinkToFit();
        return kept;
    }
    const KeptKeys& base = *job.base;
    kept->keys.reserve(n, base.keys.textByteCount() + job.fresh.textByteCount());
    size_t nextFresh = 0;
    size_t nextBase = 0;
    for (size_t i = 0; i < n; ++i) {
        if (nextFresh < job.toReadPositions.size() && static_cast<size_t>(job.toReadPositions[nextFresh]) == i) {
            kept->keys.appendEntry(job.fresh, nextFresh++);
            continue;
        }
        // Every flow not read now is in the base: its serial is no later
        // than the base's last, and serials are never given twice.
        while (base.serials[nextBase] < kept->serials[i])
            ++nextBase;
        Q_ASSERT(base.serials[nextBase] == kept->serials[i]);
        kept->keys.appendEntry(base.keys, nextBase++);
    }
    return kept;
}

void FlowListSorter::finish(const std::shared_ptr<Job>& job, std::shared_ptr<const KeptKeys> kept,
                            std::vector<int32_t> order)
{
    order = currentOrder(kept->serials, job->listRevision, std::move(order));
    kept_ = std::move(kept);
    const bool wasAsync = job == job_;
    job_.reset();
    if (wasAsync)
        sendProgress(0, Phase::idle, 0);
    results_.send({job->generation, std::move(order)});
    if (waiting_ && !job_) {
        const quint64 generation = *std::exchange(waiting_, std::nullopt);
        start(generation, job->descriptor);
    }
}

// The order of the list as it is now, from an order of the list as it was
// (`then`, its serials): flows removed since are dropped, those appended
// since follow in arrival order.
std::vector<int32_t> FlowListSorter::currentOrder(const std::vector<uint64_t>& then, uint64_t revision,
                                                  std::vector<int32_t> order) const
{
    if (list_.revision() == revision)
        return order;
    const auto& now = list_.serials();
    if (extendsSerials(now, then) || then.empty()) {
        // Only appended since: the new flows follow, in the room the
        // sorting thread left (no untouched memory written here).
        for (size_t k = then.size(); k < now.size(); ++k)
            order.push_back(static_cast<int32_t>(k));
        return order;
    }
    std::vector<int32_t> position(then.size(), -1);
    size_t j = 0;
    for (size_t i = 0; i < then.size(); ++i) {
        while (j < now.size() && now[j] < then[i])
            ++j;
        if (j < now.size() && now[j] == then[i])
            position[i] = static_cast<int32_t>(j++);
    }
    std::vector<int32_t> current;
    current.reserve(now.size());
    for (const int32_t index : order) {
        if (const int32_t p = position[static_cast<size_t>(index)]; p >= 0)
            current.push_back(p);
    }
    const uint64_t last = then.empty() ? 0 : then.back();
    for (auto k = std::upper_bound(now.begin(), now.end(), last) - now.begin(); k < std::ssize(now); ++k)
        current.push_back(static_cast<int32_t>(k));
    Q_ASSERT(current.size() == now.size());
    return current;
}

} // namespace vardun
