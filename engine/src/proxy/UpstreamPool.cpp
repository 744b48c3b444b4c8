#include "proxy/UpstreamPool.h"

#include "proxy/Http2Backend.h"
#include "proxy/Wire.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace ostra::proxy {

namespace asio = boost::asio;

bool looksOpen(net::Stream& stream)
{
    auto& socket = stream.socket();
    if (!socket.is_open())
        return false;
    uint8_t byte = 0;
    const ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // 0: the server closed; data: something unasked for (a TLS alert or
    // close_notify, stray bytes), which the next response would trip on.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

UpstreamPool::Dropped::~Dropped()
{
    for (Entry& entry : entries) {
        if (!entry.connection.stream)
            continue;
        try {
            auto executor = entry.connection.stream->executor();
            asio::post(executor, [connection = std::make_shared<net::Connection>(std::move(entry.connection))] {});
        } catch (const std::exception& e) {
            // Not even the closing could be queued: closed here instead.
            static runtime::LimitedLog failures("Engine.Proxy");
            failures.log(runtime::LogLevel::debug,
                         std::string("closed a pooled server connection off its worker: ") + e.what());
        }
    }
}

std::optional<net::Connection> UpstreamPool::take(const PoolKey& key)
{
    auto taken = takeMatching(key, false);
    if (!taken)
        return std::nullopt;
    return std::move(taken->second);
}

std::optional<std::pair<PoolKey, net::Connection>> UpstreamPool::takeAnyName(const PoolKey& key)
{
    return takeMatching(key, true);
}

std::optional<std::pair<PoolKey, net::Connection>> UpstreamPool::takeMatching(const PoolKey& key, bool anyName)
{
    auto sameButNaming = [&key](const PoolKey& kept) {
        return kept.host == key.host && kept.port == key.port && kept.tls == key.tls && kept.address == key.address
               && kept.verified == key.verified && kept.route == key.route && kept.worker == key.worker;
    };
    Dropped dropped;
    for (;;) {
        // The newest first: the one most likely still open on the server.
        // Taken out under the lock and checked after it (a system call),
        // so that the other workers do not wait for the check.
        std::list<Entry> candidate;
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(mutex_);
            sweepLocked(now, dropped.entries);
            auto found = entries_.end();
            for (auto it = entries_.end(); it != entries_.begin();) {
                --it;
                if (it->key == key) {
                    found = it;
                    break;
                }
                if (anyName && found == entries_.end() && sameButNaming(it->key))
                    found = it;
            }
            if (found != entries_.end())
                candidate.splice(candidate.end(), entries_, found);
        }
        if (candidate.empty())
            return std::nullopt;
        if (looksOpen(*candidate.front().connection.stream))
            return std::make_pair(std::move(candidate.front().key), std::move(candidate.front().connection));
        dropped.entries.splice(dropped.entries.end(), candidate);
    }
}

void UpstreamPool::put(PoolKey key, net::Connection connection)
{
    Dropped dropped;
    bool startSweep = false;
    {
        std::lock_guard lock(mutex_);
        // Counted only when the bound can be reached: at 64 connections the
        // scan ran over every kept connection on every put.
        size_t sameKey = 0;
        if (entries_.size() >= kMaxPerKey)
            for (const auto& entry : entries_)
                sameKey += entry.key == key ? 1 : 0;
        if (sameKey >= kMaxPerKey) {
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->key == key) {
                    dropped.entries.splice(dropped.entries.end(), entries_, it);
                    break;
                }
            }
        }
        if (entries_.size() >= kMaxTotal)
            dropped.entries.splice(dropped.entries.end(), entries_, entries_.begin());
        entries_.push_back(Entry {std::move(key), std::move(connection), Clock::now()});
        if (!sweeping_) {
            sweeping_ = true;
            startSweep = true;
        }
    }
    if (startSweep)
        startSweeper();
}

std::shared_ptr<Http2Backend> UpstreamPool::http2For(const PoolKey& key, const Http2Backend* avoid)
{
    std::lock_guard lock(mutex_);
    for (auto it = http2_.begin(); it != http2_.end();) {
        auto backend = it->second.lock();
        if (!backend) {
            it = http2_.erase(it);
            continue;
        }
        if (it->first == key && backend->usable() && backend.get() != avoid)
            return backend;
        ++it;
    }
    return nullptr;
}

void UpstreamPool::addHttp2(PoolKey key, const std::shared_ptr<Http2Backend>& backend)
{
    std::lock_guard lock(mutex_);
    http2_.emplace_back(std::move(key), backend);
}

PendingConnect::PendingConnect(const asio::any_io_executor& executor) : timer_(executor)
{
    timer_.expires_at(asio::steady_timer::time_point::max());
}

asio::awaitable<void> PendingConnect::wait()
{
    while (!ended_) {
        boost::system::error_code ec;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

void PendingConnect::end()
{
    ended_ = true;
    timer_.cancel();
}

std::shared_ptr<PendingConnect> UpstreamPool::pendingConnect(const PoolKey& key)
{
    std::lock_guard lock(mutex_);
    for (const auto& [pendingKey, pending] : pending_)
        if (pendingKey == key)
            return pending;
    return nullptr;
}

std::shared_ptr<PendingConnect> UpstreamPool::beginConnect(const PoolKey& key, const asio::any_io_executor& executor)
{
    std::lock_guard lock(mutex_);
    for (const auto& entry : pending_)
        if (entry.first == key)
            return nullptr;
    auto pending = std::make_shared<PendingConnect>(executor);
    pending_.emplace_back(key, pending);
    return pending;
}

void UpstreamPool::endConnect(const std::shared_ptr<PendingConnect>& pending)
{
    {
        std::lock_guard lock(mutex_);
        pending_.remove_if([&pending](const auto& entry) { return entry.second == pending; });
    }
    pending->end();
}

namespace {

// The server's choice does not depend on the worker that asked.
bool sameServerAnyOffer(const PoolKey& a, const PoolKey& b)
{
    return a.host == b.host && a.port == b.port && a.tls == b.tls && a.sni == b.sni && a.address == b.address
           && a.verified == b.verified && a.route == b.route;
}

bool sameServer(const PoolKey& a, const PoolKey& b)
{
    return sameServerAnyOffer(a, b) && a.offeredHttp2 == b.offeredHttp2;
}

} // namespace

void UpstreamPool::noteChoice(const PoolKey& key, bool http2, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    http1_.remove_if(
        [&](const auto& entry) { return sameServer(entry.first, key) || now - entry.second >= kHttp1Remembered; });
    if (http2)
        return;
    if (http1_.size() >= kMaxTotal)
        http1_.pop_front();
    http1_.emplace_back(key, now);
    // It takes HTTP/1.1 after all.
    if (http2OnlyUntil_.load(std::memory_order_relaxed) != 0) {
        http2Only_.remove_if([&](const auto& entry) { return sameServerAnyOffer(entry.first, key); });
        // The latest expiry may now be an earlier entry's: kept as it is,
        // it only sends a few more lookups to the table.
        if (http2Only_.empty())
            http2OnlyUntil_.store(0, std::memory_order_relaxed);
    }
}

void UpstreamPool::noteHttp2Only(const PoolKey& key, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    http2Only_.remove_if([&](const auto& entry) {
        return sameServerAnyOffer(entry.first, key) || now - entry.second >= kHttp2OnlyRemembered;
    });
    if (http2Only_.size() >= kMaxTotal)
        http2Only_.pop_front();
    http2Only_.emplace_back(key, now);
    // Not the last entry's expiry: callers' clocks are read before the
    // lock, so entries are not quite in time order.
    const Clock::rep until = (now + kHttp2OnlyRemembered).time_since_epoch().count();
    if (until > http2OnlyUntil_.load(std::memory_order_relaxed))
        http2OnlyUntil_.store(until, std::memory_order_relaxed);
}

bool UpstreamPool::speaksOnlyHttp2(const PoolKey& key, Clock::time_point now) const
{
    if (now.time_since_epoch().count() >= http2OnlyUntil_.load(std::memory_order_relaxed))
        return false;
    std::lock_guard lock(mutex_);
    for (const auto& [known, since] : http2Only_)
        if (sameServerAnyOffer(known, key))
            return now - since < kHttp2OnlyRemembered;
    return false;
}

bool UpstreamPool::answersHttp1(const PoolKey& key, Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [known, since] : http1_)
        if (sameServer(known, key))
            return now - since < kHttp1Remembered;
    return false;
}

void UpstreamPool::clear()
{
    Dropped dropped;
    std::list<std::pair<PoolKey, std::weak_ptr<Http2Backend>>> http2;
    {
        std::lock_guard lock(mutex_);
        dropped.entries.swap(entries_);
        http2.swap(http2_);
        http1_.clear();
        http2Only_.clear();
        http2OnlyUntil_.store(0, std::memory_order_relaxed);
    }
    // Each closes on its own worker, as its socket belongs there.
    for (auto& [key, weak] : http2)
        if (auto backend = weak.lock())
            asio::post(backend->connectionExecutor(), [backend] { backend->close(); });
}

size_t UpstreamPool::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void UpstreamPool::sweepLocked(Clock::time_point now, std::list<Entry>& dropped)
{
    while (!entries_.empty() && now - entries_.front().since >= timeouts::pooledIdle)
        dropped.splice(dropped.end(), entries_, entries_.begin());
}

void UpstreamPool::startSweeper()
{
    runtime::Runtime* rt = runtime::Runtime::instance();
    if (!rt) {
        std::lock_guard lock(mutex_);
        sweeping_ = false;
        return;
    }
    // Closes connections nobody came back for, so that they do not sit
    // half-closed by their servers.
    asio::co_spawn(
        rt->io(),
        [this]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            for (;;) {
                timer.expires_after(std::chrono::seconds(5));
                boost::system::error_code ec;
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                Dropped dropped;
                std::lock_guard lock(mutex_);
                sweepLocked(Clock::now(), dropped.entries);
                if (entries_.empty()) {
                    sweeping_ = false;
                    co_return;
                }
            }
        },
        asio::detached);
}

} // namespace ostra::proxy
