// A WebSocket conversation through the real proxy to an origin on loopback,
// shown in a session window as the user opens it: the flow's row clicked,
// View > WebSocket. The info bar's WebSocket section counts what the
// message list shows, sent (arrow up) and received (arrow down).

#include "core/services/ProxiesController.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "info_bar/WebSocketSectionController.h"
#include "inspectors/streaming/WebSocketInspector.h"
#include "sessions/SessionManager.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "tests/engine/support/WebSocketOrigin.h"
#include "tests/support/TestSupport.h"

#include <QMap>
#include <QTest>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

class WebSocketThroughTheProxyTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // The engine records, and captured flows reach the sessions, as
        // the program has it.
        appServices.sessionWindows.setRecordingEnabled = [](bool on) {
            ProxiesController::shared().setRecordingEnabled(on);
        };
        delegate = appServices.makeDelegate(SessionManager::shared());
    }
    void TearDown() override
    {
        ProxiesController::shared().stop();
        closeSessionWindows();
        // The last window's close switched the engine's recording off: the
        // program's other tests expect it on, as the engine starts.
        ProxiesController::shared().setRecordingEnabled(true);
        ApplicationTest::TearDown();
    }
};

// What the message list shows, by its arrows.
struct Arrows {
    int sentMessages = 0;
    int receivedMessages = 0;
    int sentControlFrames = 0;
    int receivedControlFrames = 0;
};

Arrows arrowsOf(const WebSocketMessageTableModel& rows)
{
    Arrows arrows;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const auto message = rows.message(row);
        const bool sent = message->direction() == WebSocketMessageDirection::outbound;
        const bool data = message->type() == WebSocketMessageType::text
                          || message->type() == WebSocketMessageType::binary;
        ++(data ? (sent ? arrows.sentMessages : arrows.receivedMessages)
                : (sent ? arrows.sentControlFrames : arrows.receivedControlFrames));
    }
    return arrows;
}

// The client sends 3 messages, 2 pings, an unasked pong and the close; the
// origin answers each message 4 times, each ping with a pong, and the close.
TEST_F(WebSocketThroughTheProxyTest, TheSectionCountsSentAndReceivedAsTheListsArrowsShowThem)
{
    constexpr int kSent = 3;
    constexpr int kEchoes = 4;
    ProxiesController& proxies = listeningProxies();
    const auto proxyPort = proxies.httpProxyState().listeningPort();
    ASSERT_TRUE(proxyPort);
    SessionWindowController* window = openWindowInFront();
    ASSERT_TRUE(window->session()->isRecording());

    proxytest::EchoOptions options;
    options.echoes = kEchoes;
    proxytest::EchoWebSocketOrigin origin(options);
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    std::atomic<bool> done {false};
    std::string failure;
    std::thread client([&] {
        try {
            boost::asio::io_context io;
            tcp::socket socket(io);
            socket.connect(
                tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(*proxyPort)));
            websocket::stream<tcp::socket> ws(std::move(socket));
            // The absolute form, as a client configured with the proxy sends it.
            ws.handshake(host, "http://" + host + "/counts");
            for (int i = 0; i < kSent; ++i) {
                ws.text(true);
                ws.write(boost::asio::buffer("message " + std::to_string(i)));
                for (int echo = 0; echo < kEchoes; ++echo) {
                    beast::flat_buffer answer;
                    ws.read(answer);
                }
            }
            ws.ping({});
            ws.ping({});
            ws.pong({});
            ws.close(websocket::close_code::normal);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    const bool ended = testing::spinUntil([&] { return done.load(); });
    client.join();
    ASSERT_TRUE(ended);
    ASSERT_EQ(failure, "");

    FlowListController& list = testing::listOf(window);
    ASSERT_TRUE(testing::spinUntil([&] { return list.flowList()->count() == 1; })) << "the flow is not listed";
    const std::shared_ptr<Flow> flow = list.flowList()->at(0);
    ASSERT_TRUE(testing::spinUntil([&] { return flow->isTunnelCompleted(); }));
    FlowListTableView* table = list.tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_TRUE(testing::spinUntil([&] { return window->session()->selectedFlows().value().size() == 1; }));
    ASSERT_TRUE(testing::pickInMenuBar(QStringLiteral("&View"), QStringLiteral("WebSocket")));
    WebSocketInspector* inspector = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        inspector = window->window()->findChild<WebSocketInspector*>();
        return inspector && inspector->isVisible();
    })) << "View > WebSocket showed no messages";
    const WebSocketMessageTableModel& rows = *inspector->messageListController()->tableModel();
    // The messages, the pings and pongs, and the two closes.
    constexpr int kFrames = kSent + kSent * kEchoes + 3 + 2 + 2;
    ASSERT_TRUE(testing::spinUntil([&] { return rows.rowCount() == kFrames; }, testing::kFollowUpLimit))
        << rows.rowCount() << " rows";
    const Arrows arrows = arrowsOf(rows);
    EXPECT_EQ(arrows.sentMessages, kSent);
    EXPECT_EQ(arrows.receivedMessages, kSent * kEchoes);
    EXPECT_EQ(arrows.sentControlFrames, 4);
    EXPECT_EQ(arrows.receivedControlFrames, 3);

    auto* section = window->window()->findChild<WebSocketSectionController*>();
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isVisible()) << "the info bar shows no WebSocket section";
    QMap<QString, QString> shown;
    for (const auto& [label, value] : section->shownRows())
        shown.insert(label, value);
    EXPECT_EQ(shown.value(QStringLiteral("Messages Sent")).toInt(), arrows.sentMessages);
    EXPECT_EQ(shown.value(QStringLiteral("Messages Received")).toInt(), arrows.receivedMessages);
    EXPECT_EQ(shown.value(QStringLiteral("Control Frames Sent")).toInt(), arrows.sentControlFrames);
    EXPECT_EQ(shown.value(QStringLiteral("Control Frames Received")).toInt(), arrows.receivedControlFrames);
}

} // namespace
} // namespace vardun
