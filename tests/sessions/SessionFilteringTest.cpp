#include "sessions/Session.h"
#include "sessions/SessionFiltering.h"

#include "tests/sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vardun {
namespace {

using testing::makeFlow;
using testing::ManualScheduler;
using testing::ScriptedFilter;
using Eval = SessionFilterEvaluation;
using Trigger = SessionRematchTrigger;
using FlowList = Session::FlowList;

constexpr auto kPoll = std::chrono::milliseconds(500);

TEST(SessionRematchTrigger, SetOperations)
{
    const Trigger both {Trigger::responseHeadAvailable, Trigger::poll};
    EXPECT_EQ(both.rawValue(), 9);
    EXPECT_EQ(Trigger().rawValue(), 0);
    EXPECT_TRUE(Trigger().isEmpty());
    EXPECT_TRUE(both.contains(Trigger::poll));
    EXPECT_FALSE(both.contains(Trigger::requestCompleted));
    EXPECT_EQ((both | Trigger::responseCompleted).rawValue(), 13);
    EXPECT_EQ((both & Trigger::poll), Trigger::poll);
    EXPECT_EQ(both.symmetricDifference({Trigger::poll, Trigger::requestCompleted}).rawValue(), 3);
    EXPECT_EQ(both.subtracting(Trigger::poll), Trigger::responseHeadAvailable);
    EXPECT_TRUE(Trigger::poll.isSubset(both));
    EXPECT_TRUE(both.isDisjoint(Trigger::requestCompleted));
    EXPECT_NE(Eval::pending(Trigger::poll), Eval::pending(Trigger::requestCompleted));
    EXPECT_EQ(Eval::pending(Trigger::poll), Eval::pending(Trigger::poll));
    EXPECT_NE(Eval::match(), Eval::noMatch());
}

class SessionFilteringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        sub = session->filteredFlowsPublisher().sink(
            [this](const Session::FilteredFlows& p) { published.push_back(p); });
    }

    FlowList admit(int count)
    {
        FlowList flows;
        for (int i = 0; i < count; ++i) {
            flows.push_back(makeFlow());
            session->appendFlow(flows.back());
        }
        session->evaluateFlows(flows, FlowAdditionAction::supplement);
        return flows;
    }

    ManualScheduler scheduler;
    std::shared_ptr<Session> session;
    std::vector<Session::FilteredFlows> published;
    AnyCancellable sub;
};

TEST_F(SessionFilteringTest, AnyFlowShowsEveryFlowInSupplements)
{
    auto flows = admit(2);
    session->evaluateFlows({}, FlowAdditionAction::supplement);
    ASSERT_EQ(published.size(), 1u) << "an empty supplement is not sent";
    EXPECT_EQ(published[0], (Session::FilteredFlows {flows, FlowAdditionAction::supplement}));
    EXPECT_TRUE(session->customFilters()[0]->isMatch(*flows[0]));

    published.clear();
    session->evaluateFlows(flows, FlowAdditionAction::supplement);
    EXPECT_TRUE(published.empty()) << "decided flows are not asked again";
}

TEST_F(SessionFilteringTest, EveryFilterChangePublishesOneReplace)
{
    auto flows = admit(3);
    auto none = std::make_shared<ScriptedFilter>(Eval::noMatch());
    const std::vector<std::function<void()>> changes {
        [&] { session->setCustomFilters({none}); },
        [&] { session->setCustomFilters({}); },
        [&] { session->setQuickFilters(none); },
        [&] { session->setQuickFilters(nullptr); },
        [&] { session->setSearchBarFilter(std::make_shared<ScriptedFilter>()); },
        [&] { session->rematchAllFlows(); },
    };
    const std::vector<FlowList> expected {{}, flows, {}, flows, flows, flows};
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        published.clear();
        changes[i]();
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0], (Session::FilteredFlows {expected[i], FlowAdditionAction::replace}));
    }
    ASSERT_EQ(session->customFilters().size(), 1u) << "an empty list holds AnyFlow";
    EXPECT_NE(dynamic_cast<const AnyFlow*>(session->customFilters()[0].get()), nullptr);
}

// The three tiers: search bar and quick filters must pass, any custom filter passes.
TEST_F(SessionFilteringTest, CombinesTheThreeTiers)
{
    const auto pending = [](Trigger t) { return Eval::pending(t); };
    const Trigger head = Trigger::responseHeadAvailable, done = Trigger::responseCompleted;
    struct Case {
        const char* name;
        std::optional<Eval> search, quick;
        std::vector<Eval> custom;
        // match, noMatch, or pending with these triggers
        Eval outcome;
        std::vector<bool> customAsked;
    };
    const Case cases[] = {
        {"custom no then match",
         Eval::match(),
         std::nullopt,
         {Eval::noMatch(), Eval::match()},
         Eval::match(),
         {true, true}},
        {"first custom match stops",
         std::nullopt,
         std::nullopt,
         {Eval::match(), Eval::noMatch()},
         Eval::match(),
         {true, false}},
        {"all custom no",
         std::nullopt,
         Eval::match(),
         {Eval::noMatch(), Eval::noMatch()},
         Eval::noMatch(),
         {true, true}},
        {"custom no and pending",
         Eval::match(),
         std::nullopt,
         {Eval::noMatch(), pending(done)},
         pending(done),
         {true, true}},
        {"custom pendings unite",
         std::nullopt,
         std::nullopt,
         {pending(head), pending(Trigger::poll)},
         pending(head | Trigger::poll),
         {true, true}},
        {"search pending, custom match", pending(head), std::nullopt, {Eval::match()}, pending(head), {true}},
        {"search and quick pending unite", pending(head), pending(done), {Eval::match()}, pending(head | done), {true}},
        {"search pending joins custom pending",
         pending(head),
         std::nullopt,
         {pending(done)},
         pending(head | done),
         {true}},
        {"search no decides at once", Eval::noMatch(), Eval::match(), {Eval::match()}, Eval::noMatch(), {false}},
        {"quick no decides at once", Eval::match(), Eval::noMatch(), {Eval::match()}, Eval::noMatch(), {false}},
        {"pending without triggers never matches", pending({}), std::nullopt, {Eval::match()}, Eval::noMatch(), {true}},
        {"custom pending without triggers", std::nullopt, std::nullopt, {pending({})}, Eval::noMatch(), {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.search)
            session->setSearchBarFilter(std::make_shared<ScriptedFilter>(*c.search));
        if (c.quick)
            session->setQuickFilters(std::make_shared<ScriptedFilter>(*c.quick));
        std::vector<std::shared_ptr<ScriptedFilter>> custom;
        Session::FilterList list;
        for (const auto& answer : c.custom) {
            custom.push_back(std::make_shared<ScriptedFilter>(answer));
            list.push_back(custom.back());
        }
        session->setCustomFilters(list);
        for (auto& f : custom)
            f->resetAsked();
        published.clear();

        auto flow = admit(1)[0];
        const QUuid id = flow->flowID();
        EXPECT_EQ(published.size(), c.outcome.isMatch() ? 1u : 0u);
        EXPECT_EQ(session->isResolved(id), !c.outcome.isPending());
        EXPECT_EQ(session->pendingTriggers(id),
                  c.outcome.isPending() ? std::optional<Trigger>(c.outcome.triggers()) : std::nullopt);
        EXPECT_EQ(session->hasPollRematchTimer(), c.outcome.triggers().contains(Trigger::poll));
        for (size_t i = 0; i < custom.size(); ++i)
            EXPECT_EQ(custom[i]->asked() > 0, c.customAsked[i]) << "custom filter " << i;
    }
}

TEST_F(SessionFilteringTest, ProgressedFlowsAreAskedAgainUntilDecided)
{
    auto filter = std::make_shared<ScriptedFilter>(Eval::pending(Trigger::responseCompleted));
    session->setCustomFilters({std::make_shared<ScriptedFilter>(Eval::noMatch()), filter});
    auto flows = admit(2);
    EXPECT_EQ(session->pendingTriggers(flows[0]->flowID()), Trigger::responseCompleted);

    // Any progress asks again, whatever the set names; still open stays open.
    filter->resetAsked();
    session->rematchFlows({flows[0]});
    EXPECT_EQ(filter->asked(), 1);
    EXPECT_TRUE(published.size() == 1u && published[0].first.empty()) << "only the replace of the filter change";

    filter->answer(*flows[0], Eval::match());
    filter->answer(*flows[1], Eval::noMatch());
    published.clear();
    session->rematchFlows({flows[0], flows[1]});
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (Session::FilteredFlows {{flows[0]}, FlowAdditionAction::supplement}));

    // Decided flows are not asked again (a second completion event).
    filter->resetAsked();
    published.clear();
    session->rematchFlows({flows[0], flows[1]});
    EXPECT_EQ(filter->asked(), 0);
    EXPECT_TRUE(published.empty());
}

TEST_F(SessionFilteringTest, SearchBarPendingThenMatchIsSupplemented)
{
    auto search = std::make_shared<ScriptedFilter>(Eval::pending(Trigger::responseHeadAvailable));
    session->setSearchBarFilter(search);
    auto flow = admit(1)[0];
    EXPECT_EQ(session->pendingTriggers(flow->flowID()), Trigger::responseHeadAvailable);
    search->setFallback(Eval::match());
    published.clear();
    session->rematchFlows({flow});
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (Session::FilteredFlows {{flow}, FlowAdditionAction::supplement}));
    EXPECT_TRUE(session->isResolved(flow->flowID()));
}

TEST_F(SessionFilteringTest, PollTimerLivesWhileAFlowWaitsForIt)
{
    auto filter = std::make_shared<ScriptedFilter>(Eval::noMatch());
    session->setCustomFilters({filter});
    EXPECT_FALSE(session->hasPollRematchTimer());
    filter->setFallback(Eval::pending(Trigger::poll));
    auto flows = admit(3);
    filter->answer(*flows[2], Eval::pending(Trigger::responseCompleted));
    session->rematchAllFlows();
    EXPECT_TRUE(session->hasPollRematchTimer());
    EXPECT_EQ(scheduler.activeRepeatingTimers(), 1);

    // Each tick asks the poll waiters again, oldest first, not the others.
    filter->resetAsked();
    scheduler.advance(kPoll);
    EXPECT_EQ(filter->asked(), 2);
    scheduler.advance(kPoll);
    EXPECT_EQ(filter->asked(), 4);

    // A rematch of progressed flows includes the poll waiters.
    filter->resetAsked();
    session->rematchFlows({flows[2]});
    EXPECT_EQ(filter->asked(), 3);

    filter->answer(*flows[0], Eval::match());
    filter->answer(*flows[1], Eval::match());
    published.clear();
    scheduler.advance(kPoll);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (Session::FilteredFlows {{flows[0], flows[1]}, FlowAdditionAction::supplement}));
    EXPECT_FALSE(session->hasPollRematchTimer()) << "nothing waits for the poll any more";
    EXPECT_EQ(scheduler.activeRepeatingTimers(), 0);
    EXPECT_EQ(session->pendingTriggers(flows[2]->flowID()), Trigger::responseCompleted);

    filter->resetAsked();
    scheduler.advance(kPoll * 4);
    EXPECT_EQ(filter->asked(), 0);
}

TEST_F(SessionFilteringTest, ClearAndFilterChangeStopThePollAtOnce)
{
    auto filter = std::make_shared<ScriptedFilter>(Eval::pending(Trigger::poll));
    session->setCustomFilters({filter});
    admit(1);
    ASSERT_TRUE(session->hasPollRematchTimer());
    session->clear();
    EXPECT_FALSE(session->hasPollRematchTimer());

    admit(1);
    ASSERT_TRUE(session->hasPollRematchTimer());
    session->setCustomFilters({});
    EXPECT_FALSE(session->hasPollRematchTimer());
    EXPECT_EQ(scheduler.activeRepeatingTimers(), 0);
}

TEST_F(SessionFilteringTest, PollTickAfterSessionIsGoneDoesNothing)
{
    auto filter = std::make_shared<ScriptedFilter>(Eval::pending(Trigger::poll));
    session->setCustomFilters({filter});
    admit(1);
    filter->resetAsked();
    sub.cancel();
    session.reset();
    scheduler.advance(kPoll * 2);
    EXPECT_EQ(filter->asked(), 0);
}

// Takes long over one flow, so that a pass needs more than one slice.
class SlowOnceFilter final : public SessionFiltering {
public:
    explicit SlowOnceFilter(const Flow* slow) : slow_(slow) {}
    SessionFilterEvaluation evaluate(const Flow& flow) const override
    {
        if (&flow == slow_)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return Eval::match();
    }

private:
    const Flow* slow_;
};

FlowList allOf(const std::vector<Session::FilteredFlows>& lists)
{
    FlowList flows;
    for (const auto& list : lists)
        flows.insert(flows.end(), list.first.begin(), list.first.end());
    return flows;
}

TEST_F(SessionFilteringTest, ALongRematchRunsInSlicesInSessionOrder)
{
    auto flows = admit(200);
    published.clear();
    std::vector<double> progress;
    auto progressSub = session->rematchProgressPublisher().sink([&](double p) { progress.push_back(p); });

    session->setSearchBarFilter(std::make_shared<SlowOnceFilter>(flows[3].get()));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].second, FlowAdditionAction::replace);
    EXPECT_LT(published[0].first.size(), flows.size()) << "the first slice ends after the slow flow";
    EXPECT_TRUE(session->isRematching());
    EXPECT_FALSE(session->isResolved(flows.back()->flowID())) << "not reached yet";

    // Flows admitted and touched meanwhile: the pass decides them, in order.
    FlowList later;
    for (int i = 0; i < 3; ++i) {
        later.push_back(makeFlow());
        session->appendFlow(later.back());
    }
    session->evaluateFlows(later, FlowAdditionAction::supplement);
    session->rematchFlows({flows.back(), flows[1]});
    EXPECT_EQ(published.size(), 1u);
    // A flow the pass has not reached leaves.
    session->removeFlows({flows[150]->flowID()});

    scheduler.runPending();
    EXPECT_FALSE(session->isRematching());
    EXPECT_EQ(published.back().second, FlowAdditionAction::supplement);
    FlowList expected = flows;
    expected.erase(expected.begin() + 150);
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(allOf(published), expected);
    EXPECT_TRUE(session->isResolved(flows.back()->flowID()));
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.front(), 1.0);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(SessionFilteringTest, ATrimDuringARematchLeavesNoFlowUndecided)
{
    auto flows = admit(200);
    published.clear();
    session->setSearchBarFilter(std::make_shared<SlowOnceFilter>(flows[3].get()));
    ASSERT_TRUE(session->isRematching());
    ASSERT_GE(allOf(published).size(), 4u);

    // The two oldest, decided already, go: the pass's place moves back with them.
    EXPECT_EQ(session->trimToLimit(198, {}).size(), 2);
    scheduler.runPending();
    EXPECT_FALSE(session->isRematching());
    EXPECT_EQ(allOf(published), flows) << "every flow once, none skipped";
}

TEST_F(SessionFilteringTest, ANewFilterAbandonsTheRematchUnderWay)
{
    auto flows = admit(200);
    session->setSearchBarFilter(std::make_shared<SlowOnceFilter>(flows[3].get()));
    ASSERT_TRUE(session->isRematching());
    published.clear();
    session->setSearchBarFilter(nullptr);
    EXPECT_FALSE(session->isRematching());
    scheduler.runPending();
    ASSERT_EQ(published.size(), 1u) << "the old pass sends nothing more";
    EXPECT_EQ(published[0], (Session::FilteredFlows {flows, FlowAdditionAction::replace}));
}

// Judges by the flow's number, on any thread; tells whether it may.
class NumberFilter final : public SessionFiltering {
public:
    explicit NumberFilter(bool concurrent) : concurrent_(concurrent) {}
    SessionFilterEvaluation evaluate(const Flow& flow) const override
    {
        switch (flow.number() % 4) {
        case 0:
            return Eval::noMatch();
        case 1:
            return Eval::pending(Trigger::responseCompleted);
        default:
            return Eval::match();
        }
    }
    bool evaluatesConcurrently() const override { return concurrent_; }

private:
    bool concurrent_;
};

TEST(SessionFilteringThreads, APassOnSeveralThreadsDecidesAsOneThreadDoes)
{
    // Enough flows for many blocks, and more matches than a first slice
    // carries, so that the pass is cut inside a block and goes on.
    FlowList flows;
    for (int i = 0; i < 12'000; ++i)
        flows.push_back(makeFlow());
    const auto later = makeFlow();
    struct Outcome {
        std::vector<Session::FilteredFlows> lists;
        std::vector<std::optional<Trigger>> pending;
    };
    const auto run = [&](bool concurrent) {
        ManualScheduler scheduler;
        auto session = std::make_shared<Session>(QStringLiteral("Session"), scheduler);
        for (const auto& flow : flows)
            session->appendFlow(flow);
        session->evaluateFlows(flows, FlowAdditionAction::supplement);
        Outcome outcome;
        auto sub = session->filteredFlowsPublisher().sink(
            [&](const Session::FilteredFlows& list) { outcome.lists.push_back(list); });
        session->setSearchBarFilter(std::make_shared<NumberFilter>(concurrent));
        EXPECT_TRUE(session->isRematching());
        // Admitted and touched while the pass runs: decided after the others.
        session->appendFlow(later);
        session->evaluateFlows({later}, FlowAdditionAction::supplement);
        session->rematchFlows({flows[5]});
        scheduler.runPending();
        EXPECT_FALSE(session->isRematching());
        for (const auto& flow : session->allFlows())
            outcome.pending.push_back(session->pendingTriggers(flow->flowID()));
        return outcome;
    };
    const Outcome alone = run(false);
    const Outcome together = run(true);
    // Where the slices cut depends on the clock (a sanitized build fits
    // fewer flows in one); what is decided, and in which order, does not.
    ASSERT_GE(alone.lists.size(), 2u);
    ASSERT_GE(together.lists.size(), 2u);
    EXPECT_LE(alone.lists.front().first.size(), 4'096u);
    EXPECT_EQ(together.lists.front().second, FlowAdditionAction::replace);
    EXPECT_EQ(allOf(together.lists), allOf(alone.lists));
    EXPECT_EQ(together.pending, alone.pending);
    FlowList expected;
    for (const auto& flow : flows) {
        if (flow->number() % 4 >= 2)
            expected.push_back(flow);
    }
    if (later->number() % 4 >= 2)
        expected.push_back(later);
    EXPECT_EQ(allOf(together.lists), expected);
    EXPECT_EQ(together.pending[4], Trigger::responseCompleted) << "flow number 5 waits";
}

// The flow list keeps what it is given: with no one else listening, it takes
// the session's own references instead of counting a copy of each.
TEST(SessionFilteredFlows, TheOnlyReceiverTakesTheSessionsReferences)
{
    for (const int receivers : {1, 2}) {
        SCOPED_TRACE(receivers);
        ManualScheduler scheduler;
        auto session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        FlowList flows {makeFlow(), makeFlow()};
        for (const auto& flow : flows)
            session->appendFlow(flow);
        std::vector<FlowList> kept;
        std::vector<AnyCancellable> subs;
        for (int i = 0; i < receivers; ++i) {
            subs.push_back(session->filteredFlowsPublisher().sink([&](const Session::FilteredFlows& filtered) {
                const long before = flows[0].use_count();
                kept.push_back(filtered.take());
                EXPECT_EQ(flows[0].use_count(), receivers == 1 ? before : before + 1);
                EXPECT_EQ(filtered.first.empty(), receivers == 1) << "what a later receiver reads stays";
            }));
        }
        session->evaluateFlows(flows, FlowAdditionAction::supplement);
        ASSERT_EQ(kept.size(), static_cast<size_t>(receivers));
        for (const auto& list : kept)
            EXPECT_EQ(list, flows);
        const Session::FilteredFlows copy {flows, FlowAdditionAction::replace};
        EXPECT_EQ(copy.take(), flows) << "a delivery made elsewhere gives a copy";
        EXPECT_EQ(copy.first, flows);
    }
}

TEST(SessionFilteredFlows, ASnapshotIsEveryFlowInSessionOrder)
{
    ManualScheduler scheduler;
    auto session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
    EXPECT_TRUE(session->snapshotFlows().empty());
    // Past one block of the copy, so that helpers take part.
    for (int i = 0; i < 16'385 + 7; ++i)
        session->appendFlow(makeFlow());
    const FlowList snapshot = session->snapshotFlows();
    EXPECT_EQ(snapshot, session->allFlows());
    EXPECT_EQ(snapshot.back().use_count(), session->allFlows().back().use_count())
        << "each reference counted once more, as a copy does";
}

} // namespace
} // namespace vardun
