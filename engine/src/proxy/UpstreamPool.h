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
#include <utility>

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
    // TLS offered h2 (the server chose HTTP/1.1 when such a connection is
    // kept here): exchanges of HTTP/2 clients offer it, others do not.
    bool offeredHttp2 = false;
    std::shared_ptr<const net::UpstreamProxyConfig> route;
    // The worker whose context the connection's socket lives on: only its
    // own connections may take it.
    const void* worker = nullptr;

    bool operator==(const PoolKey& other) const
    {
        return host == other.host && port == other.port && tls == other.tls && sni == other.sni
               && address == other.address && verified == other.verified && offeredHttp2 == other.offeredHttp2
               && route == other.route && worker == other.worker;
    }
};

class Http2Backend;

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
    // The same for a tunnel whose client has not yet said which server name
    // it asks for, nor whether it speaks HTTP/2: `key`'s own connection,
    // else one kept under another name or offer, with the key it was kept
    // under (the caller checks it once the client told, and puts back what
    // does not fit).
    std::optional<std::pair<PoolKey, net::Connection>> takeAnyName(const PoolKey& key);
    // Keeps `connection` for later; the oldest go when a bound is reached.
    void put(PoolKey key, net::Connection connection);
    // A running HTTP/2 connection for `key` that takes new streams, or null.
    std::shared_ptr<Http2Backend> http2For(const PoolKey& key);
    // Shares `backend` with later exchanges for `key` while it runs.
    void addHttp2(PoolKey key, const std::shared_ptr<Http2Backend>& backend);
    // Closes every kept connection, HTTP/2 ones included.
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

    std::optional<std::pair<PoolKey, net::Connection>> takeMatching(const PoolKey& key, bool anyName);
    void sweepLocked(Clock::time_point now, std::list<Entry>& dropped);
    void startSweeper();

    mutable std::mutex mutex_;
    std::list<Entry> entries_; // oldest first
    std::list<std::pair<PoolKey, std::weak_ptr<Http2Backend>>> http2_;
    bool sweeping_ = false;
};

// Whether a connection that sat idle is still usable: nothing to read and
// not closed by the peer.
bool looksOpen(net::Stream& stream);

} // namespace ostra::proxy
