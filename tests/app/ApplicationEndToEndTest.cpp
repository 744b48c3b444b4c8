// The real application without a display: preflight, engine runtime,
// listeners and the first session window, with curl sending a request
// through the proxy to an origin on loopback.

#include "sessions/SessionManager.h"
#include "app/AppDelegate.h"
#include "session_window/SessionWindowServices.h"
#include "core/services/ProxiesController.h"
#include "core/services/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "session_window/SessionFlowsModel.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/engine/ProxyTestSupport.h"

#include <QElapsedTimer>

#include <filesystem>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class ApplicationEndToEndTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A test before this one may have made the CA in the program's home:
        // its passphrase is in the program's store, not in a new empty one.
        platform::SecretStore::setSharedForTesting(testing::programSecrets());
        Keys::httpProxyAutoAssignPort().set(true);
        Keys::httpProxyListenOnAllInterfaces().set(false);
        Keys::showIconInMenubar().set(false);
    }
    void TearDown() override
    {
        ProxiesController::shared().stop();
        // The engine made the Default profile in the program's home at its
        // first start: the next test finds the rules folder as it was.
        std::filesystem::remove_all(RulesStorageLocation::rulesRootDirectory());
        SettingsTest::TearDown();
    }

    testing::FakeAlerts alerts;
};

TEST_F(ApplicationEndToEndTest, ARequestThroughTheProxyArrivesInTheFirstSessionWindow)
{
    SessionWindowServices windowServices {alerts};
    AppDelegate delegate(SessionManager::shared(), windowServices);
    int quits = 0;
    delegate.services().quitApplication = [&] { ++quits; };
    ASSERT_TRUE(delegate.startUp());
    EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().messageText.toStdString();
    ASSERT_EQ(delegate.sessionWindowManager().windowControllers().size(), 1u);
    const auto port = ProxiesController::shared().httpProxyState().listeningPort();
    ASSERT_TRUE(port);

    proxytest::Origin origin(proxytest::standardHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    const auto result = proxytest::runCurl({"-x", "http://127.0.0.1:" + std::to_string(*port), url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "hello, world");

    SessionFlowsModel* model = delegate.sessionWindowManager().windowControllers().front()->flowsModel();
    QElapsedTimer waited;
    waited.start();
    while (model->rowCount() < 1 && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, SessionFlowsModel::url)).toString(), QString::fromStdString(url));
    EXPECT_EQ(model->data(model->index(0, SessionFlowsModel::method)).toString(), QStringLiteral("GET"));
    while (model->data(model->index(0, SessionFlowsModel::status)).toInt() != 200 && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(model->data(model->index(0, SessionFlowsModel::status)).toInt(), 200);
    EXPECT_EQ(quits, 0);
}

} // namespace
} // namespace vardun
