#include "filtering/SearchBarBodySearch.h"

#include "sessions/ParallelBlocks.h"
#include "core/flows/Body.h"
#include "core/flows/Flow.h"
#include "core/flows/FlowBodyMatch.h"
#include "foundation/utils/GradualRelease.h"

#include <algorithm>
#include <chrono>

namespace vardun {

SearchBarBodySearch::SearchBarBodySearch(std::vector<std::shared_ptr<Flow>> flows,
                                         std::shared_ptr<const SearchBarFilterMatcher> matcher, Scheduler& scheduler,
                                         Progress progress, Done done)
    : state_(std::make_shared<State>())
{
    const qint64 limit = Body::stringSoftLimitBytes();
    thread_ = std::thread([state = state_, flows = std::move(flows), matcher = std::move(matcher), &scheduler,
                           progress = std::move(progress), done = std::move(done), limit]() mutable {
        using Answer = SearchBarFilterMatcher::BodyAnswers::Answer;
        const auto conditions = matcher->bodyConditions();
        const size_t count = flows.size();
        const size_t width = conditions.size();
        // The engine reads bodies on several threads at once; each helper
        // takes every workers-th flow and writes only its own answers.
        std::vector<Answer> found(count * width);
        std::atomic<size_t> searched {0};
        const size_t workers = parallelBlockHelpers() + 1;
        const auto work = [&](size_t first) {
            for (size_t i = first; i < count; i += workers) {
                if (state->cancelled.load(std::memory_order_relaxed))
                    return;
                for (size_t c = 0; c < width; ++c) {
                    const auto match = matchFlowBody(*flows[i], conditions[c].response, conditions[c].matcher, limit);
                    found[i * width + c] = {match.hasMessage ? match.length : -1, match.matches};
                }
                searched.fetch_add(1, std::memory_order_relaxed);
            }
        };
        std::vector<std::thread> helpers;
        for (size_t w = 1; w < workers; ++w)
            helpers.emplace_back(work, w);
        std::thread reporter;
        if (progress) {
            reporter = std::thread([&] {
                while (searched.load() < count && !state->cancelled.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    const double fraction = static_cast<double>(searched.load()) / static_cast<double>(count);
                    scheduler.schedule([state, progress, fraction] {
                        if (!state->cancelled.load())
                            progress(fraction);
                    });
                }
            });
        }
        work(0);
        for (auto& helper : helpers)
            helper.join();
        if (reporter.joinable()) {
            searched.store(count);
            reporter.join();
        }
        if (state->cancelled.load()) {
            releaseGradually(std::move(flows), scheduler);
            return;
        }
        auto answers = std::make_shared<SearchBarFilterMatcher::BodyAnswers>(count, width);
        std::vector<Answer> row(width);
        for (size_t i = 0; i < count; ++i) {
            std::copy_n(found.begin() + static_cast<std::ptrdiff_t>(i * width), width, row.begin());
            answers->add(*flows[i], row);
        }
        releaseGradually(std::move(flows), scheduler);
        auto result = std::make_shared<std::shared_ptr<const SearchBarFilterMatcher>>(
            matcher->withBodyAnswers(std::move(answers)));
        matcher.reset();
        scheduler.schedule([state, done = std::move(done), result] {
            if (state->cancelled.load())
                return;
            state->finished.store(true);
            done(*result);
        });
    });
}

SearchBarBodySearch::~SearchBarBodySearch()
{
    cancel();
    if (thread_.joinable())
        thread_.join();
}

void SearchBarBodySearch::cancel()
{
    state_->cancelled.store(true);
}

} // namespace vardun
