#include "core/flows/RequestURL.h"
#include "session_search/model/SessionSearchResultTree.h"
#include "session_search/model/SessionSearchManager.h"
#include "session_search/model/SessionSearchThreads.h"
#include "tests/session_search/model/SessionSearchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vardun {

void PrintTo(const SessionSearchState& state, std::ostream* os)
{
    *os << "state " << static_cast<int>(state.kind) << " progress " << state.progress << " count " << state.resultCount
        << " \"" << state.message.toStdString() << "\" generation " << state.generation;
}

namespace {

using testing::recordedFlow;
using testing::RecordedExchange;
using testing::SearchRecorder;
using WS = ostra::flow::WebSocketFrameType;
using Kind = SessionSearchState::Kind;
const auto S = [](std::initializer_list<FlowSearchScope> options) { return FlowSearchScope(options); };

QString scopeName(FlowSearchScope scope)
{
    static const std::vector<std::pair<FlowSearchScope, QString>> names {
        {FlowSearchScope::url, "url"},
        {FlowSearchScope::requestHeader, "reqHeader"},
        {FlowSearchScope::requestBody, "reqBody"},
        {FlowSearchScope::responseHeader, "respHeader"},
        {FlowSearchScope::responseBody, "respBody"},
        {FlowSearchScope::webSocket, "webSocket"}};
    for (const auto& [option, name] : names)
        if (scope == option)
            return name;
    return "?";
}

// "host:scope=count ..." in result order, the host's first label.
std::string summary(const SessionSearchFlowMatchesList& results)
{
    QStringList parts;
    for (const auto& flow : results)
        for (const auto& entry : flow.matches)
            parts << QStringLiteral("%1:%2=%3")
                         .arg(flow.url->hostname().value_or("?").section('.', 0, 0), scopeName(entry.scope))
                         .arg(entry.matches.size());
    return parts.join(' ').toStdString();
}

std::vector<std::shared_ptr<Flow>> sessionFlows()
{
    using H = std::vector<ostra::http::HeaderField>;
    const H text {{"Content-Type", "text/plain"}};
    return {
        recordedFlow({"POST",
                      "http://api.test/items?filter=Needle",
                      H {{"Host", "api.test"}, {"X-Needle", "plain"}, {"Content-Type", "text/plain"}},
                      "needle Needle NEEDLE needles",
                      H {{"Content-Type", "text/plain"}, {"X-Trace", "needle"}},
                      "no match here",
                      {}}),
        recordedFlow({"GET", "/no-origin", {}, "needle", text, "needle", {}}),
        recordedFlow({"GET",
                      "https://events.test:8443/stream",
                      {},
                      "",
                      H {{"Content-Type", "text/event-stream"}},
                      "event: tick\ndata: needle\n\n",
                      {}}),
        recordedFlow({"GET",
                      "http://packed.test/",
                      {},
                      "",
                      H {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}},
                      testing::gzipped("compressed needle"),
                      {}}),
        recordedFlow({"GET",
                      "http://latin.test/",
                      {},
                      "",
                      H {{"Content-Type", "text/plain; charset=iso-8859-1"}},
                      "caf\xE9 needle",
                      {}}),
        recordedFlow({"GET",
                      "http://socket.test/ws",
                      {},
                      "",
                      std::nullopt,
                      "",
                      {{WS::text, "a needle in text"},
                       {WS::binary, "needle as bytes"},
                       {WS::binary, std::string("\xFF\x00needle\xFE", 9)},
                       {WS::ping, "needle"}}}),
    };
}

// Runs one search to its end on the main loop.
struct Outcome {
    SessionSearchState state;
    SessionSearchFlowMatchesList results;
};
Outcome runSearch(const QString& query, const SessionSearchOptions& options,
                  std::vector<std::shared_ptr<Flow>> flows = sessionFlows())
{
    SessionSearchManager manager;
    SearchRecorder recorder(manager);
    manager.search(query, std::move(flows), options);
    EXPECT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
    auto results = recorder.lastResults();
    return {*recorder.lastState(), results ? results->list() : SessionSearchFlowMatchesList {}};
}

TEST(SessionSearchManager, OptionsAndScopesOverRecordedExchanges)
{
    const auto defaults = S({FlowSearchScope::requestHeader, FlowSearchScope::requestBody,
                             FlowSearchScope::responseHeader, FlowSearchScope::responseBody});
    struct Case {
        const char* name;
        QString query;
        SessionSearchOptions options;
        std::string expected;
    };
    const std::vector<Case> cases {
        {"any case, the default scopes",
         "needle",
         {false, false, false, defaults},
         "api:reqHeader=1 api:reqBody=4 api:respHeader=1 events:respBody=1 packed:respBody=1 latin:respBody=1"},
        {"match case: values in case, header names in any",
         "needle",
         {true, false, false, defaults},
         "api:reqHeader=1 api:reqBody=2 api:respHeader=1 events:respBody=1 packed:respBody=1 latin:respBody=1"},
        {"whole words", "needle", {false, true, false, S({FlowSearchScope::requestBody})}, "api:reqBody=3"},
        {"a regular expression", "need(le)?s$", {false, false, true, defaults}, "api:reqBody=1"},
        {"a literal is not a pattern", "need(le)?s", {false, false, false, FlowSearchScope::all}, ""},
        {"the URL alone", "needle", {false, false, false, S({FlowSearchScope::url})}, "api:url=1"},
        {"WebSocket text and binary messages holding text",
         "needle",
         {false, false, false, S({FlowSearchScope::webSocket})},
         "socket:webSocket=2"},
        {"text decoded from its charset",
         "café",
         {true, false, false, S({FlowSearchScope::responseBody})},
         "latin:respBody=1"},
        {"a compressed body is searched decoded",
         "compressed",
         {false, false, false, S({FlowSearchScope::responseBody})},
         "packed:respBody=1"},
        {"an event stream",
         "data: needle",
         {false, false, false, S({FlowSearchScope::responseBody})},
         "events:respBody=1"},
        {"blanks are searched as they are", "  ", {false, false, false, FlowSearchScope::all}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = runSearch(c.query, c.options);
        EXPECT_EQ(summary(outcome.results), c.expected);
        int64_t total = 0;
        for (const auto& flow : outcome.results)
            total += flow.matchCount();
        EXPECT_EQ(outcome.state, SessionSearchState::completed(total));
    }
}

TEST(SessionSearchManager, MatchOffsetsCountUtf8BytesOfTheContext)
{
    const auto outcome = runSearch("needle", {false, false, false, S({FlowSearchScope::responseBody})},
                                   {sessionFlows()[4]});
    ASSERT_EQ(outcome.results.size(), 1u);
    const auto match = outcome.results[0].match(0);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->first, FlowSearchScope::responseBody);
    EXPECT_EQ(match->second, (FlowSearchMatch {QStringLiteral("café needle"), 6, 12}));
}

TEST(SessionSearchManager, WholeWordsWrapARegularExpressionWithoutAGroup)
{
    // \ba|b\b: an "a" starting a word or a "b" ending one.
    auto flow = [](std::string body) {
        return recordedFlow(
            {"POST", "http://words.test/", {{"Content-Type", "text/plain"}}, body, std::nullopt, "", {}});
    };
    const SessionSearchOptions options {false, true, true, S({FlowSearchScope::requestBody})};
    EXPECT_EQ(summary(runSearch("a|b", options, {flow("ax xb")}).results), "words:reqBody=2");
    EXPECT_EQ(summary(runSearch("a|b", options, {flow("xa bx")}).results), "");
}

TEST(SessionSearchManager, StartsThatEndAtOnce)
{
    struct Case {
        const char* name;
        QString query;
        FlowSearchScope scope;
        std::vector<std::shared_ptr<Flow>> flows;
        SessionSearchState expected;
    };
    const auto origins = sessionFlows();
    const std::vector<Case> cases {
        {"no scope is told before no query", "", FlowSearchScope(), origins,
         SessionSearchState::failed("No search scope selected")},
        {"no scope", "needle", FlowSearchScope(), origins, SessionSearchState::failed("No search scope selected")},
        {"no query", "", FlowSearchScope::all, origins, SessionSearchState::idle()},
        {"no flow with an origin", "needle", FlowSearchScope::all, {origins[1]}, SessionSearchState::completed(0)},
        {"no flow", "needle", FlowSearchScope::all, {}, SessionSearchState::completed(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSearchManager manager;
        SearchRecorder recorder(manager);
        manager.search(c.query, c.flows, {false, false, false, c.scope});
        // Decided before search() returns: nothing was queued.
        EXPECT_EQ(manager.state(), c.expected);
        testing::spinUntil([&] { return recorder.hasFinalState(); });
        ASSERT_EQ(recorder.entries.size(), 4u); // idle at subscription, empty results, searching(0), the end
        EXPECT_TRUE(recorder.entries[1].isResults);
        EXPECT_TRUE(recorder.entries[1].results.isEmpty());
        EXPECT_EQ(recorder.entries[2].state, SessionSearchState::searching(0));
        EXPECT_EQ(recorder.entries[3].state, c.expected);
    }
}

TEST(SessionSearchManager, AnInvalidPatternFailsWithTheEnginesMessage)
{
    SessionSearchManager manager;
    manager.search("(unclosed", sessionFlows(), {false, false, true, FlowSearchScope::all});
    const auto state = manager.state();
    EXPECT_EQ(state.kind, Kind::failed);
    EXPECT_FALSE(state.message.isEmpty());
    EXPECT_NE(state.message, "No search scope selected");
}

TEST(SessionSearchManager, CapsPerFlowAndInAll)
{
    EXPECT_EQ(SessionSearchManager::Limits().perFlow, 999);
    EXPECT_EQ(SessionSearchManager::Limits().total, 1'000'000);
    // The same arithmetic at a thousandth of the total: 12 flows of 2,000
    // matches each under a cap of 10,000 in all; ten flows give 999 each,
    // the next the 10 left, and the last is not searched.
    std::vector<std::shared_ptr<Flow>> flows;
    const std::string body(2000, 'a');
    for (int i = 0; i < 12; ++i)
        flows.push_back(recordedFlow({"POST",
                                      "http://cap.test/" + std::to_string(i),
                                      {{"Content-Type", "text/plain"}},
                                      body,
                                      std::nullopt,
                                      "",
                                      {}}));
    size_t searched = 0;
    SessionSearchManager manager(CustomScheduler::main(), {999, 10'000});
    manager.setAfterFlowForTesting([&](size_t index) { searched = index + 1; });
    SearchRecorder recorder(manager);
    manager.search("a", flows, {true, false, false, S({FlowSearchScope::requestBody})});
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
    EXPECT_EQ(*recorder.lastState(), SessionSearchState::completed(10'000));
    const auto& results = recorder.lastResults()->list();
    ASSERT_EQ(results.size(), 11u);
    EXPECT_EQ(results[0].matchCount(), 999);
    EXPECT_EQ(results[9].matchCount(), 999);
    EXPECT_EQ(results[10].matchCount(), 10);
    EXPECT_EQ(results[10].flow, flows[10]->flowID());
    EXPECT_EQ(searched, 11u);
}

TEST(SessionSearchManager, ResultsKeepTheGivenOrderAndComeBeforeTheEnd)
{
    auto flows = sessionFlows();
    std::reverse(flows.begin(), flows.end());
    SessionSearchManager manager;
    SearchRecorder recorder(manager);
    manager.search("needle", flows, {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
    ASSERT_GE(recorder.entries.size(), 2u);
    const auto& results = recorder.entries[recorder.entries.size() - 2];
    ASSERT_TRUE(results.isResults);
    EXPECT_EQ(summary(results.results.list()),
              "socket:webSocket=2 latin:respBody=1 packed:respBody=1 events:respBody=1 "
              "api:url=1 api:reqHeader=1 api:reqBody=4 api:respHeader=1");
    EXPECT_EQ(results.results.generation, recorder.lastState()->generation);
    // Grouped by origin already, in the order of each origin's first flow.
    ASSERT_TRUE(results.results.groups);
    QStringList hosts;
    for (const auto& group : *results.results.groups)
        hosts << group.host;
    EXPECT_EQ(hosts, (QStringList {"http://socket.test", "http://latin.test", "http://packed.test",
                                   "https://events.test:8443", "http://api.test"}));
    EXPECT_EQ(results.results.groups->back().matchesList.front(), &results.results.list().back());
}

// Holds a search after a chosen flow until released.
class FlowGate {
public:
    void install(SessionSearchManager& manager, size_t at)
    {
        manager.setAfterFlowForTesting([this, at](size_t index) {
            if (index != at)
                return;
            std::unique_lock lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    bool reached()
    {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

TEST(SessionSearchManager, CancelEndsARunningSearchWithoutResults)
{
    SessionSearchManager manager;
    FlowGate gate;
    gate.install(manager, 0);
    SearchRecorder recorder(manager);
    manager.search("needle", sessionFlows(), {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return gate.reached(); }));
    manager.cancel();
    EXPECT_EQ(manager.state(), SessionSearchState::cancelled());
    gate.release();
    // A search after it runs once the cancelled one has returned.
    manager.setAfterFlowForTesting({});
    manager.search("needle", sessionFlows(), {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.lastState()->kind == Kind::completed; }));

    std::vector<SessionSearchState> firstStates;
    for (const auto& entry : recorder.entries) {
        if (entry.isResults)
            EXPECT_TRUE(entry.results.generation == 2 || entry.results.isEmpty());
        else if (entry.state.generation == 1)
            firstStates.push_back(entry.state);
    }
    ASSERT_FALSE(firstStates.empty());
    EXPECT_EQ(firstStates.back(), SessionSearchState::cancelled());
    EXPECT_EQ(recorder.lastState()->generation, 2u);
}

TEST(SessionSearchManager, AnOlderSearchNeverPublishesAfterANewerOneStarted)
{
    SessionSearchManager manager;
    FlowGate gate;
    gate.install(manager, 1);
    SearchRecorder recorder(manager);
    manager.search("needle", sessionFlows(), {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return gate.reached(); }));
    // The newer search starts while the older one is between two flows; it
    // waits on the queue behind it.
    manager.search("compressed", sessionFlows(), {false, false, false, FlowSearchScope::all});
    gate.release();
    ASSERT_TRUE(testing::spinUntil([&] {
        auto s = recorder.lastState();
        return s->generation == 2 && s->kind == Kind::completed;
    }));
    testing::spinFor(std::chrono::milliseconds(50));
    bool newerStarted = false;
    for (const auto& entry : recorder.entries) {
        const uint64_t generation = entry.isResults ? entry.results.generation : entry.state.generation;
        if (generation == 2)
            newerStarted = true;
        else if (newerStarted)
            ADD_FAILURE() << "a publication of generation " << generation << " after the newer search began";
    }
    EXPECT_EQ(summary(recorder.lastResults()->list()), "packed:respBody=1");
}

TEST(SessionSearchManager, ManyFlowsAreSearchedInParallelInOrderAndUnderTheCaps)
{
    // Flow i holds i % 7 matches; at most 5 a flow and 1,000 in all.
    const size_t count = SessionSearchManager::parallelFrom * 3 + 17;
    std::vector<std::shared_ptr<Flow>> flows;
    for (size_t i = 0; i < count; ++i) {
        std::string body;
        for (size_t k = 0; k < i % 7; ++k)
            body += "needle ";
        flows.push_back(recordedFlow({"POST",
                                      "http://many.test/" + std::to_string(i),
                                      {{"Content-Type", "text/plain"}},
                                      body,
                                      std::nullopt,
                                      "",
                                      {}}));
    }
    for (const auto& limits : std::vector<SessionSearchLimits> {{5, 1000}, {5, 1'000'000}, {999, 7}}) {
        SCOPED_TRACE(limits.total);
        std::vector<std::pair<QUuid, int64_t>> expected;
        int64_t left = limits.total;
        for (size_t i = 0; i < count && left > 0; ++i) {
            const int64_t n = std::min<int64_t>({static_cast<int64_t>(i % 7), limits.perFlow, left});
            if (n > 0)
                expected.emplace_back(flows[i]->flowID(), n);
            left -= n;
        }
        SessionSearchManager manager(CustomScheduler::main(), limits);
        SearchRecorder recorder(manager);
        manager.search("needle", flows, {false, false, false, S({FlowSearchScope::requestBody})});
        ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
        std::vector<std::pair<QUuid, int64_t>> found;
        for (const auto& flow : recorder.lastResults()->list())
            found.emplace_back(flow.flow, flow.matchCount());
        EXPECT_EQ(found, expected);
        EXPECT_EQ(*recorder.lastState(), SessionSearchState::completed(limits.total - left));
    }

    // Cancelled while the helpers are at it: no results, and the queue
    // takes the next search.
    SessionSearchManager manager;
    FlowGate gate;
    gate.install(manager, SessionSearchManager::parallelFrom + 1);
    SearchRecorder recorder(manager);
    manager.search("needle", flows, {false, false, false, S({FlowSearchScope::requestBody})});
    ASSERT_TRUE(testing::spinUntil([&] { return gate.reached(); }));
    manager.cancel();
    gate.release();
    manager.setAfterFlowForTesting({});
    manager.search("needle", {flows[1]}, {false, false, false, S({FlowSearchScope::requestBody})});
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.lastState()->kind == Kind::completed; }));
    for (const auto& entry : recorder.entries) {
        if (entry.isResults && entry.results.generation == 1) {
            EXPECT_TRUE(entry.results.isEmpty());
        }
    }
    EXPECT_EQ(recorder.lastResults()->list().size(), 1u);
}

TEST(SessionSearchManager, ItsThreadsRunBelowTheMainLoop)
{
    // Few flows are searched on the queue alone, many on helpers too: each
    // thread that searched one runs at the search's nice value; the main
    // loop keeps its own.
    errno = 0;
    const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    for (const size_t count : {size_t {4}, SessionSearchManager::parallelFrom + 44}) {
        SCOPED_TRACE(count);
        std::vector<std::shared_ptr<Flow>> flows;
        for (size_t i = 0; i < count; ++i)
            flows.push_back(
                recordedFlow({"GET", "http://low.test/" + std::to_string(i), {}, "", std::nullopt, "", {}}));
        std::mutex mutex;
        std::map<pid_t, int> nices;
        SessionSearchManager manager;
        manager.setAfterFlowForTesting([&](size_t) {
            std::lock_guard lock(mutex);
            nices[gettid()] = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        SearchRecorder recorder(manager);
        manager.search("low", flows, {false, false, false, S({FlowSearchScope::url})});
        ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
        EXPECT_EQ(*recorder.lastState(), SessionSearchState::completed(static_cast<int64_t>(count)));
        std::lock_guard lock(mutex);
        ASSERT_FALSE(nices.empty());
        EXPECT_EQ(nices.count(gettid()), 0u);
        for (const auto& [thread, nice] : nices)
            EXPECT_EQ(nice, std::max(mainNice, sessionSearchThreadNice)) << thread;
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), mainNice);
}

TEST(SessionSearchManager, CancelAndClearAfterTheEnd)
{
    SessionSearchManager manager;
    SearchRecorder recorder(manager);
    manager.search("needle", sessionFlows(), {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
    manager.cancel();
    EXPECT_EQ(manager.state(), SessionSearchState::completed(12));

    manager.clear();
    EXPECT_EQ(manager.state(), SessionSearchState::idle());
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.lastState()->kind == Kind::idle; }));
    EXPECT_TRUE(recorder.lastResults()->isEmpty());

    // Clear does nothing while a search runs.
    FlowGate gate;
    gate.install(manager, 0);
    manager.search("needle", sessionFlows(), {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return gate.reached(); }));
    manager.clear();
    EXPECT_TRUE(manager.state().isSearching());
    gate.release();
    ASSERT_TRUE(testing::spinUntil([&] { return manager.state().kind == Kind::completed; }));
}

TEST(SessionSearchManager, ProgressCountsOnlyTheFlowsWithAnOrigin)
{
    // Five flows with an origin among ten; the search is held long enough
    // after the third of them that a progress is due.
    std::vector<std::shared_ptr<Flow>> flows;
    for (int i = 0; i < 5; ++i) {
        flows.push_back(recordedFlow({"GET", "/none", {}, "", std::nullopt, "", {}}));
        flows.push_back(recordedFlow({"GET", "http://p.test/" + std::to_string(i), {}, "", std::nullopt, "", {}}));
    }
    for (auto& f : flows)
        ASSERT_EQ(f->url()->origin().has_value(), f->url()->string().startsWith("http"));
    SessionSearchManager manager;
    manager.setAfterFlowForTesting([](size_t index) {
        if (index == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    SearchRecorder recorder(manager);
    manager.search("p", flows, {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
    std::vector<double> progress;
    for (const auto& entry : recorder.entries)
        if (!entry.isResults && entry.state.isSearching())
            progress.push_back(entry.state.progress);
    EXPECT_NE(std::find(progress.begin(), progress.end(), 0.6), progress.end());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 1.0);
}

TEST(SessionSearchManager, ProgressCountsFlowsSearchedByAnyHelper)
{
    // Searched in parallel, the first block held: the others' flows count.
    if (std::thread::hardware_concurrency() < 3)
        VARDUN_SKIP_BY_DESIGN() << "one helper thread only (fewer than three hardware threads)";
    std::vector<std::shared_ptr<Flow>> flows;
    for (size_t i = 0; i < SessionSearchManager::parallelFrom + 44; ++i)
        flows.push_back(recordedFlow({"GET", "http://p.test/" + std::to_string(i), {}, "", std::nullopt, "", {}}));
    SessionSearchManager manager;
    FlowGate gate;
    gate.install(manager, 1);
    SearchRecorder recorder(manager);
    manager.search("p", flows, {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return gate.reached(); }));
    EXPECT_TRUE(testing::spinUntil([&] {
        const auto state = recorder.lastState();
        return state && state->isSearching() && state->progress > 0.5;
    }));
    gate.release();
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
    ASSERT_TRUE(recorder.lastResults());
    EXPECT_EQ(recorder.lastResults()->list().size(), flows.size());
}

TEST(SessionSearchManager, TheOriginsTheLoopLeavesAreReadOnTheQueueAsTheURLsWouldRead)
{
    // More flows than the loop reads in search()'s turn: the rest are read
    // on the queue from the engine's bytes. Among them flows without an
    // origin (skipped), hosts in capitals (origins in lower case), and runs
    // of one origin.
    std::vector<std::shared_ptr<Flow>> flows;
    const size_t count = SessionSearchManager::originsPerTurn + 9'000;
    flows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string url = "http://many.test/" + std::to_string(i);
        if (i % 1000 == 7)
            url = "/no-origin/" + std::to_string(i);
        else if (i % 1000 == 8)
            url = "HTTPS://Upper.TEST:8443/" + std::to_string(i);
        flows.push_back(recordedFlow({"GET", url, {}, "", std::nullopt, "", {}}));
    }
    SessionSearchManager manager;
    SearchRecorder recorder(manager);
    manager.search("/", flows, {false, false, false, S({FlowSearchScope::url})});
    EXPECT_TRUE(manager.state().isSearching()); // the rest are read on the queue
    ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
    const auto results = recorder.lastResults();
    ASSERT_TRUE(results);
    const auto& list = results->list();
    ASSERT_EQ(list.size(), count - count / 1000 - (count % 1000 > 7 ? 1 : 0));
    int64_t matches = 0;
    for (const auto& found : list)
        matches += found.matchCount();
    EXPECT_EQ(manager.state(), SessionSearchState::completed(matches));
    size_t next = 0;
    for (const auto& found : list) {
        while (flows[next]->flowID() != found.flow)
            ASSERT_LT(++next, flows.size());
        const auto& flow = flows[next];
        ASSERT_TRUE(found.url);
        EXPECT_EQ(found.url->string(), flow->url()->string());
        ASSERT_EQ(found.origin, flow->url()->origin().value_or("?")) << next;
    }
    EXPECT_EQ(list.back().flow, flows.back()->flowID());
}

TEST(SessionSearchManager, HelperThreadsThatFailToStartOrThrowEndTheSearchNotTheProcess)
{
    // Many flows: origins read on the queue's helpers, then searched on
    // them; few: read on the loop, searched on the queue alone or, from
    // parallelFrom on, on helpers.
    if (std::thread::hardware_concurrency() < 3)
        VARDUN_SKIP_BY_DESIGN() << "one helper thread only (fewer than three hardware threads)";
    const size_t many = SessionSearchManager::originsPerTurn + 9'000;
    const size_t parallel = SessionSearchManager::parallelFrom + 44;
    const auto noStart = [](unsigned from) {
        return [from](unsigned index) {
            if (index >= from)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
    };
    const auto throwAt = [](size_t at) {
        return [at](size_t index) {
            if (index == at)
                throw std::runtime_error("flow broke");
        };
    };
    struct Case {
        const char* name;
        size_t flows;
        std::function<void(unsigned)> helperStart;
        std::function<void(size_t)> afterFlow;
        bool completes;
    };
    const std::vector<Case> cases {
        {"one helper of several starts", many, noStart(1), {}, true},
        {"no helper starts: the queue reads and searches alone", many, noStart(0), {}, true},
        {"no helper starts for a search of few flows", parallel, noStart(0), {}, true},
        {"the second start throws while the first helper runs",
         many,
         [](unsigned index) {
             if (index == 1)
                 throw std::runtime_error("no more threads");
         },
         {},
         false},
        {"a flow throws on a helper", parallel, {}, throwAt(100), false},
        {"a flow throws on the queue", 4, {}, throwAt(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Flow>> flows;
        flows.reserve(c.flows);
        for (size_t i = 0; i < c.flows; ++i)
            flows.push_back(
                recordedFlow({"GET", "http://helpers.test/" + std::to_string(i), {}, "", std::nullopt, "", {}}));
        SessionSearchManager manager;
        manager.setHelperStartForTesting(c.helperStart);
        manager.setAfterFlowForTesting(c.afterFlow);
        SearchRecorder recorder(manager);
        manager.search("helpers", flows, {false, false, false, S({FlowSearchScope::url})});
        ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
        const auto state = *recorder.lastState();
        if (c.completes) {
            EXPECT_EQ(state, SessionSearchState::completed(static_cast<int64_t>(c.flows)));
            ASSERT_TRUE(recorder.lastResults());
            EXPECT_EQ(recorder.lastResults()->list().size(), c.flows);
            continue;
        }
        EXPECT_EQ(state.kind, Kind::failed);
        EXPECT_TRUE(state.message.startsWith("The search stopped: ")) << state.message.toStdString();
        // The queue goes on: the next search runs.
        manager.setHelperStartForTesting({});
        manager.setAfterFlowForTesting({});
        manager.search("helpers", {flows.front()}, {false, false, false, S({FlowSearchScope::url})});
        ASSERT_TRUE(
            testing::spinUntil([&] { return recorder.hasFinalState() && recorder.lastState()->kind != Kind::failed; }));
        EXPECT_EQ(*recorder.lastState(), SessionSearchState::completed(1, manager.generation()));
    }
}

TEST(SessionSearchManager, ASearchCancelledBeforeTheQueueTakesItSearchesNothing)
{
    // The queue is held by a first search inside its first flow; a large
    // search queued behind it is cancelled, then the queue let go.
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
    int calls = 0;
    SessionSearchManager manager;
    manager.setAfterFlowForTesting([&](size_t) {
        std::unique_lock lock(mutex);
        if (++calls > 1)
            return;
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    manager.search("needle", sessionFlows(), {false, false, false, FlowSearchScope::all});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reached; }));
    }
    std::vector<std::shared_ptr<Flow>> flows;
    for (size_t i = 0; i < SessionSearchManager::originsPerTurn + 5; ++i)
        flows.push_back(recordedFlow({"GET", "http://many.test/" + std::to_string(i), {}, "", std::nullopt, "", {}}));
    manager.search("many", flows, {false, false, false, S({FlowSearchScope::url})});
    manager.cancel();
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(manager.state(), SessionSearchState::cancelled());
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1) << "a cancelled search searched a flow";
}

TEST(SessionSearchManager, GoingAwayWhileOriginsAreReadLetsGoOfTheFlows)
{
    std::vector<std::shared_ptr<Flow>> flows;
    const size_t count = SessionSearchManager::originsPerTurn * 2 + 5;
    flows.reserve(count);
    for (size_t i = 0; i < count; ++i)
        flows.push_back(recordedFlow({"GET", "http://gone.test/" + std::to_string(i), {}, "", std::nullopt, "", {}}));
    {
        auto first = std::make_unique<SessionSearchManager>();
        SessionSearchManager second;
        SearchRecorder recorder(second);
        // Two searches read origins at once; one manager goes between turns.
        first->search("gone", flows, {false, false, false, S({FlowSearchScope::url})});
        second.search("gone", flows, {false, false, false, S({FlowSearchScope::url})});
        testing::spinFor(std::chrono::milliseconds(5));
        first.reset();
        ASSERT_TRUE(testing::spinUntil([&] { return recorder.hasFinalState(); }));
        EXPECT_EQ(second.state(), SessionSearchState::completed(static_cast<int64_t>(count)));
    }
    // Every reference the searches took is let go, on later turns.
    EXPECT_TRUE(testing::spinUntil([&] {
        return std::all_of(flows.begin(), flows.end(), [](const auto& flow) { return flow.use_count() == 1; });
    }));
}

TEST(SessionSearchManager, GoingAwayDuringASearchCancelsIt)
{
    auto manager = std::make_unique<SessionSearchManager>();
    FlowGate gate;
    gate.install(*manager, 0);
    manager->search("needle", sessionFlows(), {false, false, false, FlowSearchScope::all});
    ASSERT_TRUE(testing::spinUntil([&] { return gate.reached(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.release();
    });
    manager.reset(); // waits for the held flow, then the worker sees the cancellation
    releaser.join();
    testing::spinFor(std::chrono::milliseconds(20)); // the flows are let go on the loop
}

} // namespace
} // namespace vardun
