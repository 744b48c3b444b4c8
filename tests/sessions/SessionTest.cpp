#include "sessions/Session.h"

#include "sessions/SessionFlowIndex.h"
#include "tests/sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::makeFlow;
using testing::ManualScheduler;
using FlowList = Session::FlowList;

class SessionTest : public ::testing::Test {
protected:
    std::shared_ptr<Session> makeSession()
    {
        auto session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler, index);
        subscriptions.push_back(session->persistenceStatePublisher().sink([this](const auto&) { ++persistenceSends; }));
        subscriptions.push_back(
            session->trimmedFlowsPublisher().sink([this](const QSet<QUuid>& ids) { trimmed.push_back(ids); }));
        return session;
    }

    // Admits flows as the manager does: indexed, then appended.
    FlowList admit(Session& session, int count)
    {
        FlowList flows;
        for (int i = 0; i < count; ++i) {
            auto flow = makeFlow("/" + std::to_string(i));
            index->insert(flow->flowID(), session, *flow);
            session.appendFlow(flow);
            flows.push_back(flow);
        }
        return flows;
    }

    static std::vector<qint64> numbers(const FlowList& flows)
    {
        std::vector<qint64> out;
        for (const auto& flow : flows)
            out.push_back(flow->number());
        return out;
    }

    ManualScheduler scheduler;
    std::shared_ptr<SessionFlowIndex> index = std::make_shared<SessionFlowIndex>();
    std::vector<AnyCancellable> subscriptions;
    int persistenceSends = 0;
    std::vector<QSet<QUuid>> trimmed;
};

TEST_F(SessionTest, NewSessionIsEmptyAndUnsaved)
{
    auto session = makeSession();
    EXPECT_FALSE(session->isRecording());
    EXPECT_TRUE(session->allFlows().empty());
    EXPECT_FALSE(session->needsSaving());
    EXPECT_FALSE(session->canSaveArchive());
    EXPECT_FALSE(session->hasChangesSincePersistenceBaseline());
    EXPECT_EQ(session->savedArchiveURL(), std::nullopt);
    ASSERT_EQ(session->customFilters().size(), 1u);
    EXPECT_NE(dynamic_cast<const AnyFlow*>(session->customFilters()[0].get()), nullptr);
    EXPECT_EQ(session->title(), "Session 1");
    EXPECT_NE(*session, *std::make_shared<Session>(QStringLiteral("Session 1"), scheduler));
}

TEST_F(SessionTest, NumbersFlowsAndContinuesAboveCarriedNumbers)
{
    auto session = makeSession();
    auto first = admit(*session, 3);
    EXPECT_EQ(numbers(first), (std::vector<qint64> {1, 2, 3}));

    auto carried = makeFlow();
    carried->setNumber(7);
    session->appendFlow(carried);
    auto next = admit(*session, 1);
    EXPECT_EQ(carried->number(), 7);
    EXPECT_EQ(next[0]->number(), 8);
    EXPECT_EQ(session->contentRevision(), 5);
    EXPECT_EQ(persistenceSends, 5);
    EXPECT_TRUE(session->needsSaving());
}

TEST_F(SessionTest, TrimsOldestFlowsSparingSelected)
{
    struct Case {
        const char* name;
        qint64 limit;
        int flows;
        std::vector<int> selected; // positions
        std::vector<int> removed;  // positions
    };
    const Case cases[] = {
        {"limit 0 keeps all", 0, 5, {}, {}},
        {"under the limit", 10, 5, {}, {}},
        {"two oldest go", 3, 5, {}, {0, 1}},
        {"selected oldest spared", 3, 5, {0}, {1}},
        {"every surplus flow selected", 3, 5, {0, 1}, {}},
        {"selection beyond the surplus does not matter", 3, 5, {3}, {0, 1}},
        {"a spared flow among the oldest keeps its place", 2, 5, {1}, {0, 2}},
        {"a selection larger than the surplus", 3, 5, {4, 0, 2, 3}, {1}},
        {"a selection of every flow", 2, 5, {0, 1, 2, 3, 4}, {}},
    };
    // The selection spared as ids given, and as the session's own selection
    // (which the intake's trim reads only when something is to go).
    for (const bool bySelection : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bySelection ? ", the session's selection" : ", ids given"));
            trimmed.clear();
            auto session = makeSession();
            auto flows = admit(*session, c.flows);
            FlowList selection;
            for (int i : c.selected)
                selection.push_back(flows[static_cast<size_t>(i)]);
            session->selectedFlows().send(selection);
            const int revision = session->contentRevision();
            const qsizetype indexed = index->size();

            const auto removed = bySelection ? session->trimToLimitSparingSelection(c.limit)
                                             : session->trimToLimit(c.limit, session->selectedFlowIDs());

            QSet<QUuid> expected;
            for (int i : c.removed)
                expected.insert(flows[static_cast<size_t>(i)]->flowID());
            EXPECT_EQ(removed, expected);
            FlowList kept;
            std::ranges::copy_if(flows, std::back_inserter(kept),
                                 [&](const auto& flow) { return !expected.contains(flow->flowID()); });
            EXPECT_EQ(session->allFlows(), kept) << "the rest stay in order";
            EXPECT_EQ(index->size(), indexed - expected.size());
            for (const auto& id : expected) {
                EXPECT_EQ(session->flow(id), nullptr);
                EXPECT_FALSE(index->find(id));
            }
            EXPECT_EQ(session->contentRevision(), revision + (expected.isEmpty() ? 0 : 1));
            if (expected.isEmpty())
                EXPECT_TRUE(trimmed.empty());
            else
                EXPECT_EQ(trimmed, std::vector<QSet<QUuid>> {expected});
            EXPECT_EQ(session->selectedFlows().value(), selection) << "the selection survives";
            index->removeAll(*session);
        }
    }
}

TEST_F(SessionTest, TrimmingDropsFilterStateAndSelection)
{
    auto session = makeSession();
    auto filter = std::make_shared<testing::ScriptedFilter>(
        SessionFilterEvaluation::pending(SessionRematchTrigger::poll));
    session->setCustomFilters({filter});
    auto flows = admit(*session, 2);
    session->evaluateFlows(flows, FlowAdditionAction::supplement);
    ASSERT_TRUE(session->pendingTriggers(flows[0]->flowID()));
    session->selectedFlows().send({flows[1]});

    session->removeFlows({flows[0]->flowID(), flows[1]->flowID()});
    EXPECT_FALSE(session->pendingTriggers(flows[0]->flowID()));
    EXPECT_TRUE(session->selectedFlows().value().empty());
    EXPECT_EQ(index->size(), 0);
    EXPECT_TRUE(session->hasPollRematchTimer()) << "stops at its next tick";
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(session->hasPollRematchTimer());
    EXPECT_EQ(scheduler.activeRepeatingTimers(), 0);
}

TEST_F(SessionTest, RemoveFlowsChangesOnlyWhenSomethingGoes)
{
    auto session = makeSession();
    auto flows = admit(*session, 3);
    const int sends = persistenceSends;

    session->removeFlows({});
    session->removeFlows({QUuid::createUuid()});
    EXPECT_EQ(persistenceSends, sends);
    EXPECT_EQ(session->allFlows().size(), 3u);

    session->removeFlows({flows[1]->flowID(), QUuid::createUuid()});
    EXPECT_EQ(session->allFlows(), (FlowList {flows[0], flows[2]}));
    EXPECT_EQ(persistenceSends, sends + 1);
    EXPECT_EQ(session->contentRevision(), 4);
    EXPECT_TRUE(trimmed.empty()) << "deletion is not trimming";
}

TEST_F(SessionTest, ClearEmptiesButKeepsNumbering)
{
    auto session = makeSession();
    session->clear();
    EXPECT_EQ(persistenceSends, 0) << "an empty session has nothing to clear";

    auto flows = admit(*session, 2);
    session->selectedFlows().send({flows[0]});
    session->clear();
    EXPECT_TRUE(session->allFlows().empty());
    EXPECT_TRUE(session->selectedFlows().value().empty());
    EXPECT_EQ(session->flow(flows[0]->flowID()), nullptr);
    EXPECT_EQ(index->size(), 0);
    EXPECT_EQ(session->contentRevision(), 3);
    EXPECT_EQ(admit(*session, 1)[0]->number(), 3);
}

TEST_F(SessionTest, RecordingSendsEverySetButStreamDropsRepeats)
{
    auto session = makeSession();
    std::vector<bool> seen;
    auto sub = session->recordingStatePublisher().sink([&](bool v) { seen.push_back(v); });
    session->setRecording(true);
    session->setRecording(true);
    session->setRecording(false);
    EXPECT_EQ(seen, (std::vector<bool> {true, false}));
    EXPECT_FALSE(session->isRecording());
}

TEST_F(SessionTest, FlowsForIdsAnswerInSessionOrder)
{
    auto session = makeSession();
    auto flows = admit(*session, 20);
    QSet<QUuid> ids {QUuid::createUuid()};
    for (int i : {17, 3, 11, 0, 19, 5})
        ids.insert(flows[static_cast<size_t>(i)]->flowID());
    EXPECT_EQ(session->flows(ids), (FlowList {flows[0], flows[3], flows[5], flows[11], flows[17], flows[19]}));
    EXPECT_TRUE(session->flows({}).empty());
    EXPECT_EQ(session->flow(flows[4]->flowID()), flows[4]);
    EXPECT_EQ(session->flow(QUuid::createUuid()), nullptr);
}

TEST_F(SessionTest, PersistencePredicates)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/a.vardunarchive"));
    struct Case {
        const char* name;
        int flows;        // appended before the state is set
        bool changeAfter; // one more flow after the state is set
        std::optional<SessionPersistenceState> state;
        bool needsSaving, hasChanges, canSave;
    };
    const Case cases[] = {
        {"unsaved empty", 0, false, std::nullopt, false, false, false},
        {"unsaved with flows", 2, false, std::nullopt, true, false, true},
        {"imported fresh", 2, false, SessionPersistenceState::imported(2), false, false, true},
        {"imported empty", 0, false, SessionPersistenceState::imported(0), false, false, false},
        {"imported changed", 2, true, SessionPersistenceState::imported(2), true, true, true},
        {"archive fresh", 2, false, SessionPersistenceState::savedArchive(url, 2), false, false, true},
        {"archive changed", 2, true, SessionPersistenceState::savedArchive(url, 2), true, true, true},
        {"archive without every flow", 2, false, SessionPersistenceState::savedArchive(url, 2, false), true, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = makeSession();
        admit(*session, c.flows);
        if (c.state)
            session->setPersistenceState(*c.state);
        if (c.changeAfter)
            admit(*session, 1);
        EXPECT_EQ(session->needsSaving(), c.needsSaving);
        EXPECT_EQ(session->hasChangesSincePersistenceBaseline(), c.hasChanges);
        EXPECT_EQ(session->canSaveArchive(), c.canSave);
        const bool isArchive = c.state && std::holds_alternative<SessionPersistenceState::SavedArchive>(c.state->value);
        EXPECT_EQ(session->savedArchiveURL(), isArchive ? std::optional<QUrl>(url) : std::nullopt);
        index->removeAll(*session);
    }
}

// A flow carrying `id`: archives and HAR files can hold one id twice.
std::shared_ptr<Flow> flowWithID(const QUuid& id)
{
    ostra::flow::FlowRecord record;
    const QByteArray bytes = id.toRfc4122();
    std::copy(bytes.begin(), bytes.end(), record.id.begin());
    record.request = testing::engineMessage(testing::EngineKind::request,
                                            "GET /again HTTP/1.1\r\nHost: example.test\r\n\r\n");
    auto engine = ostra::flow::Flow::restore(std::move(record));
    auto flow = std::make_shared<Flow>(new ostra_flow {engine});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(engine->request())));
    return flow;
}

// What the archive holds decides, by identity: a save that left a flow
// out (a "Selected" or "Filtered" scope) still needs saving.
TEST_F(SessionTest, MarkSavedArchiveSetsTheBaseline)
{
    auto session = makeSession();
    const FlowList all = admit(*session, 3);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/s.vardunarchive"));
    const struct {
        const char* name;
        FlowList written;
        bool holdsEveryFlow;
    } cases[] = {
        {"every flow", all, true},
        {"every flow, in another order", {all[2], all[0], all[1]}, true},
        {"one left out", {all[0], all[2]}, false},
        {"one twice in place of another", {all[0], all[0], all[2]}, false},
        {"another flow with the same id", {all[0], all[1], flowWithID(all[2]->flowID())}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int sends = persistenceSends;
        session->markSavedArchive(url, c.written);
        EXPECT_EQ(persistenceSends, sends + 1);
        EXPECT_EQ(session->needsSaving(), !c.holdsEveryFlow);
        EXPECT_EQ(session->hasChangesSincePersistenceBaseline(), !c.holdsEveryFlow);
        EXPECT_EQ(session->savedArchiveURL(), url) << "the next save proposes it";
        EXPECT_EQ(session->persistenceState(), SessionPersistenceState::savedArchive(url, 3, c.holdsEveryFlow));
    }
    session->markSavedArchive(url, all);
    admit(*session, 1);
    EXPECT_TRUE(session->needsSaving());
}

TEST_F(SessionTest, TrimmingAnOlderCopyOfAnIdLeavesTheNewerCopyItsEntries)
{
    struct Case {
        const char* name;
        qint64 limit;
        bool newerStays;
    };
    // The session holds [older copy, a, newer copy, b].
    const Case cases[] = {
        {"only the older copy goes", 3, true},
        {"both copies go", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trimmed.clear();
        auto session = makeSession();
        session->setCustomFilters(
            {std::make_shared<testing::ScriptedFilter>(SessionFilterEvaluation::pending(SessionRematchTrigger::poll))});
        const QUuid id = QUuid::createUuid();
        const FlowList flows {flowWithID(id), makeFlow("/a"), flowWithID(id), makeFlow("/b")};
        ASSERT_EQ(flows[2]->flowID(), id);
        for (const auto& flow : flows) {
            index->insert(flow->flowID(), *session, *flow);
            session->appendFlow(flow);
        }
        session->evaluateFlows(flows, FlowAdditionAction::supplement);
        // Both copies selected, neither spared.
        session->selectedFlows().send({flows[0], flows[2]});

        const auto removed = session->trimToLimit(c.limit, {});

        EXPECT_EQ(session->selectedFlows().value(), c.newerStays ? FlowList {flows[2]} : FlowList {})
            << "the selection keeps no flow that left";
        EXPECT_TRUE(removed.contains(id));
        ASSERT_EQ(trimmed.size(), 1u);
        EXPECT_TRUE(trimmed[0].contains(id));
        const auto entry = index->find(id);
        if (c.newerStays) {
            EXPECT_EQ(session->allFlows(), (FlowList {flows[1], flows[2], flows[3]}));
            EXPECT_EQ(session->flow(id), flows[2]);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->flow, flows[2]);
            EXPECT_TRUE(session->pendingTriggers(id)) << "the newer copy still waits for the poll";
        } else {
            EXPECT_EQ(session->allFlows(), (FlowList {flows[3]}));
            EXPECT_EQ(session->flow(id), nullptr);
            EXPECT_FALSE(entry);
            EXPECT_FALSE(session->pendingTriggers(id));
        }
        index->removeAll(*session);
    }
}

TEST_F(SessionTest, TheSessionsOwnTrimSparesEveryCopyOfASelectedID)
{
    // [older copy, a, newer copy, b] with only the newer copy selected: the
    // older one shares its id, and the tables, the filter pass and the
    // trimmed ids all count by id, so it stays as the ids given would keep it.
    trimmed.clear();
    auto session = makeSession();
    const QUuid id = QUuid::createUuid();
    const FlowList flows {flowWithID(id), makeFlow("/a"), flowWithID(id), makeFlow("/b")};
    for (const auto& flow : flows) {
        index->insert(flow->flowID(), *session, *flow);
        session->appendFlow(flow);
    }
    session->selectedFlows().send({flows[2]});

    EXPECT_TRUE(session->trimToLimitSparingSelection(3).isEmpty());
    EXPECT_EQ(session->allFlows(), flows);
    EXPECT_TRUE(trimmed.empty());

    const auto removed = session->trimToLimitSparingSelection(2);
    EXPECT_EQ(removed, (QSet<QUuid> {flows[1]->flowID()}));
    EXPECT_EQ(session->allFlows(), (FlowList {flows[0], flows[2], flows[3]}));
    EXPECT_EQ(session->selectedFlows().value(), FlowList {flows[2]});
    EXPECT_EQ(session->flow(id), flows[2]);
    index->removeAll(*session);
}

TEST_F(SessionTest, AFlowLetGoIsListedNowhereWhileItIsReleased)
{
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<Session>&, const QList<QUuid>&)> letGo;
        int released;
    };
    const Case cases[] = {
        {"trim", [](auto& session, const auto&) { session->trimToLimit(1, {}); }, 2},
        {"removal",
         [](auto& session, const auto& ids) {
             session->removeFlows({ids[0], ids[2]});
         },
         2},
        {"clear", [](auto& session, const auto&) { session->clear(); }, 3},
        {"the session goes", [](auto& session, const auto&) { session.reset(); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = makeSession();
        const std::weak_ptr<Session> weakSession = session;
        int released = 0, listedWhenReleased = 0;
        QList<QUuid> ids;
        for (int i = 0; i < 3; ++i) {
            const auto made = makeFlow("/" + std::to_string(i));
            const QUuid id = made->flowID();
            // The session is the only owner; its release looks the flow up
            // where a freed flow would be read.
            std::shared_ptr<Flow> flow(new Flow(new ostra_flow {made->rawValue()->flow}), [&, id](Flow* f) {
                ++released;
                try {
                    if (const auto s = weakSession.lock(); s && s->flow(id))
                        ++listedWhenReleased;
                    if (index->find(id))
                        ++listedWhenReleased;
                } catch (const std::bad_weak_ptr&) {
                    ++listedWhenReleased;
                }
                delete f;
            });
            flow->setRequest(made->request());
            ids.push_back(id);
            index->insert(id, *session, *flow);
            session->appendFlow(std::move(flow));
        }

        c.letGo(session, ids);

        EXPECT_EQ(released, c.released);
        EXPECT_EQ(listedWhenReleased, 0);
        if (session)
            index->removeAll(*session);
        session.reset();
        EXPECT_EQ(index->size(), 0);
    }
}

TEST_F(SessionTest, TheIndexAsksOnlySessionsThatWereGivenFlows)
{
    auto live = makeSession();
    const auto flows = admit(*live, 50);

    // An opened archive of the same flows: never indexed, never asked, and
    // its going leaves the live session's flows found.
    auto archived = makeSession();
    for (const auto& flow : flows)
        archived->appendFlow(flowWithID(flow->flowID()));
    EXPECT_EQ(index->indexedSessionCount(), 1);
    EXPECT_EQ(index->find(flows[7]->flowID())->flow, flows[7]) << "the live flow, not the archive's copy";
    archived.reset();
    EXPECT_EQ(index->size(), 50);

    auto other = makeSession();
    const auto others = admit(*other, 3);
    EXPECT_EQ(index->size(), 53);
    EXPECT_EQ(index->find(others[2]->flowID())->session, other);
    other.reset();
    EXPECT_EQ(index->size(), 50);
    EXPECT_EQ(index->indexedSessionCount(), 1);

    live->clear();
    EXPECT_EQ(index->size(), 0);
    EXPECT_EQ(index->indexedSessionCount(), 0);
    const auto again = admit(*live, 2);
    EXPECT_EQ(index->find(again[1]->flowID())->flow, again[1]) << "a cleared session is indexed again";
    live.reset();
    EXPECT_EQ(index->indexedSessionCount(), 0);
}

} // namespace
} // namespace vardun
