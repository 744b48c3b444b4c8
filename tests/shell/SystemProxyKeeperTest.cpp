#include "foundation/utils/Subject.h"
#include "shell/SystemProxyKeeper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vardun {
namespace {

// The listener's changes as a test sends them, the setting and the helper
// as it sets them; every call the keeper makes is noted in order.
struct KeeperWorld {
    PassthroughSubject<HTTPProxyState> states;
    bool overrideOnLaunch = true;
    bool helperEnabled = true;
    bool failing = false;
    std::vector<std::string> calls;

    SystemProxyKeeperServices services()
    {
        SystemProxyKeeperServices services;
        services.httpProxyStateChanges = states.publisher();
        services.overrideOnLaunch = [this] { return overrideOnLaunch; };
        services.helperEnabled = [this] { return helperEnabled; };
        services.apply = [this] { act("apply"); };
        services.restore = [this] { act("restore"); };
        services.showError = [this](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                calls.push_back(std::string("alert: ") + failure.what());
            }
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

} // namespace
} // namespace vardun
