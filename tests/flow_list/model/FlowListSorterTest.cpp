#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowListSorter.h"
#include "flow_list/model/FlowSorting.h"

#include "tests/flow_list/model/FlowListTestFlows.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <span>
#include <thread>

namespace vardun::testing {
namespace {

using Case = FlowListColumn::Case;
using Phase = FlowSortProgress::Phase;

const FlowSortDescriptor kMethodAscending(Case::method, true);
const FlowSortDescriptor kMethodDescending(Case::method, false);

// Flows with methods cycling through three values and numbers 1, 2, ...
std::vector<std::shared_ptr<Flow>> methodFlows(int count, int firstNumber = 1)
{
    static const char* methods[] = {"PUT", "GET", "DELETE"};
    std::vector<FlowRecipe> recipes;
    for (int i = 0; i < count; ++i)
        recipes.push_back({.number = firstNumber + i, .request = requestWire(methods[i % 3], "/")});
    return makeFlows(recipes);
}

class FlowListSorterTest : public ::testing::Test {
protected:
    FlowListSorterTest()
    {
        sorter.setSynchronousLimit(0);
        resultsSubscription = sorter.results().sink([this](const FlowSortResult& r) { results.push_back(r); });
        progressSubscription = sorter.progress().sink([this](const FlowSortProgress& p) { progress.push_back(p); });
    }

    bool waitForResults(size_t count)
    {
        return spinUntil([&] { return results.size() >= count && !sorter.isSorting(); });
    }
    // The display order the sync sort gives for the list as it is now.
    std::vector<int32_t> expectedOrder(const FlowSortDescriptor& d) const
    {
        return sortedFlowIndexes(list.allFlows(), d.column(), d.ascending());
    }

    FlowList list;
    FlowListSorter sorter {list};
    std::vector<FlowSortResult> results;
    std::vector<FlowSortProgress> progress;
    AnyCancellable resultsSubscription;
    AnyCancellable progressSubscription;
};

TEST_F(FlowListSorterTest, ShortListsAndArrivalOrderAreAnsweredAtOnce)
{
    sorter.setSynchronousLimit(FlowListSorter::kDefaultSynchronousLimit);
    list.append(methodFlows(5));
    const quint64 generation = sorter.sort(kMethodAscending);
    ASSERT_EQ(results.size(), 1u) << "sent before sort() returned";
    EXPECT_EQ(results[0].generation, generation);
    EXPECT_EQ(results[0].order, expectedOrder(kMethodAscending));
    EXPECT_FALSE(sorter.isSorting());
    EXPECT_TRUE(progress.empty()) << "nothing to show for a sort that never waits";

    const quint64 none = sorter.sort(std::nullopt);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_GT(none, generation);
    EXPECT_EQ(results[1].order, (std::vector<int32_t> {0, 1, 2, 3, 4}));
}

TEST_F(FlowListSorterTest, ALongSortReadsInSlicesThenSortsAndReportsEachPhase)
{
    list.append(methodFlows(500));
    sorter.setSliceBudget(std::chrono::milliseconds(0)); // one step of flows per slice
    const quint64 generation = sorter.sort(kMethodDescending);
    EXPECT_TRUE(results.empty()) << "nothing is read inside sort()";
    EXPECT_TRUE(sorter.isSorting());
    ASSERT_TRUE(waitForResults(1));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].generation, generation);
    EXPECT_EQ(results[0].order, expectedOrder(kMethodDescending));

    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress.front(), (FlowSortProgress {generation, Phase::readingKeys, 0}));
    EXPECT_EQ(progress.back(), FlowSortProgress {});
    const auto firstSorting = std::find_if(progress.begin(), progress.end(),
                                           [](const FlowSortProgress& p) { return p.phase == Phase::sorting; });
    ASSERT_NE(firstSorting, progress.end());
    EXPECT_GT(firstSorting - progress.begin(), 2) << "several slices of reading";
    EXPECT_TRUE(std::is_sorted(progress.begin(), firstSorting,
                               [](const auto& a, const auto& b) { return a.fraction < b.fraction; }));
}

TEST_F(FlowListSorterTest, AnotherSortCancelsTheOneInFlightAndArrivalOrderCancelsAll)
{
    list.append(methodFlows(50));
    sorter.sort(kMethodAscending);
    const quint64 descending = sorter.sort(kMethodDescending);
    ASSERT_TRUE(waitForResults(1));
    spinFor(std::chrono::milliseconds(50));
    ASSERT_EQ(results.size(), 1u) << "the cancelled request sends nothing";
    EXPECT_EQ(results[0].generation, descending);
    EXPECT_EQ(results[0].order, expectedOrder(kMethodDescending));

    sorter.sort(kMethodAscending);
    sorter.sort(FlowSortDescriptor(Case::statusCode, true));
    const quint64 arrival = sorter.sort(std::nullopt);
    EXPECT_FALSE(sorter.isSorting());
    spinFor(std::chrono::milliseconds(50));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].generation, arrival);
    EXPECT_EQ(progress.back(), FlowSortProgress {}) << "the window hides its indicator";
}

// Flows arriving faster than the sort finishes: the sort in flight finishes
// and its order is adapted to the list; one more sort then covers every
// request made meanwhile.
TEST_F(FlowListSorterTest, RepeatedRequestsForTheSameSortRunOnceMoreAfterTheOneInFlight)
{
    list.append(methodFlows(30));
    const quint64 first = sorter.sort(kMethodAscending);
    list.append(methodFlows(3, 100));
    sorter.sort(kMethodAscending);
    list.append(methodFlows(3, 200));
    const quint64 last = sorter.sort(kMethodAscending);
    ASSERT_TRUE(waitForResults(2));
    spinFor(std::chrono::milliseconds(50));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].generation, first);
    // The first order is of the 30 flows, with the 6 appended since at the end.
    auto expected = sortedFlowIndexes({list.allFlows().begin(), list.allFlows().begin() + 30}, Case::method, true);
    for (int32_t i = 30; i < 36; ++i)
        expected.push_back(i);
    EXPECT_EQ(results[0].order, expected);
    EXPECT_EQ(results[1].generation, last);
    EXPECT_EQ(results[1].order, expectedOrder(kMethodAscending));
}

TEST_F(FlowListSorterTest, AnOrderIsAdaptedToFlowsRemovedAndAppendedMeanwhile)
{
    list.append(methodFlows(40));
    sorter.sort(kMethodAscending);
    // Rows are positions in arrival order here: no order is installed yet.
    const auto removedIDs = list.removeRows({0, 5, 39});
    const auto appended = methodFlows(4, 1000);
    list.append(appended);
    ASSERT_TRUE(waitForResults(1));

    auto order = results[0].order;
    ASSERT_EQ(order.size(), 41u);
    const std::vector<int32_t> tail(order.end() - 4, order.end());
    EXPECT_EQ(tail, (std::vector<int32_t> {37, 38, 39, 40})) << "appended flows follow in arrival order";
    order.resize(37);
    std::vector<std::shared_ptr<Flow>> survivors(list.allFlows().begin(), list.allFlows().begin() + 37);
    EXPECT_EQ(order, sortedFlowIndexes(survivors, Case::method, true)) << "the survivors in sorted order";
    list.setOrder(results[0].order);
    for (const auto& flow : list.displayedFlows())
        EXPECT_FALSE(removedIDs.contains(flow->flowID()));
}

// A complete flow's key is read once and kept; a running flow's is read
// again on every sort, and so are notes, which the user edits at any time.
TEST_F(FlowListSorterTest, KeysOfCompleteFlowsAreKeptAndOthersReadAgain)
{
    const std::string ok = responseWire(200);
    auto running = makeFlow({.number = 1});
    auto done = makeFlow({.number = 2, .response = ok, .complete = true});
    auto other = makeFlow({.number = 3, .response = ok, .complete = true, .rulesModified = true});
    list.append({running.flow, done.flow, other.flow});

    const FlowSortDescriptor byStatus(Case::statusCode, true);
    sorter.sort(byStatus);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results.back().order, (std::vector<int32_t> {0, 1, 2}));
    running.respond(responseWire(500))->setCompleted(true);
    running.flow->request()->setCompleted(true);
    sorter.sort(byStatus);
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(results.back().order, (std::vector<int32_t> {1, 2, 0})) << "the running flow's key was read again";

    const FlowSortDescriptor byRules(Case::rulesModified, true);
    sorter.sort(byRules);
    ASSERT_TRUE(waitForResults(3));
    EXPECT_EQ(results.back().order, (std::vector<int32_t> {2, 0, 1}));
    // Complete flows do not change; the engine is made to here only to show
    // that their keys are not read again until the kept keys are dropped.
    done.engine->setRulesModified(true);
    sorter.sort(FlowSortDescriptor(Case::rulesModified, false));
    ASSERT_TRUE(waitForResults(4));
    EXPECT_EQ(results.back().order, (std::vector<int32_t> {1, 0, 2})) << "kept keys, the other direction";
    sorter.invalidateKeys();
    sorter.sort(byRules);
    ASSERT_TRUE(waitForResults(5));
    EXPECT_EQ(results.back().order, (std::vector<int32_t> {1, 2, 0}));

    const FlowSortDescriptor byNotes(Case::notes, true);
    done.engine->setNotes("b");
    other.engine->setNotes("c");
    sorter.sort(byNotes);
    ASSERT_TRUE(waitForResults(6));
    EXPECT_EQ(results.back().order, (std::vector<int32_t> {0, 1, 2}));
    done.engine->setNotes("d");
    sorter.sort(byNotes);
    ASSERT_TRUE(waitForResults(7));
    EXPECT_EQ(results.back().order, (std::vector<int32_t> {0, 2, 1}));
    EXPECT_GT(sorter.keptKeyBytes(), 0u);
}

// The Full URL's keys are read on the sorting thread from flows borrowed at
// the request, while the main thread lists new flows and lets others go, and
// the engine goes on recording the flows' bodies on a thread of its own. The
// order is that of the flows listed at the request, adapted to the list as it
// is when sent; a flow the list let go of lives until its key was read.
TEST_F(FlowListSorterTest, FullURLKeysAreReadOffTheMainThreadWhileTheListAndItsFlowsChange)
{
    const FlowSortDescriptor byURL(Case::url, true);
    std::vector<std::shared_ptr<ostra::http::Message>> recorded;
    // Hosts and paths scrambled, many equal URLs, some without a scheme.
    const auto urlFlows = [&](int count, int firstNumber, bool record = false) {
        std::vector<std::shared_ptr<Flow>> flows;
        for (int i = 0; i < count; ++i) {
            const int n = firstNumber + i;
            const std::string host = "h" + std::to_string(n * 7919 % 31) + ".test";
            const std::string request = n % 97 == 0
                                            ? requestWire("CONNECT", host + ":443", "Host: " + host + ":443\r\n")
                                            : requestWire("POST", "http://" + host + "/p" + std::to_string(n % 11),
                                                          "Host: " + host + "\r\nTransfer-Encoding: chunked\r\n");
            TestFlow made = makeFlow({.number = n, .request = request});
            if (record && n % 97 != 0) // a CONNECT has no body of its own
                recorded.push_back(made.engine->request());
            flows.push_back(std::move(made.flow));
        }
        return flows;
    };
    list.append(urlFlows(3000, 1, true));
    ASSERT_FALSE(recorded.empty());

    std::atomic<bool> done {false};
    std::thread engine([&] {
        const std::string chunk(64, 'x');
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        for (int round = 0; round < 20 && !done; ++round) {
            for (const auto& message : recorded)
                message->body->raw().append(bytes);
        }
    });
    sorter.setSplitReadingLimit(1000); // two readers, each over half of the flows
    const quint64 generation = sorter.sort(byURL);
    EXPECT_TRUE(results.empty()) << "nothing is read inside sort()";
    std::weak_ptr<Flow> letGo = list.allFlows()[10];
    // Rows are positions in arrival order here: no order is installed yet.
    (void)list.takeRows({0, 10, 2999});
    EXPECT_FALSE(letGo.expired()) << "the sorter's borrowed flows keep it until its key was read";
    list.append(urlFlows(40, 5000));
    const bool answered = waitForResults(1);
    done = true;
    engine.join();
    ASSERT_TRUE(answered);

    EXPECT_EQ(results[0].generation, generation);
    auto order = results[0].order;
    ASSERT_EQ(order.size(), 3037u);
    std::vector<int32_t> appended(order.begin() + 2997, order.end());
    std::vector<int32_t> arrival(40);
    std::iota(arrival.begin(), arrival.end(), 2997);
    EXPECT_EQ(appended, arrival) << "appended flows follow in arrival order";
    order.resize(2997);
    const std::vector<std::shared_ptr<Flow>> survivors(list.allFlows().begin(), list.allFlows().begin() + 2997);
    EXPECT_EQ(order, sortedFlowIndexes(survivors, Case::url, true));
    EXPECT_TRUE(letGo.expired()) << "let go on the main thread once read";

    // The next request reads only the flows listed since: URLs never change.
    list.setOrder(results[0].order);
    list.append(urlFlows(30, 6000));
    sorter.sort(byURL);
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(results[1].order, expectedOrder(byURL));
}

// Destroyed between slices of reading, or with its thread's work (or the
// result it posted) pending: nothing runs on the sorter afterwards.
TEST_F(FlowListSorterTest, ASorterCanBeDestroyedInFlight)
{
    list.append(methodFlows(200));
    for (const bool untilSorting : {false, true}) {
        auto early = std::make_unique<FlowListSorter>(list);
        early->setSynchronousLimit(0);
        early->setSliceBudget(std::chrono::milliseconds(untilSorting ? 100 : 0));
        Phase phase = Phase::idle;
        auto subscription = early->progress().sink([&](const FlowSortProgress& p) { phase = p.phase; });
        early->sort(kMethodAscending);
        if (untilSorting) {
            // One pass of the event loop at a time: the slice that sends the
            // sorting phase hands the keys to the thread, and a spin of 10 ms
            // could deliver the thread's result (and the idle phase) right
            // after it. A pass delivers only what was posted before it began.
            QElapsedTimer waited;
            waited.start();
            while (phase != Phase::sorting && waited.elapsed() < 10'000) {
                QCoreApplication::processEvents();
                QThread::usleep(200);
            }
            ASSERT_EQ(phase, Phase::sorting);
        }
        EXPECT_TRUE(early->isSorting());
        early.reset();
        spinFor(std::chrono::milliseconds(20));
    }
}

} // namespace
} // namespace vardun::testing
