#pragma once

// Idle connections to servers, kept for the next request to the same place.

#include "net/Connector.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostra::proxy {

// Where a pooled connection leads: the server, whether TLS runs to it (and
// under which name), and the upstream configuration that routed it (held, so
// its address names it uniquely while pooled).
struct PoolKey {
    std::string host; // normalized
    uint16_t port = 0;
    bool tls = false;
    std::string sni;
    // The rules' DNS override and certificate check: a connection made for
    // other ones leads elsewhere, or was not verified.
    std::string address;
    bool verified = true;
    std::shared_ptr<const net::UpstreamProxyConfig> route;
    // The worker whose context the connection's socket lives on: only its
    // own connections may take it.
    const void* worker = nullptr;

    bool operator==(const PoolKey& other) const
    {
        return host == other.host && port == other.port && tls == other.tls && sni == other.sni
               && address == other.address && verified == other.verified && route == other.route
               && worker == other.worker;
    }
};

class UpstreamPool {
public:
    using Clock = std::chrono::steady_clock;

    // Per key, so per worker: a client that keeps many connections to one
    // server busy (32 on each of two workers at 64) must find them all
    // again, or each request past the bound makes a new one.
    static constexpr size_t kMaxPerKey = 64;
    static constexpr size_t kMaxTotal = 256;

    UpstreamPool() = default;
    UpstreamPool(const UpstreamPool&) = delete;
    UpstreamPool& operator=(const UpstreamPool&) = delete;

    // A kept connection for `key` that still looks open (the server has not
    // closed it or sent anything), or nothing.
    std::optional<net::Connection> take(const PoolKey& key);
    // Keeps `connection` for later; the oldest go when a bound is reached.
    void put(PoolKey key, net::Connection connection);
    // Closes every kept connection.
    void clear();
    size_t size() const;

private:
    struct Entry {
        PoolKey key;
        net::Connection connection;
        Clock::time_point since;
    };

    // Connections leaving the pool, closed when it goes (after the lock) on
    // their own workers: a socket and its timers belong to the thread of
    // their context, and the pool is used from every worker.
    struct Dropped {
        std::list<Entry> entries;
        Dropped() = default;
        Dropped(const Dropped&) = delete;
        Dropped& operator=(const Dropped&) = delete;
        ~Dropped();
    };

    void sweepLocked(Clock::time_point now, std::list<Entry>& dropped);
    void startSweeper();

    mutable std::mutex mutex_;
    std::list<Entry> entries_; // oldest first
    bool sweeping_ = false;
};

// Whether a connection that sat idle is still usable: nothing to read and
// not closed by the peer.
bool looksOpen(net::Stream& stream);

} // namespace ostra::proxy
