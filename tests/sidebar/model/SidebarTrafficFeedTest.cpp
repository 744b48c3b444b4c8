#include "sidebar/model/SidebarTrafficFeed.h"

#include "core/flows/FlowEvent.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "sidebar/model/SidebarLibrary.h"
#include "sidebar/model/SidebarTrafficStore.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace vardun {
namespace {

using testing::makeTestFlow;
using testing::ManualScheduler;
using testing::TestFlow;

// A live session: flow events from an engine-like worker thread through the
// session manager's intake, its new flows followed by the feed.
class SidebarTrafficFeedTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        manager = std::make_unique<SessionManager>(events.publisher(), scheduler);
        session = manager->newSession();
        store.resetToPinnedItems();
        feed = std::make_unique<SidebarTrafficFeed>(store, scheduler, [this] { ++reloads; });
        feed->follow(session->newFlowsPublisher());
    }
    void TearDown() override
    {
        feed.reset();
        session.reset();
        manager.reset();
        SettingsTest::TearDown();
    }

    // New requests to each host, sent from a worker thread and taken in by
    // the intake's next batch.
    std::vector<TestFlow> capture(const std::vector<std::string>& hosts)
    {
        std::vector<TestFlow> flows;
        for (const auto& host : hosts)
            flows.push_back(makeTestFlow("GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
        std::thread worker([&] {
            for (const auto& t : flows)
                events.send(FlowEvent::newRequest(t.flow));
        });
        worker.join();
        scheduler.advance(SessionManager::kBatchInterval);
        return flows;
    }

    QStringList hostTitles() const
    {
        QStringList out;
        for (const auto& [key, item] : store.categories().hosts->items())
            out << item->title();
        return out;
    }

    PassthroughSubject<FlowEvent> events;
    ManualScheduler scheduler;
    std::unique_ptr<SessionManager> manager;
    std::shared_ptr<Session> session;
    SidebarLibrary library;
    SidebarTrafficStore store {library, SidebarCategories {}, [] { return SidebarPins(); }};
    std::unique_ptr<SidebarTrafficFeed> feed;
    int reloads = 0;
};

TEST_F(SidebarTrafficFeedTest, NewFlowsReachTheStoreOnceACollectionEnds)
{
    capture({"a.test", "b.test"});
    ASSERT_EQ(session->allFlows().size(), 2u);
    EXPECT_TRUE(hostTitles().isEmpty()) << "still collecting";

    capture({"c.test"});
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    EXPECT_EQ(hostTitles(), (QStringList {"a.test", "b.test", "c.test"}));
    EXPECT_EQ(reloads, 1) << "one reload for the whole collection";
    EXPECT_TRUE(feed->isIdle());

    // Known hosts make no row and no reload.
    capture({"a.test"});
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    EXPECT_EQ(reloads, 1);
}

TEST_F(SidebarTrafficFeedTest, FlowsCollectedBeforeADiscardAreNotIngested)
{
    capture({"old.test"});
    feed->discardPending();
    capture({"new.test"});
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    EXPECT_EQ(hostTitles(), QStringList {"new.test"});
}

TEST_F(SidebarTrafficFeedTest, LongBatchesAreIngestedInSlicesAtLaterTurns)
{
    feed->setSliceLimitsForTesting(std::chrono::nanoseconds::zero(), 2);
    capture({"a.test", "b.test", "c.test", "d.test", "e.test"});
    // The collection's end runs one slice, each later turn of the loop one
    // more.
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    EXPECT_EQ(hostTitles(), (QStringList {"a.test", "b.test"}));
    scheduler.advance(SidebarTrafficFeed::kSliceGap * 10);
    EXPECT_EQ(hostTitles(), (QStringList {"a.test", "b.test", "c.test", "d.test", "e.test"}));
    EXPECT_EQ(reloads, 3) << "one reload per slice that made rows";
    EXPECT_TRUE(feed->isIdle());
}

TEST_F(SidebarTrafficFeedTest, TheSessionsFlowsAtOpeningAreIngestedAtTheNextTurn)
{
    capture({"x.test", "y.test"});
    feed->discardPending();
    feed->ingestSoon(session->allFlows());
    EXPECT_TRUE(hostTitles().isEmpty());
    scheduler.advance(SidebarTrafficFeed::kSliceGap);
    EXPECT_EQ(hostTitles(), (QStringList {"x.test", "y.test"}));

    feed->ingestSoon({makeTestFlow("GET http://z.test/ HTTP/1.1\r\n\r\n").flow});
    feed->discardPending();
    scheduler.advance(SidebarTrafficFeed::kSliceGap);
    EXPECT_EQ(hostTitles(), (QStringList {"x.test", "y.test"}));
}

TEST_F(SidebarTrafficFeedTest, NothingHappensOnceTheFeedIsGone)
{
    capture({"late.test"});
    feed.reset();
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    EXPECT_TRUE(hostTitles().isEmpty());
}

} // namespace
} // namespace vardun
