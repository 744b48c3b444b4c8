#include "session_window/SessionContentTabViewController.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "session_window/FlowDetailController.h"
#include "session_window/FlowsSplitView.h"
#include "hosting/SessionWindowDispatcher.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/session_window/InspectorTestSupport.h"
#include "tests/session_window/Identifiers.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace Ids = InspectorIdentifiers;

using testing::id;

class SessionContentTabViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        dispatcher = std::make_unique<SessionWindowDispatcher>(session);
        content = std::make_unique<SessionContentTabViewController>(session, dispatcher.get(),
                                                                    FlowsPaneComponents {nullptr, states});
    }

    testing::ManualScheduler scheduler;
    std::shared_ptr<Session> session;
    std::unique_ptr<SessionWindowDispatcher> dispatcher;
    std::shared_ptr<testing::RecordingInspectorStates> states = std::make_shared<testing::RecordingInspectorStates>();
    std::unique_ptr<SessionContentTabViewController> content;
};

TEST_F(SessionContentTabViewControllerTest, SelectingATabSendsOnlyRealChanges)
{
    std::vector<SessionContentTab> sent;
    auto subscription = content->selectedContentTabSubject().publisher().sink(
        [&](const SessionContentTab& tab) { sent.push_back(tab); });
    content->selectContentTab(SessionContentTab::flows);
    content->selectContentTab(SessionContentTab::overview);
    content->selectContentTab(SessionContentTab::overview);
    content->selectContentTab(SessionContentTab::gallery);
    EXPECT_EQ(sent, (std::vector {SessionContentTab::flows, SessionContentTab::overview, SessionContentTab::gallery}));
    EXPECT_EQ(content->selectedContentTab(), SessionContentTab::gallery);
    EXPECT_EQ(content->tabView()->currentWidget(), content->galleryViewController());
}

TEST_F(SessionContentTabViewControllerTest, InspectorsAreReachableInTheFlowsTabOnly)
{
    session->selectedFlows().send({testing::makeTestFlow().flow});
    EXPECT_EQ(content->selectedInspectorIdentifier(), id(Ids::singleHeaders));

    content->selectContentTab(SessionContentTab::gallery);
    EXPECT_EQ(content->selectedInspectorIdentifier(), std::nullopt);
    EXPECT_FALSE(content->selectInspector(id(Ids::singleRequest)));
    EXPECT_FALSE(dispatcher->canShowInspector(id(Ids::singleRequest)));

    content->selectContentTab(SessionContentTab::flows);
    EXPECT_FALSE(content->selectInspector(id(Ids::websocket)));
    ASSERT_TRUE(content->selectInspector(id(Ids::singleRequest)));
    EXPECT_EQ(content->selectedInspectorIdentifier(), id(Ids::singleRequest));
    EXPECT_EQ(content->flowsViewController()->flowDetailController()->selectedTabItemIdentifier(),
              id(Ids::singleRequest));
    // Remembered as the user's choice.
    session->selectedFlows().send({testing::makeTestFlow().flow});
    EXPECT_EQ(content->selectedInspectorIdentifier(), id(Ids::singleRequest));
}

TEST_F(SessionContentTabViewControllerTest, TheProtocolInspectorFollowsTheSelectedFlow)
{
    auto stream = testing::makeTestFlow();
    stream.respond(testing::eventStreamResponse);
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Flow>> flows;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"websocket", {testing::makeTestFlow(testing::webSocketUpgradeRequest).flow}, id(Ids::websocket)},
        {"event stream", {stream.flow}, id(Ids::sse)},
        {"regular", {testing::makeTestFlow().flow}, std::nullopt},
        {"several", {stream.flow, testing::makeTestFlow().flow}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->selectedFlows().send(c.flows);
        EXPECT_EQ(content->protocolInspectorIdentifier(), c.expected);
    }
    session->selectedFlows().send({testing::makeTestFlow(testing::webSocketUpgradeRequest).flow});
    content->selectContentTab(SessionContentTab::overview);
    EXPECT_EQ(content->protocolInspectorIdentifier(), std::nullopt);
}

TEST_F(SessionContentTabViewControllerTest, AttachesToTheDispatcherWhenShownAndDetachesWhenGone)
{
    EXPECT_EQ(dispatcher->contentAreaHandler(), nullptr);
    content->resize(600, 500);
    content->show();
    EXPECT_EQ(dispatcher->contentAreaHandler(), content.get());
    EXPECT_TRUE(dispatcher->isListVisible());
    content->flowsViewController()->splitViewController()->toggleListPane();
    EXPECT_FALSE(dispatcher->isListVisible());

    content.reset();
    EXPECT_EQ(dispatcher->contentAreaHandler(), nullptr);
}

TEST(SessionTabPlaceholderViewTest, KeepsItsTextCentredWhenResized)
{
    testing::ManualScheduler scheduler;
    SessionOverviewViewController overview(std::make_shared<Session>(QStringLiteral("S"), scheduler));
    QLabel* text = overview.hostingView()->textField();
    EXPECT_EQ(text->text(), QStringLiteral("Overview is coming soon"));
    overview.show();
    for (const QSize size : {QSize(400, 300), QSize(900, 700)}) {
        overview.resize(size);
        QApplication::processEvents();
        const QPoint centre = text->mapTo(&overview, text->rect().center());
        EXPECT_NEAR(centre.x(), size.width() / 2, 1);
        // The spacer below lifts it above the middle.
        EXPECT_LT(centre.y(), size.height() / 2);
        EXPECT_GT(centre.y(), size.height() / 2 - 80);
    }
}

} // namespace
} // namespace vardun
