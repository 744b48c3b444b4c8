#include "helper/protocol/HelperChannel.h"
#include "platform/SystemProxyConfigurator.h"
#include "shell/SystemProxyController.h"

#include "tests/support/TestSupport.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vardun {
namespace {

using platform::SystemProxyMatchState;
using platform::SystemProxyStatus;
using ProxyErrorKind = SystemProxyControllerError::Kind;

// The listener, the helper and the desktop as a test sets them; every
// request and panel is noted.
struct FakeSystemProxyWorld {
    bool desktopKeepsProxySettings = true;
    bool helperEnabled = true;
    HTTPProxyState state = HTTPProxyState::running(9091);
    SystemProxyStatus desktop;
    bool restoreResult = true;
    QString exceptions = QStringLiteral("localhost 127.0.0.1 *.local");
    std::vector<helper::SystemProxySettings> applied;
    int restores = 0;
    std::vector<bool> panels;
    int restoresInSession = 0;

    SystemProxyController controller()
    {
        SystemProxyServices services;
        services.helperEnabled = [this] { return helperEnabled; };
        services.systemProxyAvailable = [this] { return desktopKeepsProxySettings; };
        services.httpProxyState = [this] { return state; };
        services.check = [this](quint16) { return desktop; };
        services.applySettings = [this](const helper::SystemProxySettings& s) {
            applied.push_back(s);
            desktop = {true, SystemProxyMatchState::full};
        };
        services.restoreConfigs = [this] {
            ++restores;
            if (restoreResult)
                desktop = {};
            return restoreResult;
        };
        services.exceptions = [this] { return exceptions; };
        services.showHUD = [this](bool on) { panels.push_back(on); };
        services.restoreConfigsInSession = [this] {
            ++restoresInSession;
            return true;
        };
        return SystemProxyController(services);
    }
};

ProxyErrorKind errorKindOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SystemProxyControllerError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return ProxyErrorKind::invalidHTTPProxySettings;
}

TEST(SystemProxyControllerTest, ToggleWhenNothingCanBeApplied)
{
    FakeSystemProxyWorld world;
    world.state = HTTPProxyState::stopped();
    // The listener is stopped, even if the desktop still points at an old port.
    world.desktop = {true, SystemProxyMatchState::full};
    auto controller = world.controller();
    EXPECT_EQ(errorKindOf([&] { controller.toggle(std::nullopt); }), ProxyErrorKind::httpProxyNotListening);
    // The helper is looked at first.
    world.helperEnabled = false;
    EXPECT_EQ(errorKindOf([&] { controller.toggle(std::nullopt); }), ProxyErrorKind::helperToolUnavailable);
    EXPECT_EQ(errorKindOf([&] { controller.restore(); }), ProxyErrorKind::helperToolUnavailable);
    EXPECT_EQ(world.restores, 0);
    EXPECT_TRUE(world.applied.empty());
    EXPECT_TRUE(world.panels.empty());

    world.state = HTTPProxyState::running(0);
    world.helperEnabled = true;
    EXPECT_EQ(errorKindOf([&] { controller.apply(); }), ProxyErrorKind::invalidHTTPProxySettings);
    EXPECT_EQ(SystemProxyControllerError(ProxyErrorKind::helperToolUnavailable).what(),
              std::string("The helper tool is not installed or enabled."));
}

TEST(SystemProxyControllerTest, ADesktopWithoutProxySettingsIsNeverTakenToTheHelper)
{
    FakeSystemProxyWorld world;
    world.desktopKeepsProxySettings = false;
    world.desktop = {true, SystemProxyMatchState::full};
    auto controller = world.controller();
    // The menu item and the panels' actions are off with the helper enabled
    // and the listener running.
    EXPECT_FALSE(controller.canUpdateSystemProxySettings());
    // Each command says why, before the helper (which could not start) is
    // asked, and whatever else is missing.
    world.helperEnabled = false;
    for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<void()>>> {
             {"toggle", [&] { controller.toggle(std::nullopt); }},
             {"toggle from a full match",
              [&] {
                  controller.toggle(SystemProxyStatus {true, SystemProxyMatchState::full});
              }},
             {"apply", [&] { controller.apply(); }},
             {"restore", [&] { controller.restore(); }},
         }) {
        EXPECT_EQ(errorKindOf(call), ProxyErrorKind::systemProxyUnavailable) << name;
    }
    EXPECT_TRUE(world.applied.empty());
    EXPECT_EQ(world.restores, 0);
    EXPECT_TRUE(world.panels.empty());
    EXPECT_EQ(SystemProxyControllerError(ProxyErrorKind::systemProxyUnavailable).what(),
              std::string("No desktop proxy settings were found. Vardun sets the system proxy through GNOME's or "
                          "KDE's proxy settings, and this desktop keeps neither."));
}

// Run by the test below in a process of its own, on a desktop without
// proxy settings: no KDE, and GNOME's dconf without a session bus.
TEST(SystemProxyWithoutDesktopSettingsProbe, Run)
{
    if (!std::getenv("VARDUN_NO_DESKTOP_SETTINGS_PROBE"))
        VARDUN_SKIP_BY_DESIGN() << "a probe run by SystemProxyControllerTest";
    // A helper that answers nobody listens where the application would
    // reach it (in this program's own runtime folder): a call to it stays
    // in the queue as a connection.
    const std::filesystem::path helperSocket = helper::helperSocketPath();
    std::filesystem::create_directories(helperSocket.parent_path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(helperSocket.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, helperSocket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    // The application's own services, with the listener running and the
    // helper enabled.
    SystemProxyServices services = SystemProxyServices::application();
    services.httpProxyState = [] { return HTTPProxyState::running(9091); };
    services.helperEnabled = [] { return true; };
    SystemProxyController controller(services);
    std::string outcome = "applied";
    try {
        controller.apply();
    } catch (const SystemProxyControllerError& error) {
        outcome = error.kind() == ProxyErrorKind::systemProxyUnavailable ? "unavailable" : error.what();
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    const bool changeable = controller.canUpdateSystemProxySettings();
    pollfd called {listener, POLLIN, 0};
    const bool helperAsked = ::poll(&called, 1, 0) != 0;
    std::printf("PROBE %s %s, helper %s\n", changeable ? "changeable" : "unchangeable", outcome.c_str(),
                helperAsked ? "asked" : "not asked");
    std::fflush(stdout);
}

TEST(SystemProxyControllerTest, TheApplicationFindsNoDesktopProxySettingsWhereTheHelperFindsNone)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "env -u XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS=disabled: GSETTINGS_BACKEND=dconf "
                                "VARDUN_NO_DESKTOP_SETTINGS_PROBE=1 '"
                                + self + "' --gtest_filter=SystemProxyWithoutDesktopSettingsProbe.Run 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_NE(output.find("PROBE unchangeable unavailable, helper not asked\n"), std::string::npos) << output;
}

TEST(SystemProxyControllerTest, OnlyAFullMatchRestores)
{
    const struct {
        const char* name;
        SystemProxyMatchState state;
        bool restoreResult;
        bool applies;
        std::vector<bool> panels;
        SystemProxyActionResult result;
    } cases[] = {
        {"none", SystemProxyMatchState::none, true, true, {true}, {{true, SystemProxyMatchState::full}, true}},
        {"partial", SystemProxyMatchState::partial, true, true, {true}, {{true, SystemProxyMatchState::full}, true}},
        {"conflict", SystemProxyMatchState::conflict, true, true, {true}, {{true, SystemProxyMatchState::full}, true}},
        {"full, restored",
         SystemProxyMatchState::full,
         true,
         false,
         {false},
         {{false, SystemProxyMatchState::none}, true}},
        // Nothing saved in the helper: no panel, the status as read now.
        {"full, nothing to restore",
         SystemProxyMatchState::full,
         false,
         false,
         {},
         {{true, SystemProxyMatchState::full}, false}},
    };
    for (const auto& c : cases) {
        FakeSystemProxyWorld world;
        world.desktop = {c.state != SystemProxyMatchState::none, c.state};
        world.restoreResult = c.restoreResult;
        auto controller = world.controller();
        const SystemProxyActionResult result = controller.toggle(std::nullopt);
        EXPECT_EQ(result.status, c.result.status) << c.name;
        EXPECT_EQ(result.didUpdateSystemProxySettings, c.result.didUpdateSystemProxySettings) << c.name;
        EXPECT_EQ(world.applied.size(), c.applies ? 1u : 0u) << c.name;
        EXPECT_EQ(world.restores, c.applies ? 0 : 1) << c.name;
        EXPECT_EQ(world.panels, c.panels) << c.name;
    }
}

// At a quit the desktop is given back only through the session that holds
// what this application applied (never a restore that may start a helper):
// whatever the registration reads (the helper is there to ask), and
// without the "Off" panel.
TEST(SystemProxyControllerTest, TheQuitGivesBackOnlyWhatTheHelperHolds)
{
    FakeSystemProxyWorld world;
    world.helperEnabled = false;
    world.desktop = {true, SystemProxyMatchState::full};
    auto controller = world.controller();
    EXPECT_NO_THROW(controller.restoreAtQuit());
    EXPECT_EQ(world.restoresInSession, 1);
    EXPECT_EQ(world.restores, 0);
    EXPECT_TRUE(world.panels.empty());
}

TEST(SystemProxyControllerTest, TheApplySendsTheListenerAndTheBypassList)
{
    FakeSystemProxyWorld world;
    world.exceptions = QStringLiteral("localhost  127.0.0.1 *.local ");
    auto controller = world.controller();
    controller.apply();
    controller.apply();
    ASSERT_EQ(world.applied.size(), 2u);
    const helper::SystemProxySettings& sent = world.applied[0];
    EXPECT_EQ(sent.mode, helper::SystemProxyMode::http);
    EXPECT_EQ(sent.host, "127.0.0.1");
    EXPECT_EQ(sent.port, 9091);
    EXPECT_EQ(sent.exceptionList, (std::vector<std::string> {"localhost", "127.0.0.1", "*.local"}));
    EXPECT_EQ(world.panels, (std::vector<bool> {true, true}));

    // An empty setting sends an empty list, not none.
    world.exceptions.clear();
    controller.apply();
    EXPECT_EQ(world.applied.back().exceptionList, std::vector<std::string> {});
}

TEST(SystemProxyControllerTest, ErrorsOfTheHelperClientPassUnchanged)
{
    SystemProxyServices failing;
    failing.helperEnabled = [] { return true; };
    failing.httpProxyState = [] { return HTTPProxyState::running(9091); };
    failing.check = [](quint16) { return SystemProxyStatus {}; };
    failing.applySettings = [](const helper::SystemProxySettings&) {
        throw platform::SystemProxyConfiguratorError::timedOut();
    };
    failing.restoreConfigs = [] { return false; };
    failing.exceptions = [] { return QString(); };
    int panels = 0;
    failing.showHUD = [&](bool) { ++panels; };
    SystemProxyController failingController(failing);
    EXPECT_THROW(failingController.toggle(std::nullopt), platform::SystemProxyConfiguratorError);
    EXPECT_EQ(panels, 0);
}

TEST(SystemProxyControllerTest, PresentationAndState)
{
    FakeSystemProxyWorld world;
    auto controller = world.controller();
    world.state = HTTPProxyState::stopped();
    EXPECT_FALSE(controller.canUpdateSystemProxySettings());
    EXPECT_FALSE(controller.currentSystemProxyStatus());
    const auto stopped = controller.actionPresentation();
    EXPECT_EQ(stopped.title, QStringLiteral("Use as System Proxy"));
    EXPECT_EQ(stopped.iconName, QStringLiteral("circle.dotted.circle"));
    EXPECT_EQ(stopped.iconSize, QSize(18, 18));

    world.state = HTTPProxyState::running(9091);
    world.desktop = {true, SystemProxyMatchState::full};
    EXPECT_TRUE(controller.canUpdateSystemProxySettings());
    EXPECT_TRUE(controller.shouldRestoreSystemProxyConfigs());
    const auto full = controller.actionPresentation();
    EXPECT_EQ(full.title, QStringLiteral("Restore System Proxy"));
    EXPECT_EQ(full.iconSize, QSize(20, 20));

    world.desktop = {true, SystemProxyMatchState::conflict};
    EXPECT_TRUE(controller.isCurrentOverridingSystemProxy());
    EXPECT_FALSE(controller.shouldRestoreSystemProxyConfigs());
    world.helperEnabled = false;
    EXPECT_FALSE(controller.canUpdateSystemProxySettings());
}

} // namespace
} // namespace vardun
