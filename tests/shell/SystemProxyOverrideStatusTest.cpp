#include "shell/SystemProxyOverrideStatus.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vardun {
namespace {

using nlohmann::json;

TEST(SystemProxyOverrideStatusTest, TheDesktopsSettingsAgainstTheListener)
{
    const json ours = {{"HTTPEnable", 1},  {"HTTPProxy", "127.0.0.1"},  {"HTTPPort", 9090},
                       {"HTTPSEnable", 1}, {"HTTPSProxy", "127.0.0.1"}, {"HTTPSPort", 9090}};
    const json off = {{"HTTPEnable", 0}, {"HTTPSEnable", 0}};
    struct Case {
        const char* name;
        HTTPProxyState state;
        json settings;
        std::optional<SystemProxyStatus> expected;
        bool changeable;
    };
    const std::vector<Case> cases = {
        {"ours", HTTPProxyState::running(9090), ours, SystemProxyStatus {true, SystemProxyMatchState::full}, true},
        {"another port", HTTPProxyState::running(9191), ours, SystemProxyStatus {true, SystemProxyMatchState::none},
         true},
        {"off", HTTPProxyState::running(9090), off, SystemProxyStatus {false, SystemProxyMatchState::none}, true},
        // Nothing on this desktop reads proxy settings: unavailable, not
        // "not configured", and no take-over offered that must fail.
        {"no store", HTTPProxyState::running(9090), json(), std::nullopt, false},
        {"stopped", HTTPProxyState::stopped(), json(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto status = SystemProxyOverrideStatus::measure(c.state, c.settings, c.state.isRunning());
        EXPECT_EQ(status.systemProxyStatus, c.expected) << c.name;
        EXPECT_EQ(status.httpProxyState.kind(), c.state.kind()) << c.name;
        EXPECT_EQ(status.canUpdateSystemProxySettings, c.changeable) << c.name;
    }
}

} // namespace
} // namespace vardun
