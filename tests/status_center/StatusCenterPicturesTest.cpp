#include "status_center/StatusCenterController.h"
#include "status_center/StatusCenterView.h"

#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "platform/SecretStoreMemory.h"
#include "platform/TrustStoreMemory.h"
#include "shell/HelperStatusMonitor.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vardun {
namespace {

using H = platform::HelperRegistrationStatus;
using M = SystemProxyMatchState;
using Rule = RulesDiagnosticRuleIssueSubject;

// One state of the machine the window is drawn over, and the card open.
struct Scene {
    const char* name;
    StatusCheckID open;
    HTTPProxyState listener;
    enum class CA { none, notInstalled, trusted } ca;
    H helper;
    std::optional<SystemProxyStatus> desktop;
    RulesDiagnostics rules;
    bool noSystemd = false; // the helper started by Vardun itself
};

RulesDiagnostics healthyRules()
{
    return {true, QStringLiteral("Default"), std::nullopt, {}};
}

// The window in each state of each check, light and dark; with
// VARDUN_SCREENSHOT_DIR set they are kept as get-ready-<name>[-dark].png.
class StatusCenterPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A home of its own, so that the pictures name the NSS database as
        // a user's would be named.
        home = std::make_unique<vardun::testing::ScopedEnv>("HOME", scratch.path().string());
        env = std::make_unique<vardun::testing::ScopedEnv>("XDG_DATA_HOME",
                                                           (scratch.path() / ".local" / "share").string());
        platform::SecretStore::setSharedForTesting(secrets);
        platform::TrustStore::setSharedForTesting(trust);
        secrets->write("com.vardunapp.Vardun", CACertificateManager::passphraseAccount, "0123456789abcdef0123456789");
    }
    void TearDown() override
    {
        env.reset();
        home.reset();
        QApplication::setPalette(QPalette());
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    void prepareCertificate(Scene::CA ca)
    {
        if (ca == Scene::CA::none) {
            manager.deleteCertificate();
            return;
        }
        const auto certificate = manager.currentCertificate();
        if (ca == Scene::CA::trusted)
            manager.installCertificate(*certificate);
        else {
            const QByteArray der = certificate->encode(X509EncodingFormat::der);
            trust->remove(std::vector<std::uint8_t>(der.begin(), der.end()));
        }
    }

    StatusCenterServices services(const Scene& scene, HelperStatusMonitor& helperStatus)
    {
        StatusCenterServices s;
        s.httpProxyState = [listener = scene.listener] { return listener; };
        s.listensOnAllInterfaces = [] { return false; };
        s.certificateManager = &manager;
        s.helperStatus = &helperStatus;
        s.helperStartedByVardun = scene.noSystemd;
        s.enableHelper = [] { return platform::HelperInstallOutcome {}; };
        s.loadSystemProxyStatus = [scene] {
            return SystemProxyOverrideStatus {scene.listener, scene.listener.isRunning() ? scene.desktop : std::nullopt,
                                              scene.helper == H::enabled && scene.listener.isRunning()};
        };
        s.toggleSystemProxy = [](const std::optional<SystemProxyStatus>&) -> SystemProxyActionResult {
            throw std::runtime_error("not in pictures");
        };
        s.rulesRoot = [] { return std::filesystem::path("/home/user/.vardun/rules"); };
        s.loadRulesDiagnostics = [rules = scene.rules](const std::filesystem::path&) { return rules; };
        s.repairRules = [](const std::filesystem::path&) { return RulesFilesystemRepairResult {}; };
        s.minimumRulesCheckDuration = std::chrono::milliseconds(0);
        return s;
    }

    void keep(const QImage& image, const QString& name, bool dark)
    {
        EXPECT_GE(image.width(), 300) << name.toStdString();
        const QByteArray folder = qgetenv("VARDUN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        image.save(QString::fromUtf8(folder)
                   + QStringLiteral("/get-ready-%1%2.png").arg(name, dark ? QStringLiteral("-dark") : QString()));
    }

    vardun::testing::TemporaryDirectory scratch;
    std::unique_ptr<vardun::testing::ScopedEnv> home;
    std::unique_ptr<vardun::testing::ScopedEnv> env;
    std::shared_ptr<platform::SecretStoreMemory> secrets = std::make_shared<platform::SecretStoreMemory>();
    std::shared_ptr<platform::MemoryTrustStore> trust = std::make_shared<platform::MemoryTrustStore>();
    CACertificateManager manager;
    // Pictures show no alerts.
    ConsoleAlertPresenter alerts;
};

TEST_F(StatusCenterPicturesTest, EveryCheckInEachStateInBothAppearances)
{
    const auto running = HTTPProxyState::running(9090);
    const auto failed = HTTPProxyState::startFailed(
        std::make_exception_ptr(std::runtime_error("Address already in use (port 9090).")));
    const SystemProxyStatus ours {true, M::full};
    const RulesDiagnostics issues {
        false,
        QStringLiteral("Default"),
        std::nullopt,
        {{0, Rule::generalRule("Block trackers"), "/home/user/.vardun/rules/Default/Block trackers.toml", 4, 9,
          "unknown field `mtach`, expected `match`"},
         {1, Rule::rulesetState("Examples"), "/home/user/.vardun/rules/Default/Examples/state.toml", 2, 1,
          "invalid type: string \"yes\", expected a boolean"},
         {2, Rule::standaloneRule("Examples", "Welcome"), "/home/user/.vardun/rules/Default/Examples/Welcome.toml", 2,
          14, "set_port: the port must be between 1 and 65535"}}};
    const RulesDiagnostics broken {false,
                                   std::nullopt,
                                   RulesDiagnosticEnvironmentIssue {RulesDiagnosticEnvironmentIssueSubject::rootState,
                                                                    "/home/user/.vardun/rules/state.toml", 1, 12,
                                                                    "expected `=`, found `=`"},
                                   {}};
    const Scene scenes[] = {
        {"ready", StatusCheckID::proxyServer, running, Scene::CA::trusted, H::enabled, ours, healthyRules()},
        {"proxy-failed", StatusCheckID::proxyServer, failed, Scene::CA::trusted, H::enabled, ours, healthyRules()},
        {"no-ca", StatusCheckID::caCertificate, running, Scene::CA::none, H::notRegistered,
         SystemProxyStatus {false, M::none}, healthyRules()},
        {"ca-not-installed", StatusCheckID::caCertificate, running, Scene::CA::notInstalled, H::notFound,
         SystemProxyStatus {false, M::none}, healthyRules()},
        {"ca-trusted", StatusCheckID::caCertificate, running, Scene::CA::trusted, H::enabled, ours, healthyRules()},
        {"helper-disabled", StatusCheckID::helperTool, running, Scene::CA::trusted, H::requiresApproval,
         SystemProxyStatus {false, M::none}, healthyRules()},
        {"helper-missing", StatusCheckID::helperTool, running, Scene::CA::trusted, H::notRegistered,
         SystemProxyStatus {false, M::none}, healthyRules()},
        {"helper-without-systemd", StatusCheckID::helperTool, running, Scene::CA::trusted, H::enabled,
         SystemProxyStatus {false, M::none}, healthyRules(), true},
        {"system-proxy-off", StatusCheckID::systemProxy, running, Scene::CA::trusted, H::enabled,
         SystemProxyStatus {false, M::none}, healthyRules()},
        {"system-proxy-taken", StatusCheckID::systemProxy, running, Scene::CA::trusted, H::enabled,
         SystemProxyStatus {true, M::none}, healthyRules()},
        {"system-proxy-partial", StatusCheckID::systemProxy, running, Scene::CA::trusted, H::enabled,
         SystemProxyStatus {true, M::partial}, healthyRules()},
        {"system-proxy-ours", StatusCheckID::systemProxy, running, Scene::CA::trusted, H::enabled, ours,
         healthyRules()},
        {"rules-ready", StatusCheckID::rules, running, Scene::CA::trusted, H::enabled, ours, healthyRules()},
        {"rules-issues", StatusCheckID::rules, running, Scene::CA::trusted, H::enabled, ours, issues},
        {"rules-broken", StatusCheckID::rules, running, Scene::CA::trusted, H::enabled, ours, broken},
    };
    // Each card drawn open, not a frame into its opening.
    const struct Restore {
        int usual = status_center::StatusCheckSection::animationDuration();
        ~Restore() { status_center::StatusCheckSection::setAnimationDuration(usual); }
    } restore;
    status_center::StatusCheckSection::setAnimationDuration(0);
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        for (const Scene& scene : scenes) {
            SCOPED_TRACE(scene.name);
            prepareCertificate(scene.ca);
            HelperStatusMonitor helperStatus([helper = scene.helper] { return helper; });
            helperStatus.readNow();
            StatusCenterController controller(alerts, services(scene, helperStatus), {});
            controller.showWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
            ASSERT_TRUE(vardun::testing::spinUntil([&] {
                return controller.viewModel().hasCheckedRules() && !controller.viewModel().isReadingTrust()
                       && !helperStatus.isReading();
            }));
            controller.view()->setExpandedCheckID(scene.open);
            QApplication::processEvents();
            QApplication::processEvents();
            keep(controller.window()->grab().toImage(), QLatin1String(scene.name), dark);
        }
    }
}

} // namespace
} // namespace vardun
