// A real browser through the proxy: headless Chromium, which reads the NSS
// database of the (scratch) home, refuses the proxy's certificates until
// the pane's "Install" trusted the root CA, and accepts them after. Only
// loopback is reached: the origin is on loopback and Chromium is told to
// send loopback through the proxy too, with its own network chatter off.

#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "core/services/ProxiesController.h"
#include "core/services/RuntimeService.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/settings_keys/Keys.h"
#include "platform/TrustStoreNss.h"
#include "settings_certificates/CertificatesPane.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/settings_certificates/model/CertificateTestSupport.h"

#include <QLabel>
#include <QPushButton>

namespace vardun {
namespace {

using proxytest::Origin;
using proxytest::OriginTls;
using proxytest::standardHandler;
using testing::runCommand;
using testing::shellQuoted;

class ChromiumTrustTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        if (const auto missing = testing::notInstalled({"chromium", "certutil"}); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        removeDatabases();
        // The user's NSS store, its certutil runs given a time limit of the
        // test's own: on a loaded machine they end late, not as a failure.
        auto store = std::make_shared<platform::NssTrustStore>();
        store->setTimeout(vardun::testing::kPatientLimit);
        platform::TrustStore::setSharedForTesting(store);
        if (!RuntimeService::isStarted()) {
            CACertificateStorageRepair::repairIfNeeded(CACertificateManager::shared());
            RuntimeService::start();
            testing::atEndOfTests([] { RuntimeService::stopForExit(); });
        }
        Keys::httpProxyAutoAssignPort().set(true);
        Keys::httpProxyListenOnAllInterfaces().set(false);
        ProxiesController::shared().start();
        ASSERT_TRUE(ProxiesController::shared().httpProxyState().isRunning());
        proxyPort = *ProxiesController::shared().httpProxyState().listeningPort();
    }
    void TearDown() override
    {
        ProxiesController::shared().stop();
        removeDatabases();
        platform::TrustStore::setSharedForTesting(nullptr);
        SettingsTest::TearDown();
    }

    // Both places the store may choose, so no test leaves a trusted CA.
    static void removeDatabases()
    {
        const std::filesystem::path home = qEnvironmentVariable("HOME").toStdString();
        std::filesystem::remove_all(home / ".pki");
        std::filesystem::remove_all(platform::NssTrustStore::defaultDatabaseDirectory());
    }

    // The page's text as headless Chromium sees it through the proxy.
    std::string browse(const std::string& url)
    {
        const std::string command =
            "timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
            "--disable-component-update --no-first-run --no-default-browser-check --user-data-dir="
            + shellQuoted(profile.path()) + " --proxy-server=http://127.0.0.1:" + std::to_string(proxyPort)
            + " '--proxy-bypass-list=<-loopback>' --dump-dom " + shellQuoted(url);
        return runCommand(command).output;
    }

    int proxyPort = 0;
    testing::TemporaryDirectory profile;
};

TEST_F(ChromiumTrustTest, APageThroughTheProxyIsTrustedOnceThePaneTrustedTheCA)
{
    OriginTls tls(proxytest::authorities().origin);
    Origin origin(standardHandler, tls.context);
    const std::string url = "https://localhost:" + std::to_string(origin.port()) + "/hello";

    EXPECT_EQ(browse(url).find("hello, world"), std::string::npos) << "trusted before Install";

    ConsoleAlertPresenter alerts;
    CertificatesPane pane(CACertificateManager::shared(), alerts);
    pane.show();
    // certutil answers off the main thread.
    const auto trustRead = [&] { return !pane.viewModel().isReadingTrust(); };
    ASSERT_TRUE(vardun::testing::spinUntil(trustRead));
    ASSERT_EQ(pane.statusButton()->text(), QStringLiteral("Install"));
    pane.statusButton()->click();
    ASSERT_FALSE(pane.viewModel().showingErrorAlert());
    ASSERT_TRUE(vardun::testing::spinUntil(trustRead));
    EXPECT_EQ(pane.statusLabel()->text(), QStringLiteral("This certificate is trusted in the NSS database"));

    EXPECT_NE(browse(url).find("hello, world"), std::string::npos) << "the NSS database the pane wrote is not "
                                                                      "the one Chromium reads";
}

} // namespace
} // namespace vardun
