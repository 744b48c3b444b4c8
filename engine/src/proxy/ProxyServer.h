#pragma once

// The proxy's listeners and the connections they accepted.

#include "net/Upstream.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostra::proxy {

class ClientConnection;

struct ListenerConfig {
    uint16_t port = 0;       // 0: one the system picks
    bool bindAll = false;    // every interface, else 127.0.0.1 and ::1
    bool enableIpv6 = true;  // IPv6 too, where the machine has it
    std::optional<net::UpstreamProxyConfig> upstream; // nothing: direct
};

class ProxyServer {
public:
    static ProxyServer& shared();

    // Stops what runs, then listens as `config` says, installs its upstream
    // configuration and answers the port. Both families share the port
    // (with port 0, the one the system gave the IPv4 listener). A machine
    // without IPv6 gets IPv4 only. Throws EngineFailure ("cannot listen on
    // 127.0.0.1:8888: address already in use", the runtime not started).
    // An upstream proxy that cannot be used never fails the start: it is
    // left out (its traffic goes as though it were not set) and, once the
    // listeners run, `upstreamProblem` (may be null) says why, or is empty.
    uint16_t start(const ListenerConfig& config, std::string* upstreamProblem = nullptr);
    // Closes the listeners (their port is free when this returns) and every
    // connection they accepted, and empties the pool of server connections.
    void stop();

    // The bound addresses (for tests and logs).
    std::vector<boost::asio::ip::tcp::endpoint> endpoints() const;

    // A connection that ended.
    void forget(ClientConnection* connection);

    struct Listener;

private:

    void stopLocked();
    void spawnAcceptLoop(std::shared_ptr<Listener> listener);

    std::mutex startMutex_; // start and stop one at a time
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    std::unordered_map<ClientConnection*, std::weak_ptr<ClientConnection>> connections_;
};

} // namespace ostra::proxy
