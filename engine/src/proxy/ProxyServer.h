#pragma once

// The proxy's listeners and the connections they accepted.

#include "net/Connector.h"
#include "net/Upstream.h"
#include "proxy/UpstreamPool.h"
#include "proxy/Wire.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostra::http {
class BodyStore;
}
namespace ostra::rules {
class LiveRules;
}
namespace ostra::runtime {
class Runtime;
}

namespace ostra::proxy {

class ClientConnection;
class InterceptionContext;

struct ListenerConfig {
    uint16_t port = 0;                                // 0: one the system picks
    bool bindAll = false;                             // every interface, else 127.0.0.1 and ::1
    bool enableIpv6 = true;                           // IPv6 too, where the machine has it
    std::optional<net::UpstreamProxyConfig> upstream; // nothing: direct
    // Whole-head and client-handshake deadlines of the connections accepted
    // (shorter in tests).
    Clock::duration requestHeadDeadline = timeouts::requestHead;
    Clock::duration clientHandshakeDeadline = timeouts::clientHandshake;
    // HTTP/2 keep-alive towards clients and servers (ConnectionDeadlines).
    Clock::duration http2ClientIdle = timeouts::clientIdle;
    Clock::duration http2ServerIdle = timeouts::pooledIdle;
    // The rules its connections follow; none: the runtime's.
    std::shared_ptr<const rules::LiveRules> rules;
};

// Owned by the runtime, whose workers run its connections.
class ProxyServer final : public net::DescriptorShortageHandler {
public:
    explicit ProxyServer(runtime::Runtime& runtime);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // Listens as `config` says, then stops what ran before, installs the
    // upstream configuration and answers the port. When the new listeners
    // cannot be bound the running ones are left as they were (unless they
    // hold the very port asked for: those are closed first). Both families share the port
    // (with port 0, the one the system gave the IPv4 listener). A machine
    // without IPv6 gets IPv4 only. Throws EngineFailure ("cannot listen on
    // 127.0.0.1:8888: address already in use", the runtime not started).
    // An upstream proxy that cannot be used never fails the start: it is
    // left out (its traffic goes as though it were not set) and, once the
    // listeners run, `upstreamProblem` (may be null) says why, or is empty.
    uint16_t start(const ListenerConfig& config, std::string* upstreamProblem = nullptr);
    // Closes the listeners (their port is free when this returns) and every
    // connection they accepted, empties the pool of server connections and
    // lets go of the rules it was started with.
    void stop();

    // The bound addresses (for tests and logs).
    std::vector<boost::asio::ip::tcp::endpoint> endpoints() const;

    // A connection that ended.
    void forget(ClientConnection* connection);

    // Those of the running listeners' configuration.
    ConnectionDeadlines deadlines() const;
    std::shared_ptr<const rules::LiveRules> rules() const;

    runtime::Runtime& runtime() const { return runtime_; }
    // Where the bodies of its exchanges are counted: the runtime's store.
    http::BodyStore& bodies() const;
    // The kept server connections of this server's exchanges.
    UpstreamPool& upstreamPool() { return upstreamPool_; }
    // The TLS context and leaf cache of its decrypted tunnels, made when the
    // first one needs them.
    InterceptionContext& interception();

    // Out of descriptors: closes the longest-idle client connections (32, or
    // 1/64 of the idle ones when that is more) and logs one error line per
    // episode (shortages less than 10 s apart). Any thread.
    void relieveDescriptorShortage() noexcept override;

    // Called after each accept; a test throws from it to check that the
    // listener goes on. Null in production.
    static void setAcceptFaultForTesting(void (*fault)());

    struct Listener;

private:
    enum class Accepted { connection, closed, shortage, failure };

    void stopLocked();
    void closeLongestIdle();
    void spawnAcceptLoop(std::shared_ptr<Listener> listener);
    boost::asio::awaitable<Accepted> acceptOne(Listener& listener);
    // One error line per episode of failures (10 s apart) of a listener.
    void reportFailure(Listener& listener, const std::string& what);

    runtime::Runtime& runtime_;
    std::mutex startMutex_; // start and stop one at a time
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    uint16_t boundPort_ = 0; // of listeners_, under mutex_
    std::unordered_map<ClientConnection*, std::weak_ptr<ClientConnection>> connections_;
    std::optional<std::chrono::steady_clock::time_point> lastShortage_;
    ConnectionDeadlines deadlines_; // under mutex_
    // Under mutex_; null before the first start and after a stop.
    std::shared_ptr<const rules::LiveRules> rules_;
    UpstreamPool upstreamPool_;
    std::once_flag interceptionMade_;
    std::unique_ptr<InterceptionContext> interception_;
};

} // namespace ostra::proxy
