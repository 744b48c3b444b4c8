#include "foundation/utils/Subject.h"
#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/SystemProxyConfigurator.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyKeeper.h"
#include "tests/support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/wait.h>

namespace vardun {
namespace {

using nlohmann::json;

// The keeper over the real helper on a socket of the test's, with a JSON
// network store standing in for the desktop; this program is the helper's
// only client. The listener is what the test sends.
class SystemProxyKeeperThroughHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeProxies(kOwnProxies);
        ASSERT_EQ(testing::spawnHelperOverJsonStore(helperPid, socketPath(), store(), folder.path() / "backup.json"),
                  0);
        configurator = std::make_unique<platform::SystemProxyConfigurator>(platform::SystemProxyConfigurator::Options {
            socketPath(), testing::kPatientLimit,
            [this] { return testing::spinUntil([this] { return std::filesystem::exists(socketPath()); }); }});

        SystemProxyServices services;
        services.helperEnabled = [] { return true; };
        services.httpProxyState = [this] { return listener; };
        services.check = [this](quint16 port) { return checkDesktop(port); };
        services.applySettings = [this](const helper::SystemProxySettings& settings) {
            configurator->applySettings(settings);
        };
        services.restoreConfigs = [this] { return configurator->restoreConfigs(); };
        services.exceptions = [] { return QStringLiteral("localhost"); };
        services.showHUD = [](bool) {};
        controller = std::make_unique<SystemProxyController>(services);

        SystemProxyKeeperServices keeping;
        keeping.httpProxyStateChanges = states.publisher();
        keeping.overrideOnLaunch = [this] { return overrideOnLaunch; };
        keeping.helperEnabled = [] { return true; };
        keeping.apply = [this] { controller->apply(); };
        keeping.restore = [this] { controller->restore(); };
        keeping.showError = [this](const std::exception_ptr&) { told.push_back("error"); };
        keeping.httpProxyState = [this] { return listener; };
        keeping.check = [this](quint16 port) { return checkDesktop(port); };
        keeping.appliedByHelper = [this] { return configurator->holdsAppliedSettings(); };
        keeping.showStalePort = [this](quint16 oldPort, quint16 newPort) {
            told.push_back("stale " + std::to_string(oldPort) + " -> " + std::to_string(newPort));
        };
        keeping.helperSessionEnds = helperSessionEnds(*configurator, context);
        keeping.reapply = [this] { controller->applySystemProxySettings(); };
        keeping.takeLeftAsChanged = [this] {
            return platform::PrivilegedHelperTool::takeSettingsLeftAsChanged(folder.path() / "backup.json");
        };
        keeping.showLeftAsChanged = [this](const helper::SystemProxyConfigsRestored& restored) {
            std::string parts;
            for (const std::string& part : restored.leftAsChanged)
                parts += " " + part;
            told.push_back("left" + parts);
        };
        keeper = std::make_unique<SystemProxyKeeper>(keeping);
        keeper->start();
    }
    void TearDown() override
    {
        keeper.reset();
        configurator.reset();
        if (helperPid > 0) {
            // A helper no client reached waits for one: stopping restores too.
            ::kill(helperPid, SIGTERM);
            int status = -1;
            ::waitpid(helperPid, &status, 0);
        }
    }

    std::filesystem::path store() const { return folder.path() / "network.json"; }
    std::filesystem::path socketPath() const { return folder.path() / "helper.sock"; }
    json storedProxies() const { return json::parse(platform::readFile(store()))["sets"]["s"][0]["proxies"]; }
    void writeProxies(const json& proxies)
    {
        platform::writeFileAtomically(
            store(), json({{"currentSet", "s"}, {"sets", {{"s", {{{"id", "lan"}, {"proxies", proxies}}}}}}}).dump());
    }
    platform::SystemProxyStatus checkDesktop(quint16 port) const
    {
        return platform::SystemProxyStatusChecker::check(storedProxies(), "127.0.0.1", port);
    }
    void moveListener(quint16 port)
    {
        listener = HTTPProxyState::running(port);
        states.send(listener);
    }

    inline static const json kOwnProxies = {{"HTTPEnable", 0}, {"HTTPProxy", "proxy.lan"}, {"HTTPPort", 3128}};
    testing::TemporaryDirectory folder;
    pid_t helperPid = -1;
    HTTPProxyState listener = HTTPProxyState::running(9090);
    bool overrideOnLaunch = false;
    PassthroughSubject<HTTPProxyState> states;
    QObject context; // outlives the configurator's sessions
    std::unique_ptr<platform::SystemProxyConfigurator> configurator;
    std::unique_ptr<SystemProxyController> controller;
    std::unique_ptr<SystemProxyKeeper> keeper;
    std::vector<std::string> told;
};

TEST_F(SystemProxyKeeperThroughHelperTest, TheDesktopFollowsTheNewPortWhereTheKeeperTookItOver)
{
    overrideOnLaunch = true;
    states.send(HTTPProxyState::stopped());
    moveListener(9090);
    EXPECT_EQ(storedProxies()["HTTPPort"], 9090);
    moveListener(9191);
    EXPECT_EQ(storedProxies()["HTTPPort"], 9191);
    EXPECT_EQ(storedProxies()["HTTPSPort"], 9191);
    // Giving back still yields the user's own settings, not the old port.
    states.send(HTTPProxyState::stopped());
    EXPECT_EQ(storedProxies(), kOwnProxies);
    EXPECT_TRUE(told.empty());
}

TEST_F(SystemProxyKeeperThroughHelperTest, TheDesktopFollowsTheNewPortWhereTheUserTookItOverThroughVardun)
{
    // "Use as System Proxy" with the setting off.
    controller->toggle(std::nullopt);
    ASSERT_EQ(storedProxies()["HTTPPort"], 9090);
    moveListener(9191);
    EXPECT_EQ(storedProxies()["HTTPPort"], 9191);
    EXPECT_EQ(storedProxies()["HTTPSPort"], 9191);
    EXPECT_TRUE(controller->isCurrentOverridingSystemProxy());

    // Given back by hand, the desktop stays the user's on the next move.
    controller->toggle(std::nullopt);
    ASSERT_EQ(storedProxies(), kOwnProxies);
    moveListener(9292);
    EXPECT_EQ(storedProxies(), kOwnProxies);
    EXPECT_TRUE(told.empty());
}

TEST_F(SystemProxyKeeperThroughHelperTest, AProxySetByHandAtTheOldPortIsLeftAndTheUserTold)
{
    const json byHand = {{"HTTPEnable", 1},  {"HTTPProxy", "localhost"},  {"HTTPPort", 9090},
                         {"HTTPSEnable", 1}, {"HTTPSProxy", "localhost"}, {"HTTPSPort", 9090}};
    writeProxies(byHand);
    moveListener(9191);
    EXPECT_EQ(storedProxies(), byHand);
    EXPECT_EQ(told, (std::vector<std::string> {"stale 9090 -> 9191"}));
}

// The helper stopped (SIGTERM, a logout) while it held the desktop, after
// the user changed it: it gave back what it could as it went, and the
// keeper tells what it left. Here the desktop is one service, left whole.
TEST_F(SystemProxyKeeperThroughHelperTest, AStoppedHelperTellsWhatItLeftAsTheUserChangedIt)
{
    controller->toggle(std::nullopt);
    ASSERT_EQ(storedProxies()["HTTPPort"], 9090);
    // The HTTPS proxy pointed elsewhere: the desktop no longer all Vardun's.
    json users = storedProxies();
    users["HTTPSProxy"] = "proxy.lan";
    users["HTTPSPort"] = 3129;
    writeProxies(users);
    ::kill(helperPid, SIGTERM);
    int status = -1;
    ASSERT_EQ(::waitpid(helperPid, &status, 0), helperPid);
    helperPid = -1;
    ASSERT_TRUE(testing::spinUntil([this] { return !told.empty(); })) << "nothing was told";
    EXPECT_EQ(told, std::vector<std::string> {"left mode http https exceptions"});
    EXPECT_EQ(storedProxies(), users);
    EXPECT_FALSE(platform::PrivilegedHelperTool::takeSettingsLeftAsChanged(folder.path() / "backup.json"))
        << "told once";
}

} // namespace
} // namespace vardun
