// The proxy's listeners: addresses and ports, start, restart and stop, and
// who may connect.

#include "ProxyTestSupport.h"

#include "access/AccessControl.h"
#include "proxy/ProxyServer.h"
#include "runtime/Runtime.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using namespace proxytest;

class ProxyListenerTest : public ProxyTestBase {};

bool canBind(const std::string& address)
{
    asio::io_context io;
    boost::system::error_code ec;
    tcp::acceptor acceptor(io);
    const auto endpoint = tcp::endpoint(asio::ip::make_address(address), 0);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    return !ec;
}

TEST_F(ProxyListenerTest, ListensOnLoopbackOfBothFamiliesOnOnePort)
{
    Origin origin(standardHandler);
    std::set<std::string> endpoints;
    for (const auto& endpoint : ostra::runtime::Runtime::current().proxyServer().endpoints())
        endpoints.insert(ostra::net::formatEndpoint(endpoint));
    const std::string port = std::to_string(port_);
    EXPECT_TRUE(endpoints.count("127.0.0.1:" + port));
    EXPECT_TRUE(answersThroughProxy(port_, origin));
    if (canBind("::1")) {
        EXPECT_TRUE(endpoints.count("[::1]:" + port));
        EXPECT_TRUE(answersThroughProxy(port_, origin, "::1"));
    }
    EXPECT_LE(endpoints.size(), 2u);

    // IPv6 off: one listener.
    stopProxies();
    port_ = startProxies({.ipv6 = false});
    ASSERT_NE(port_, 0);
    EXPECT_EQ(ostra::runtime::Runtime::current().proxyServer().endpoints().size(), 1u);
}

TEST_F(ProxyListenerTest, SaysWhenThePortIsTaken)
{
    asio::io_context io;
    tcp::acceptor taken(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const uint16_t port = taken.local_endpoint().port();
    std::string error;
    const std::string expected = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": address already in use";
    auto& server = ostra::runtime::Runtime::current().proxyServer();
    const auto serving = server.endpoints();
    ASSERT_FALSE(serving.empty());

    // A restart onto the taken port keeps the running listener.
    EXPECT_EQ(startProxies({.port = port}, &error), 0);
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_EQ(server.endpoints(), serving);
    RawClient client(port_);
    EXPECT_TRUE(client.send("GET http://127.0.0.1:1/ HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(client.readResponse());

    // A failed first start leaves nothing listening.
    stopProxies();
    error.clear();
    EXPECT_EQ(startProxies({.port = port}, &error), 0);
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_TRUE(server.endpoints().empty());
}

TEST_F(ProxyListenerTest, MovesToAnotherPortAndEndsTheOldConnections)
{
    Origin origin(standardHandler);
    RawClient kept(port_);
    ASSERT_TRUE(kept.send("GET http://127.0.0.1:" + std::to_string(origin.port()) + "/hello HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(kept.readResponse());
    const uint16_t oldPort = port_;

    // A port of our choosing that is free now.
    uint16_t wanted = 0;
    {
        asio::io_context io;
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        wanted = probe.local_endpoint().port();
    }
    port_ = startProxies({.port = wanted});
    ASSERT_EQ(port_, wanted);
    EXPECT_TRUE(kept.closedByPeer());
    EXPECT_FALSE(RawClient(oldPort).ok());
    EXPECT_TRUE(answersThroughProxy(port_, origin));

    // The same port again right after a stop.
    stopProxies();
    EXPECT_FALSE(RawClient(wanted).ok());
    port_ = startProxies({.port = wanted});
    EXPECT_EQ(port_, wanted);
    EXPECT_TRUE(answersThroughProxy(port_, origin));
}

TEST_F(ProxyListenerTest, StopEndsTunnelsInProgress)
{
    // A server that accepts and says nothing.
    asio::io_context io;
    tcp::acceptor silent(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::string authority = "127.0.0.1:" + std::to_string(silent.local_endpoint().port());
    RawClient client(port_);
    ASSERT_TRUE(client.send("CONNECT " + authority + " HTTP/1.1\r\n\r\nnot tls"));
    EXPECT_EQ(client.receiveExactly(39), "HTTP/1.1 200 Connection established\r\n\r\n");
    ASSERT_FALSE(waitForFlow(authority, Kind::responseEnd).empty());

    stopProxies();
    EXPECT_TRUE(client.closedByPeer());
    const auto events = waitForFlow(authority, Kind::tunnelEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, Kind::tunnelEnd);
    port_ = startProxies({});
}

// Throws from the listener's accept loop, once per arming.
std::atomic<int> acceptFaults {0};

struct AcceptFaultCase {
    const char* name;
    void (*fault)();
    const char* logged;
};

const AcceptFaultCase kAcceptFaultCases[] = {
    {"out of memory",
     [] {
         if (acceptFaults.fetch_sub(1) > 0)
             throw std::bad_alloc();
     },
     "out of memory"},
    {"system error",
     [] {
         if (acceptFaults.fetch_sub(1) > 0)
             throw boost::system::system_error(
                 boost::system::errc::make_error_code(boost::system::errc::no_buffer_space), "setsockopt");
     },
     "setsockopt: No buffer space available"},
    {"another exception",
     [] {
         if (acceptFaults.fetch_sub(1) > 0)
             throw std::runtime_error("odd failure");
     },
     "odd failure"},
};

TEST_F(ProxyListenerTest, GoesOnAcceptingAfterAFailureInTheAcceptLoop)
{
    Origin origin(standardHandler);
    struct Disarm {
        ~Disarm() { ostra::proxy::ProxyServer::setAcceptFaultForTesting(nullptr); }
    } disarm;
    for (const auto& c : kAcceptFaultCases) {
        SCOPED_TRACE(c.name);
        // New listeners: a failure is logged once per episode of each.
        stopProxies();
        port_ = startProxies({.ipv6 = false});
        ASSERT_NE(port_, 0);
        vardun::testing::ScopedLogCapture logs;
        acceptFaults = 1;
        ostra::proxy::ProxyServer::setAcceptFaultForTesting(c.fault);
        RawClient failed(port_);
        ASSERT_TRUE(failed.ok());
        EXPECT_TRUE(failed.closedByPeer(std::chrono::seconds(10)));
        EXPECT_TRUE(answersThroughProxy(port_, origin));
        ostra::proxy::ProxyServer::setAcceptFaultForTesting(nullptr);

        size_t logged = 0;
        for (const auto& record : logs.sink().records()) {
            const std::string& m = record.message;
            if (record.level == vardun::platform::LogLevel::error && record.category == "Engine.Proxy"
                && m.starts_with("accepting on 127.0.0.1:" + std::to_string(port_) + " failed: " + c.logged)
                && m.ends_with("; trying again"))
                ++logged;
        }
        EXPECT_EQ(logged, 1u);
    }
}

// The proxy's TCP sockets on its own port (listeners and accepted clients),
// each with whether it is closed at exec.
std::vector<std::pair<bool, bool>> socketsOnPort(uint16_t port) // {accepted, closed at exec}
{
    std::vector<std::pair<bool, bool>> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage local {};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            continue;
        uint16_t localPort = 0;
        if (local.ss_family == AF_INET)
            localPort = ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
        else if (local.ss_family == AF_INET6)
            localPort = ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port);
        if (localPort != port)
            continue;
        sockaddr_storage peer {};
        length = sizeof peer;
        const bool accepted = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
        found.emplace_back(accepted, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return found;
}

// A program started while the proxy runs (the app starts some) must not
// hold its listeners or its clients' connections open after it closes them.
TEST_F(ProxyListenerTest, ListeningAndAcceptedSocketsAreClosedAtExec)
{
    RawClient client(port_);
    ASSERT_TRUE(client.ok());
    std::vector<std::pair<bool, bool>> sockets;
    for (int i = 0; i < 500; ++i) {
        sockets = socketsOnPort(static_cast<uint16_t>(port_));
        if (std::any_of(sockets.begin(), sockets.end(), [](const auto& s) { return s.first; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    size_t listeners = 0, accepted = 0;
    for (const auto& [isAccepted, closedAtExec] : sockets) {
        ++(isAccepted ? accepted : listeners);
        EXPECT_TRUE(closedAtExec) << (isAccepted ? "an accepted socket" : "a listener");
    }
    EXPECT_GE(listeners, 1u);
    EXPECT_GE(accepted, 1u);
}

class AccessSnapshot {
public:
    AccessSnapshot(uint32_t defaultDecision, std::vector<std::pair<std::string, uint32_t>> entries)
    {
        ostra_access_control_snapshot* snapshot = ostra_access_control_snapshot_new();
        ostra_access_control_snapshot_set_default_decision(snapshot, defaultDecision);
        for (const auto& [network, decision] : entries) {
            ostra_error* err = nullptr;
            EXPECT_TRUE(ostra_access_control_snapshot_add_entry(snapshot, network.c_str(), decision, &err));
        }
        ostra_access_control_set_snapshot(snapshot);
        ostra_access_control_snapshot_free(snapshot);
    }
    ~AccessSnapshot()
    {
        ostra_access_control_snapshot* empty = ostra_access_control_snapshot_new();
        ostra_access_control_set_snapshot(empty);
        ostra_access_control_snapshot_free(empty);
    }
};

TEST_F(ProxyListenerTest, AskAccessControlAboutClientsOfOtherAddresses)
{
    if (!canBind("127.0.0.2"))
        VARDUN_SKIP_BY_DESIGN() << "127.0.0.2 cannot be bound here";
    stopProxies();
    port_ = startProxies({.bindAll = true, .ipv6 = false});
    ASSERT_NE(port_, 0);
    Origin origin(standardHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    {
        AccessSnapshot denyAll(1, {});
        RawClient remote(port_, "127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(remote.ok());
        remote.send("GET " + url + " HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(remote.closedByPeer());
        EXPECT_EQ(origin.accepted(), 0);
        // The machine's own loopback is always let in.
        EXPECT_TRUE(answersThroughProxy(port_, origin));
    }
    {
        AccessSnapshot allowIt(1, {{"127.0.0.2/32", 2}});
        RawClient remote(port_, "127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(remote.ok());
        EngineEvents::shared().clear();
        remote.send("GET " + url + " HTTP/1.1\r\n\r\n");
        auto response = remote.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, "hello, world");
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        const auto& client = events[0].flow->client();
        EXPECT_FALSE(client.isLocal);
        EXPECT_EQ(client.sourceIp, "127.0.0.2");
        EXPECT_EQ(client.pid, -1);
        EXPECT_FALSE(client.processName);
    }
}

// Not knowing whether a client may use the proxy is not a yes: it is
// refused, and the log says why.
TEST_F(ProxyListenerTest, AClientWhoseAccessCannotBeDecidedIsRefusedAndTheCauseLogged)
{
    if (!canBind("127.0.0.2"))
        VARDUN_SKIP_BY_DESIGN() << "127.0.0.2 cannot be bound here";
    stopProxies();
    port_ = startProxies({.bindAll = true, .ipv6 = false});
    ASSERT_NE(port_, 0);
    Origin origin(standardHandler);
    auto& control = ostra::runtime::Runtime::current().accessControl();
    struct Restore {
        ostra::access::AccessControl& control;
        ~Restore()
        {
            ostra::access::AccessControl::setFaultForTesting(nullptr);
            control.setRequestHandler(
                ostra::access::callbackHandler(ostra::runtime::Runtime::current().settings().onAccessRequest));
        }
    } restore {control};
    AccessSnapshot askAll(0, {});

    struct Case {
        const char* name;
        void (*fault)();
        const char* category;
        std::string logged;
    };
    const Case cases[] = {
        {"the decision fails", [] { throw std::runtime_error("the access list is unreadable"); }, "Engine.Proxy",
         ": its access could not be decided: the access list is unreadable"},
        {"asking the application fails", nullptr, "Engine.Access",
         "could not ask whether 127.0.0.2 may use the proxy: the application's callback failed"},
    };
    control.setRequestHandler(
        [](ostra_uuid, std::string) { throw std::runtime_error("the application's callback failed"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vardun::testing::ScopedLogCapture logs;
        ostra::access::AccessControl::setFaultForTesting(c.fault);
        RawClient client(port_, "127.0.0.1", "127.0.0.2");
        ASSERT_TRUE(client.ok());
        client.send("GET http://127.0.0.1:" + std::to_string(origin.port()) + "/hello HTTP/1.1\r\n\r\n");
        std::string received;
        ssize_t n = 0;
        while ((n = client.receive(received)) > 0) {
        }
        EXPECT_EQ(n, 0) << "the connection was left open";
        EXPECT_EQ(received, "");
        EXPECT_EQ(origin.accepted(), 0);
        ostra::access::AccessControl::setFaultForTesting(nullptr);

        size_t logged = 0;
        for (const auto& record : logs.sink().records())
            if (record.level == vardun::platform::LogLevel::error && record.category == c.category
                && record.message.ends_with(c.logged))
                ++logged;
        EXPECT_EQ(logged, 1u);
    }
    // The machine's own loopback is let in as before.
    EXPECT_TRUE(answersThroughProxy(port_, origin));
}

} // namespace
