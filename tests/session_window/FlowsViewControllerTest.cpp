#include "session_window/FlowsViewController.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "session_window/FlowDetailController.h"
#include "session_window/FlowNavigationBar.h"
#include "session_window/FlowsSplitView.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/session_window/InspectorTestSupport.h"
#include "tests/session_window/Identifiers.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace Ids = InspectorIdentifiers;

using testing::id;

// A flow list that records how the pane sets it up.
class FakeFlowList final : public FlowListPane {
public:
    void setSession(std::shared_ptr<Session> s) override { session = std::move(s); }
    void subscribeToSession() override { subscribedWithSession = session != nullptr; }
    std::shared_ptr<Session> session;
    bool subscribedWithSession = false;
};

class FlowsViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        list = new FakeFlowList;
        pane = std::make_unique<FlowsViewController>(session, FlowsPaneComponents {list, states});
    }

    QStringList barTitles() const
    {
        QStringList result;
        for (const NavigationItem& item : pane->navigationBarController()->items())
            result.append(item.title());
        return result;
    }
    QString selectedSegment() const
    {
        const auto& item = pane->navigationBarController()->selectedItem();
        return item ? item->identifier().toString() : QString();
    }
    QString shownInspector() const { return pane->flowDetailController()->selectedTabItemIdentifier(); }
    void select(std::vector<std::shared_ptr<Flow>> flows) { session->selectedFlows().send(flows); }
    // The user clicks the segment titled `title`.
    void clickSegment(const QString& title)
    {
        auto* control = pane->navigationBarController()->navigationControl();
        for (int i = 0; i < control->segmentCount(); ++i) {
            if (control->labelForSegment(i) == title) {
                control->setSelectedSegment(i);
                emit control->clicked();
                return;
            }
        }
        FAIL() << "no segment " << title.toStdString();
    }

    testing::ManualScheduler scheduler;
    std::shared_ptr<Session> session;
    std::shared_ptr<testing::RecordingInspectorStates> states = std::make_shared<testing::RecordingInspectorStates>();
    FakeFlowList* list = nullptr;
    std::unique_ptr<FlowsViewController> pane;
    std::shared_ptr<Flow> regular = testing::makeTestFlow().flow;
    std::shared_ptr<Flow> other = testing::makeTestFlow().flow;
};

TEST_F(FlowsViewControllerTest, BuildsTheSplitWithTheListOnTopAndTheBarOverTheDivider)
{
    EXPECT_EQ(list->session, session);
    EXPECT_TRUE(list->subscribedWithSession);
    FlowsSplitView* split = pane->splitViewController()->splitView();
    ASSERT_EQ(split->allPanes().size(), 2);
    EXPECT_EQ(split->allPanes().first(), list);
    EXPECT_EQ(split->allPanes().last(), pane->flowDetailController());
    EXPECT_EQ(split->navigationBar(), pane->navigationBarController());
    EXPECT_EQ(list->minimumHeight(), 134);
    EXPECT_TRUE(barTitles().isEmpty());
    EXPECT_EQ(shownInspector(), id(Ids::noSelection));
}

TEST_F(FlowsViewControllerTest, OneFlowOpensInHeadersAndTheChoiceCarriesOverToTheNextFlow)
{
    select({regular});
    EXPECT_EQ(barTitles(), (QStringList {"Headers", "Request", "Response", "Combined"}));
    EXPECT_EQ(selectedSegment(), id(Ids::singleHeaders));
    EXPECT_EQ(shownInspector(), id(Ids::singleHeaders));

    clickSegment(QStringLiteral("Response"));
    EXPECT_EQ(shownInspector(), id(Ids::singleResponse));

    select({testing::makeTestFlow(testing::webSocketUpgradeRequest).flow});
    EXPECT_EQ(barTitles().last(), QStringLiteral("WebSocket"));
    EXPECT_EQ(selectedSegment(), id(Ids::singleResponse));
    EXPECT_EQ(shownInspector(), id(Ids::singleResponse));
}

TEST_F(FlowsViewControllerTest, SeveralFlowsShowStatisticsWithoutRememberingIt)
{
    select({regular, other});
    EXPECT_EQ(barTitles(), QStringList {"Statistics"});
    EXPECT_EQ(shownInspector(), id(Ids::multiStatistics));
    pane->didChooseInspector(id(Ids::multiStatistics));
    EXPECT_TRUE(pane->singleFlowInspectorSelection().userPreferredInspectors().isEmpty());

    select({regular});
    EXPECT_EQ(shownInspector(), id(Ids::singleHeaders));
}

TEST_F(FlowsViewControllerTest, ClearingTheSelectionEmptiesTheBarAndResetsTheShownInspectors)
{
    select({regular});
    select({});
    EXPECT_TRUE(barTitles().isEmpty());
    EXPECT_EQ(shownInspector(), id(Ids::noSelection));
    EXPECT_EQ(states->logs[id(Ids::singleHeaders)].resets, 1);
}

TEST_F(FlowsViewControllerTest, RepeatedSelectionsAreIgnoredButAnotherOrderIsNew)
{
    select({regular, other});
    select({regular, other});
    EXPECT_EQ(states->logs[id(Ids::multiStatistics)].inspected.size(), 1u);
    select({other, regular});
    EXPECT_EQ(states->logs[id(Ids::multiStatistics)].inspected.size(), 2u);
}

TEST_F(FlowsViewControllerTest, ASelectionMadeBeforeThePaneIsNotShownUntilItChanges)
{
    select({regular});
    FlowsViewController late(session, FlowsPaneComponents {nullptr, states});
    EXPECT_TRUE(late.navigationBarController()->items().isEmpty());
    // The same selection again is no change either.
    select({regular});
    EXPECT_TRUE(late.navigationBarController()->items().isEmpty());
    select({other});
    EXPECT_EQ(late.navigationBarController()->items().size(), 4);
}

TEST_F(FlowsViewControllerTest, AnEventStreamResponseAddsItsSegmentKeepingTheSelectedOne)
{
    auto pending = testing::makeTestFlow();
    select({pending.flow});
    clickSegment(QStringLiteral("Request"));
    pending.respond(testing::eventStreamResponse);
    EXPECT_EQ(barTitles().last(), QStringLiteral("Event Stream"));
    EXPECT_EQ(selectedSegment(), id(Ids::singleRequest));
    EXPECT_EQ(states->logs[id(Ids::singleRequest)].inspected.size(), 1u);
}

// The engine attaches responses on its own threads: one that comes while
// the pane is still setting up for the new selection is not missed.
TEST_F(FlowsViewControllerTest, AResponseArrivingWhileTheSelectionIsShownIsNotMissed)
{
    auto pending = testing::makeTestFlow();
    states->logs[id(Ids::singleHeaders)].onInspect = [&] {
        if (!pending.flow->hasResponse())
            pending.respond(testing::eventStreamResponse);
    };
    select({pending.flow});
    ASSERT_TRUE(pending.flow->hasResponse());
    EXPECT_EQ(barTitles().last(), QStringLiteral("Event Stream"));
    EXPECT_EQ(selectedSegment(), id(Ids::singleHeaders));
}

TEST_F(FlowsViewControllerTest, AResponseAfterTheSelectionMovedOnChangesNothing)
{
    auto pending = testing::makeTestFlow();
    select({pending.flow});
    select({regular, other});
    pending.respond(testing::eventStreamResponse);
    EXPECT_EQ(barTitles(), QStringList {"Statistics"});
}

// Posted on the notification centre, for the container's window.
TEST(FlowsContainerViewTest, PostsWidthChangesInAShownWindowOnly)
{
    std::vector<QObject*> reports;
    QObject listener;
    QObject::connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted, &listener,
                     [&](const QString& name, QObject* object) {
                         if (name == QLatin1String(SessionWindowNotification::flowsContainerWidthDidChange))
                             reports.push_back(object);
                     });
    FlowsContainerView alone;
    alone.resize(200, 100);
    QApplication::processEvents();
    EXPECT_TRUE(reports.empty());

    QWidget window;
    auto* container = new FlowsContainerView(&window);
    container->resize(200, 100);
    window.show();
    reports.clear();
    container->resize(201, 100);
    EXPECT_EQ(reports, std::vector<QObject*> {&window});
    container->resize(201, 150);
    container->move(5, 5);
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace vardun
