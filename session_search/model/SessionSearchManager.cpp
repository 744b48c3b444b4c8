#include "session_search/model/SessionSearchManager.h"

#include "core/flows/Flow.h"
#include "core/flows/RequestURL.h"
#include "core/handles/EngineError.h"
#include "core/handles/EngineLiteral.h"
#include "core/handles/EngineRegex.h"
#include "session_search/model/SessionSearchResultTree.h"
#include "session_search/model/SessionSearchThreads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace vardun {

class SessionSearchLoopSteps;

struct SessionSearchManager::Run {
    Run(uint64_t generation, std::shared_ptr<SessionSearchLoopSteps> steps)
        : generation(generation), steps(std::move(steps))
    {
    }

    const uint64_t generation;
    // Outlives the manager: a run's flows may be let go after it is gone.
    const std::shared_ptr<SessionSearchLoopSteps> steps;
    std::atomic<bool> cancelled {false};
    // Main loop only until submitted; then the queue's.
    std::vector<std::shared_ptr<Flow>> given;
    size_t nextGiven = 0;
    std::vector<Kept> kept;
    // A regular expression search's two patterns, or a plain one's text,
    // found as it is written (a pattern of a long text would be too large
    // to compile); header names match in any case, whatever Match Case says.
    std::shared_ptr<const EngineRegex> regex;
    std::shared_ptr<const EngineRegex> headerNameRegex;
    std::shared_ptr<const EngineLiteral> text;
    std::shared_ptr<const EngineLiteral> headerNameText;
    FlowSearchScope scope;

    std::vector<FlowScopeMatches> search(const Flow& flow, int64_t maxMatches) const
    {
        if (text)
            return flow.search(*text, *headerNameText, scope, maxMatches, Flow::maximumSearchBodyBytes());
        return flow.search(*regex, *headerNameRegex, scope, maxMatches, Flow::maximumSearchBodyBytes());
    }
};

namespace {

using Clock = SessionSearchManager::Clock;

// A turn of the loop gives the search's work at most this long.
constexpr auto kStepBudget = std::chrono::milliseconds(6);

// The helper threads of one stage of a search (reading origins, searching
// flows). An exception on any of them (or on the queue's own share of the
// work) stops the others and comes out of join() on the queue; a thread
// that cannot be started leaves its share to those that could. Joined on
// the way out of a throw too: a joinable std::thread that is destroyed
// ends the process.
class SearchHelperThreads {
public:
    using StartHook = std::function<void(unsigned)>;

    SearchHelperThreads(std::atomic<bool>& stop, const StartHook& startHook) : stop_(stop), startHook_(startHook) {}
    ~SearchHelperThreads()
    {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }
    SearchHelperThreads(const SearchHelperThreads&) = delete;
    SearchHelperThreads& operator=(const SearchHelperThreads&) = delete;

    // Starts up to `count` threads running `work`; answers how many run.
    size_t start(unsigned count, const std::function<void()>& work)
    {
        for (unsigned t = 0; t < count; ++t) {
            try {
                if (startHook_)
                    startHook_(t);
                threads_.emplace_back([this, &work] { run(work); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads_.size();
    }

    // `work` on the calling thread, its exception kept as a helper's.
    void run(const std::function<void()>& work)
    {
        try {
            work();
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
            stop_ = true;
        }
    }

    // Waits for the helpers; rethrows the first exception of any.
    void join()
    {
        for (auto& thread : threads_)
            thread.join();
        threads_.clear();
        std::lock_guard lock(mutex_);
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::atomic<bool>& stop_;
    const StartHook& startHook_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::exception_ptr failure_; // under mutex_
};

} // namespace

// The search's work on the main loop: flows let go. All of it shares one
// budget a turn, each turn of its own (a timer: a step
// posted behind the last one would run in the same turn, ahead of the
// loop's timers and painting); chains that ran side by side with a budget
// each made turns twice as long.
class SessionSearchLoopSteps : public std::enable_shared_from_this<SessionSearchLoopSteps> {
public:
    // Works until the deadline (doing some work even past it) and answers
    // whether more is left.
    using Step = std::function<bool(Clock::time_point deadline)>;

    explicit SessionSearchLoopSteps(Scheduler& main) : main_(main) {}

    // From any thread.
    void add(Step step)
    {
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            steps_.push_back(std::move(step));
            schedule = !scheduled_;
            scheduled_ = true;
        }
        if (schedule)
            scheduleTurn();
    }

    // Lets go of `items` the last first, where their last references may
    // end objects of the loop's.
    template <class T>
    void release(std::vector<T> items)
    {
        if (items.empty())
            return;
        auto held = std::make_shared<std::vector<T>>(std::move(items));
        add([held](Clock::time_point deadline) {
            do {
                for (int i = 0; i < 128 && !held->empty(); ++i)
                    held->pop_back();
            } while (!held->empty() && Clock::now() < deadline);
            return !held->empty();
        });
    }

private:
    void scheduleTurn()
    {
        main_.scheduleAfter(main_.now() + std::chrono::milliseconds(1), main_.minimumTolerance(),
                            [self = shared_from_this()] { self->turn(); });
    }

    void turn()
    {
        const auto deadline = Clock::now() + kStepBudget;
        std::deque<Step> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(steps_);
        }
        // Steps finish in turn; one cut short by the deadline goes first
        // next time, ahead of steps added since.
        while (!running.empty() && Clock::now() < deadline) {
            if (running.front()(deadline))
                break;
            running.pop_front();
        }
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            for (auto it = running.rbegin(); it != running.rend(); ++it)
                steps_.push_front(std::move(*it));
            more = !steps_.empty();
            scheduled_ = more;
        }
        if (more)
            scheduleTurn();
    }

    Scheduler& main_;
    std::mutex mutex_;
    std::deque<Step> steps_; // under mutex_
    bool scheduled_ = false; // under mutex_
};

SessionSearchManager::SessionSearchManager(Scheduler& main, Limits limits)
    : steps_(std::make_shared<SessionSearchLoopSteps>(main)), limits_(limits)
{
    // The queue's thread and the helpers it starts give way to the main
    // loop: at the same priority, five of them on two processors held it
    // up to 150 ms at a time.
    queue_.async([] { lowerToSessionSearchPriority(); });
}

SessionSearchManager::~SessionSearchManager()
{
    cancel();
}

uint64_t SessionSearchManager::generation() const
{
    std::lock_guard lock(publishMutex_);
    return generation_;
}

void SessionSearchManager::search(const QString& query, std::vector<std::shared_ptr<Flow>> flows,
                                  const SessionSearchOptions& options)
{
    cancel();
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(publishMutex_);
        run = std::make_shared<Run>(++generation_, steps_);
        current_ = run;
        resultsSubject_.send(SessionSearchResults {run->generation, nullptr, nullptr});
        stateSubject_.send(SessionSearchState::searching(0, run->generation));
    }
    auto end = [&](const SessionSearchState& state) {
        std::lock_guard lock(publishMutex_);
        if (current_ == run) {
            stateSubject_.send(state);
            current_.reset();
        }
    };
    // The scope is looked at before the query: with neither, the user is
    // told what to choose rather than nothing at all.
    if (options.scope.isEmpty())
        return end(SessionSearchState::failed(QStringLiteral("No search scope selected"), run->generation));
    if (query.isEmpty())
        return end(SessionSearchState::idle(run->generation));
    try {
        if (options.useRegularExpression) {
            const QString pattern = options.matchWord ? QStringLiteral("\\b") + query + QStringLiteral("\\b") : query;
            run->regex = std::make_shared<EngineRegex>(pattern, EngineRegex::defaultOptions(!options.matchCase));
            run->headerNameRegex = std::make_shared<EngineRegex>(pattern, EngineRegex::defaultOptions(true));
        } else {
            run->text = std::make_shared<EngineLiteral>(query,
                                                        EngineLiteral::Options {!options.matchCase, options.matchWord});
            run->headerNameText = std::make_shared<EngineLiteral>(query,
                                                                  EngineLiteral::Options {true, options.matchWord});
        }
    } catch (const EngineError& error) {
        return end(SessionSearchState::failed(error.errorDescription(), run->generation));
    }
    run->scope = options.scope;
    run->given = std::move(flows);
    run->kept.reserve(run->given.size());
    // A small session is read and decided here, in this turn; a large one
    // goes to the queue with the rest to read, so the loop spends one step
    // on it however many flows it has.
    const auto deadline = Clock::now() + kStepBudget;
    if (keepNextOrigins(run, deadline))
        submit(run);
}

bool SessionSearchManager::keepNextOrigins(const std::shared_ptr<Run>& run, Clock::time_point deadline)
{
    const size_t stop = std::min(run->given.size(), run->nextGiven + originsPerTurn);
    while (run->nextGiven < stop) {
        const size_t chunkEnd = std::min(stop, run->nextGiven + 256);
        for (; run->nextGiven < chunkEnd; ++run->nextGiven) {
            auto& flow = run->given[run->nextGiven];
            const auto& url = flow->url();
            if (!url)
                continue;
            if (auto origin = url->origin())
                run->kept.push_back({flow, url, *origin});
        }
        if (Clock::now() >= deadline)
            break;
    }
    if (run->nextGiven < run->given.size())
        return true;
    run->steps->release(std::move(run->given));
    if (run->kept.empty()) {
        std::lock_guard lock(publishMutex_);
        if (current_ == run) {
            stateSubject_.send(SessionSearchState::completed(0, run->generation));
            current_.reset();
        }
        return false;
    }
    submit(run);
    return false;
}

void SessionSearchManager::submit(const std::shared_ptr<Run>& run)
{
    queue_.async([this, run] { work(run); });
}

bool SessionSearchManager::keepRemainingOrigins(Run& run)
{
    // Blocks of flows on helper threads, joined in order. Each flow's
    // origin comes from the engine's bytes of its URL (as its URL would
    // make it): the flow's own URL is the loop's, made there and kept, and
    // a million of them cost the loop seconds.
    constexpr size_t kBlock = 4096;
    const size_t first = run.nextGiven;
    const size_t count = run.given.size() - first;
    const size_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<std::vector<Kept>> answers(blocks);
    std::atomic<size_t> nextBlock {0};
    std::atomic<bool> stop {false};
    const std::function<void()> readBlocks = [&] {
        std::unordered_map<std::string, std::optional<QString>> origins;
        std::string key;
        for (;;) {
            const size_t b = nextBlock.fetch_add(1);
            if (b >= blocks || stop || run.cancelled)
                return;
            std::vector<Kept>& out = answers[b];
            const size_t end = first + std::min(count, (b + 1) * kBlock);
            for (size_t i = first + b * kBlock; i < end; ++i) {
                const auto& flow = run.given[i];
                const auto& request = flow->request();
                if (!request)
                    continue;
                const Request::HostBytes bytes = request->hostBytes();
                if (!bytes.hasURL || !bytes.scheme.data() || !bytes.hostPort.data())
                    continue;
                // A session has few origins: one text each, made once.
                key.assign(bytes.scheme);
                key.push_back('\0');
                key.append(bytes.hostPort);
                auto known = origins.find(key);
                if (known == origins.end()) {
                    if (origins.size() >= 4096)
                        origins.clear();
                    known = origins.emplace(key, RequestURL::originFromBytes(bytes.scheme, bytes.hostPort)).first;
                }
                if (known->second)
                    out.push_back({flow, nullptr, *known->second});
            }
        }
    };
    const unsigned helpers = blocks > 1 ? std::clamp(std::thread::hardware_concurrency(), 2U, 5U) - 1 : 0;
    std::exception_ptr failure;
    try {
        SearchHelperThreads threads(stop, helperStart_);
        threads.start(helpers, readBlocks);
        threads.run(readBlocks);
        threads.join();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || run.cancelled) {
        // Up to a million flows' references: let go of on the loop, in
        // steps, not here while the next search waits for the queue (nor
        // the last reference of a flow off the loop).
        for (auto& block : answers)
            run.steps->release(std::move(block));
        if (failure)
            std::rethrow_exception(failure);
        return false;
    }
    size_t kept = run.kept.size();
    for (const auto& block : answers)
        kept += block.size();
    run.kept.reserve(kept);
    // A million flows take hundreds of milliseconds to gather here (the
    // list's memory is touched for the first time): a cancel is heard
    // between blocks, as while they were read.
    for (auto& block : answers) {
        if (run.cancelled) {
            for (auto& left : answers)
                run.steps->release(std::move(left));
            return false;
        }
        std::move(block.begin(), block.end(), std::back_inserter(run.kept));
        block = {};
    }
    return true;
}

SessionSearchFlowMatches SessionSearchManager::matchesOf(const Kept& kept, std::vector<FlowScopeMatches> matches)
{
    auto url = kept.url ? kept.url : kept.flow->request()->makeURL();
    return {kept.flow->flowID(), std::move(url), std::move(matches), kept.origin};
}

void SessionSearchManager::work(const std::shared_ptr<Run>& run)
{
    // A search that throws ends as failed; left searching, the window
    // would wait for it for ever.
    QString failure;
    try {
        searchKept(run);
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) {
        publishIfCurrent(*run, [&] {
            stateSubject_.send(
                SessionSearchState::failed(QStringLiteral("The search stopped: %1").arg(failure), run->generation));
            current_.reset();
        });
    }
    // The flows live on the main loop; their last references go there.
    run->steps->release(std::move(run->given));
    run->steps->release(std::move(run->kept));
}

void SessionSearchManager::searchKept(const std::shared_ptr<Run>& run)
{
    auto results = std::make_shared<SessionSearchFlowMatchesList>();
    int64_t total = 0;
    if (run->nextGiven < run->given.size()) {
        const bool read = !run->cancelled && keepRemainingOrigins(*run);
        // Let go while the kept flows are searched.
        run->steps->release(std::move(run->given));
        if (read && run->kept.empty()) {
            publishIfCurrent(*run, [&] {
                stateSubject_.send(SessionSearchState::completed(0, run->generation));
                current_.reset();
            });
            return;
        }
        if (!read)
            return;
    }
    const bool finished = run->kept.size() >= parallelFrom ? searchInParallel(*run, *results, total)
                                                           : searchInOrder(*run, *results, total);
    if (finished) {
        // Grouped here: a hundred thousand flows take the main loop longer
        // than a turn may last.
        auto groups = std::make_shared<const std::vector<SessionSearchHostGroup>>(
            SessionSearchHostGroup::groups(*results));
        publishIfCurrent(*run, [&] {
            resultsSubject_.send(SessionSearchResults {run->generation, std::move(results), std::move(groups)});
            stateSubject_.send(SessionSearchState::completed(total, run->generation));
            current_.reset();
        });
    }
    // Results nobody took (a cancelled search) are dropped on the queue,
    // not on the main loop, and after the search queued behind this one:
    // tens of thousands of matches would hold up the next search.
    if (results && !results->empty())
        queue_.async([results = std::move(results)]() mutable { results.reset(); });
}

void SessionSearchManager::publishProgress(const Run& run, size_t done, Clock::time_point& last)
{
    const auto now = Clock::now();
    if (now - last < std::chrono::milliseconds(100))
        return;
    const double progress = static_cast<double>(done) / static_cast<double>(run.kept.size());
    publishIfCurrent(run, [&] { stateSubject_.send(SessionSearchState::searching(progress, run.generation)); });
    last = now;
}

bool SessionSearchManager::searchInOrder(const Run& run, SessionSearchFlowMatchesList& results, int64_t& total)
{
    auto last = Clock::now();
    const size_t count = run.kept.size();
    for (size_t i = 0; i < count; ++i) {
        if (run.cancelled)
            return false; // cancel() has told the listeners
        if (total >= limits_.total)
            break;
        const Kept& kept = run.kept[i];
        auto matches = run.search(*kept.flow, std::min(limits_.total - total, limits_.perFlow));
        if (!matches.empty()) {
            auto flowMatches = matchesOf(kept, std::move(matches));
            total += flowMatches.matchCount();
            results.push_back(std::move(flowMatches));
        }
        if (afterFlow_)
            afterFlow_(i);
        publishProgress(run, i + 1, last);
    }
    return true;
}

namespace {

// Keeps the first `count` matches of a flow, in order.
void keepFirstMatches(std::vector<FlowScopeMatches>& matches, int64_t count)
{
    for (auto it = matches.begin(); it != matches.end(); ++it) {
        const auto size = static_cast<int64_t>(it->matches.size());
        if (count >= size) {
            count -= size;
            continue;
        }
        if (count > 0) {
            it->matches.resize(static_cast<size_t>(count));
            ++it;
        }
        matches.erase(it, matches.end());
        return;
    }
}

} // namespace

bool SessionSearchManager::searchInParallel(const Run& run, SessionSearchFlowMatchesList& results, int64_t& total)
{
    // Blocks of flows go to helper threads; this thread takes their answers
    // in flow order and applies the cap there. A flow's matches come in the
    // engine's order, so keeping the first n of them is what a search asked
    // for n would have found.
    constexpr size_t kBlock = 64;
    const size_t count = run.kept.size();
    const size_t blocks = (count + kBlock - 1) / kBlock;
    struct Block {
        SessionSearchFlowMatchesList found;
        bool done = false;
    };
    // Blocks searched ahead of a cancel are dropped as results are.
    auto answersHeld = std::make_shared<std::vector<Block>>(blocks);
    std::vector<Block>& answers = *answersHeld;
    std::mutex mutex;
    std::condition_variable blockDone;
    std::atomic<size_t> nextBlock {0};
    std::atomic<bool> stop {false};
    // Flows searched by any helper: the progress, which would otherwise
    // stand still while the first block of large flows is searched.
    std::atomic<size_t> searched {0};
    const std::function<void()> searchBlocks = [&] {
        for (;;) {
            const size_t b = nextBlock.fetch_add(1);
            if (b >= blocks)
                return;
            SessionSearchFlowMatchesList blockFound;
            const size_t end = std::min(count, (b + 1) * kBlock);
            for (size_t i = b * kBlock; i < end && !stop && !run.cancelled; ++i) {
                const Kept& kept = run.kept[i];
                auto matches = run.search(*kept.flow, limits_.perFlow);
                if (!matches.empty())
                    blockFound.push_back(SessionSearchManager::matchesOf(kept, std::move(matches)));
                searched.fetch_add(1, std::memory_order_relaxed);
                if (afterFlow_)
                    afterFlow_(i);
            }
            {
                std::lock_guard lock(mutex);
                answers[b].found = std::move(blockFound);
                answers[b].done = true;
            }
            blockDone.notify_all();
            if (stop || run.cancelled)
                return;
        }
    };
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 2U, 5U) - 1;
    SearchHelperThreads threads(stop, helperStart_);
    if (threads.start(helpers, searchBlocks) == 0)
        return searchInOrder(run, results, total);
    auto last = Clock::now();
    bool finished = true;
    // A helper that failed has set `stop`: the blocks it left are never done.
    for (size_t b = 0; b < blocks && total < limits_.total && !stop; ++b) {
        std::unique_lock lock(mutex);
        while (!answers[b].done && !run.cancelled && !stop) {
            blockDone.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            publishProgress(run, searched.load(std::memory_order_relaxed), last);
            lock.lock();
        }
        if (run.cancelled || !answers[b].done) {
            finished = false;
            break;
        }
        SessionSearchFlowMatchesList found = std::move(answers[b].found);
        lock.unlock();
        for (auto& flow : found) {
            if (total >= limits_.total)
                break;
            const int64_t left = limits_.total - total;
            if (flow.matchCount() > left)
                keepFirstMatches(flow.matches, left);
            total += flow.matchCount();
            results.push_back(std::move(flow));
        }
        publishProgress(run, searched.load(std::memory_order_relaxed), last);
    }
    stop = true;
    threads.join();
    if (!finished)
        queue_.async([answersHeld = std::move(answersHeld)]() mutable { answersHeld.reset(); });
    return finished;
}

bool SessionSearchManager::publishIfCurrent(const Run& run, const std::function<void()>& send)
{
    std::lock_guard lock(publishMutex_);
    if (current_.get() != &run || run.cancelled)
        return false;
    send();
    return true;
}

void SessionSearchManager::cancel()
{
    std::lock_guard lock(publishMutex_);
    if (current_) {
        current_->cancelled = true;
        current_.reset();
    }
    if (stateSubject_.value().isSearching())
        stateSubject_.send(SessionSearchState::cancelled(generation_));
}

void SessionSearchManager::letGo(std::shared_ptr<const SessionSearchFlowMatchesList> results)
{
    if (results)
        queue_.async([results = std::move(results)]() mutable { results.reset(); });
}

void SessionSearchManager::clear()
{
    std::lock_guard lock(publishMutex_);
    if (stateSubject_.value().isSearching())
        return;
    resultsSubject_.send(SessionSearchResults {generation_, nullptr, nullptr});
    stateSubject_.send(SessionSearchState::idle(generation_));
}

} // namespace vardun
