#include "foundation/utils/DomainError.h"
#include "foundation/utils/Subject.h"
#include "status_panel/StatusPanelViewModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

// A listener and a system proxy the test controls.
struct FakeSystem {
    HTTPProxyState listener = HTTPProxyState::stopped();
    SystemProxyStatus systemProxy;
    bool failStart = false;
    bool failToggle = false;
    bool toggleChangesSettings = true;
    int toggles = 0;
    int loads = 0;
    PassthroughSubject<std::monostate> settingsChanges;

    StatusPanelServices services(std::chrono::milliseconds timeout = 2000ms)
    {
        StatusPanelServices services;
        services.httpProxyState = [this] { return listener; };
        services.startProxy = [this] {
            if (failStart)
                throw makeOstraError(QStringLiteral("Address already in use"), 1);
            listener = HTTPProxyState::running(8080);
        };
        services.stopProxy = [this] { listener = HTTPProxyState::stopped(); };
        services.loadSystemProxyStatus = [this] {
            ++loads;
            SystemProxyOverrideStatus status;
            status.httpProxyState = listener;
            if (listener.isRunning())
                status.systemProxyStatus = systemProxy;
            status.canUpdateSystemProxySettings = true;
            return status;
        };
        services.toggleSystemProxy = [this](const std::optional<SystemProxyStatus>&) {
            ++toggles;
            if (failToggle)
                throw makeOstraError(QStringLiteral("The helper did not answer."), 2);
            if (toggleChangesSettings)
                systemProxy = {true, SystemProxyMatchState::full};
            return SystemProxyActionResult {systemProxy, toggleChangesSettings};
        };
        services.systemProxySettingsChanges = settingsChanges.publisher();
        services.rulesProfileService = RulesProfileSource::of(
            std::make_shared<RulesProfileService>(RulesLibraryStore("/nonexistent/rules")));
        services.settingsChangeTimeout = timeout;
        return services;
    }
};

TEST(StatusPanelViewModel, ReadsTheStateWhenPresentedOnly)
{
    FakeSystem system;
    system.listener = HTTPProxyState::running(8080);
    StatusPanelViewModel model(system.services());
    // Before the first presentation the proxy row says stopped.
    EXPECT_FALSE(model.httpProxy().proxyState().isRunning());
    const QUuid first = model.presentationID();
    model.refresh();
    EXPECT_NE(model.presentationID(), first);
    EXPECT_EQ(model.httpProxy().proxyState().listeningPort(), 8080);
    EXPECT_EQ(model.systemProxy().status().systemProxyStatus, SystemProxyStatus {});
    system.listener = HTTPProxyState::stopped();
    EXPECT_TRUE(model.httpProxy().proxyState().isRunning());
}

TEST(StatusPanelViewModel, ASystemProxyChangeWaitsForItsNotification)
{
    FakeSystem system;
    system.listener = HTTPProxyState::running(8080);
    StatusPanelViewModel model(system.services());
    model.refresh();

    model.toggleSystemProxy();
    EXPECT_TRUE(model.isWaitingForSystemProxySettingsChange());
    EXPECT_EQ(model.systemProxy().status().systemProxyStatus->matchState, SystemProxyMatchState::full);
    model.toggleSystemProxy(); // ignored while waiting
    EXPECT_EQ(system.toggles, 1);

    const int loads = system.loads;
    system.settingsChanges.send(std::monostate {});
    ASSERT_TRUE(spinUntil([&] { return !model.isWaitingForSystemProxySettingsChange(); }));
    EXPECT_EQ(system.loads, loads + 1);

    // A notification nobody waits for changes nothing.
    system.settingsChanges.send(std::monostate {});
    spinFor(20ms);
    EXPECT_EQ(system.loads, loads + 1);

    // An action that changed nothing ends the wait at once.
    system.toggleChangesSettings = false;
    model.toggleSystemProxy();
    EXPECT_FALSE(model.isWaitingForSystemProxySettingsChange());
}

TEST(StatusPanelViewModel, AWaitWithoutNotificationEndsAfterTheTimeout)
{
    FakeSystem system;
    system.listener = HTTPProxyState::running(8080);
    StatusPanelViewModel model(system.services(100ms));
    model.refresh();
    model.toggleSystemProxy();
    const int loads = system.loads;
    spinFor(30ms);
    EXPECT_TRUE(model.isWaitingForSystemProxySettingsChange());
    ASSERT_TRUE(spinUntil([&] { return !model.isWaitingForSystemProxySettingsChange(); }, 2s));
    EXPECT_EQ(system.loads, loads + 1);

    // A presentation ends the wait too, and the timer with it.
    model.toggleSystemProxy();
    model.refresh();
    const int afterRefresh = system.loads;
    spinFor(200ms);
    EXPECT_EQ(system.loads, afterRefresh);
}

TEST(StatusPanelViewModel, FailedActionsReportAndShowTheRealState)
{
    FakeSystem system;
    system.listener = HTTPProxyState::running(8080);
    StatusPanelViewModel model(system.services());
    model.refresh();
    system.failToggle = true;
    const int loads = system.loads;
    EXPECT_THROW(model.toggleSystemProxy(), DomainError);
    EXPECT_FALSE(model.isWaitingForSystemProxySettingsChange());
    EXPECT_EQ(system.loads, loads + 1);

    model.toggleHTTPProxy();
    EXPECT_FALSE(model.httpProxy().proxyState().isRunning());
    EXPECT_FALSE(model.systemProxy().status().httpProxyState.isRunning());
    system.failStart = true;
    EXPECT_THROW(model.toggleHTTPProxy(), DomainError);
    EXPECT_FALSE(model.httpProxy().proxyState().isRunning());
    system.failStart = false;
    model.toggleHTTPProxy();
    EXPECT_EQ(model.httpProxy().proxyState().listeningPort(), 8080);
}

TEST(StatusPanelViewModel, MCPTransportModesByRawValue)
{
    EXPECT_EQ(mcpTransportMode("stdio"), MCPTransportMode::stdio);
    EXPECT_EQ(mcpTransportMode("sse"), MCPTransportMode::sse);
    EXPECT_EQ(mcpTransportMode("streamable-http"), MCPTransportMode::streamableHTTP);
    EXPECT_EQ(mcpTransportMode("SSE"), std::nullopt);
}

} // namespace
} // namespace vardun
