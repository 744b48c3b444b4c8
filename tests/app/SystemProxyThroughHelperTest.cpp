#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/MenuBarExtraController.h"
#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/SystemProxyConfigurator.h"
#include "platform/SystemProxyStatusChecker.h"
#include "shell/HelperStatusMonitor.h"
#include "shell/SystemProxyController.h"
#include "shell/SystemProxyErrorAlert.h"
#include "shell/SystemProxyKeeper.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "tests/platform/FakeSystemctl.h"
#include "tests/support/SessionBusUnderTest.h"
#include "tests/support/ShownMessageBoxes.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <sys/wait.h>

namespace vardun {
namespace {

using nlohmann::json;

// The tray's proxy controls over `controller`, the listener as `listener`
// tells it.
MenuBarExtraProxyControls trayControls(SystemProxyController& controller, std::function<HTTPProxyState()> listener)
{
    MenuBarExtraProxyControls controls;
    controls.state = listener;
    controls.systemProxyStatus = [&controller, listener] {
        return SystemProxyOverrideStatus {listener(), controller.currentSystemProxyStatus(),
                                          controller.canUpdateSystemProxySettings()};
    };
    controls.toggleSystemProxy = [&controller](const std::optional<SystemProxyStatus>& status) {
        return controller.toggle(status);
    };
    return controls;
}

// Shows the tray's menu and clicks the item titled `title`, as the user
// picks it; false when the menu holds no such item, enabled.
bool pickInTrayMenu(MenuBarExtraController& tray, const QString& title)
{
    QMenu& menu = *tray.menu();
    menu.popup(QPoint(40, 40));
    if (!QTest::qWaitForWindowExposed(&menu))
        return false;
    QAction* item = nullptr;
    for (QAction* action : menu.actions())
        if (action->text() == title)
            item = action;
    if (!item || !item->isEnabled()) {
        menu.hide();
        return false;
    }
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
    return true;
}

// A controller's way to the helper, through whichever configurator
// `configurator` holds when it is asked (a fixture starts the helper
// again); the fixture sets the listener, the check and the rest.
SystemProxyServices servicesThrough(const std::unique_ptr<platform::SystemProxyConfigurator>& configurator)
{
    SystemProxyServices services;
    services.helperEnabled = [] { return true; };
    services.applySettings = [&configurator](const helper::SystemProxySettings& settings) {
        configurator->applySettings(settings);
    };
    services.restoreConfigs = [&configurator] { return configurator->restoreConfigs(); };
    services.restoreConfigsInSession = [&configurator] { return configurator->restoreConfigsInSession(); };
    return services;
}

// The real helper on a socket of the test's over a JSON network store, its
// only client this test program; "Use as System Proxy" in the Proxy menu
// and the tray over a controller that talks to it.
class SystemProxyThroughHelperTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        platform::writeFileAtomically(
            store(),
            json({{"currentSet", "s"}, {"sets", {{"s", {{{"id", "lan"}, {"proxies", kOwnProxies}}}}}}}).dump());
        ASSERT_EQ(testing::spawnHelperOverJsonStore(helperPid, socketPath(), store(), folder.path() / "backup.json"),
                  0);
        configurator = std::make_unique<platform::SystemProxyConfigurator>(platform::SystemProxyConfigurator::Options {
            socketPath(), testing::kPatientLimit,
            [this] { return testing::spinUntil([this] { return std::filesystem::exists(socketPath()); }); }});

        SystemProxyServices services = servicesThrough(configurator);
        services.httpProxyState = [this] { return listener; };
        services.check = [this](quint16 port) {
            return platform::SystemProxyStatusChecker::check(storedProxies(), "127.0.0.1", port);
        };
        services.exceptions = [] { return QStringLiteral("localhost *.local"); };
        services.showHUD = [this](bool on) { panels.push_back(on); };
        controller = std::make_unique<SystemProxyController>(services);
    }
    void TearDown() override
    {
        configurator.reset();
        if (helperPid > 0) {
            int status = -1;
            ::waitpid(helperPid, &status, 0);
        }
        ShellWindowTest::TearDown();
    }

    std::filesystem::path store() const { return folder.path() / "network.json"; }
    std::filesystem::path socketPath() const { return folder.path() / "helper.sock"; }
    json storedProxies() const { return json::parse(platform::readFile(store()))["sets"]["s"][0]["proxies"]; }
    // Proxy > "Use as System Proxy" of `delegate`'s menu, over the controller.
    QAction* proxyMenuItem(AppDelegate& delegate)
    {
        delegate.services().toggleSystemProxy = [this] { controller->toggle(std::nullopt); };
        delegate.services().systemProxyActionPresentation = [this] { return controller->actionPresentation(); };
        delegate.services().canUpdateSystemProxySettings = [this] {
            return controller->canUpdateSystemProxySettings();
        };
        return delegate.mainMenu().action(QStringLiteral("toggleSystemProxy:"));
    }

    inline static const json kOwnProxies = {{"HTTPEnable", 0}, {"HTTPProxy", "proxy.lan"}, {"HTTPPort", 3128}};
    testing::TemporaryDirectory folder;
    pid_t helperPid = -1;
    HTTPProxyState listener = HTTPProxyState::running(9090);
    std::unique_ptr<platform::SystemProxyConfigurator> configurator;
    std::unique_ptr<SystemProxyController> controller;
    std::vector<bool> panels;
};

TEST_F(SystemProxyThroughHelperTest, TheProxyMenuAndTheTrayTakeTheDesktopsProxyOverAndGiveItBack)
{
    AppDelegate delegate(*sessionManager, services);
    QAction* menuItem = proxyMenuItem(delegate);
    ASSERT_NE(menuItem, nullptr);

    MenuBarExtraController tray(*sessionManager, alerts, trayControls(*controller, [this] { return listener; }));
    const auto trayItem = [&tray]() -> QAction* {
        tray.menuNeedsUpdate(tray.menu());
        for (QAction* action : tray.menu()->actions())
            if (action->text() == QStringLiteral("Use as System Proxy"))
                return action;
        return nullptr;
    };

    // The Proxy menu takes it over: both web proxies at the listener, the
    // user's bypass list with them.
    menuItem->setEnabled(delegate.commands().validate(QStringLiteral("toggleSystemProxy:"), menuItem));
    ASSERT_TRUE(menuItem->isEnabled());
    EXPECT_EQ(menuItem->text(), QStringLiteral("Use as System Proxy"));
    menuItem->trigger();
    json proxies = storedProxies();
    EXPECT_EQ(proxies["HTTPEnable"], 1);
    EXPECT_EQ(proxies["HTTPProxy"], "127.0.0.1");
    EXPECT_EQ(proxies["HTTPPort"], 9090);
    EXPECT_EQ(proxies["HTTPSPort"], 9090);
    EXPECT_EQ(proxies["ExceptionsList"], json::array({"localhost", "*.local"}));
    ASSERT_NE(trayItem(), nullptr);
    EXPECT_TRUE(trayItem()->isChecked());
    ASSERT_TRUE(delegate.commands().validate(QStringLiteral("toggleSystemProxy:"), menuItem));
    EXPECT_EQ(menuItem->text(), QStringLiteral("Restore System Proxy"));

    // The tray gives it back: the user's own settings, exactly.
    trayItem()->trigger();
    EXPECT_EQ(storedProxies(), kOwnProxies);
    EXPECT_FALSE(trayItem()->isChecked());
    EXPECT_EQ(panels, (std::vector<bool> {true, false}));

    // The tray takes it over again, then the application goes: the helper
    // gives the settings back and ends.
    trayItem()->trigger();
    EXPECT_EQ(storedProxies()["HTTPPort"], 9090);
    EXPECT_TRUE(alerts.shown.empty());
    configurator.reset();
    int status = -1;
    ASSERT_EQ(::waitpid(helperPid, &status, 0), helperPid);
    helperPid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(storedProxies(), kOwnProxies);
}

// The helper killed while Vardun runs, as an out-of-memory kill ends it:
// the keeper has a new one started (as where systemd is absent) that takes
// the desktop over again, and the Proxy menu and the tray say what is true
// and do what they say.
class HelperRestartTest : public SystemProxyThroughHelperTest {
protected:
    std::filesystem::path helperLog() const { return folder.path() / "state" / "helper.log"; }
    void SetUp() override
    {
        SystemProxyThroughHelperTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testing::spinUntil([this] { return std::filesystem::exists(socketPath()); }));
        configurator = std::make_unique<platform::SystemProxyConfigurator>(platform::SystemProxyConfigurator::Options {
            socketPath(), testing::kPatientLimit, [this] {
                // The dead helper's socket stays until the next one replaces it.
                std::filesystem::remove(socketPath());
                pid_t pid = -1;
                if (testing::spawnHelperOverJsonStore(pid, socketPath(), store(), folder.path() / "backup.json") != 0)
                    return false;
                startedHelpers.push_back(pid);
                // Without running events, as the application's own start
                // waits: the configurator holds its lock while it starts a
                // helper, and a session's end told meanwhile (the killed
                // helper's) would wait for that lock on this very thread.
                const auto end = std::chrono::steady_clock::now() + testing::kPatientLimit;
                while (!std::filesystem::exists(socketPath())) {
                    if (std::chrono::steady_clock::now() > end)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return true;
            }});

        SystemProxyKeeperServices keeping;
        keeping.overrideOnLaunch = [] { return false; };
        keeping.helperEnabled = [] { return true; };
        keeping.apply = [this] { controller->apply(); };
        keeping.restore = [this] { controller->restore(); };
        keeping.showError = [this](const std::exception_ptr& error) {
            SystemProxyErrorAlert::showUpdateError(boxes, error);
        };
        keeping.httpProxyState = [this] { return listener; };
        keeping.check = [this](quint16 port) {
            return platform::SystemProxyStatusChecker::check(storedProxies(), "127.0.0.1", port);
        };
        keeping.helperSessionEnds = helperSessionEnds(*configurator, context);
        keeping.reapply = [this] { controller->applySystemProxySettings(); };
        keeping.showHelperKeepsEnding = [this] {
            // A machine without a journal, where Vardun starts the helper.
            platform::PrivilegedHelperTool::Setup setup;
            setup.systemdAvailable = false;
            setup.helperLog = helperLog();
            SystemProxyErrorAlert::showHelperKeepsEnding(
                boxes, QString::fromStdString(platform::PrivilegedHelperTool(setup).whereHelperLogs()));
        };
        keeper = std::make_unique<SystemProxyKeeper>(keeping);
        keeper->start();
        shownBoxes.answerAsTheyShow({});
    }
    void TearDown() override
    {
        keeper.reset();
        configurator.reset();
        for (const pid_t pid : startedHelpers) {
            int status = -1;
            ::waitpid(pid, &status, 0);
        }
        SystemProxyThroughHelperTest::TearDown();
    }

    QObject context; // outlives the configurator's sessions
    std::vector<pid_t> startedHelpers;
    // The keeper's alerts, as the application shows them.
    MessageBoxAlertPresenter boxes;
    testing::ShownMessageBoxes shownBoxes;
    std::unique_ptr<SystemProxyKeeper> keeper;
};

TEST_F(HelperRestartTest, AfterTheHelperDiedTheMenusSayWhatIsTrueAndDoIt)
{
    AppDelegate delegate(*sessionManager, services);
    QAction* menuItem = proxyMenuItem(delegate);
    ASSERT_NE(menuItem, nullptr);
    const auto menuTitle = [&] {
        EXPECT_TRUE(delegate.commands().validate(QStringLiteral("toggleSystemProxy:"), menuItem));
        return menuItem->text();
    };
    MenuBarExtraController tray(*sessionManager, alerts, trayControls(*controller, [this] { return listener; }));
    const QString item = QStringLiteral("Use as System Proxy");

    ASSERT_TRUE(pickInTrayMenu(tray, item));
    ASSERT_EQ(storedProxies()["HTTPPort"], 9090);
    ::kill(helperPid, SIGKILL);

    // A new helper holds the desktop for Vardun, quietly.
    ASSERT_TRUE(testing::spinUntil([this] { return !startedHelpers.empty() && configurator->holdsAppliedSettings(); }))
        << "no helper took the desktop over again";
    EXPECT_EQ(startedHelpers.size(), 1u);
    EXPECT_EQ(storedProxies()["HTTPPort"], 9090);
    EXPECT_EQ(storedProxies()["HTTPSPort"], 9090);
    EXPECT_EQ(panels, (std::vector<bool> {true}));
    EXPECT_EQ(menuTitle(), QStringLiteral("Restore System Proxy"));

    // Given back through the tray: the user's own settings, no alert.
    ASSERT_TRUE(pickInTrayMenu(tray, item));
    EXPECT_EQ(storedProxies(), kOwnProxies);
    EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().informativeText.toStdString();
    EXPECT_TRUE(shownBoxes.shown.empty()) << shownBoxes.shown.front().informativeText.toStdString();
    EXPECT_EQ(panels, (std::vector<bool> {true, false}));
    EXPECT_EQ(menuTitle(), item);
}

// The helper killed just before the user quits, before anything acted on
// its end: the quit's restore starts no helper to ask (and waits for none);
// the restore that follows it gives the dead helper's backup back.
TEST_F(HelperRestartTest, TheQuitAfterTheHelperDiedStartsNoHelper)
{
    // The quit follows the helper no more.
    keeper.reset();
    MenuBarExtraController tray(*sessionManager, alerts, trayControls(*controller, [this] { return listener; }));
    ASSERT_TRUE(pickInTrayMenu(tray, QStringLiteral("Use as System Proxy")));
    ASSERT_EQ(storedProxies()["HTTPPort"], 9090);

    AppDelegate delegate(*sessionManager, services);
    auto& s = delegate.services();
    s.restoreSystemProxyAtQuit = [this] { controller->restoreAtQuit(); };
    s.restoreLeftSystemProxy = [this] {
        QProcess restore;
        restore.start(QString::fromStdString(testing::builtHelperProgram().string()),
                      {QStringLiteral("--restore"), QStringLiteral("--store"),
                       QString::fromStdString("json:" + store().string()), QStringLiteral("--backup"),
                       QString::fromStdString((folder.path() / "backup.json").string())});
        EXPECT_TRUE(restore.waitForFinished(20000));
        EXPECT_EQ(restore.exitCode(), 0);
    };
    int quits = 0;
    s.quitApplication = [&quits] { ++quits; };
    SessionWindowController* window = delegate.sessionWindowManager().openNewSession(nullptr);
    settle();
    testing::activate(*WindowTabGroup::hostOf(window->window()));

    // Nothing runs between the helper's end and the keys: the session's
    // watch has seen the end, nobody has dropped the session yet.
    ::kill(helperPid, SIGKILL);
    int status = -1;
    ASSERT_EQ(::waitpid(helperPid, &status, 0), helperPid);
    helperPid = -1;
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_TRUE(testing::spinUntil([&] { return quits == 1; })) << "no quit";
    EXPECT_TRUE(startedHelpers.empty()) << "the quit started a helper to ask it";
    EXPECT_EQ(storedProxies(), kOwnProxies);
    EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().informativeText.toStdString();
    window->window()->close();
    settle();
}

// A helper that dies again right after its restart is not started a third
// time: a shown alert says so and how to give the desktop back, and the
// tray's item does it.
TEST_F(HelperRestartTest, AHelperThatKeepsDyingIsToldAndTheDesktopCanBeGivenBack)
{
    MenuBarExtraController tray(*sessionManager, alerts, trayControls(*controller, [this] { return listener; }));
    const QString item = QStringLiteral("Use as System Proxy");
    ASSERT_TRUE(pickInTrayMenu(tray, item));
    ::kill(helperPid, SIGKILL);
    ASSERT_TRUE(testing::spinUntil([this] { return !startedHelpers.empty() && configurator->holdsAppliedSettings(); }))
        << "no helper took the desktop over again";

    ::kill(startedHelpers.front(), SIGKILL);
    ASSERT_TRUE(testing::spinUntil([this] { return !shownBoxes.shown.empty() || startedHelpers.size() > 1; }));
    ASSERT_FALSE(shownBoxes.shown.empty()) << "nothing was told";
    const testing::ShownMessageBox& told = shownBoxes.shown.front();
    // What happened, and where the helper's messages on why are.
    EXPECT_EQ(told.text, QStringLiteral("The system proxy helper keeps ending"));
    EXPECT_EQ(told.informativeText,
              QStringLiteral("The helper ended twice within a minute while it held the system proxy, so it was not "
                             "started again. The desktop's proxy settings still point at Vardun: choose \"Restore "
                             "System Proxy\" in the Proxy menu to give your own back. The helper's messages are in ")
                  + QString::fromStdString(helperLog().string()) + QLatin1Char('.'));
    EXPECT_EQ(told.buttons, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(startedHelpers.size(), 1u) << "started a third time";
    EXPECT_EQ(storedProxies()["HTTPPort"], 9090);

    // As the alert says: the tray's item gives the user's settings back.
    ASSERT_TRUE(pickInTrayMenu(tray, item));
    EXPECT_EQ(storedProxies(), kOwnProxies);
    EXPECT_EQ(shownBoxes.shown.size(), 1u) << shownBoxes.shown.back().informativeText.toStdString();
    EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().informativeText.toStdString();
}

// The real helper over GNOME's settings on a session bus of the test's that
// cannot start dconf's service: GSettings takes the writes and dconf drops
// them. "Use as System Proxy", picked in the tray's menu, says why.
class SystemProxyOnGnomeTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        std::filesystem::create_directories(folder.path() / "no-services");
        bus.emplace(folder.path() / "no-services");
        ASSERT_TRUE(bus->started());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QString::fromStdString(testing::builtHelperProgram().string()),
                     {QStringLiteral("--socket"), QString::fromStdString(socketPath().string()),
                      QStringLiteral("--client"),
                      QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                      QStringLiteral("--store"), QStringLiteral("gnome"), QStringLiteral("--backup"),
                      QString::fromStdString((folder.path() / "backup.json").string())});
        ASSERT_TRUE(helper.waitForStarted());
        configurator = std::make_unique<platform::SystemProxyConfigurator>(platform::SystemProxyConfigurator::Options {
            socketPath(), testing::kPatientLimit,
            [this] { return testing::spinUntil([this] { return std::filesystem::exists(socketPath()); }); }});

        SystemProxyServices services;
        services.helperEnabled = [] { return true; };
        services.httpProxyState = [] { return HTTPProxyState::running(9090); };
        // What the desktop shows: nothing changed it.
        services.check = [](quint16) { return SystemProxyStatus {false, platform::SystemProxyMatchState::none}; };
        services.applySettings = [this](const helper::SystemProxySettings& settings) {
            configurator->applySettings(settings);
        };
        services.restoreConfigs = [this] { return configurator->restoreConfigs(); };
        services.exceptions = [] { return QString(); };
        services.showHUD = [](bool) {};
        controller = std::make_unique<SystemProxyController>(services);
    }
    void TearDown() override
    {
        configurator.reset();
        if (helper.state() != QProcess::NotRunning && !helper.waitForFinished(20000))
            helper.kill();
        ShellWindowTest::TearDown();
    }

    std::filesystem::path socketPath() const { return folder.path() / "helper.sock"; }

    testing::TemporaryDirectory folder;
    std::optional<testing::SessionBusUnderTest> bus;
    QProcess helper;
    std::unique_ptr<platform::SystemProxyConfigurator> configurator;
    std::unique_ptr<SystemProxyController> controller;
};

TEST_F(SystemProxyOnGnomeTest, SettingsTheDesktopDroppedAreShownAsTheFailureTheyAre)
{
    // The application's message boxes, read as they show and answered.
    MessageBoxAlertPresenter boxes;
    testing::ShownMessageBoxes shown;
    shown.answerAsTheyShow({QStringLiteral("OK")});
    MenuBarExtraController tray(*sessionManager, boxes,
                                trayControls(*controller, [] { return HTTPProxyState::running(9090); }));
    ASSERT_TRUE(pickInTrayMenu(tray, QStringLiteral("Use as System Proxy")));

    ASSERT_TRUE(testing::spinUntil([&] { return !shown.shown.empty(); })) << "the failure was not told";
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown.front().text, QStringLiteral("Unable to update system proxy settings"));
    EXPECT_EQ(shown.shown.front().informativeText,
              QStringLiteral("Could not commit the updated system proxy preferences. dconf did not keep them: The "
                             "name ca.desrt.dconf was not provided by any .service files. Install the dconf service "
                             "(the Debian package dconf-service), or start it on the session bus, and try again."));
    EXPECT_EQ(shown.shown.front().buttons, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(shown.shown.front().icon, QMessageBox::Critical);
}

// The real helper over GNOME's settings in a dconf database of the test's
// own (its bus starts dconf's service), the user's manual proxy there;
// Vardun's tray and its quit over a controller that talks to the helper.
// The user changes one key outside Vardun while Vardun holds the desktop:
// every way of giving the desktop back leaves that key and says so.
class UsersChangeOverGnomeTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        const std::string config = (folder.path() / "config").string();
        {
            // dconf's service, which the bus starts, writes the database where
            // the bus's environment says.
            const testing::ScopedEnv configHome("XDG_CONFIG_HOME", config);
            bus.emplace();
        }
        ASSERT_TRUE(bus->started());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config));
        for (const auto& [schema, key, value] : kUsersProxy)
            gsettings({QStringLiteral("set"), schema, key, value});
        users = gnomeProxy();
        ASSERT_TRUE(users.contains(QStringLiteral("mode 'manual'"))) << "dconf is not reached: " << users.toStdString();
        startHelper();

        SystemProxyServices services = servicesThrough(configurator);
        services.httpProxyState = [] { return HTTPProxyState::running(9090); };
        services.check = [this](quint16 port) { return checkDesktop(port); };
        services.exceptions = [] { return QStringLiteral("localhost *.local"); };
        services.showHUD = [this](bool on) { panels.push_back(on); };
        controller = std::make_unique<SystemProxyController>(services);
    }
    void TearDown() override
    {
        configurator.reset();
        if (helper.state() != QProcess::NotRunning && !helper.waitForFinished(20000))
            helper.kill();
        ShellWindowTest::TearDown();
    }

    void startHelper()
    {
        std::filesystem::remove(socketPath());
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QString::fromStdString(testing::builtHelperProgram().string()),
                     {QStringLiteral("--socket"), QString::fromStdString(socketPath().string()),
                      QStringLiteral("--client"),
                      QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                      QStringLiteral("--store"), QStringLiteral("gnome"), QStringLiteral("--backup"),
                      QString::fromStdString(backup().string())});
        ASSERT_TRUE(helper.waitForStarted());
        configurator = std::make_unique<platform::SystemProxyConfigurator>(platform::SystemProxyConfigurator::Options {
            socketPath(), testing::kPatientLimit,
            [this] { return testing::spinUntil([this] { return std::filesystem::exists(socketPath()); }); }});
    }
    std::filesystem::path socketPath() const { return folder.path() / "helper.sock"; }
    std::filesystem::path backup() const { return folder.path() / "state" / "SystemProxyBackup.json"; }

    QString gsettings(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("gsettings"), arguments);
        EXPECT_TRUE(process.waitForFinished(20000)) << arguments.join(' ').toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // Every proxy key, "org.gnome.system.proxy.http host 'x'" a line.
    QString gnomeProxy()
    {
        return gsettings({QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")});
    }
    // The desktop's web proxies as the application's checker reads them.
    platform::SystemProxyStatus checkDesktop(quint16 port)
    {
        std::map<QString, QString> values;
        for (const QString& line : gnomeProxy().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() >= 3)
                values[parts[0] + QLatin1Char(' ') + parts[1]] = parts.mid(2).join(' ').remove(QLatin1Char('\''));
        }
        const bool manual = values[QStringLiteral("org.gnome.system.proxy mode")] == QStringLiteral("manual");
        json proxies;
        for (const auto& [scheme, prefix] : {std::pair("http", "HTTP"), std::pair("https", "HTTPS")}) {
            const QString schema = QStringLiteral("org.gnome.system.proxy.") + QLatin1String(scheme);
            const QString host = values[schema + QStringLiteral(" host")];
            proxies[std::string(prefix) + "Enable"] = manual && !host.isEmpty() ? 1 : 0;
            proxies[std::string(prefix) + "Proxy"] = host.toStdString();
            proxies[std::string(prefix) + "Port"] = values[schema + QStringLiteral(" port")].toInt();
        }
        return platform::SystemProxyStatusChecker::check(proxies, "127.0.0.1", port);
    }
    // The tray's item over the controller, picked in its shown menu.
    bool pickUseAsSystemProxy(MenuBarExtraController& tray)
    {
        return pickInTrayMenu(tray, QStringLiteral("Use as System Proxy"));
    }
    // `users` with one line changed, as gsettings lists it.
    QString usersWith(const QString& line, const QString& changed) const
    {
        QString expected = users;
        expected.replace(line + QLatin1Char('\n'), changed + QLatin1Char('\n'));
        return expected;
    }

    struct UsersKey {
        QString schema, key, value;
    };
    inline static const std::vector<UsersKey> kUsersProxy = {
        {QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("'manual'")},
        {QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host"), QStringLiteral("'corp-proxy.example'")},
        {QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port"), QStringLiteral("3128")},
        {QStringLiteral("org.gnome.system.proxy.https"), QStringLiteral("host"),
         QStringLiteral("'corp-proxy.example'")},
        {QStringLiteral("org.gnome.system.proxy.https"), QStringLiteral("port"), QStringLiteral("3128")},
    };
    testing::TemporaryDirectory folder;
    std::optional<testing::SessionBusUnderTest> bus;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString users; // the user's settings before Vardun, as gsettings lists them
    QProcess helper;
    std::unique_ptr<platform::SystemProxyConfigurator> configurator;
    std::unique_ptr<SystemProxyController> controller;
    std::vector<bool> panels;
};

TEST_F(UsersChangeOverGnomeTest, ARestoreThroughTheTrayAndTheQuitLeaveTheChangedKeyAndSaySo)
{
    MessageBoxAlertPresenter boxes;
    testing::ShownMessageBoxes shown;
    shown.answerAsTheyShow({});
    MenuBarExtraController tray(*sessionManager, boxes,
                                trayControls(*controller, [] { return HTTPProxyState::running(9090); }));
    const QString bypass = QStringLiteral("org.gnome.system.proxy ignore-hosts");
    const QString mode = QStringLiteral("org.gnome.system.proxy mode");
    const QString usersBypass = bypass + QStringLiteral(" ['localhost', '127.0.0.0/8', '::1']");

    // The tray takes the desktop over; the user adds a host to the bypass
    // list, and the tray gives the desktop back.
    ASSERT_TRUE(pickUseAsSystemProxy(tray));
    ASSERT_EQ(checkDesktop(9090).matchState, platform::SystemProxyMatchState::full);
    gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts"),
               QStringLiteral("['localhost', '*.local', 'intranet.example']")});
    ASSERT_TRUE(pickUseAsSystemProxy(tray));
    ASSERT_TRUE(testing::spinUntil([&] { return !shown.shown.empty(); })) << "nothing was told";
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].text, QString::fromUtf8(platform::kSettingsLeftAsChangedTitle));
    EXPECT_EQ(shown.shown[0].informativeText,
              QStringLiteral("You changed the bypass list while Vardun was the system proxy, so Vardun left it as "
                             "it is now instead of giving back what was there before. Your other proxy settings are "
                             "as they were before Vardun changed them."));
    EXPECT_EQ(shown.shown[0].buttons, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(shown.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(gnomeProxy(),
              usersWith(usersBypass, bypass + QStringLiteral(" ['localhost', '*.local', 'intranet.example']")));
    EXPECT_EQ(panels, std::vector<bool> {true}) << "the give-back is not reported as done";

    // Taken over again, the user turns the proxy off, then presses Ctrl+Q in
    // a window of two tabs, with either tab in front.
    SessionWindowServices boxed {boxes};
    boxed.setRecordingEnabled = services.setRecordingEnabled;
    for (const bool firstInFront : {true, false}) {
        SCOPED_TRACE(firstInFront ? "the first tab in front" : "the second tab in front");
        gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts"),
                   QStringLiteral("['localhost', '127.0.0.0/8', '::1']")});
        gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"),
                   QStringLiteral("'manual'")});
        ASSERT_EQ(gnomeProxy(), users);
        ASSERT_TRUE(pickUseAsSystemProxy(tray));
        ASSERT_EQ(checkDesktop(9090).matchState, platform::SystemProxyMatchState::full);
        gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"),
                   QStringLiteral("'none'")});
        shown.shown.clear();

        AppDelegate delegate(*sessionManager, boxed);
        delegate.services().restoreLeftSystemProxy = [] {};
        delegate.services().restoreSystemProxyAtQuit = [this] { controller->restoreAtQuit(); };
        int quits = 0;
        delegate.services().quitApplication = [&quits] { ++quits; };
        const auto [first, second] = testing::openTwoTabs(delegate.sessionWindowManager());
        ASSERT_NO_FATAL_FAILURE(testing::showInFront(firstInFront ? first : second));
        testing::press(QKeySequence(Qt::CTRL | Qt::Key_Q));
        ASSERT_TRUE(testing::spinUntil([&] { return quits == 1; })) << "no quit";
        ASSERT_EQ(shown.shown.size(), 1u) << "the quit said nothing";
        EXPECT_EQ(shown.shown[0].text, QString::fromUtf8(platform::kSettingsLeftAsChangedTitle));
        EXPECT_TRUE(shown.shown[0].informativeText.startsWith(QStringLiteral("You changed the proxy mode while")))
            << shown.shown[0].informativeText.toStdString();
        // The user's proxy is there to turn on again: http and https the user's.
        EXPECT_EQ(gnomeProxy(), usersWith(mode + QStringLiteral(" 'manual'"), mode + QStringLiteral(" 'none'")));
        testing::closeSessionWindows(delegate.sessionWindowManager());
    }
}

// Vardun and its helper killed together while the desktop is Vardun's and
// the user changed a key: the next start gives the rest back first and
// says what it left, over the first window. A start that ends before its
// windows (the preflight, the runtime) leaves that to the start after it.
TEST_F(UsersChangeOverGnomeTest, TheNextStartGivesTheRestBackAndSaysWhatItLeft)
{
    ASSERT_NO_THROW(controller->apply());
    const QString http = QStringLiteral("org.gnome.system.proxy.http");
    gsettings({QStringLiteral("set"), http, QStringLiteral("host"), QStringLiteral("'proxy.other.example'")});
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(20000));
    configurator.reset();
    ASSERT_NE(gnomeProxy(), users);

    const auto startingServices = [this](AppDelegate& starting) {
        auto& s = starting.services();
        // The start's restore runs the helper in the session's environment.
        s.restoreLeftSystemProxy = [this] {
            QProcess restore;
            restore.setProcessEnvironment(environment);
            restore.start(
                QString::fromStdString(testing::builtHelperProgram().string()),
                {QStringLiteral("--restore"), QStringLiteral("--backup"), QString::fromStdString(backup().string())});
            EXPECT_TRUE(restore.waitForFinished(20000));
        };
        s.takeSystemProxyLeftAsChanged = [this] {
            return platform::PrivilegedHelperTool::takeSettingsLeftAsChanged(backup());
        };
        s.restoreSystemProxyAtQuit = [] {};
        s.runPreflightRepairs = [] { return true; };
        s.startRuntime = [] {};
        s.startProxies = [] {};
        s.isHTTPProxyRunning = [] { return false; };
        s.quitApplication = [] {};
    };
    for (const bool preflightFails : {true, false}) {
        SCOPED_TRACE(preflightFails ? "the preflight failed" : "the runtime did not start");
        AppDelegate failing(*sessionManager, services);
        startingServices(failing);
        if (preflightFails)
            failing.services().runPreflightRepairs = [] { return false; };
        else
            failing.services().startRuntime = [] { throw std::runtime_error("The engine did not start."); };
        ASSERT_FALSE(failing.startUp());
        settle();
        for (const Alert& alert : alerts.shown)
            EXPECT_NE(alert.messageText, QString::fromUtf8(platform::kSettingsLeftAsChangedTitle))
                << "told by a start that did not go on";
        alerts.shown.clear();
    }

    AppDelegate delegate(*sessionManager, services);
    startingServices(delegate);
    std::vector<size_t> windowsWhenTold;
    alerts.whenShown = [&](const Alert&) {
        windowsWhenTold.push_back(delegate.sessionWindowManager().windowControllers().size());
    };
    ASSERT_TRUE(delegate.startUp());
    settle();
    ASSERT_EQ(alerts.shown.size(), 1u) << "the start said nothing";
    EXPECT_EQ(alerts.shown[0].messageText, QString::fromUtf8(platform::kSettingsLeftAsChangedTitle));
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("You changed the HTTP proxy while Vardun was the system proxy, so Vardun left its host "
                             "and port as they are now instead of giving back what was there before. Your other "
                             "proxy settings are as they were before Vardun changed them."));
    EXPECT_EQ(windowsWhenTold, std::vector<size_t> {1u}) << "told over the first window";
    // The host the user set keeps the port it was set with.
    EXPECT_EQ(gnomeProxy(), usersWith(http + QStringLiteral(" host 'corp-proxy.example'"),
                                      http + QStringLiteral(" host 'proxy.other.example'"))
                                .replace(http + QStringLiteral(" port 3128"), http + QStringLiteral(" port 9090")));
    delegate.applicationWillTerminate();
}

// The helper's registration as the application keeps it: systemctl (the
// fake, which notes every command) answers a monitor off the main thread,
// and "Use as System Proxy" in the Proxy menu and the tray ask the
// monitor's last answer, never systemctl itself.
class SystemProxyValidationTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        std::filesystem::create_directories(helperProgram().parent_path());
        platform::writeFileAtomically(helperProgram(), "#!/bin/sh\n", 0755);
        ASSERT_EQ(tool.install().alert, platform::HelperInstallOutcome::Alert::none);
        SystemProxyServices proxy = SystemProxyServices::application(monitor);
        proxy.systemProxyAvailable = [] { return true; };
        proxy.httpProxyState = [] { return HTTPProxyState::running(9090); };
        proxy.check = [](quint16) { return SystemProxyStatus {false, platform::SystemProxyMatchState::none}; };
        controller = std::make_unique<SystemProxyController>(proxy);
    }

    std::filesystem::path helperProgram() const { return folder.path() / "libexec" / "vardun-helper"; }

    testing::TemporaryDirectory folder;
    testing::FakeSystemctl systemctl;
    platform::PrivilegedHelperTool tool {
        {{helperProgram()}, "/usr/bin/vardun", folder.path() / "units", true, systemctl.runner()}};
    HelperStatusMonitor monitor {[this] { return tool.status(); }};
    std::unique_ptr<SystemProxyController> controller;
};

TEST_F(SystemProxyValidationTest, TheProxyMenuAndTheTrayRunNoSystemctlToValidate)
{
    AppDelegate delegate(*sessionManager, services);
    delegate.services().systemProxyActionPresentation = [this] { return controller->actionPresentation(); };
    delegate.services().canUpdateSystemProxySettings = [this] { return controller->canUpdateSystemProxySettings(); };
    QAction* menuItem = delegate.mainMenu().action(QStringLiteral("toggleSystemProxy:"));
    ASSERT_NE(menuItem, nullptr);
    MenuBarExtraController tray(*sessionManager, alerts,
                                trayControls(*controller, [] { return HTTPProxyState::running(9090); }));
    const auto validate = [&] {
        const bool menu = delegate.commands().validate(QStringLiteral("toggleSystemProxy:"), menuItem);
        tray.menuNeedsUpdate(tray.menu());
        for (QAction* action : tray.menu()->actions())
            if (action->text() == QStringLiteral("Use as System Proxy"))
                EXPECT_EQ(action->isEnabled(), menu) << "the tray and the menu disagree";
        return menu;
    };

    // Before the first answer: off, and nothing was run to find out.
    systemctl.commands.clear();
    EXPECT_FALSE(validate());
    EXPECT_TRUE(systemctl.commands.empty());

    monitor.refresh();
    ASSERT_TRUE(testing::spinUntil([&] { return !monitor.isReading(); }));
    const std::size_t afterRead = systemctl.commands.size();
    EXPECT_GT(afterRead, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(validate());
    EXPECT_EQ(systemctl.commands.size(), afterRead) << "a validation ran systemctl";
}

} // namespace
} // namespace vardun
