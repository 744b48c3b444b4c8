#include "app/MenuBarExtraController.h"

#include "sessions/SessionManager.h"
#include "core/flows/FlowEvent.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/DomainError.h"
#include "tests/sessions/SessionTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// The menu's items as text: "---" a separator, "# Title" a section header.
QStringList titles(const QMenu& menu)
{
    QStringList result;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            result << (action->text().isEmpty() ? QStringLiteral("---") : QStringLiteral("# ") + action->text());
        else
            result << action->text();
    }
    return result;
}

QAction* item(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

// "checked" or "unchecked", then "enabled" or "disabled".
QString state(const QAction* action)
{
    return QStringLiteral("%1 %2").arg(action->isChecked() ? "checked" : "unchecked",
                                       action->isEnabled() ? "enabled" : "disabled");
}

class MenuBarExtraControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Keys::httpProxyListenOnAllInterfaces().set(false); }
    void TearDown() override
    {
        controller.stop();
        Keys::httpProxyListenOnAllInterfaces().reset();
        Keys::showIconInMenubar().reset();
    }

    QMenu& openMenu()
    {
        controller.menuNeedsUpdate(controller.menu());
        return *controller.menu();
    }
    QMenu& openRulesMenu()
    {
        QMenu* rules = item(openMenu(), QStringLiteral("Rules"))->menu();
        controller.menuNeedsUpdate(rules);
        return *rules;
    }

    PassthroughSubject<FlowEvent> flowEvents;
    testing::ManualScheduler scheduler;
    SessionManager sessions {flowEvents.publisher(), scheduler};
    HTTPProxyState proxyState = HTTPProxyState::stopped();
    int proxyStarts = 0;
    int proxyStops = 0;
    std::function<void()> onProxyStart;
    // The tests take the errors through the controller's hooks.
    ConsoleAlertPresenter alerts;
    MenuBarExtraController controller {sessions,
                                       alerts,
                                       {[this] { return proxyState; },
                                        [this] {
                                            ++proxyStarts;
                                            if (onProxyStart)
                                                onProxyStart();
                                        },
                                        [this] { ++proxyStops; },
                                        // No system proxy here: its own test gives one.
                                        {},
                                        {}}};
};

enum class SessionState { none, recording, paused };

struct MenuSituation {
    const char* name;
    SessionState session;
    std::optional<quint16> runningPort;
    bool startFailed;
    QStringList expectedTitles;
    const char* recordingState;
    const char* proxyServerState;
};

const QStringList kMenuWithoutAddresses {"Enable Recording",
                                         "---",
                                         "Enable Proxy Server",
                                         "---",
                                         "Use as System Proxy",
                                         "Enable MCP Server",
                                         "---",
                                         "Rules",
                                         "---",
                                         "Show Main Window",
                                         "Quit Vardun"};

TEST_F(MenuBarExtraControllerTest, TheMenuShowsTheCurrentSessionAndProxyState)
{
    QStringList withAddresses = kMenuWithoutAddresses;
    withAddresses.insert(3, QStringLiteral("Listening on Port 9090"));
    const MenuSituation situations[] = {
        {"no session, proxy stopped", SessionState::none, std::nullopt, false, kMenuWithoutAddresses,
         "unchecked enabled", "unchecked enabled"},
        {"recording, proxy running", SessionState::recording, 9090, false, withAddresses, "checked enabled",
         "checked enabled"},
        {"paused, proxy failed to start", SessionState::paused, std::nullopt, true, kMenuWithoutAddresses,
         "unchecked enabled", "unchecked enabled"},
    };
    for (const MenuSituation& situation : situations) {
        SCOPED_TRACE(situation.name);
        for (const auto& session : std::vector(sessions.sessions()))
            sessions.removeSession(session);
        if (situation.session != SessionState::none)
            sessions.newSession()->setRecording(situation.session == SessionState::recording);
        proxyState = situation.runningPort ? HTTPProxyState::running(*situation.runningPort)
                     : situation.startFailed
                         ? HTTPProxyState::startFailed(std::make_exception_ptr(std::runtime_error("x")))
                         : HTTPProxyState::stopped();

        QMenu& menu = openMenu();
        EXPECT_EQ(titles(menu), situation.expectedTitles);
        EXPECT_EQ(state(item(menu, "Enable Recording")), situation.recordingState);
        EXPECT_EQ(state(item(menu, "Enable Proxy Server")), situation.proxyServerState);
        // Switches without their services here: shown, never chosen.
        for (const char* unavailable : {"Use as System Proxy", "Enable MCP Server"}) {
            EXPECT_TRUE(item(menu, unavailable)->isCheckable());
            EXPECT_EQ(state(item(menu, unavailable)), "unchecked disabled");
        }
        EXPECT_EQ(item(menu, "Rules")->menu()->objectName(), QStringLiteral("RulesSubmenu"));
        EXPECT_TRUE(item(menu, "Show Main Window")->isEnabled());
        EXPECT_TRUE(item(menu, "Quit Vardun")->isEnabled());
        // The submenus of the last opening are gone, not piled up.
        EXPECT_EQ(menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), situation.runningPort ? 2 : 1);
    }
}

TEST_F(MenuBarExtraControllerTest, TheAddressesCopyThemselvesOrTheirShellExports)
{
    proxyState = HTTPProxyState::running(9090);
    QMenu* addresses = item(openMenu(), "Listening on Port 9090")->menu();
    ASSERT_NE(addresses, nullptr);
    EXPECT_EQ(titles(*addresses),
              (QStringList {"# Addresses", "127.0.0.1:9090", "Copy Shell Exports for \"127.0.0.1:9090\"", "[::1]:9090",
                            "Copy Shell Exports for \"[::1]:9090\""}));

    item(*addresses, "[::1]:9090")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[::1]:9090"));

    item(*addresses, "Copy Shell Exports for \"127.0.0.1:9090\"")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("export http_proxy='http://127.0.0.1:9090'\n"
                                                                   "export https_proxy='http://127.0.0.1:9090'\n"
                                                                   "export HTTP_PROXY='http://127.0.0.1:9090'\n"
                                                                   "export HTTPS_PROXY='http://127.0.0.1:9090'"));
}

TEST_F(MenuBarExtraControllerTest, TheProxyServerItemStartsOrStopsTheListeners)
{
    std::vector<std::string> shownErrors;
    controller.presentError = [&](const std::exception& error) { shownErrors.emplace_back(error.what()); };

    item(openMenu(), "Enable Proxy Server")->trigger();
    EXPECT_EQ(proxyStarts, 1);

    proxyState = HTTPProxyState::running(9090);
    item(openMenu(), "Enable Proxy Server")->trigger();
    EXPECT_EQ(proxyStops, 1);
    EXPECT_EQ(proxyStarts, 1);

    // A failed start is shown; the item tries again next time.
    proxyState = HTTPProxyState::startFailed(nullptr);
    onProxyStart = [] { throw DomainError(kOstraErrorDomain, 1, "Address already in use"); };
    item(openMenu(), "Enable Proxy Server")->trigger();
    EXPECT_EQ(proxyStarts, 2);
    EXPECT_EQ(shownErrors, std::vector<std::string> {"Address already in use"});
}

TEST_F(MenuBarExtraControllerTest, EachCommandRunsItsActionAndNothingWithoutOne)
{
    // Unset actions: choosing the items does nothing.
    for (const char* title : {"Enable Recording", "Show Main Window", "Quit Vardun"})
        item(openMenu(), title)->trigger();

    QStringList ran;
    controller.toggleActiveSessionRecordingAction = [&] { ran << "recording"; };
    controller.showVardunAction = [&] { ran << "show"; };
    controller.quitAction = [&] { ran << "quit"; };
    // No active session: still enabled, the action decides.
    ASSERT_EQ(sessions.activeSession(), nullptr);
    for (const char* title : {"Enable Recording", "Show Main Window", "Quit Vardun"})
        item(openMenu(), title)->trigger();
    EXPECT_EQ(ran, (QStringList {"recording", "show", "quit"}));
}

struct RulesSituation {
    const char* name;
    std::function<RulesProfiles()> fetch;
    QStringList expectedTitles;
};

TEST_F(MenuBarExtraControllerTest, TheRulesSubmenuListsTheProfilesOrWhyNot)
{
    const RulesSituation situations[] = {
        {"two profiles",
         [] {
             return RulesProfiles {{"default", "work"}, QStringLiteral("work")};
         },
         {"# Profiles", "default", "work", "---", "Manage Rules..."}},
        {"no profiles", [] { return RulesProfiles {}; }, {"# Profiles", "No Profiles", "---", "Manage Rules..."}},
        {"no source", nullptr, {"# Profiles", "No Profiles", "---", "Manage Rules..."}},
        {"unreadable",
         []() -> RulesProfiles { throw DomainError(kPosixErrorDomain, 13, "Permission denied"); },
         {"# Profiles", "Unable to Load Profiles", "---", "Manage Rules..."}},
    };
    for (const RulesSituation& situation : situations) {
        SCOPED_TRACE(situation.name);
        controller.setRulesProfiles(situation.fetch, nullptr);
        QMenu& rules = openRulesMenu();
        EXPECT_EQ(titles(rules), situation.expectedTitles);
        for (const char* placeholder : {"No Profiles", "Unable to Load Profiles"}) {
            if (situation.expectedTitles.contains(placeholder)) {
                EXPECT_FALSE(item(rules, placeholder)->isEnabled());
            }
        }
    }
    QMenu& failed = openRulesMenu();
    EXPECT_EQ(item(failed, "Unable to Load Profiles")->toolTip(), QStringLiteral("Permission denied"));
}

TEST_F(MenuBarExtraControllerTest, ChoosingAProfileActivatesIt)
{
    QStringList activated;
    std::vector<std::string> shownErrors;
    controller.presentError = [&](const std::exception& error) { shownErrors.emplace_back(error.what()); };
    controller.setRulesProfiles(
        [] {
            return RulesProfiles {{"default", "work"}, QStringLiteral("work")};
        },
        [&](const QString& name) { activated << name; });
    QMenu& rules = openRulesMenu();
    EXPECT_EQ(state(item(rules, "default")), "unchecked enabled");
    EXPECT_EQ(state(item(rules, "work")), "checked enabled");
    item(rules, "default")->trigger();
    EXPECT_EQ(activated, QStringList {"default"});

    // The folder went away between listing and choosing.
    controller.setRulesProfiles(
        [] {
            return RulesProfiles {{"gone"}, std::nullopt};
        },
        [&](const QString& name) {
            if (name == "gone")
                throw DomainError(kPosixErrorDomain, 2, "No such profile");
        });
    item(openRulesMenu(), "gone")->trigger();
    EXPECT_EQ(shownErrors, std::vector<std::string> {"No such profile"});
}

TEST_F(MenuBarExtraControllerTest, ManageRulesIsOfferedOnlyWithARulesWindow)
{
    EXPECT_FALSE(item(openRulesMenu(), "Manage Rules...")->isEnabled());
    int opened = 0;
    controller.openRulesWindowAction = [&] { ++opened; };
    QAction* manage = item(openRulesMenu(), "Manage Rules...");
    EXPECT_TRUE(manage->isEnabled());
    manage->trigger();
    EXPECT_EQ(opened, 1);
}

TEST_F(MenuBarExtraControllerTest, TheIconFollowsTheSettingWhileStarted)
{
    const auto icon = [&] { return controller.findChild<QSystemTrayIcon*>(); };
    Keys::showIconInMenubar().set(true);
    EXPECT_EQ(icon(), nullptr);

    controller.start();
    QSystemTrayIcon* first = icon();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->contextMenu(), controller.menu());
    // Filled at once, for tray hosts that do not announce the opening.
    EXPECT_EQ(titles(*controller.menu()), kMenuWithoutAddresses);

    Keys::showIconInMenubar().set(false);
    EXPECT_EQ(icon(), nullptr);
    Keys::showIconInMenubar().set(true);
    EXPECT_NE(icon(), nullptr);

    controller.stop();
    EXPECT_EQ(icon(), nullptr);
    EXPECT_FALSE(controller.isShowingStatusItem());
    Keys::showIconInMenubar().set(false);
    Keys::showIconInMenubar().set(true);
    EXPECT_EQ(icon(), nullptr);
}

// "Use as System Proxy" over a desktop a test sets: its mark follows the
// desktop's proxy against the listener, and choosing it toggles from what
// the menu read.
TEST_F(MenuBarExtraControllerTest, TheSystemProxyItemFollowsTheDesktopAndTogglesIt)
{
    SystemProxyOverrideStatus status;
    std::vector<std::optional<SystemProxyStatus>> toggledFrom;
    bool failing = false;
    MenuBarExtraController tray {sessions,
                                 alerts,
                                 {[&] { return status.httpProxyState; }, [] {}, [] {}, [&] { return status; },
                                  [&](const std::optional<SystemProxyStatus>& from) {
                                      toggledFrom.push_back(from);
                                      if (failing)
                                          throw std::runtime_error("The helper did not answer.");
                                      return SystemProxyActionResult {{true, SystemProxyMatchState::full}, true};
                                  }}};
    const auto openTray = [&]() -> QMenu& {
        tray.menuNeedsUpdate(tray.menu());
        return *tray.menu();
    };

    const struct {
        const char* name;
        HTTPProxyState state;
        std::optional<SystemProxyStatus> desktop;
        bool canUpdate;
        Qt::CheckState mark;
        const char* itemState;
    } rows[] = {
        {"stopped, though the desktop points at an old port", HTTPProxyState::stopped(),
         SystemProxyStatus {true, SystemProxyMatchState::full}, false, Qt::Unchecked, "unchecked disabled"},
        {"running, no desktop proxy store", HTTPProxyState::running(9090), std::nullopt, true, Qt::Unchecked,
         "unchecked enabled"},
        {"running, desktop proxy off", HTTPProxyState::running(9090),
         SystemProxyStatus {false, SystemProxyMatchState::none}, true, Qt::Unchecked, "unchecked enabled"},
        {"running, desktop points elsewhere", HTTPProxyState::running(9090),
         SystemProxyStatus {true, SystemProxyMatchState::none}, true, Qt::PartiallyChecked, "unchecked enabled"},
        {"running, partly ours", HTTPProxyState::running(9090),
         SystemProxyStatus {true, SystemProxyMatchState::partial}, true, Qt::PartiallyChecked, "unchecked enabled"},
        {"running, in conflict", HTTPProxyState::running(9090),
         SystemProxyStatus {true, SystemProxyMatchState::conflict}, true, Qt::PartiallyChecked, "unchecked enabled"},
        {"running, ours", HTTPProxyState::running(9090), SystemProxyStatus {true, SystemProxyMatchState::full}, true,
         Qt::Checked, "checked enabled"},
        {"running, ours, helper not enabled", HTTPProxyState::running(9090),
         SystemProxyStatus {true, SystemProxyMatchState::full}, false, Qt::Checked, "checked disabled"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        status = {row.state, row.desktop, row.canUpdate};
        EXPECT_EQ(systemProxyCheckState(status), row.mark);
        QAction* useAsSystemProxy = item(openTray(), "Use as System Proxy");
        ASSERT_NE(useAsSystemProxy, nullptr);
        EXPECT_TRUE(useAsSystemProxy->isCheckable());
        EXPECT_EQ(state(useAsSystemProxy), row.itemState);
        EXPECT_EQ(!useAsSystemProxy->icon().isNull(), row.mark == Qt::PartiallyChecked);
    }

    status = {HTTPProxyState::running(9090), SystemProxyStatus {true, SystemProxyMatchState::partial}, true};
    item(openTray(), "Use as System Proxy")->trigger();
    ASSERT_EQ(toggledFrom.size(), 1u);
    EXPECT_EQ(toggledFrom.front(), (SystemProxyStatus {true, SystemProxyMatchState::partial}));

    std::vector<std::string> shown;
    tray.presentSystemProxyError = [&](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            shown.emplace_back(failure.what());
        }
    };
    failing = true;
    item(openTray(), "Use as System Proxy")->trigger();
    EXPECT_EQ(shown, std::vector<std::string> {"The helper did not answer."});
}

} // namespace
} // namespace vardun
