// The proxy and its descriptor limit: the engine raises the soft limit when
// it starts; a proxy that runs out anyway closes its longest-idle client
// connections to serve new clients; many idle clients cost little memory.
// Each proxy is a child process (ostra_test_proxy), so that its limits are
// its own.

#include "ProxyTestSupport.h"
#include "tests/support/Skips.h"
#include "support/ChildProxy.h"
#include "support/Sanitizers.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <sys/resource.h>

namespace {

using namespace proxytest;
using namespace std::chrono_literals;

// ostra_test_proxy with the options given, its engine logging at debug level
// to its stderr; it ends with the object.
class LoggingChildProxy : public ChildProxy {
public:
    explicit LoggingChildProxy(std::vector<std::string> options)
        : ChildProxy(std::move(options), {"VARDUN_LOG_STDERR=1", "VARDUN_LOG_LEVEL=debug"}, true)
    {
    }

    // Its resident memory.
    std::optional<size_t> residentKiB() const { return statusKib(pid(), "VmRSS"); }
    // Its open descriptors.
    size_t openDescriptors() const
    {
        std::error_code ec;
        size_t n = 0;
        for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid()) + "/fd", ec), end;
             !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }
};

// Client connections that send nothing unless told to.
class IdleClients {
public:
    IdleClients() = default;
    ~IdleClients()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    IdleClients(const IdleClients&) = delete;
    IdleClients& operator=(const IdleClients&) = delete;

    // Connects `count` more (5 s at most each); false when one fails.
    bool open(uint16_t port, size_t count)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        for (size_t i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return false;
            fds_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                continue;
            if (errno != EINPROGRESS)
                return false;
            pollfd p {fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            if (::poll(&p, 1, 5000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error)
                return false;
        }
        return true;
    }

    size_t size() const { return fds_.size(); }

    // Whether the proxy ended connection `i` (its end or a reset is there).
    bool closed(size_t i) const
    {
        char byte;
        const ssize_t n = ::recv(fds_[i], &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    size_t closedCount() const
    {
        size_t n = 0;
        for (size_t i = 0; i < fds_.size(); ++i)
            n += closed(i) ? 1 : 0;
        return n;
    }

    // One request on connection `i`, its answer read whole (5 s at most):
    // the connection is then a kept one waiting for its next request.
    bool exchange(size_t i, std::string_view request)
    {
        const int fd = fds_[i];
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return false;
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t headEnd = answer.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const size_t at = answer.find("Content-Length: ");
                if (at != std::string::npos && at < headEnd
                    && answer.size() >= headEnd + 4 + std::stoul(answer.substr(at + 16)))
                    return true;
            }
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) < 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                return false;
            if (n > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
        return false;
    }

private:
    std::vector<int> fds_;
};

// This process's soft limit raised to its hard one; false when the hard one
// is below `needed`.
bool allowDescriptors(rlim_t needed, rlim_t* hard = nullptr)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (hard)
        *hard = limit.rlim_max;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : limit.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    return true;
}

constexpr std::string_view kShortageLine = "out of file descriptors";

TEST(ProxyDescriptorTest, TheEngineRaisesTheSoftLimitAndServesPastTheOldOne)
{
    rlim_t hard = 0;
    if (!allowDescriptors(1024, &hard))
        VARDUN_SKIP_BY_DESIGN() << "needs a descriptor hard limit of at least 1024; this one is " << hard;
    Origin origin(standardHandler);
    LoggingChildProxy proxy({"--nofile", "256"});
    ASSERT_NE(proxy.port(), 0);
    const auto limits = proxy.output().waitFor("nofile ");
    ASSERT_TRUE(limits);
    const std::string expected = hard == RLIM_INFINITY ? std::string() : std::to_string(hard);
    if (!expected.empty()) {
        EXPECT_EQ(*limits, "nofile " + expected + " " + expected);
        const std::string raised = "descriptor limit raised from 256 to " + expected;
        EXPECT_TRUE(proxy.log().waitForContaining(raised));
        EXPECT_EQ(proxy.log().countContaining(raised), 1u);
    }

    IdleClients idle;
    ASSERT_TRUE(idle.open(proxy.port(), 600));
    EXPECT_TRUE(answersThroughProxy(proxy.port(), origin, "127.0.0.1", 10s));
    EXPECT_EQ(idle.closedCount(), 0u);
    EXPECT_EQ(proxy.log().countContaining(kShortageLine), 0u);
}

TEST(ProxyDescriptorTest, OutOfDescriptorsTheLongestIdleClientsMakeRoom)
{
#ifdef OSTRA_TEST_ADDRESS_SANITIZER
    // UBSan's vptr check probes memory through a pipe; in a process out of
    // descriptors it fails and takes every virtual call of a type not yet
    // checked for a bad one (and no suppression applies to it): the child
    // proxy stops with a false report.
    VARDUN_SKIP_BY_DESIGN() << "the sanitizers cannot run in a process out of descriptors";
#endif
    if (!allowDescriptors(1024))
        VARDUN_SKIP_BY_DESIGN() << "needs a descriptor hard limit of at least 1024";
    // "/held" is answered once the test says so.
    std::atomic<bool> held {false};
    std::atomic<bool> release {false};
    Origin origin([&](OriginConnection& c) -> asio::awaitable<bool> {
        if (c.request().head.target != "/held")
            co_return co_await standardHandler(c);
        held = true;
        while (!release) {
            asio::steady_timer pause(co_await asio::this_coro::executor, 10ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        co_await c.send(okResponse("held"));
        co_return true;
    });
    const std::string originAuthority = "127.0.0.1:" + std::to_string(origin.port());
    // A hard limit the engine cannot raise.
    LoggingChildProxy proxy({"--nofile-hard", "256"});
    ASSERT_NE(proxy.port(), 0);
    EXPECT_EQ(proxy.output().waitFor("nofile "), "nofile 256 256");

    // The oldest connections are busy ones, never closed: an exchange that
    // waits for its answer and a relayed tunnel.
    RawClient exchange(proxy.port());
    ASSERT_TRUE(exchange.send("GET http://" + originAuthority + "/held HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (int i = 0; i < 1000 && !held; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(held);
    RawClient tunnel(proxy.port());
    ASSERT_TRUE(tunnel.send("CONNECT " + originAuthority + " HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(tunnel.receiveExactly(39, 10s), "HTTP/1.1 200 Connection established\r\n\r\n");
    const std::string inTunnel = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(tunnel.send(inTunnel));
    const auto before = tunnel.readResponse("GET", 10s);
    ASSERT_TRUE(before && before->body == "hello, world");

    // An HTTP/2 client with no stream under way is idle too (h2c on the
    // listener: the preface and empty SETTINGS, answered by the proxy's).
    RawClient h2c(proxy.port());
    ASSERT_TRUE(h2c.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\0\0\0\4\0\0\0\0\0", 9)));
    ASSERT_EQ(h2c.receiveExactly(9, 10s).size(), 9u);

    // The first idle ones are accepted, the rest wait in the backlog.
    IdleClients idle;
    ASSERT_TRUE(idle.open(proxy.port(), 400));
    EXPECT_TRUE(answersThroughProxy(proxy.port(), origin, "127.0.0.1", 10s));
    EXPECT_TRUE(answersThroughProxy(proxy.port(), origin, "127.0.0.1", 10s));
    // Oldest first: the HTTP/2 client and the first idle one went, the last
    // one stays.
    EXPECT_TRUE(h2c.closedByPeer(10s));
    EXPECT_TRUE(idle.closed(0));
    EXPECT_FALSE(idle.closed(idle.size() - 1));
    EXPECT_LT(idle.closedCount(), idle.size());
    // One line for the episode, not one per accept.
    EXPECT_TRUE(proxy.log().waitForContaining(kShortageLine));
    EXPECT_EQ(proxy.log().countContaining(kShortageLine), 1u);

    release = true;
    const auto answer = exchange.readResponse("GET", 10s);
    EXPECT_TRUE(answer && answer->body == "held");
    ASSERT_TRUE(tunnel.send(inTunnel));
    const auto after = tunnel.readResponse("GET", 10s);
    EXPECT_TRUE(after && after->body == "hello, world");
}

TEST(ProxyDescriptorTest, TenThousandIdleClientsWhileOthersAreServed)
{
    constexpr size_t kClients = 10000;
    rlim_t hard = 0;
    if (!allowDescriptors(kClients + 500, &hard))
        VARDUN_SKIP_BY_DESIGN() << "needs a descriptor hard limit of at least " << kClients + 500 << "; this one is "
                                << hard;
    Origin origin(standardHandler);
    LoggingChildProxy proxy({});
    ASSERT_NE(proxy.port(), 0);
    const std::optional<size_t> residentBefore = proxy.residentKiB();
    ASSERT_TRUE(residentBefore) << "the proxy's resident size cannot be read";
    const size_t before = *residentBefore;

    IdleClients idle;
    ASSERT_TRUE(idle.open(proxy.port(), kClients));
    // Some of them kept after a request (answered by the proxy itself).
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_TRUE(idle.exchange(i, "GET http://vardun.cert/ HTTP/1.1\r\nHost: vardun.cert\r\n\r\n")) << i;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (proxy.openDescriptors() < kClients && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(proxy.openDescriptors(), kClients);

    EXPECT_TRUE(answersThroughProxy(proxy.port(), origin, "127.0.0.1", 10s));
    EXPECT_EQ(idle.closedCount(), 0u);
    EXPECT_EQ(proxy.log().countContaining(kShortageLine), 0u);
    const std::optional<size_t> residentAfter = proxy.residentKiB();
    ASSERT_TRUE(residentAfter) << "the proxy's resident size cannot be read";
    const size_t after = *residentAfter;
    const double perConnection = after > before ? static_cast<double>(after - before) / kClients : 0.0;
    std::printf("resident memory: %zu KiB before, %zu KiB with %zu idle clients, %.1f KiB each\n", before, after,
                kClients, perConnection);
    RecordProperty("KiBPerIdleConnection", std::to_string(perConnection));
    // A 64 KiB read buffer per idle connection would show (74 KiB each, more
    // with the sanitizers); 4.9 KiB without them (RelWithDebInfo), 25.5 KiB with ASan, 49 KiB
    // with TSan (its shadow memory).
#ifdef __SANITIZE_THREAD__
    EXPECT_LT(perConnection, 64.0);
#else
    EXPECT_LT(perConnection, 40.0);
#endif
}

} // namespace
