#include "foundation/utils/Subject.h"
#include "shell/SystemProxyKeeper.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <stdexcept>
#include <string>
#include <vector>

namespace vardun {
namespace {

// The listener's changes as a test sends them, the setting and the helper
// as it sets them; every call the keeper makes is noted in order.
struct KeeperWorld {
    PassthroughSubject<HTTPProxyState> states;
    // Each end of the helper's session: whether it held what was applied.
    PassthroughSubject<bool> helperEnds;
    bool overrideOnLaunch = true;
    bool helperEnabled = true;
    bool desktopKeepsProxySettings = true;
    bool failing = false;
    bool appliedByHelper = false;
    // What the desktop's proxies show, by port; others point nowhere.
    std::map<quint16, platform::SystemProxyMatchState> desktop;
    // The helper's note of what its restores left as the user changed it.
    std::optional<helper::SystemProxyConfigsRestored> note;
    std::vector<std::string> calls;

    SystemProxyKeeperServices services()
    {
        SystemProxyKeeperServices services;
        services.httpProxyStateChanges = states.publisher();
        services.overrideOnLaunch = [this] { return overrideOnLaunch; };
        services.helperEnabled = [this] { return helperEnabled; };
        services.systemProxyAvailable = [this] { return desktopKeepsProxySettings; };
        services.apply = [this] { act("apply"); };
        services.restore = [this] { act("restore"); };
        services.showError = [this](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                calls.push_back(std::string("alert: ") + failure.what());
            }
        };
        services.check = [this](quint16 port) {
            const auto found = desktop.find(port);
            const auto state = found == desktop.end() ? platform::SystemProxyMatchState::none : found->second;
            return platform::SystemProxyStatus {state != platform::SystemProxyMatchState::none, state};
        };
        services.appliedByHelper = [this] { return appliedByHelper; };
        services.helperSessionEnds = helperEnds.publisher();
        services.reapply = [this] { act("reapply"); };
        services.showHelperKeepsEnding = [this] { calls.push_back(std::string("alert: ") + kHelperKeepsEndingText); };
        services.showStalePort = [this](quint16 oldPort, quint16 newPort) {
            calls.push_back("stale " + std::to_string(oldPort) + " -> " + std::to_string(newPort));
        };
        services.takeLeftAsChanged = [this] { return std::exchange(note, std::nullopt); };
        services.showLeftAsChanged = [this](const helper::SystemProxyConfigsRestored& restored) {
            std::string parts;
            for (const std::string& part : restored.leftAsChanged)
                parts += " " + part;
            calls.push_back("alert: left" + parts);
        };
        return services;
    }

    void act(const std::string& what)
    {
        calls.push_back(what);
        if (failing)
            throw std::runtime_error(what + " failed");
    }
};

HTTPProxyState failedStart()
{
    return HTTPProxyState::startFailed(std::make_exception_ptr(std::runtime_error("port taken")));
}

TEST(SystemProxyKeeperTest, FollowsTheListenerFromStartOn)
{
    KeeperWorld world;
    SystemProxyKeeper keeper(world.services());
    // Before start() nothing is followed.
    world.states.send(HTTPProxyState::running(9090));
    EXPECT_TRUE(world.calls.empty());

    keeper.start();
    world.states.send(HTTPProxyState::stopped());
    world.states.send(HTTPProxyState::running(9090));
    world.states.send(HTTPProxyState::startFailed(std::make_exception_ptr(std::runtime_error("taken"))));
    EXPECT_EQ(world.calls, (std::vector<std::string> {"restore", "apply", "restore"}));

    // A second start replaces the subscription: each change is handled once.
    world.calls.clear();
    keeper.start();
    world.states.send(HTTPProxyState::running(9091));
    EXPECT_EQ(world.calls, (std::vector<std::string> {"apply"}));
}

TEST(SystemProxyKeeperTest, AtQuitTheListenersStopIsLeftToTheHelper)
{
    KeeperWorld world;
    SystemProxyKeeper keeper(world.services());
    keeper.start();
    keeper.stop();
    world.states.send(HTTPProxyState::stopped());
    EXPECT_TRUE(world.calls.empty());
}

TEST(SystemProxyKeeperTest, WhatEachChangeDoes)
{
    struct Case {
        const char* name;
        bool overrideOnLaunch;
        bool helperEnabled;
        HTTPProxyState state;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"running, setting on", true, true, HTTPProxyState::running(9090), {"apply"}},
        {"running, setting off", false, true, HTTPProxyState::running(9090), {}},
        // The setting only governs taking over; giving back still happens
        // after the user took it over by hand.
        {"stopped, setting off", false, true, HTTPProxyState::stopped(), {"restore"}},
        {"stopped, helper not enabled", true, false, HTTPProxyState::stopped(), {}},
        {"start failed, helper not enabled", true, false, failedStart(), {}},
        {"start failed", true, true, failedStart(), {"restore"}},
    };
    for (const Case& c : cases) {
        KeeperWorld world;
        world.overrideOnLaunch = c.overrideOnLaunch;
        world.helperEnabled = c.helperEnabled;
        SystemProxyKeeper keeper(world.services());
        keeper.handle(c.state);
        EXPECT_EQ(world.calls, c.calls) << c.name;
    }
}

TEST(SystemProxyKeeperTest, ADesktopWithoutProxySettingsIsLeftAloneAndNothingIsSaid)
{
    KeeperWorld world;
    world.desktopKeepsProxySettings = false;
    world.desktop[9090] = platform::SystemProxyMatchState::full;
    SystemProxyKeeper keeper(world.services());
    keeper.start();
    for (bool setting : {true, false}) {
        world.overrideOnLaunch = setting;
        world.states.send(HTTPProxyState::running(9090));
        world.states.send(HTTPProxyState::running(9091));
        world.states.send(HTTPProxyState::stopped());
        world.states.send(failedStart());
    }
    EXPECT_TRUE(world.calls.empty());
}

TEST(SystemProxyKeeperTest, AFailureIsShownAndFollowingGoesOn)
{
    KeeperWorld world;
    SystemProxyKeeper keeper(world.services());
    keeper.start();
    world.failing = true;
    world.states.send(HTTPProxyState::running(9090));
    world.states.send(HTTPProxyState::stopped());
    EXPECT_EQ(world.calls,
              (std::vector<std::string> {"apply", "alert: apply failed", "restore", "alert: restore failed"}));
}

TEST(SystemProxyKeeperTest, APortChangeNeverLeavesTheDesktopAtTheOldPort)
{
    using platform::SystemProxyMatchState;
    struct Case {
        const char* name;
        bool overrideOnLaunch;
        bool appliedByHelper;
        std::map<quint16, SystemProxyMatchState> desktop;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"setting on", true, true, {{9090, SystemProxyMatchState::full}}, {"apply"}},
        {"setting off, applied through the helper", false, true, {{9090, SystemProxyMatchState::full}}, {"apply"}},
        {"setting off, half applied through the helper",
         false,
         true,
         {{9090, SystemProxyMatchState::partial}},
         {"apply"}},
        {"setting off, set by hand", false, false, {{9090, SystemProxyMatchState::full}}, {"stale 9090 -> 9191"}},
        {"setting off, one of two set by hand",
         false,
         false,
         {{9090, SystemProxyMatchState::conflict}},
         {"stale 9090 -> 9191"}},
        // The user pointed the desktop elsewhere since: theirs to keep.
        {"setting off, applied but changed since", false, true, {}, {}},
        {"setting off, nothing at the old port", false, false, {}, {}},
    };
    for (const Case& c : cases) {
        KeeperWorld world;
        world.overrideOnLaunch = c.overrideOnLaunch;
        world.appliedByHelper = c.appliedByHelper;
        world.desktop = c.desktop;
        SystemProxyKeeper keeper(world.services());
        keeper.start();
        world.states.send(HTTPProxyState::running(9090));
        world.calls.clear();
        world.states.send(HTTPProxyState::running(9191));
        EXPECT_EQ(world.calls, c.calls) << c.name;
    }
}

// A helper that ends holding what Vardun applied gave nothing back where
// it died: where the desktop still points at the listener, a new helper
// takes it over again, quietly; anything else is left as it is. One that
// was stopped gave the desktop back, and what it left as the user changed
// it (its note) is told; the new helper keeps that as the user's own, and
// its note is dropped untold.
TEST(SystemProxyKeeperTest, AHelperThatDiedHoldingTheDesktopIsGivenItAgain)
{
    using platform::SystemProxyMatchState;
    struct Case {
        const char* name;
        HTTPProxyState listener;
        bool heldApplied;
        std::optional<SystemProxyMatchState> desktop; // at 9090
        bool failing;
        std::vector<std::string> calls;
        bool noteKept = false;
    };
    const std::vector<Case> cases = {
        {"died holding it", HTTPProxyState::running(9090), true, SystemProxyMatchState::full, false, {"reapply"}},
        {"died holding it, the apply fails",
         HTTPProxyState::running(9090),
         true,
         SystemProxyMatchState::full,
         true,
         {"reapply", "alert: reapply failed"},
         true},
        // Stopped on purpose, it gave the user's settings back first.
        {"stopped, given back", HTTPProxyState::running(9090), true, std::nullopt, false, {"alert: left exceptions"}},
        // The user changed one of the two since: theirs.
        {"changed by the user since",
         HTTPProxyState::running(9090),
         true,
         SystemProxyMatchState::partial,
         false,
         {"alert: left exceptions"}},
        {"held nothing", HTTPProxyState::running(9090), false, SystemProxyMatchState::full, false, {}, true},
        {"the listener is stopped", HTTPProxyState::stopped(), true, SystemProxyMatchState::full, false, {}, true},
    };
    for (const Case& c : cases) {
        KeeperWorld world;
        world.note = helper::SystemProxyConfigsRestored {true, {helper::ProxySettingsPart::exceptions}};
        world.failing = c.failing;
        if (c.desktop)
            world.desktop[9090] = *c.desktop;
        SystemProxyKeeperServices services = world.services();
        services.httpProxyState = [&c] { return c.listener; };
        SystemProxyKeeper keeper(services);
        keeper.start();
        world.helperEnds.send(c.heldApplied);
        EXPECT_EQ(world.calls, c.calls) << c.name;
        EXPECT_EQ(world.note.has_value(), c.noteKept) << c.name;
        // Not followed after the keeper stops (at quit).
        world.calls.clear();
        keeper.stop();
        world.helperEnds.send(c.heldApplied);
        EXPECT_TRUE(world.calls.empty()) << c.name;
    }
}

// A helper that dies after each apply is started again at most once a
// minute: one that ends sooner after its restart is told, not restarted.
TEST(SystemProxyKeeperTest, AHelperThatKeepsEndingIsToldRatherThanRestarted)
{
    const std::string keepsEnding = std::string("alert: ") + kHelperKeepsEndingText;
    const struct {
        const char* name;
        std::vector<std::chrono::seconds> ends; // each end's time, from the first
        std::vector<std::string> calls;
    } cases[] = {
        {"once", {std::chrono::seconds(0)}, {"reapply"}},
        {"again at once", {std::chrono::seconds(0), std::chrono::seconds(0)}, {"reapply", keepsEnding}},
        {"again within the minute", {std::chrono::seconds(0), std::chrono::seconds(59)}, {"reapply", keepsEnding}},
        {"again a minute later", {std::chrono::seconds(0), std::chrono::seconds(60)}, {"reapply", "reapply"}},
        // The restart that was refused does not count: the next minute's
        // end is the first since the last restart.
        {"refused, then a minute after the restart",
         {std::chrono::seconds(0), std::chrono::seconds(30), std::chrono::seconds(61)},
         {"reapply", keepsEnding, "reapply"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeeperWorld world;
        world.desktop[9090] = platform::SystemProxyMatchState::full;
        const auto start = std::chrono::steady_clock::now();
        auto now = start;
        SystemProxyKeeperServices services = world.services();
        services.httpProxyState = [] { return HTTPProxyState::running(9090); };
        services.now = [&now] { return now; };
        SystemProxyKeeper keeper(services);
        keeper.start();
        for (const std::chrono::seconds at : c.ends) {
            now = start + at;
            world.helperEnds.send(true);
        }
        EXPECT_EQ(world.calls, c.calls);
    }
}

TEST(SystemProxyKeeperTest, TheOldPortIsTheLastOneListenedOn)
{
    KeeperWorld world;
    world.overrideOnLaunch = false;
    world.desktop = {{9090, platform::SystemProxyMatchState::full}};
    // Listening when following starts: the state at start() counts.
    SystemProxyKeeperServices services = world.services();
    services.httpProxyState = [] { return HTTPProxyState::running(9090); };
    SystemProxyKeeper keeper(services);
    keeper.start();
    world.states.send(HTTPProxyState::running(9191));
    EXPECT_EQ(world.calls, (std::vector<std::string> {"stale 9090 -> 9191"}));

    // A stop in between is no move: the stop gave back what there was.
    world.calls.clear();
    world.helperEnabled = false;
    world.states.send(HTTPProxyState::stopped());
    world.states.send(HTTPProxyState::running(9090));
    world.states.send(HTTPProxyState::running(9090)); // a restart on the same port
    EXPECT_TRUE(world.calls.empty());
}

} // namespace
} // namespace vardun
