#include "session_search/model/SessionSearchManager.h"

#include "core/flows/Flow.h"
#include "core/flows/RequestURL.h"
#include "core/handles/EngineError.h"
#include "core/handles/EngineRegex.h"
#include "foundation/utils/GradualRelease.h"

#include <algorithm>
#include <chrono>

namespace vardun {

struct SessionSearchManager::Run {
    Run(uint64_t generation, Scheduler& main) : generation(generation), main(main) {}

    const uint64_t generation;
    Scheduler& main;
    std::atomic<bool> cancelled {false};
    // Main loop only, while the origins are read.
    std::vector<std::shared_ptr<Flow>> given;
    size_t nextGiven = 0;
    std::vector<Kept> kept;
    std::shared_ptr<const EngineRegex> regex;
    std::shared_ptr<const EngineRegex> headerNameRegex;
    FlowSearchScope scope;
};

namespace {

QString searchPattern(const QString& query, const SessionSearchOptions& options)
{
    QString pattern = options.useRegularExpression ? query : EngineRegex::escapedPattern(query);
    if (options.matchWord)
        pattern = QStringLiteral("\\b") + pattern + QStringLiteral("\\b");
    return pattern;
}

} // namespace

SessionSearchManager::SessionSearchManager(Scheduler& main, Limits limits) : main_(main), limits_(limits) {}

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
        run = std::make_shared<Run>(++generation_, main_);
        current_ = run;
        resultsSubject_.send(SessionSearchResults {run->generation, nullptr});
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
        const QString pattern = searchPattern(query, options);
        run->regex = std::make_shared<EngineRegex>(pattern, EngineRegex::defaultOptions(!options.matchCase));
        // Header names match in any case, whatever Match Case says.
        run->headerNameRegex = std::make_shared<EngineRegex>(pattern, EngineRegex::defaultOptions(true));
    } catch (const EngineError& error) {
        return end(SessionSearchState::failed(error.errorDescription(), run->generation));
    }
    run->scope = options.scope;
    run->given = std::move(flows);
    run->kept.reserve(run->given.size());
    keepNextOrigins(run);
}

void SessionSearchManager::keepNextOrigins(const std::shared_ptr<Run>& run)
{
    // The manager may be gone by a later turn; a cancelled run (which its
    // destructor makes) touches nothing of it.
    if (run->cancelled) {
        releaseGradually(std::move(run->given), run->main);
        return;
    }
    const size_t stop = std::min(run->given.size(), run->nextGiven + originsPerTurn);
    for (; run->nextGiven < stop; ++run->nextGiven) {
        auto& flow = run->given[run->nextGiven];
        const auto& url = flow->url();
        if (url && url->origin())
            run->kept.push_back({flow, url});
    }
    if (run->nextGiven < run->given.size()) {
        main_.schedule([this, run] { keepNextOrigins(run); });
        return;
    }
    releaseGradually(std::move(run->given), main_);
    if (run->kept.empty()) {
        std::lock_guard lock(publishMutex_);
        if (current_ == run) {
            stateSubject_.send(SessionSearchState::completed(0, run->generation));
            current_.reset();
        }
        return;
    }
    submit(run);
}

void SessionSearchManager::submit(const std::shared_ptr<Run>& run)
{
    queue_.async([this, run] { work(run); });
}

void SessionSearchManager::work(const std::shared_ptr<Run>& run)
{
    using Clock = std::chrono::steady_clock;
    auto results = std::make_shared<SessionSearchFlowMatchesList>();
    int64_t total = 0;
    auto last = Clock::now();
    const size_t count = run->kept.size();
    bool cancelled = false;
    for (size_t i = 0; i < count; ++i) {
        if (run->cancelled) {
            cancelled = true; // cancel() has told the listeners
            break;
        }
        if (total >= limits_.total)
            break;
        const Kept& kept = run->kept[i];
        auto matches = kept.flow->search(*run->regex, *run->headerNameRegex, run->scope,
                                         std::min(limits_.total - total, limits_.perFlow),
                                         Flow::maximumSearchBodyBytes());
        if (!matches.empty()) {
            SessionSearchFlowMatches found {kept.flow->flowID(), kept.url, std::move(matches)};
            total += found.matchCount();
            results->push_back(std::move(found));
        }
        if (afterFlow_)
            afterFlow_(i);
        if (const auto now = Clock::now(); now - last >= std::chrono::milliseconds(100)) {
            const double progress = static_cast<double>(i + 1) / static_cast<double>(count);
            publishIfCurrent(*run,
                             [&] { stateSubject_.send(SessionSearchState::searching(progress, run->generation)); });
            last = now;
        }
    }
    if (!cancelled) {
        publishIfCurrent(*run, [&] {
            resultsSubject_.send(SessionSearchResults {run->generation, std::move(results)});
            stateSubject_.send(SessionSearchState::completed(total, run->generation));
            current_.reset();
        });
    }
    // The flows live on the main loop; their last references go there.
    releaseGradually(std::move(run->kept), main_);
    // Dropped here, results nobody took (a cancelled search) would cost
    // nothing on the main loop.
    results.reset();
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
    resultsSubject_.send(SessionSearchResults {generation_, nullptr});
    stateSubject_.send(SessionSearchState::idle(generation_));
}

} // namespace vardun
