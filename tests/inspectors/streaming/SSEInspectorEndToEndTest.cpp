// A real event stream through the proxy: curl reads it from a loopback
// origin while the session intake admits the flow and the inspector lists
// its events as they come.

#include "sessions/SessionManager.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/streaming/SSEInspector.h"
#include "inspectors/streaming/SSEListSearchBarController.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vardun {
namespace {

using proxytest::Origin;
using proxytest::OriginConnection;

class SSEInspectorEndToEndTest : public testing::ProxiesControllerTest {};

TEST_F(SSEInspectorEndToEndTest, EventsAppearWhileTheStreamRunsAndThePollerStopsAtItsEnd)
{
    std::atomic<bool> go {false};
    Origin origin([&](OriginConnection& conn) -> proxytest::asio::awaitable<bool> {
        co_await conn.readBody();
        co_await conn.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n");
        const auto chunk = [&](const std::string& text) -> proxytest::asio::awaitable<void> {
            std::ostringstream framed;
            framed << std::hex << text.size() << "\r\n" << text << "\r\n";
            const std::string bytes = framed.str();
            co_await conn.send(bytes);
        };
        co_await chunk("id: 1\nevent: greet\ndata: hello\n\n");
        co_await chunk("data: {\"n\":2}\n\n");
        proxytest::asio::steady_timer timer(co_await proxytest::asio::this_coro::executor);
        while (!go.load()) {
            timer.expires_after(std::chrono::milliseconds(10));
            co_await timer.async_wait(proxytest::asio::use_awaitable);
        }
        co_await chunk("id: 3\ndata: three\n\n");
        co_await chunk("event: bye\ndata: last\n\n");
        co_await conn.send("0\r\n\r\n");
        co_return false;
    });

    auto& manager = SessionManager::shared();
    auto session = manager.newSession();
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/events";
    auto curl = std::async(std::launch::async, [&] { return proxytest::runCurl({"-N", "-x", proxyUrl, url}); });

    // The flow is admitted with its response's head while the body runs.
    std::shared_ptr<Flow> flow;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (const auto& f : session->allFlows()) {
            if (f->hasResponse())
                flow = f;
        }
        return flow != nullptr;
    }));

    ConsoleAlertPresenter alerts;
    SSEInspector inspector(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow}, alerts);
    inspector.resize(900, 400);
    inspector.show();
    inspector.inspect({flow});
    SSEListController& list = *inspector.listController();
    const auto data = [&] {
        std::vector<QString> out;
        for (const auto& event : list.eventList()->displayEvents)
            out.push_back(event->data());
        return out;
    };
    ASSERT_TRUE(testing::spinUntil([&] { return list.tableModel()->rowCount() == 2; }));
    EXPECT_EQ(data(), (std::vector<QString> {"hello", "{\"n\":2}"}));
    EXPECT_TRUE(list.eventPoller()->isPolling());
    EXPECT_FALSE(flow->isTransactionCompleted());

    // A filter typed meanwhile applies to what comes next (the engine
    // searches ids, names and data: "message" has no "l").
    list.searchBarController()->searchField()->setText(QStringLiteral("l"));
    EXPECT_EQ(data(), std::vector<QString> {"hello"});

    go = true;
    ASSERT_TRUE(testing::spinUntil([&] { return list.eventList()->allEvents.size() == 4; }));
    EXPECT_EQ(data(), (std::vector<QString> {"hello", "last"}));
    EXPECT_EQ(list.tableModel()->rowCount(), 2);
    EXPECT_EQ(list.eventList()->allEvents.back()->event(), QStringLiteral("bye"));
    EXPECT_EQ(list.eventList()->allEvents.back()->id(), QStringLiteral("3"));

    const proxytest::CurlResult result = curl.get();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Once the intake marks the response complete, the poller stops.
    EXPECT_TRUE(testing::spinUntil([&] { return !list.eventPoller()->isPolling(); }));
    manager.removeSession(session);
}

} // namespace
} // namespace vardun
