// The WebSocket inspector: the detail's choice of view, the text view's
// pretty printing, the list pane's collapse, the registry; and the list
// filling live while a real WebSocket conversation runs through the proxy
// to an origin on loopback.

#include "core/services/ProxiesController.h"
#include "editor/EditorBridge.h"
#include "foundation/settings_keys/Keys.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/InspectorStates.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "hex_view/HexView.h"
#include "inspectors/streaming/WebSocketInspector.h"
#include "inspectors/streaming/WebSocketNoSelectionPlaceholder.h"
#include "inspector_views/AccessorySeparators.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/support/WebSocketOrigin.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/streaming/SelectionBurst.h"
#include "tests/inspectors/streaming/WebSocketTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui_common/TrackingButtons.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vardun {
namespace {

using testing::Frame;
using testing::spinUntil;
using testing::Way;
using testing::WebSocketConversation;

class WebSocketInspectorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        inspector = std::make_unique<WebSocketInspector>(InspectorLayoutSurface::mainWindow, alerts);
        inspector->resize(802, 400);
        inspector->show();
    }
    WebSocketMessageDetailController& detail() { return *inspector->messageDetailController(); }
    WebSocketMessageInspectorIdentifier shownView() { return detail().shownInspection()->identifier(); }
    bool hexToggleShown() { return !detail().actionBar()->hexButton()->isHidden(); }
    void choose(const std::shared_ptr<const WebSocketMessage>& message)
    {
        inspector->listControllerDidSelect(*inspector->messageListController(), message);
    }

    WebSocketConversation c;
    ConsoleAlertPresenter alerts;
    std::unique_ptr<WebSocketInspector> inspector;
};

TEST_F(WebSocketInspectorTest, TheDetailShowsTextOrBytesAndRemembersTheHexMode)
{
    const auto binary = c.message(Frame::binary, std::string("\x00\x01\x02", 3));
    const auto text = c.message(Frame::text, "plain words");
    const auto ping = c.message(Frame::ping, "");
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::noSelection);

    choose(binary);
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::hex);
    EXPECT_FALSE(hexToggleShown());
    EXPECT_FALSE(detail().actionBar()->controlSeparator()->isVisible());
    EXPECT_EQ(detail().hexInspector()->hexView()->dataController()->byteArray().length(), 3);

    choose(text);
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::text);
    EXPECT_TRUE(hexToggleShown());
    EXPECT_EQ(detail().textInspector()->shownText(), QStringLiteral("plain words"));
    EXPECT_EQ(detail().textInspector()->shownLanguage(), QString());
    // A plain text message offers no pretty printing: the toggle shrinks.
    auto* accessory = detail().textInspector()->accessory();
    EXPECT_TRUE(accessory->prettyToggleButton()->isHidden());
    EXPECT_EQ(accessory->prettyToggleButton()->width(), WebSocketTextInspectorAccessory::hiddenToggleWidth);
    EXPECT_EQ(accessory->parentWidget(), detail().actionBar()->accessoryViewContainer());

    // Hex for this and every later text message, until turned off.
    detail().actionBar()->hexButton()->setChecked(true);
    detail().hexButtonClicked(detail().actionBar()->hexButton());
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::hex);
    EXPECT_EQ(accessory->parentWidget(), nullptr);
    choose(ping);
    choose(c.message(Frame::text, "another"));
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::hex);
    EXPECT_EQ(detail().textDisplayMode(), WebSocketTextDisplayMode::hex);
    detail().actionBar()->hexButton()->setChecked(false);
    detail().hexButtonClicked(detail().actionBar()->hexButton());
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::text);

    // Deselecting: the placeholder, an empty accessory container.
    choose(nullptr);
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::noSelection);
    EXPECT_TRUE(detail().actionBar()->accessoryViewContainer()->findChildren<QWidget*>().isEmpty());
    EXPECT_FALSE(hexToggleShown());
    EXPECT_EQ(detail().noSelectionPlaceholder()->textField()->text(), QStringLiteral("No Selection"));
}

TEST_F(WebSocketInspectorTest, JSONIsPrettyPrintedAfterTheSettingAndTheToggleWritesIt)
{
    const auto json = c.message(Frame::text, R"({"a":1,"b":[true]})");
    ASSERT_EQ(json->textFormat(), WebSocketMessageTextFormat::json);
    choose(json);
    auto* text = detail().textInspector();
    auto* accessory = text->accessory();
    EXPECT_FALSE(accessory->prettyToggleButton()->isHidden());
    EXPECT_TRUE(accessory->shouldPrettyPrint());
    EXPECT_EQ(text->shownLanguage(), QStringLiteral("json"));
    EXPECT_TRUE(text->shownText().contains(QLatin1Char('\n'))) << qPrintable(text->shownText());

    // Off: stored, and the next JSON message of any inspector opens raw.
    accessory->prettyToggleButtonClicked(accessory->prettyToggleButton());
    EXPECT_FALSE(InspectorKeys::webSocketPrettyPrint().get());
    EXPECT_EQ(text->shownText(), QString::fromUtf8(R"({"a":1,"b":[true]})"));
    WebSocketInspector other(InspectorLayoutSurface::detachedWindow, alerts);
    other.listControllerDidSelect(*other.messageListController(), c.message(Frame::text, R"({"c":2})"));
    EXPECT_EQ(other.messageDetailController()->textInspector()->shownText(), QStringLiteral(R"({"c":2})"));
}

TEST_F(WebSocketInspectorTest, AChangedIndentWidthReformatsOnlyWhilePrettyPrinting)
{
    Keys::viewerIndentWidth().set(IndentSize(2));
    choose(c.message(Frame::text, R"({"a":1})"));
    auto* text = detail().textInspector();
    EXPECT_TRUE(text->shownText().contains(QStringLiteral("\n  \"a\""))) << qPrintable(text->shownText());

    Keys::viewerIndentWidth().set(IndentSize(4));
    text->reloadContent();
    EXPECT_TRUE(text->shownText().contains(QStringLiteral("\n    \"a\""))) << qPrintable(text->shownText());

    // Pretty printing off: the payload as it came, whatever the width.
    text->accessory()->prettyToggleButtonClicked(text->accessory()->prettyToggleButton());
    EXPECT_EQ(text->shownText(), QStringLiteral(R"({"a":1})"));
    Keys::viewerIndentWidth().set(IndentSize(2));
    text->reloadContent();
    EXPECT_EQ(text->shownText(), QStringLiteral(R"({"a":1})"));
}

TEST_F(WebSocketInspectorTest, TheCollapseButtonTogglesTheListAndInspectingShowsItAgain)
{
    EXPECT_FALSE(inspector->isListCollapsed());
    detail().collapseButtonClicked(detail().actionBar()->collapseButton());
    EXPECT_TRUE(inspector->isListCollapsed());
    detail().collapseButtonClicked(detail().actionBar()->collapseButton());
    EXPECT_FALSE(inspector->isListCollapsed());
    detail().collapseButtonClicked(detail().actionBar()->collapseButton());
    inspector->inspect({c.flow()});
    EXPECT_FALSE(inspector->isListCollapsed());

    EXPECT_EQ(panesDividerPosition(802, 2, inspector->splitView()->dividerRatio()), 336);
    EXPECT_EQ(inspector->splitView()->handleWidth(), 2);
    EXPECT_EQ(WebSocketInspector::splitViewAutosaveName(InspectorLayoutSurface::detachedWindow),
              QStringLiteral("DetachedWindow.WebSocketInspectorSplitView"));
}

TEST_F(WebSocketInspectorTest, SelectingFeedsTheDetailAndResetLeavesThePlaceholder)
{
    c.add(Frame::text, "hello");
    c.add(Frame::binary, "bytes");
    inspector->inspect({c.flow()});
    auto* list = inspector->messageListController();
    ASSERT_EQ(list->tableModel()->rowCount(), 2);
    list->tableView()->selectRow(1);
    ASSERT_TRUE(detail().message());
    EXPECT_EQ(detail().message()->number(), 1u);
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::hex);
    // Inspecting again keeps the detail until the selection changes.
    inspector->inspect({c.flow()});
    EXPECT_EQ(detail().message()->number(), 1u);
    inspector->reset();
    EXPECT_FALSE(detail().message());
    EXPECT_EQ(shownView(), WebSocketMessageInspectorIdentifier::noSelection);
    EXPECT_EQ(list->tableModel()->rowCount(), 0);
    EXPECT_FALSE(list->messagePoller());
}

// A burst of selection changes, as a held key or quick clicks make them
// (SelectionBurst.h), ends with the last one highlighted and in the detail.
// Changes handled while the page is busy with an earlier message's text add
// no wait of their own: only the last one's text follows it to the page.
TEST_F(WebSocketInspectorTest, ABurstOfSelectionChangesEndsOnTheLastOneHighlightedAndShown)
{
    using namespace std::chrono_literals;
    constexpr int kRecorded = 60;
    constexpr int kClicked = 3;
    constexpr int kPresses = 20;
    constexpr int kClicks = 8;
    const struct {
        const char* name;
        bool clicks; // else Down presses
        std::chrono::milliseconds apart;
        bool inboundOnly; // a filter on
        bool messagesArrive;
        int mostPageTexts;
    } cases[] = {
        {"key repeat", false, 30ms, false, false, kPresses},
        {"presses queued behind the page", false, 0ms, false, false, 2},
        {"key repeat, filtered", false, 30ms, true, false, kPresses},
        {"presses queued, filtered, while messages arrive", false, 0ms, true, true, 2},
        {"key repeat while messages arrive", false, 30ms, false, true, kPresses},
        {"quick clicks", true, 30ms, false, false, kClicks},
        {"clicks queued, filtered, while messages arrive", true, 0ms, true, true, 2},
    };
    // The page loads with the first click; on a loaded machine that may
    // take longer than the editor waits before its question.
    const double editorWait = EditorBridge::waitSeconds();
    EditorBridge::setWaitSecondsForTesting(std::chrono::duration<double>(testing::kPatientLimit).count());
    const auto restoreEditorWait = qScopeGuard([editorWait] { EditorBridge::setWaitSecondsForTesting(editorWait); });
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        WebSocketConversation conversation;
        for (int i = 0; i < kRecorded; ++i)
            conversation.add(Frame::text, "message " + std::to_string(i), i % 2 ? Way::inbound : Way::outbound);
        inspector->inspect({conversation.flow()});
        auto* list = inspector->messageListController();
        list->filterParameters()->direction = t.inboundOnly ? std::optional(WebSocketMessageDirection::inbound)
                                                            : std::nullopt;
        const int shownRows = t.inboundOnly ? kRecorded / 2 : kRecorded;
        ASSERT_TRUE(spinUntil([&] { return list->tableModel()->rowCount() == shownRows; }));
        auto* table = list->tableView();
        table->scrollToTop();
        const auto rowCentre = [&](int row) { return table->visualRect(list->tableModel()->index(row, 0)).center(); };
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(kClicked));
        ASSERT_EQ(detail().message(), list->tableModel()->message(kClicked));
        EditorController& page = detail().textInspector()->editorController();
        ASSERT_TRUE(page.isRemoteEdtiorLoaded());

        const int steps = t.clicks ? kClicks : kPresses;
        const int last = kClicked + steps;
        testing::SelectionBurst burst {kClicked, steps, t.clicks, t.apart, {}};
        if (t.messagesArrive)
            burst.oneMoreArrives = [&](int step) {
                conversation.add(Frame::text, "late " + std::to_string(step), Way::inbound);
            };
        ASSERT_NO_FATAL_FAILURE(testing::sendSelectionBurst(*table, page, burst));

        const auto expected = list->tableModel()->message(last);
        ASSERT_NO_FATAL_FAILURE(testing::expectSelectionEndedOn(
            *table, page, last,
            [&] { return detail().message() && detail().message()->number() == expected->number(); },
            [&] {
                return "message " + std::to_string(detail().message() ? int(detail().message()->number()) : -1)
                       + ", not " + std::to_string(expected->number());
            },
            expected->preview(), t.mostPageTexts));
        EXPECT_EQ(list->selectedMessage()->number(), expected->number());
    }
}

TEST(WebSocketInspectorRegistry, TheFrameMakesItForItsIdentifier)
{
    ConsoleAlertPresenter alerts;
    InspectorStates states {alerts};
    auto made = states.makePrimaryInspector(InspectorIdentifier::websocket(),
                                            PrimaryInspectionContext {InspectorLayoutSurface::detachedWindow});
    ASSERT_TRUE(made);
    auto* inspector = dynamic_cast<WebSocketInspector*>(made.get());
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->splitView()->autosaveName(), QStringLiteral("DetachedWindow.WebSocketInspectorSplitView"));
}

// ---- Live, through the proxy ------------------------------------------------------------

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

class WebSocketInspectorLiveTest : public testing::ProxiesControllerTest {
protected:
    void SetUp() override
    {
        ProxiesControllerTest::SetUp();
        subscription = ProxiesController::shared().flowEventPublisher().sink([this](const FlowEvent& e) {
            if (e.kind != FlowEvent::Kind::newRequest || !e.flow)
                return;
            std::lock_guard lock(mutex);
            flows.push_back(e.flow);
        });
    }
    void TearDown() override
    {
        subscription.cancel();
        ProxiesControllerTest::TearDown();
    }
    std::shared_ptr<Flow> flowOf(const QString& url)
    {
        std::lock_guard lock(mutex);
        for (const auto& flow : flows) {
            if (flow->url()->string() == url)
                return flow;
        }
        return nullptr;
    }

    AnyCancellable subscription;
    std::mutex mutex;
    std::vector<std::shared_ptr<Flow>> flows;
};

TEST_F(WebSocketInspectorLiveTest, TheListFillsWhileTheConversationRuns)
{
    proxytest::EchoWebSocketOrigin origin({});
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/live";

    // The client sends one round per step the test allows, echoed by the origin.
    std::mutex stepMutex;
    std::condition_variable stepChanged;
    int allowedRounds = 0;
    std::atomic<bool> failed {false};
    std::thread client([&] {
        try {
            boost::asio::io_context io;
            tcp::socket socket(io);
            socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), proxyPort));
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.handshake("127.0.0.1:" + std::to_string(origin.port()), url);
            for (int round = 0; round < 2; ++round) {
                {
                    std::unique_lock lock(stepMutex);
                    if (!stepChanged.wait_for(lock, std::chrono::seconds(20), [&] { return allowedRounds > round; }))
                        throw std::runtime_error("the test gave no step");
                }
                for (int i = 0; i < 3; ++i) {
                    ws.text(true);
                    ws.write(boost::asio::buffer("round " + std::to_string(round) + " #" + std::to_string(i)));
                    beast::flat_buffer echo;
                    ws.read(echo);
                }
            }
            ws.close(websocket::close_code::normal);
        } catch (const std::exception&) {
            failed = true;
        }
    });
    const auto allow = [&](int rounds) {
        {
            std::lock_guard lock(stepMutex);
            allowedRounds = rounds;
        }
        stepChanged.notify_all();
    };

    std::shared_ptr<Flow> flow;
    ASSERT_TRUE(spinUntil([&] { return (flow = flowOf(QString::fromStdString(url))) != nullptr || failed; },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(flow);
    ConsoleAlertPresenter alerts;
    WebSocketInspector inspector(InspectorLayoutSurface::mainWindow, alerts);
    inspector.resize(800, 400);
    inspector.show();
    inspector.inspect({flow});
    auto* list = inspector.messageListController();
    EXPECT_EQ(list->tableModel()->rowCount(), 0);

    // Each round: three messages out, three echoes in, while the socket stays open.
    allow(1);
    ASSERT_TRUE(spinUntil([&] { return list->tableModel()->rowCount() == 6 || failed; }, std::chrono::seconds(20)));
    EXPECT_FALSE(failed);
    const auto first = list->tableModel()->message(0);
    EXPECT_EQ(first->direction(), WebSocketMessageDirection::outbound);
    EXPECT_EQ(first->preview(), QStringLiteral("round 0 #0"));
    EXPECT_TRUE(list->messagePoller()->isPolling());

    // A filter set meanwhile applies to what arrives next.
    list->filterParameters()->direction = WebSocketMessageDirection::inbound;
    EXPECT_EQ(list->tableModel()->rowCount(), 3);
    allow(2);
    client.join();
    EXPECT_FALSE(failed);
    // Three more echoes, and the server's answer to the close.
    ASSERT_TRUE(spinUntil([&] { return list->tableModel()->rowCount() == 7; }, std::chrono::seconds(20)));
    EXPECT_EQ(list->tableModel()->message(5)->preview(), QStringLiteral("round 1 #2"));
    EXPECT_EQ(list->tableModel()->message(6)->type(), WebSocketMessageType::close);
    EXPECT_EQ(list->messageList().totalCount(), 14);
}

} // namespace
} // namespace vardun
