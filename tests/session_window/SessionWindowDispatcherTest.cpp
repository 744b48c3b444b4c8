#include "hosting/SessionWindowDispatcher.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "tests/sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vardun {
namespace {

using Move = FlowListHandling::SelectionMove;

// A flow list that shows what it is given and records what it is told.
class FakeFlowList final : public FlowListHandling {
public:
    QList<QUuid> displayedFlowIDs() const override { return displayed; }
    std::vector<std::shared_ptr<Flow>> displayedFlows() const override { return {}; }
    bool selectFlow(const QUuid& id) override
    {
        if (!displayed.contains(id))
            return false;
        selected = id;
        return true;
    }
    void adjustSelectionAfterRemoving(const QSet<QUuid>& ids, Move move) override
    {
        adjustments.push_back({ids, move});
    }
    void clearList() override
    {
        displayed.clear();
        ++clears;
    }
    void deselectAll() override { selected = QUuid(); }

    QList<QUuid> displayed;
    QUuid selected;
    std::vector<std::pair<QSet<QUuid>, Move>> adjustments;
    int clears = 0;
};

class FakeContentArea final : public ContentAreaHandling {
public:
    SessionContentTab selectedContentTab() const override { return tab; }
    void selectContentTab(SessionContentTab t) override { tab = t; }
    bool offersInspector(const QString& id) const override { return id == QLatin1String("headers"); }
    bool isFlowListPaneVisible() const override { return listVisible; }

    SessionContentTab tab = SessionContentTab::overview;
    bool listVisible = true;
};

class FakeSidebar final : public SidebarHandling {
public:
    bool isViewLoaded() const override { return true; }
    void rebuildStarredHosts(const std::vector<std::shared_ptr<Flow>>&) override { ++rebuilds; }
    void reloadStarredItem() override {}
    void resetTrafficItems() override { ++resets; }
    void advanceTrafficBatchGeneration() override { ++generation; }
    QList<EntryKind> selectedEntries() const override { return entries; }

    QList<EntryKind> entries;
    int rebuilds = 0;
    int resets = 0;
    int generation = 0;
};

class SessionWindowDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        for (int i = 0; i < 10; ++i) {
            auto flow = testing::makeTestFlow().flow;
            session->appendFlow(flow);
            ids.append(flow->flowID());
        }
        dispatcher = std::make_unique<SessionWindowDispatcher>(session);
    }
    void attachAll()
    {
        list.displayed = ids;
        dispatcher->setFlowListHandler(&list);
        dispatcher->setContentAreaHandler(&content);
        dispatcher->setSidebarHandler(&sidebar);
    }
    QSet<QUuid> idsAt(std::initializer_list<int> rows) const
    {
        QSet<QUuid> out;
        for (int row : rows)
            out.insert(ids[row]);
        return out;
    }

    testing::ManualScheduler scheduler;
    std::shared_ptr<Session> session;
    QList<QUuid> ids;
    std::unique_ptr<SessionWindowDispatcher> dispatcher;
    FakeFlowList list;
    FakeContentArea content;
    FakeSidebar sidebar;
};

TEST_F(SessionWindowDispatcherTest, StarringStarsAllUnlessAllAreStarredAndUnstarringLeavesAStarredViewInPlace)
{
    attachAll();
    session->flow(ids[0])->setStarred(true);
    EXPECT_TRUE(dispatcher->toggleStarred(idsAt({0, 1})));
    EXPECT_TRUE(session->flow(ids[0])->isStarred() && session->flow(ids[1])->isStarred());
    EXPECT_EQ(sidebar.rebuilds, 1);

    // With All Requests selected, unstarring changes nothing in the list.
    sidebar.entries = {SidebarHandling::EntryKind::other};
    EXPECT_TRUE(dispatcher->toggleStarred(idsAt({0, 1})));
    EXPECT_FALSE(session->flow(ids[0])->isStarred());
    EXPECT_TRUE(list.adjustments.empty());

    // In a starred-only view the rows go without moving the selection.
    dispatcher->toggleStarred(idsAt({2}));
    sidebar.entries = {SidebarHandling::EntryKind::starred, SidebarHandling::EntryKind::starredHost};
    dispatcher->toggleStarred(idsAt({2}));
    ASSERT_EQ(list.adjustments.size(), 1u);
    EXPECT_EQ(list.adjustments[0].second, Move::none);

    EXPECT_FALSE(dispatcher->toggleStarred({QUuid::createUuid()}));
}

TEST_F(SessionWindowDispatcherTest, RemovingFlowsMovesTheSelectionForwardOrBack)
{
    attachAll();
    EXPECT_FALSE(dispatcher->removeFlows({}, true));
    EXPECT_TRUE(dispatcher->removeFlows(idsAt({2, 3, 4}), true));
    EXPECT_EQ(session->allFlows().size(), 7u);
    EXPECT_TRUE(dispatcher->removeFlows(idsAt({5}), false));
    ASSERT_EQ(list.adjustments.size(), 2u);
    EXPECT_EQ(list.adjustments[0], std::make_pair(idsAt({2, 3, 4}), Move::forward));
    EXPECT_EQ(list.adjustments[1].second, Move::backward);
}

TEST_F(SessionWindowDispatcherTest, ClearingTheListRemovesWhatItShowsOrTheWholeSession)
{
    attachAll();
    list.displayed = {ids[0], ids[1]}; // Filtered: two of ten.
    dispatcher->clearList();
    EXPECT_EQ(session->allFlows().size(), 8u);
    EXPECT_EQ(list.clears, 1);

    list.displayed = ids.mid(2); // Every remaining flow.
    dispatcher->clearList();
    EXPECT_TRUE(session->allFlows().empty());

    dispatcher->clearSessionAndHosts(); // No flows left: only the sidebar resets.
    EXPECT_EQ(sidebar.generation, 1);
    EXPECT_EQ(sidebar.resets, 1);
}

TEST_F(SessionWindowDispatcherTest, SelectingAFlowTheListHidesShowsItInTheInspectorsOnly)
{
    attachAll();
    list.displayed = {ids[0]};
    list.selected = ids[0];
    dispatcher->selectFlow(ids[5]);
    EXPECT_EQ(content.tab, SessionContentTab::flows);
    EXPECT_TRUE(list.selected.isNull());
    ASSERT_EQ(session->selectedFlows().value().size(), 1u);
    EXPECT_EQ(session->selectedFlows().value().front()->flowID(), ids[5]);

    content.tab = SessionContentTab::gallery;
    dispatcher->selectFlow(QUuid::createUuid()); // Deleted: only the tab changes.
    EXPECT_EQ(content.tab, SessionContentTab::flows);
    EXPECT_EQ(session->selectedFlows().value().front()->flowID(), ids[5]);

    EXPECT_TRUE(dispatcher->selectLastInList());
    EXPECT_EQ(list.selected, ids[0]);
    EXPECT_TRUE(dispatcher->canShowInspector(QStringLiteral("headers")));
    content.tab = SessionContentTab::overview;
    EXPECT_FALSE(dispatcher->canShowInspector(QStringLiteral("headers")));
}

TEST_F(SessionWindowDispatcherTest, EverythingWorksBeforeThePartsAttach)
{
    EXPECT_TRUE(dispatcher->isListVisible());
    EXPECT_FALSE(dispatcher->selectLastInList());
    EXPECT_FALSE(dispatcher->canShowInspector(QStringLiteral("headers")));
    dispatcher->clearList();
    EXPECT_EQ(session->allFlows().size(), 10u);
    EXPECT_TRUE(dispatcher->toggleStarred(idsAt({1})));
    EXPECT_TRUE(dispatcher->removeFlows(idsAt({1}), true));
    dispatcher->selectFlow(ids[3]);
    EXPECT_EQ(session->selectedFlows().value().front()->flowID(), ids[3]);
    dispatcher->closeQuickFiltersPopover();
    dispatcher->clearSessionAndHosts();
    EXPECT_TRUE(session->allFlows().empty());
}

} // namespace
} // namespace vardun
