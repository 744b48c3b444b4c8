#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "core/flows/FlowEvent.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/CombinedInspectors.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/MultiFlowOverviewInspector.h"
#include "inspectors/RequestResponseInspectors.h"
#include "inspectors/streaming/SSEInspector.h"
#include "inspectors/streaming/WebSocketInspector.h"
#include "session_window/FlowDetailController.h"
#include "session_window/FlowsViewController.h"
#include "hosting/InspectorChoice.h"
#include "session_window/SessionContentTabViewController.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowSplitViewController.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/MessageInspectorTestSupport.h"

#include <QCoreApplication>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// A session window given the application's inspector states, as main does.
class WindowInspectorsTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        services.setRecordingEnabled = [](bool) {};
        services.makeInspectorStates = [this](SessionWindowController&) -> std::shared_ptr<PrimaryInspectorFactory> {
            made.push_back(std::make_shared<InspectorStates>(alerts));
            return made.back();
        };
        sessionManager = std::make_unique<SessionManager>(events.publisher(), scheduler);
    }
    void TearDown() override
    {
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sessionManager.reset();
        SettingsTest::TearDown();
    }

    SessionWindowController& makeWindow()
    {
        windows.push_back(
            std::make_unique<SessionWindowController>(sessionManager->newSession(), *sessionManager, services));
        return *windows.back();
    }
    static FlowDetailController& detail(SessionWindowController& window)
    {
        return *window.splitViewController()->contentTabViewController()->flowsViewController()->flowDetailController();
    }

    ConsoleAlertPresenter alerts;
    SessionWindowServices services {alerts};
    PassthroughSubject<FlowEvent> events;
    testing::ManualScheduler scheduler;
    std::unique_ptr<SessionManager> sessionManager;
    std::vector<std::unique_ptr<SessionWindowController>> windows;
    std::vector<std::shared_ptr<InspectorStates>> made;
};

TEST_F(WindowInspectorsTest, EachWindowShowsTheFramesInspectorsWithStatesOfItsOwn)
{
    SessionWindowController& first = makeWindow();
    SessionWindowController& second = makeWindow();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);

    testing::TestFlow flow = testing::makeTestFlow();
    flow.respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    first.session()->selectedFlows().send({flow.flow});
    EXPECT_NE(dynamic_cast<CombinedHeadersInspector*>(detail(first).tabView()->currentWidget()), nullptr);

    auto* content = first.splitViewController()->contentTabViewController();
    ASSERT_TRUE(content->selectInspector(QString::fromLatin1(InspectorIdentifiers::singleResponse)));
    auto* response = dynamic_cast<ResponseInspector*>(detail(first).tabView()->currentWidget());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->flow(), flow.flow);
    EXPECT_EQ(&response->inspectorStates(), made[0].get());

    first.session()->selectedFlows().send({flow.flow, testing::makeTestFlow().flow});
    auto* overview = dynamic_cast<MultiFlowOverviewInspector*>(detail(first).tabView()->currentWidget());
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->text(), QStringLiteral("2 Requests Selected"));
    EXPECT_EQ(response->flow(), nullptr) << "reset for the new selection";

    (void)second;
}

// The WebSocket and event-stream segments show their inspectors.
TEST_F(WindowInspectorsTest, StreamingSegmentsShowTheirInspectors)
{
    SessionWindowController& window = makeWindow();
    testing::TestFlow upgrade = testing::makeTestFlow(
        "GET /chat HTTP/1.1\r\nHost: example.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    upgrade.respond("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
    window.session()->selectedFlows().send({upgrade.flow});
    auto* content = window.splitViewController()->contentTabViewController();
    ASSERT_TRUE(content->selectInspector(QString::fromLatin1(InspectorIdentifiers::websocket)));
    EXPECT_NE(qobject_cast<WebSocketInspector*>(detail(window).tabView()->currentWidget()), nullptr);

    ASSERT_TRUE(content->selectInspector(QString::fromLatin1(InspectorIdentifiers::sse)));
    auto* events = qobject_cast<SSEInspector*>(detail(window).tabView()->currentWidget());
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->splitView()->autosaveName(), QStringLiteral("MainWindow.SSEInspectorSplitView"));
    EXPECT_NE(events->listController()->eventPoller(), nullptr) << "the response is an event stream";
}

} // namespace
} // namespace vardun
