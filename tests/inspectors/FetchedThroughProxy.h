#pragma once

// A response fetched by curl through the real proxy and recorded in a
// session, for the inspectors' tests of what passed on the wire, and a
// fixture that opens such responses in a shown inspector.

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/RequestResponseInspectors.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "tests/core/ProxiesControllerFixture.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vardun::testing {

// The flow of `url` fetched through the proxy at `proxyUrl`, once `session`
// holds its complete response; null when it never does.
inline std::shared_ptr<Flow> fetchedThroughProxy(const Session& session, const std::string& proxyUrl,
                                                 const std::string& url)
{
    const proxytest::CurlResult result = proxytest::runCurl({"-s", "-o", "/dev/null", "-x", proxyUrl, url});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::shared_ptr<Flow> flow;
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& candidate : session.allFlows()) {
            if (candidate->hasResponse() && candidate->response()->isCompleted()
                && candidate->url()->string().toStdString() == url)
                flow = candidate;
        }
        return flow != nullptr;
    })) << "no complete flow of "
        << url;
    return flow;
}

// The real proxy recording into a session of the test's own, and a response
// inspector shown as the main window's, once showResponseInspector() made it.
class FetchedThroughProxyTest : public ProxiesControllerTest {
protected:
    void SetUp() override
    {
        ProxiesControllerTest::SetUp();
        session = SessionManager::shared().newSession();
    }
    void TearDown() override
    {
        // The inspector may hold the session's flows.
        inspector.reset();
        states_.reset();
        alerts_.reset();
        SessionManager::shared().removeSession(session);
        ProxiesControllerTest::TearDown();
    }

    // The flow of `url` fetched through the proxy, once its response is complete.
    std::shared_ptr<Flow> fetched(const std::string& url) { return fetchedThroughProxy(*session, proxyUrl, url); }

    void showResponseInspector()
    {
        alerts_ = std::make_unique<ConsoleAlertPresenter>();
        states_ = std::make_unique<InspectorStates>(*alerts_);
        inspector = std::make_unique<ResponseInspector>(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow},
                                                        *states_, MessageInspectorLayoutMode::standalone);
        inspector->resize(800, 500);
        inspector->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    }

    std::shared_ptr<Session> session;
    std::unique_ptr<ResponseInspector> inspector;

private:
    std::unique_ptr<ConsoleAlertPresenter> alerts_;
    std::unique_ptr<InspectorStates> states_;
};

} // namespace vardun::testing
