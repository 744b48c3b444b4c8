#pragma once

// Idle connections to servers, kept for the next request to the same place.

#include "net/Connector.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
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
    // kept here): exchanges of HTTP/2 clients offer it, and those of
    // HTTP/1.1 clients to a server that speaks only h2.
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

// A new connection being made for a key whose server may choose HTTP/2. The
// key's other exchanges (so those of the same worker) wait for it instead of
// each making one: a burst of streams would otherwise open a connection per
// stream before the first one could be shared.
class PendingConnect {
public:
    explicit PendingConnect(const boost::asio::any_io_executor& executor);

    // Until the connection is made or failed; throws when the waiter's
    // coroutine is cancelled (its exchange aborted).
    boost::asio::awaitable<void> wait();
    // On the worker, once: every waiter looks again.
    void end();

    // Set before end() when the connector failed, for the waiters to take:
    // the same attempt would fail alike (a time-out would cost them as long
    // again). Not set when only its exchange ended (the proxy stopped).
    std::optional<std::string> error;
    bool timedOut = false;

private:
    boost::asio::steady_timer timer_;
    bool ended_ = false;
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
    // The same for a tunnel whose client has not yet said which server name
    // it asks for, nor whether it speaks HTTP/2: `key`'s own connection,
    // else one kept under another name or offer, with the key it was kept
    // under (the caller checks it once the client told, and puts back what
    // does not fit).
    std::optional<std::pair<PoolKey, net::Connection>> takeAnyName(const PoolKey& key);
    // Keeps `connection` for later; the oldest go when a bound is reached.
    void put(PoolKey key, net::Connection connection);
    // A running HTTP/2 connection for `key` that takes new streams, or null;
    // never `avoid` (the one that refused a stream being asked again).
    std::shared_ptr<Http2Backend> http2For(const PoolKey& key, const Http2Backend* avoid = nullptr);
    // Shares `backend` with later exchanges for `key` while it runs.
    void addHttp2(PoolKey key, const std::shared_ptr<Http2Backend>& backend);
    // The connection another exchange makes for `key` now, or null.
    std::shared_ptr<PendingConnect> pendingConnect(const PoolKey& key);
    // Marks a connection for `key` as being made on `executor` (the key's
    // worker); null when one is made already. endConnect() when it is made
    // or failed, whichever way the maker leaves.
    std::shared_ptr<PendingConnect> beginConnect(const PoolKey& key, const boost::asio::any_io_executor& executor);
    void endConnect(const std::shared_ptr<PendingConnect>& pending);

    // Servers that chose HTTP/1.1 although h2 was offered: the key's new
    // connections (on any worker) are then made at once, without waiting
    // for one another.
    // Remembered for kHttp1Remembered after the last such choice, forgotten
    // when a connection for the key chooses h2; at most kMaxTotal keys, the
    // oldest forgotten first. New connections still offer h2, so a server
    // that starts choosing it is found by the next one.
    static constexpr std::chrono::minutes kHttp1Remembered {5};
    void noteChoice(const PoolKey& key, bool http2, Clock::time_point now = Clock::now());
    bool answersHttp1(const PoolKey& key, Clock::time_point now = Clock::now()) const;
    // Servers that refused an offer of "http/1.1" alone (the TLS alert
    // no_application_protocol: they speak only h2). For kHttp2OnlyRemembered
    // after the refusal the exchanges of HTTP/1.1 clients offer them h2 at
    // once instead of failing a handshake first. Not renewed by use, so a
    // server that starts taking HTTP/1.1 gets it again after that time;
    // forgotten sooner when an exchange's new connection offering both
    // chose HTTP/1.1 (noteChoice); at
    // most kMaxTotal servers, the oldest forgotten first. The key's offer
    // does not matter.
    static constexpr std::chrono::minutes kHttp2OnlyRemembered {5};
    void noteHttp2Only(const PoolKey& key, Clock::time_point now = Clock::now());
    bool speaksOnlyHttp2(const PoolKey& key, Clock::time_point now = Clock::now()) const;
    // Closes every kept connection, HTTP/2 ones included; forgets the
    // servers' choices.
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
    std::list<std::pair<PoolKey, std::shared_ptr<PendingConnect>>> pending_;
    std::list<std::pair<PoolKey, Clock::time_point>> http1_;     // when each last chose HTTP/1.1, oldest first
    std::list<std::pair<PoolKey, Clock::time_point>> http2Only_; // when each refused HTTP/1.1, oldest first
    // When the last of http2Only_ expires, or later (the clock's count; 0:
    // none): past it, as most of the time, exchanges ask without taking the
    // lock. Written with mutex_ held.
    std::atomic<Clock::rep> http2OnlyUntil_ {0};
    bool sweeping_ = false;
};

// A connection being made for a key by its claimant: ended (its waiters
// woken, told the connector's failure) however the claimant leaves.
struct ConnectClaim {
    UpstreamPool& pool;
    std::shared_ptr<PendingConnect> pending;

    explicit ConnectClaim(UpstreamPool& pool) : pool(pool) {}
    ConnectClaim(const ConnectClaim&) = delete;
    ConnectClaim& operator=(const ConnectClaim&) = delete;
    ~ConnectClaim()
    {
        if (pending)
            pool.endConnect(pending);
    }
};

// Whether a connection that sat idle is still usable: nothing to read and
// not closed by the peer.
bool looksOpen(net::Stream& stream);

} // namespace ostra::proxy
