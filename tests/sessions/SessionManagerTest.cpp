#include "sessions/SessionManager.h"

#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vardun {
namespace {

using testing::makeResponse;
using testing::makeTestFlow;
using testing::ManualScheduler;
using testing::ScriptedFilter;
using testing::TestFlow;
using FlowList = Session::FlowList;
using Eval = SessionFilterEvaluation;

// The intake over a subject that engine-like worker threads send on, batched
// on a scheduler driven by the test.
class SessionManagerTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        manager = std::make_unique<SessionManager>(events.publisher(), scheduler);
    }
    void TearDown() override
    {
        manager.reset();
        SettingsTest::TearDown();
    }

    // Sends the events from a worker thread, then lets one batch go by.
    void deliver(std::vector<FlowEvent> batch)
    {
        std::thread worker([&] {
            for (const auto& e : batch)
                events.send(e);
        });
        worker.join();
        scheduler.advance(SessionManager::kBatchInterval);
    }

    static std::vector<TestFlow> makeFlows(int count)
    {
        std::vector<TestFlow> flows;
        for (int i = 0; i < count; ++i)
            flows.push_back(makeTestFlow("GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: example.test\r\n\r\n"));
        return flows;
    }
    static std::vector<FlowEvent> newRequests(const std::vector<TestFlow>& flows)
    {
        std::vector<FlowEvent> out;
        for (const auto& f : flows)
            out.push_back(FlowEvent::newRequest(f.flow));
        return out;
    }
    static std::vector<qint64> numbers(const FlowList& flows)
    {
        std::vector<qint64> out;
        for (const auto& flow : flows)
            out.push_back(flow->number());
        return out;
    }

    // Records what a session publishes.
    struct Recorder {
        explicit Recorder(Session& session)
        {
            subs.push_back(session.newFlowsPublisher().sink([this](const FlowList& l) { announced.push_back(l); }));
            subs.push_back(session.filteredFlowsPublisher().sink([this](const auto& p) { filtered.push_back(p); }));
            subs.push_back(
                session.trimmedFlowsPublisher().sink([this](const QSet<QUuid>& s) { trimmed.push_back(s); }));
            subs.push_back(session.recordingStatePublisher().sink([this](bool r) { recording.push_back(r); }));
        }
        std::vector<FlowList> announced;
        std::vector<Session::FilteredFlows> filtered;
        std::vector<QSet<QUuid>> trimmed;
        std::vector<bool> recording;
        std::vector<AnyCancellable> subs;
    };

    PassthroughSubject<FlowEvent> events;
    ManualScheduler scheduler;
    std::unique_ptr<SessionManager> manager;
};

TEST_F(SessionManagerTest, SessionsAreNumberedAndActivatedOneAtATime)
{
    std::vector<std::shared_ptr<Session>> active;
    auto sub = manager->activeSessionPublisher().sink([&](const auto& s) { active.push_back(s); });
    auto a = manager->newSession();
    Recorder ra(*a);
    auto b = manager->newSession();
    EXPECT_EQ(a->title(), "Session 1");
    EXPECT_EQ(b->title(), "Session 2");
    EXPECT_EQ(active, (std::vector<std::shared_ptr<Session>> {a, b}));
    EXPECT_EQ(ra.recording, std::vector<bool> {false});
    EXPECT_TRUE(b->isRecording());

    EXPECT_FALSE(manager->activateSession(b)) << "already active";
    EXPECT_TRUE(manager->activateSession(a));
    EXPECT_FALSE(b->isRecording());
    EXPECT_EQ(ra.recording, (std::vector<bool> {false, true}));

    manager->removeSession(a);
    EXPECT_EQ(manager->activeSession(), nullptr);
    EXPECT_EQ(active.back(), nullptr);
    EXPECT_FALSE(a->isRecording());
    active.clear();
    EXPECT_FALSE(manager->activateSession(a)) << "removed";
    EXPECT_TRUE(active.empty());
    manager->removeSession(b);
    EXPECT_EQ(manager->newSession()->title(), "Session 3") << "numbers are never reused";
    EXPECT_EQ(manager->sessions().size(), 1u);
}

TEST_F(SessionManagerTest, AdmitsOnlyWhileTheActiveSessionRecords)
{
    auto session = manager->newSession();
    Recorder rec(*session);
    auto flows = makeFlows(4);

    deliver({FlowEvent::newRequest(flows[0].flow), FlowEvent::connectFailExposed(flows[1].flow)});
    EXPECT_EQ(session->allFlows(), (FlowList {flows[0].flow, flows[1].flow}));
    EXPECT_EQ(numbers(session->allFlows()), (std::vector<qint64> {1, 2}));
    EXPECT_EQ(flows[0].engine->number(), 1) << "the number reaches the engine";
    ASSERT_EQ(rec.announced.size(), 1u);
    EXPECT_EQ(rec.announced[0], session->allFlows());
    ASSERT_EQ(rec.filtered.size(), 1u);
    EXPECT_EQ(rec.filtered[0], (Session::FilteredFlows {session->allFlows(), FlowAdditionAction::supplement}));

    session->setRecording(false);
    deliver({FlowEvent::newRequest(flows[2].flow)});
    EXPECT_EQ(session->allFlows().size(), 2u);

    manager->removeSession(session);
    auto other = manager->newSession();
    manager->removeSession(other);
    deliver({FlowEvent::newRequest(flows[3].flow)});
    EXPECT_TRUE(other->allFlows().empty()) << "no active session admits nothing";
    EXPECT_EQ(rec.announced.size(), 1u);
    EXPECT_EQ(manager->indexedFlowCount(), 0);
}

TEST_F(SessionManagerTest, OneBatchCarriesAFlowFromRequestToDecision)
{
    auto session = manager->newSession();
    Recorder rec(*session);
    auto flow = makeTestFlow();
    auto response = makeResponse(flow);

    // Decides once the exchange is complete.
    struct Completed final : SessionFiltering {
        SessionFilterEvaluation evaluate(const Flow& f) const override
        {
            return f.isTransactionCompleted() ? Eval::match() : Eval::pending(SessionRematchTrigger::responseCompleted);
        }
    };
    session->setCustomFilters({std::make_shared<Completed>()});
    rec.filtered.clear();

    deliver({FlowEvent::newRequest(flow.flow), FlowEvent::requestEnd(flow.flow->flowID()),
             FlowEvent::newResponse(flow.flow->flowID(), response), FlowEvent::responseEnd(flow.flow->flowID())});
    EXPECT_EQ(flow.flow->number(), 1);
    EXPECT_EQ(flow.flow->response(), response);
    EXPECT_EQ(response->flow(), flow.flow);
    EXPECT_TRUE(flow.flow->request()->isCompleted());
    EXPECT_TRUE(response->isCompleted());
    ASSERT_EQ(rec.announced.size(), 1u);
    ASSERT_EQ(rec.filtered.size(), 1u);
    EXPECT_EQ(rec.filtered[0], (Session::FilteredFlows {{flow.flow}, FlowAdditionAction::supplement}));
    EXPECT_TRUE(session->isResolved(flow.flow->flowID()));
}

// What quitting relies on: the interval's events applied without its timer,
// in order after the batches before them, and never a second time.
TEST_F(SessionManagerTest, PendingEventsAreAppliedAtOnceInOrderAndOnlyOnce)
{
    auto session = manager->newSession();
    Recorder rec(*session);
    auto flows = makeFlows(3);
    deliver({FlowEvent::newRequest(flows[0].flow)});
    const auto response = makeResponse(flows[1]);
    std::thread worker([&] {
        events.send(FlowEvent::newRequest(flows[1].flow));
        events.send(FlowEvent::newResponse(flows[1].flow->flowID(), response));
        events.send(FlowEvent::newRequest(flows[2].flow));
    });
    worker.join();
    EXPECT_EQ(session->allFlows().size(), 1u) << "the interval has not ended";

    manager->applyPendingFlowEvents();
    EXPECT_EQ(session->allFlows(), (FlowList {flows[0].flow, flows[1].flow, flows[2].flow}));
    EXPECT_EQ(numbers(session->allFlows()), (std::vector<qint64> {1, 2, 3}));
    EXPECT_EQ(flows[1].flow->response(), response);
    ASSERT_EQ(rec.announced.size(), 2u);

    scheduler.advance(SessionManager::kBatchInterval);
    manager->applyPendingFlowEvents();
    EXPECT_EQ(session->allFlows().size(), 3u);
    EXPECT_EQ(rec.announced.size(), 2u) << "nothing is applied twice";
}

// Workers send whole exchanges at once while batches are applied: every
// flow arrives once, complete, numbered in the order its worker sent it, and
// a flow whose events fall into two batches is completed all the same.
TEST_F(SessionManagerTest, ManyWorkersExchangesArriveCompleteAndInTheirOrder)
{
    constexpr int kWorkers = 4;
    constexpr int kFlowsEach = 150;
    auto session = manager->newSession();
    std::vector<std::vector<TestFlow>> flows;
    std::vector<std::vector<std::shared_ptr<Response>>> responses(kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
        flows.push_back(makeFlows(kFlowsEach));
        for (const auto& flow : flows[w])
            responses[w].push_back(makeResponse(flow));
    }
    std::atomic<int> finished {0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int n = 0; n < kFlowsEach; ++n) {
                const auto& flow = flows[w][n].flow;
                events.send(FlowEvent::newRequest(flow));
                events.send(FlowEvent::requestEnd(flow->flowID()));
                events.send(FlowEvent::newResponse(flow->flowID(), responses[w][n]));
                events.send(FlowEvent::responseEnd(flow->flowID()));
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kWorkers)
        scheduler.advance(SessionManager::kBatchInterval);
    for (auto& worker : workers)
        worker.join();
    scheduler.advance(SessionManager::kBatchInterval);

    ASSERT_EQ(session->allFlows().size(), static_cast<size_t>(kWorkers * kFlowsEach));
    std::vector<qint64> all = numbers(session->allFlows());
    std::ranges::sort(all);
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<qint64>(i + 1));
    for (int w = 0; w < kWorkers; ++w) {
        for (int n = 0; n < kFlowsEach; ++n) {
            const auto& flow = flows[w][n].flow;
            SCOPED_TRACE(::testing::Message() << "worker " << w << " flow " << n);
            if (n > 0) {
                ASSERT_LT(flows[w][n - 1].flow->number(), flow->number());
            }
            ASSERT_EQ(flow->response(), responses[w][n]);
            ASSERT_TRUE(flow->request()->isCompleted());
            ASSERT_TRUE(flow->response()->isCompleted());
        }
    }
}

TEST_F(SessionManagerTest, EachProgressEventSettlesAPendingFlow)
{
    using K = FlowEvent::Kind;
    struct Case {
        const char* name;
        K kind;
        bool settles;
    };
    const Case cases[] = {
        {"response head", K::newResponse, true},
        {"request end", K::requestEnd, true},
        {"response end", K::responseEnd, true},
        {"tunnel end asks nothing", K::tunnelEnd, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = manager->newSession();
        // Waits for something else; any progress asks again all the same.
        auto filter = std::make_shared<ScriptedFilter>(Eval::pending(SessionRematchTrigger::responseHeadAvailable));
        session->setCustomFilters({filter});
        Recorder rec(*session);
        auto flow = makeTestFlow();
        auto response = makeResponse(flow);
        if (c.kind == K::responseEnd)
            deliver({FlowEvent::newRequest(flow.flow), FlowEvent::newResponse(flow.flow->flowID(), response)});
        else
            deliver({FlowEvent::newRequest(flow.flow)});
        ASSERT_TRUE(session->pendingTriggers(flow.flow->flowID()));
        filter->setFallback(Eval::match());
        filter->resetAsked();
        const QUuid id = flow.flow->flowID();
        const FlowEvent event = c.kind == K::newResponse   ? FlowEvent::newResponse(id, response)
                                : c.kind == K::requestEnd  ? FlowEvent::requestEnd(id)
                                : c.kind == K::responseEnd ? FlowEvent::responseEnd(id)
                                                           : FlowEvent::tunnelEnd(id);
        deliver({event});
        EXPECT_EQ(filter->asked(), c.settles ? 1 : 0);
        EXPECT_EQ(session->isResolved(id), c.settles);
        EXPECT_EQ(rec.filtered.size(), c.settles ? 1u : 0u);
        if (c.kind == K::tunnelEnd) {
            EXPECT_TRUE(flow.flow->isTunnelCompleted());
        }
        if (c.kind == K::responseEnd) {
            EXPECT_TRUE(response->isCompleted());
        }
        manager->removeSession(session);
    }
}

TEST_F(SessionManagerTest, PollSettlesAPendingFlowThroughTheIntakeScheduler)
{
    auto session = manager->newSession();
    auto filter = std::make_shared<ScriptedFilter>(Eval::pending(SessionRematchTrigger::poll));
    session->setCustomFilters({filter});
    Recorder rec(*session);
    auto flows = makeFlows(1);
    deliver(newRequests(flows));
    EXPECT_TRUE(session->hasPollRematchTimer());
    filter->setFallback(Eval::match());
    scheduler.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(rec.filtered.size(), 1u);
    EXPECT_EQ(rec.filtered[0], (Session::FilteredFlows {{flows[0].flow}, FlowAdditionAction::supplement}));
    EXPECT_FALSE(session->hasPollRematchTimer());
}

TEST_F(SessionManagerTest, TrimsToTheLimitAndAnnouncesOnlyWhatStays)
{
    Keys::maximumRecordedRequestCount().set(3);
    scheduler.runPending();
    auto session = manager->newSession();
    Recorder rec(*session);
    auto flows = makeFlows(5);
    deliver(newRequests(flows));
    EXPECT_EQ(numbers(session->allFlows()), (std::vector<qint64> {3, 4, 5}));
    ASSERT_EQ(rec.trimmed.size(), 1u);
    EXPECT_EQ(rec.trimmed[0], (QSet<QUuid> {flows[0].flow->flowID(), flows[1].flow->flowID()}));
    ASSERT_EQ(rec.announced.size(), 1u);
    EXPECT_EQ(numbers(rec.announced[0]), (std::vector<qint64> {3, 4, 5}));
    EXPECT_EQ(manager->indexedFlowCount(), 3);

    // A trimmed flow's later events are ignored; a selected one is spared.
    session->selectedFlows().send({flows[2].flow});
    auto more = makeFlows(1);
    auto late = makeResponse(flows[0]);
    deliver({FlowEvent::newResponse(flows[0].flow->flowID(), late), FlowEvent::newRequest(more[0].flow)});
    EXPECT_FALSE(flows[0].flow->hasResponse());
    EXPECT_EQ(numbers(session->allFlows()), (std::vector<qint64> {3, 4, 5, 6})) << "the spared flow still counts";
    deliver(newRequests(makeFlows(1)));
    EXPECT_EQ(numbers(session->allFlows()), (std::vector<qint64> {3, 5, 6, 7}));
}

TEST_F(SessionManagerTest, RaisingTheLimitTrimsTheActiveSessionAtOnce)
{
    auto other = manager->newSession();
    deliver(newRequests(makeFlows(12)));
    auto session = manager->newSession();
    deliver(newRequests(makeFlows(25)));
    Keys::maximumRecordedRequestCount().set(10);
    scheduler.runPending();
    EXPECT_EQ(session->allFlows().size(), 10u);
    EXPECT_EQ(session->allFlows().front()->number(), 16);
    EXPECT_EQ(other->allFlows().size(), 12u) << "only the active session is trimmed";
    EXPECT_EQ(manager->indexedFlowCount(), 22);
}

TEST_F(SessionManagerTest, AGoneManagerIgnoresLimitChangesAndEvents)
{
    auto session = manager->newSession();
    deliver(newRequests(makeFlows(3)));
    Keys::maximumRecordedRequestCount().set(1);
    manager.reset();
    scheduler.runPending();
    deliver(newRequests(makeFlows(2)));
    EXPECT_EQ(session->allFlows().size(), 3u);
}

// Responses and completions still reach admitted flows while no session is
// active, so that nothing captured stays pending for ever.
TEST_F(SessionManagerTest, InFlightFlowsProgressWithoutAnActiveSession)
{
    auto first = manager->newSession();
    auto firstFlows = makeFlows(1);
    deliver(newRequests(firstFlows));
    auto second = manager->newSession();
    auto secondFlows = makeFlows(1);
    deliver(newRequests(secondFlows));
    Recorder rec(*first);
    manager->removeSession(second);
    ASSERT_EQ(manager->activeSession(), nullptr);

    auto r1 = makeResponse(firstFlows[0]);
    auto r2 = makeResponse(secondFlows[0]);
    auto newcomer = makeFlows(1);
    const QUuid firstID = firstFlows[0].flow->flowID();
    deliver({FlowEvent::newResponse(firstID, r1), FlowEvent::responseEnd(firstID),
             FlowEvent::newResponse(secondFlows[0].flow->flowID(), r2), FlowEvent::newRequest(newcomer[0].flow)});
    EXPECT_EQ(firstFlows[0].flow->response(), r1) << "a session that is not active still progresses";
    EXPECT_TRUE(r1->isCompleted());
    EXPECT_FALSE(secondFlows[0].flow->hasResponse()) << "the removed session's flows are forgotten";
    EXPECT_EQ(first->allFlows().size(), 1u);
    EXPECT_TRUE(rec.announced.empty());
}

// Deleting flows in one session leaves the flows of another session in the
// intake, even when the deleted ids include theirs.
TEST_F(SessionManagerTest, RemovingFlowsKeepsOtherSessionsFlowsProgressing)
{
    auto first = manager->newSession();
    auto firstFlows = makeFlows(1);
    deliver(newRequests(firstFlows));
    auto second = manager->newSession();
    auto secondFlows = makeFlows(1);
    deliver(newRequests(secondFlows));

    const QUuid firstID = firstFlows[0].flow->flowID();
    second->removeFlows({secondFlows[0].flow->flowID(), firstID});
    EXPECT_TRUE(second->allFlows().empty());
    EXPECT_EQ(manager->indexedFlowCount(), 1);

    auto response = makeResponse(firstFlows[0]);
    deliver({FlowEvent::newResponse(firstID, response), FlowEvent::responseEnd(firstID)});
    EXPECT_EQ(firstFlows[0].flow->response(), response);
    EXPECT_TRUE(response->isCompleted());
}

// A flow removed by a listener while its batch is applied is not decided
// afterwards: it would wait under an id that nothing clears any more, and
// keep the poll timer running for ever.
TEST_F(SessionManagerTest, AFlowRemovedDuringItsBatchLeavesNoWaitBehind)
{
    auto session = manager->newSession();
    auto filter = std::make_shared<ScriptedFilter>(Eval::pending(SessionRematchTrigger::poll));
    session->setCustomFilters({filter});
    auto flows = makeFlows(1);
    deliver(newRequests(flows));
    const QUuid id = flows[0].flow->flowID();
    ASSERT_TRUE(session->pendingTriggers(id));
    ASSERT_TRUE(session->hasPollRematchTimer());

    auto sub = flows[0].flow->responsePublisher().sink([&](const auto&) { session->removeFlows({id}); });
    filter->resetAsked();
    deliver({FlowEvent::newResponse(id, makeResponse(flows[0]))});
    EXPECT_TRUE(session->allFlows().empty());
    EXPECT_EQ(filter->asked(), 0) << "a flow no longer in the session is not asked";
    EXPECT_FALSE(session->pendingTriggers(id));
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(session->hasPollRematchTimer());
}

TEST_F(SessionManagerTest, ANewFlowRemovedWhileItIsAnnouncedIsNeitherDecidedNorListed)
{
    // Removed by a listener of the announcement: not asked, not matched,
    // nothing waiting under its id; the others of the batch are decided.
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "a pending filter" : "a matching filter");
        auto session = manager->newSession();
        auto filter = std::make_shared<ScriptedFilter>(pending ? Eval::pending(SessionRematchTrigger::poll)
                                                               : Eval::match());
        session->setCustomFilters({filter});
        Recorder recorder(*session);
        auto flows = makeFlows(3);
        const QUuid gone = flows[1].flow->flowID();
        auto sub = session->newFlowsPublisher().sink([&](const FlowList&) { session->removeFlows({gone}); });
        filter->resetAsked();
        deliver(newRequests(flows));
        EXPECT_EQ(filter->asked(), 2);
        EXPECT_FALSE(session->pendingTriggers(gone));
        EXPECT_EQ(session->hasPollRematchTimer(), pending);
        FlowList listed;
        for (const auto& delivery : recorder.filtered)
            listed.insert(listed.end(), delivery.first.begin(), delivery.first.end());
        EXPECT_EQ(listed, pending ? FlowList {} : (FlowList {flows[0].flow, flows[2].flow}));
        sub.cancel();
        session->removeFlows({flows[0].flow->flowID(), flows[2].flow->flowID()});
        scheduler.advance(std::chrono::milliseconds(1000));
        EXPECT_FALSE(session->hasPollRematchTimer());
    }
}

// A flow is looked up once a batch and what was found serves its later
// events of the batch. A listener that removes flows or the session, or
// applies the next events itself, meanwhile: the rest of the batch sees it,
// and a flow it dropped stays alive until the batch is done with it (the
// test keeps no reference to the second flow).
TEST_F(SessionManagerTest, ListenersChangingTheSessionMidBatchAreSeenByTheRestOfIt)
{
    enum class Act { removeOtherFlow, removeSession, clearSession, applyTheNextEvents };
    struct Case {
        const char* name;
        Act act;
        bool firstCompletes;  // its request and response ends, after the listener
        bool secondCompletes; // the same for the other flow
        size_t flowsAfter;
    };
    const Case cases[] = {
        {"the other flow removed", Act::removeOtherFlow, true, false, 1},
        {"the session removed", Act::removeSession, false, false, 2},
        {"the session cleared", Act::clearSession, false, false, 0},
        {"the next events applied inside", Act::applyTheNextEvents, true, true, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = manager->newSession();
        session->setCustomFilters({std::make_shared<ScriptedFilter>(Eval::pending(SessionRematchTrigger::poll))});
        auto flows = makeFlows(2);
        deliver(newRequests(flows));
        const QUuid first = flows[0].flow->flowID();
        const QUuid second = flows[1].flow->flowID();
        auto firstResponse = makeResponse(flows[0]);
        auto secondResponse = makeResponse(flows[1]);
        const std::weak_ptr<Flow> secondFlow = flows[1].flow;
        flows[1].flow.reset();
        // More than the batch's own table holds: the inner batch needs a larger one.
        auto next = makeFlows(10);
        std::vector<std::shared_ptr<Response>> nextResponses;
        for (const auto& flow : next)
            nextResponses.push_back(makeResponse(flow));

        std::weak_ptr<Session> weakSession = session;
        auto sub = flows[0].flow->responsePublisher().sink([&](const auto&) {
            switch (c.act) {
            case Act::removeOtherFlow:
                session->removeFlows({second});
                break;
            case Act::removeSession:
                manager->removeSession(session);
                session.reset();
                break;
            case Act::clearSession:
                session->clear();
                break;
            case Act::applyTheNextEvents:
                for (size_t i = 0; i < next.size(); ++i) {
                    events.send(FlowEvent::newRequest(next[i].flow));
                    events.send(FlowEvent::newResponse(next[i].flow->flowID(), nextResponses[i]));
                }
                manager->applyPendingFlowEvents();
                break;
            }
        });
        deliver({FlowEvent::newResponse(second, secondResponse), FlowEvent::newResponse(first, firstResponse),
                 FlowEvent::requestEnd(first), FlowEvent::requestEnd(second), FlowEvent::responseEnd(first),
                 FlowEvent::responseEnd(second)});
        sub.cancel();

        EXPECT_EQ(flows[0].flow->response(), firstResponse);
        EXPECT_EQ(flows[0].flow->request()->isCompleted(), c.firstCompletes);
        EXPECT_EQ(firstResponse->isCompleted(), c.firstCompletes);
        EXPECT_EQ(secondResponse->isCompleted(), c.secondCompletes);
        if (const auto flow = secondFlow.lock()) {
            EXPECT_EQ(flow->response(), secondResponse) << "its response came before the listener";
            EXPECT_EQ(flow->request()->isCompleted(), c.secondCompletes);
        } else {
            EXPECT_NE(c.act, Act::applyTheNextEvents) << "only a flow the session let go is gone";
        }
        if (const auto kept = weakSession.lock()) {
            EXPECT_EQ(kept->allFlows().size(), c.flowsAfter);
            manager->removeSession(kept);
        }
        if (c.act == Act::applyTheNextEvents) {
            for (size_t i = 0; i < next.size(); ++i) {
                EXPECT_EQ(next[i].flow->number(), static_cast<qint64>(i + 3));
                EXPECT_EQ(next[i].flow->response(), nextResponses[i]);
            }
        }
    }
}

TEST_F(SessionManagerTest, ArchivedAndImportedSessionsKeepNumbersAndAreNotIndexed)
{
    auto flows = makeFlows(2);
    flows[0].flow->setNumber(4);
    flows[1].flow->setNumber(9);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/x.vardunarchive"));
    auto archived = manager->newArchivedSession(QStringLiteral("x"), url, {flows[0].flow, flows[1].flow});
    EXPECT_FALSE(archived->needsSaving());
    EXPECT_EQ(archived->savedArchiveURL(), url);
    EXPECT_EQ(manager->activeSession(), nullptr);
    auto imported = manager->newImportedSession(QStringLiteral("y.har"), {makeFlows(1)[0].flow});
    EXPECT_FALSE(imported->needsSaving());
    EXPECT_TRUE(imported->canSaveArchive());
    EXPECT_EQ(imported->allFlows()[0]->number(), 1);
    EXPECT_EQ(manager->indexedFlowCount(), 0);

    manager->newSession();
    auto response = makeResponse(flows[0]);
    deliver({FlowEvent::newResponse(flows[0].flow->flowID(), response)});
    EXPECT_FALSE(flows[0].flow->hasResponse());
}

TEST_F(SessionManagerTest, RemovingASessionNamedByTheManagersOwnListLeavesNoEntryBehind)
{
    std::weak_ptr<Session> removed;
    {
        auto session = manager->newSession();
        removed = session;
        deliver(newRequests(makeFlows(3)));
        ASSERT_EQ(manager->indexedFlowCount(), 3);
    }
    manager->newSession();
    // The manager holds the first session alone; the reference given is
    // its own list's entry, which the removal erases.
    manager->removeSession(manager->sessions().front());
    EXPECT_TRUE(removed.expired());
    EXPECT_EQ(manager->sessions().size(), 1u);
    EXPECT_EQ(manager->indexedFlowCount(), 0);
}

// The whole road: curl through the real proxy to a loopback origin, the
// engine's workers publishing, the shared intake batching on the Qt loop.
class SessionIntakeEndToEndTest : public testing::ProxiesControllerTest {};

TEST_F(SessionIntakeEndToEndTest, CapturedExchangesArriveNumberedAndComplete)
{
    auto& manager = SessionManager::shared();
    auto session = manager.newSession();
    std::vector<FlowList> announced;
    auto sub = session->newFlowsPublisher().sink([&](const FlowList& l) { announced.push_back(l); });

    proxytest::Origin origin(proxytest::standardHandler);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    for (const char* path : {"/hello?n=1", "/hello?n=2"}) {
        const auto result = proxytest::runCurl({"-x", proxyUrl, base + path});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    ASSERT_TRUE(testing::spinUntil([&] {
        return session->allFlows().size() == 2
               && std::ranges::all_of(session->allFlows(), [](const auto& f) { return f->isTransactionCompleted(); });
    }));
    const auto& flows = session->allFlows();
    EXPECT_EQ(flows[0]->url()->string(), QString::fromStdString(base + "/hello?n=1"));
    EXPECT_EQ(flows[0]->number(), 1);
    EXPECT_EQ(flows[1]->number(), 2);
    EXPECT_EQ(flows[1]->response()->statusCode(), 200);
    EXPECT_FALSE(announced.empty());
    manager.removeSession(session);
}

} // namespace
} // namespace vardun
