// HTTP/2 keep-alive on both sides of the proxy: a connection silent for the
// idle time gets a PING while streams wait on it, a peer that answers stays
// connected however long the wait, and one that lets a PING go unanswered
// (or has no stream) is sent a GOAWAY and closed. The idle times are
// shortened; the peers are Python's h2 (tools/h2_origin.py, h2_client.py).

#include "H2Peers.h"
#include "ProxyTestSupport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {
// Compiled in one batch with the other engine tests: names of its own.
namespace h2keepalive {

using namespace proxytest;

constexpr uint64_t kIdleMs = 500;

class ProxyHttp2KeepAliveTest : public ProxyTestBase {
protected:
    void SetUp() override
    {
        ProxyTestBase::SetUp();
        stopProxies();
        port_ = startProxies({.http2ClientIdleMs = kIdleMs, .http2ServerIdleMs = kIdleMs});
        ASSERT_NE(port_, 0);
    }
};

TEST_F(ProxyHttp2KeepAliveTest, PeersThatAnswerPingsStayConnectedThroughAWaitOfSeveralIdleTimes)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // The answer comes after five idle times; both the client and the
    // origin answer every PING.
    auto seen = runH2Client(port_, origin.port(), "keepalive --path /later/2500");
    EXPECT_EQ(seen["answer"]["status"], 200) << seen.dump();
    EXPECT_EQ(seen["answer"]["body"], "later") << seen.dump();
    // Each side was pinged again after each answer, not once.
    EXPECT_GE(seen["pings"].get<int>(), 2) << seen.dump();
    EXPECT_GE(std::stoi(seen["/pings"].get<std::string>()), 2) << seen.dump();
    // The next streams went on the same client connection (the scenario
    // asks there) and the same server connection.
    EXPECT_EQ(seen["/accepted"], "1") << seen.dump();
}

TEST_F(ProxyHttp2KeepAliveTest, AClientHasAWholeIdleTimeForItsNextRequestAfterAnAnswer)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // The answer goes late in the idle time the proxy's wait for the client
    // began with, the next request half an idle time after it: past that
    // wait's end, well within an idle time of the answer.
    const std::string scenario = "keepalive --path /later/" + std::to_string(kIdleMs * 7 / 10) + " --pause "
                                 + std::to_string(kIdleMs / 2);
    auto seen = runH2Client(port_, origin.port(), scenario);
    EXPECT_EQ(seen["answer"]["body"], "later") << seen.dump();
    EXPECT_EQ(seen["/accepted"], "1") << seen.dump();
}

TEST_F(ProxyHttp2KeepAliveTest, ASlowReaderBehindALargeWindowIsNotTakenForSilent)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // About 300 KB a second read, nothing sent back: the PING reaches the
    // client seconds after it went, while what the proxy writes is taken.
    auto seen = runH2Client(port_, origin.port(), "slowread --path /big/1500000");
    EXPECT_EQ(seen["length"], 1500000) << seen.dump();
    EXPECT_EQ(seen["ended"], true) << seen.dump();
    EXPECT_TRUE(seen["goaway"].is_null()) << seen.dump();
}

TEST_F(ProxyHttp2KeepAliveTest, ASilentClientIsSentAGoawayAndClosed)
{
    struct Case {
        const char* name;
        const char* scenario;
        int pings;
    };
    const std::vector<Case> cases {
        // The PING goes unanswered: the connection ends one idle time later.
        {"a stream waiting on its server", "silent --paths /later/20000", 1},
        {"no stream", "silent", 0},
    };
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = runH2Client(port_, origin.port(), c.scenario);
        EXPECT_EQ(seen["pings"], c.pings) << seen.dump();
        EXPECT_EQ(seen["goaway"], 0) << seen.dump(); // NO_ERROR
        EXPECT_EQ(seen["closed"], true) << seen.dump();
        EXPECT_EQ(seen["closeNotify"], true) << seen.dump();
    }
}

TEST_F(ProxyHttp2KeepAliveTest, ASilentServerIsSentAGoawayAndClosed)
{
    struct Case {
        const char* path;
        int status;
        int pings;
    };
    const std::vector<Case> cases {
        // The origin stops sending on the connection once asked /mute, PING
        // answers too: the stream fails, the client connection stays.
        {"/mute", 502, 1},
        // Answered: the connection then has no stream for an idle time.
        {"/hello", 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // An origin each: its connection is not shared with the other case.
        H2Origin origin;
        ASSERT_NE(origin.port(), 0);
        auto seen = runH2Client(port_, origin.port(), std::string("paths --paths ") + c.path);
        EXPECT_EQ(seen[c.path]["status"], c.status) << seen.dump();
        // Asked directly: the proxy's connection got its PINGs, then a
        // GOAWAY (NO_ERROR), and ended promptly, TLS with close_notify.
        auto ended = origin.ask(std::string("/ended?") + c.path);
        EXPECT_EQ(ended, nlohmann::json({{"pings", c.pings}, {"goaway", 0}, {"closeNotify", true}})) << ended.dump();
    }
}

} // namespace h2keepalive
} // namespace
