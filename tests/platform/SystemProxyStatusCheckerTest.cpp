#include "platform/AtomicFile.h"
#include "platform/SystemProxyStatusChecker.h"
#include "platform/XdgPaths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vardun::platform;
using nlohmann::json;

namespace {

json webProxies(json http, json https)
{
    json settings = json::object();
    auto put = [&](const char* prefix, const json& proxy) {
        if (proxy.is_null())
            return;
        settings[std::string(prefix) + "Enable"] = proxy.at(0);
        settings[std::string(prefix) + "Proxy"] = proxy.at(1);
        if (!proxy.at(2).is_null())
            settings[std::string(prefix) + "Port"] = proxy.at(2);
    };
    put("HTTP", http);
    put("HTTPS", https);
    return settings;
}

TEST(SystemProxyStatusCheckerTest, MatchesAgainstTheListener)
{
    using M = SystemProxyMatchState;
    const json off = json::array({0, "127.0.0.1", 9091});
    const struct {
        const char* name;
        json settings;
        SystemProxyStatus status;
    } cases[] = {
        {"localhost for HTTP only", webProxies({1, "localhost", 9091}, off), {true, M::partial}},
        {"HTTPS only", webProxies(off, {1, "127.0.0.1", 9091}), {true, M::partial}},
        {"HTTP only, elsewhere", webProxies({1, "proxy.example", 3128}, nullptr), {true, M::none}},
        {"::1 and 127.0.0.1", webProxies({1, "::1", 9091}, {1, "127.0.0.1", 9091}), {true, M::full}},
        {"another port", webProxies({1, "127.0.0.1", 9090}, {1, "127.0.0.1", 9090}), {true, M::none}},
        {"HTTPS here, HTTP elsewhere",
         webProxies({1, "proxy.example", 3128}, {1, "127.0.0.1", 9091}),
         {true, M::conflict}},
        {"HTTP without a port", webProxies({1, "127.0.0.1", nullptr}, {1, "127.0.0.1", 9091}), {true, M::conflict}},
        {"enable flag as a string", webProxies({"1", "127.0.0.1", 9091}, off), {false, M::none}},
        {"enable flag 2", webProxies({2, "127.0.0.1", 9091}, off), {false, M::none}},
        {"LOCALHOST is no loopback name", webProxies({1, "LOCALHOST", 9091}, {1, "LOCALHOST", 9091}), {true, M::none}},
        {"both off, filled in", webProxies(off, off), {false, M::none}},
        {"port out of range", webProxies({1, "127.0.0.1", 75627}, nullptr), {true, M::none}},
        {"host of the wrong type", webProxies({1, 127, 9091}, nullptr), {true, M::none}},
        {"no desktop settings", nullptr, {false, M::none}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemProxyStatusChecker::check(c.settings, "127.0.0.1", 9091), c.status) << c.name;

    const SystemProxyStatus full {true, M::full};
    EXPECT_TRUE(full.isMatched());
    EXPECT_FALSE(full.hasConflict());
}

TEST(SystemProxyStatusCheckerTest, ReadsKdeSettings)
{
    vardun::testing::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    const std::filesystem::path kioslaverc = xdgConfigHome() / "kioslaverc";
    const struct {
        const char* name;
        const char* text;
        SystemProxyMatchState state;
        bool enabled;
    } cases[] = {
        {"as the helper writes it",
         "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 9091\nhttpsProxy=http://127.0.0.1 9091\n",
         SystemProxyMatchState::full, true},
        {"with a colon", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://localhost:9091/\n",
         SystemProxyMatchState::partial, true},
        {"not manual", "[Proxy Settings]\nProxyType=0\nhttpProxy=http://127.0.0.1 9091\n", SystemProxyMatchState::none,
         false},
        {"another group", "[Other]\nProxyType=1\nhttpProxy=http://127.0.0.1 9091\n", SystemProxyMatchState::none,
         false},
    };
    for (const auto& c : cases) {
        writeFileAtomically(kioslaverc, c.text);
        const SystemProxyStatus status = SystemProxyStatusChecker::check("127.0.0.1", 9091);
        EXPECT_EQ(status.matchState, c.state) << c.name;
        EXPECT_EQ(status.isEnabled, c.enabled) << c.name;
    }
    std::filesystem::remove(kioslaverc);
    EXPECT_EQ(SystemProxyStatusChecker::check("127.0.0.1", 9091), SystemProxyStatus {});
}

} // namespace
