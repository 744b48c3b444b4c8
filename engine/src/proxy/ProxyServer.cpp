#include "proxy/ProxyServer.h"

#include "ffi/Boundary.h"
#include "net/Descriptors.h"
#include "net/Stream.h"
#include "proxy/ClientConnection.h"
#include "proxy/Interception.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "text/StringOrder.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <new>
#include <thread>

namespace ostra::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct ProxyServer::Listener {
    explicit Listener(asio::io_context& io) : io(io), strand(asio::make_strand(io)), acceptor(strand) {}

    asio::io_context& io;
    asio::any_io_executor strand;
    tcp::acceptor acceptor;
    // On the strand: the last failure, for logging one line per episode.
    std::optional<std::chrono::steady_clock::time_point> lastFailure;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

// Any other failure: rather than spin on it.
constexpr std::chrono::milliseconds kFailurePause {100};
// Shortages or failures closer together than this are one episode.
constexpr std::chrono::seconds kEpisodeGap {10};
constexpr const char* kLogCategory = "Engine.Proxy";

// Whether an event at `now` starts a new episode; `last` becomes `now`.
bool startsEpisode(std::optional<SteadyClock::time_point>& last, SteadyClock::time_point now)
{
    const bool fresh = !last || now - *last > kEpisodeGap;
    last = now;
    return fresh;
}

std::atomic<void (*)()> acceptFault {nullptr};

std::string describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::string describeFailure(const tcp::endpoint& endpoint, const boost::system::error_code& ec)
{
    std::string reason = ec.message();
    if (!reason.empty())
        reason[0] = asciiLower(reason[0]);
    return "cannot listen on " + net::formatEndpoint(endpoint) + ": " + reason;
}

// IPv6 missing on this machine (no kernel support, or no ::1).
bool isIpv6Unavailable(const boost::system::error_code& ec)
{
    if (ec.category() != boost::system::system_category())
        return false;
    return ec.value() == EAFNOSUPPORT || ec.value() == EADDRNOTAVAIL || ec.value() == EPROTONOSUPPORT;
}

std::shared_ptr<ProxyServer::Listener> openListener(asio::io_context& io, const tcp::endpoint& endpoint,
                                                    boost::system::error_code& ec)
{
    auto listener = std::make_shared<ProxyServer::Listener>(io);
    auto& acceptor = listener->acceptor;
    ec = net::openSocket(acceptor, endpoint.protocol());
    if (ec)
        return nullptr;
    if (endpoint.address().is_v6())
        acceptor.set_option(asio::ip::v6_only(true), ec);
    // Connections of an earlier run in TIME_WAIT must not block a restart.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    ec.clear();
    acceptor.bind(endpoint, ec);
    if (ec)
        return nullptr;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return nullptr;
    return listener;
}

} // namespace

ProxyServer::ProxyServer(runtime::Runtime& runtime) : runtime_(runtime) {}

ProxyServer::~ProxyServer()
{
    net::clearDescriptorShortageHandler(this);
}

http::BodyStore& ProxyServer::bodies() const
{
    return runtime_.bodies();
}

uint16_t ProxyServer::start(const ListenerConfig& config, std::string* upstreamProblem)
{
    if (!runtime_.isStarted())
        throw EngineFailure("the engine runtime is not started");
    // The upstream settings never keep the listeners from starting: a proxy
    // that cannot be used is left out and reported.
    std::string problem;
    auto upstream = std::make_shared<const net::UpstreamProxyConfig>(
        config.upstream ? config.upstream->withoutUnusableProxies(&problem) : net::UpstreamProxyConfig {});
    std::lock_guard startLock(startMutex_);
    uint16_t runningPort = 0;
    {
        std::lock_guard lock(mutex_);
        runningPort = listeners_.empty() ? 0 : boundPort_;
    }
    // The running listeners keep serving until the new ones are bound, so a
    // port that is taken leaves the proxy where it was. The same port cannot
    // be bound twice: it is let go first.
    const bool samePort = runningPort != 0 && config.port == runningPort;
    if (samePort)
        stopLocked();

    using asio::ip::address_v4;
    using asio::ip::address_v6;
    const asio::ip::address v4(config.bindAll ? address_v4::any() : address_v4::loopback());
    const asio::ip::address v6(config.bindAll ? address_v6::any() : address_v6::loopback());
    std::vector<std::shared_ptr<Listener>> opened;
    uint16_t port = 0;
    // With port 0 the IPv6 listener takes the port the IPv4 one was given;
    // when that port is taken on IPv6, both try again with another.
    for (int attempt = 0;; ++attempt) {
        opened.clear();
        boost::system::error_code ec;
        const tcp::endpoint first(v4, config.port);
        auto listener4 = openListener(runtime_.io(), first, ec);
        if (!listener4)
            throw EngineFailure(describeFailure(first, ec));
        port = listener4->acceptor.local_endpoint().port();
        opened.push_back(listener4);
        if (!config.enableIpv6)
            break;
        const tcp::endpoint second(v6, port);
        auto listener6 = openListener(runtime_.io(), second, ec);
        if (listener6) {
            opened.push_back(listener6);
            break;
        }
        if (isIpv6Unavailable(ec))
            break;
        if (ec == asio::error::address_in_use && config.port == 0 && attempt < 16)
            continue;
        throw EngineFailure(describeFailure(second, ec));
    }

    if (!samePort)
        stopLocked();
    net::setCurrentUpstreamConfig(std::move(upstream));
    if (upstreamProblem)
        *upstreamProblem = std::move(problem);
    {
        std::lock_guard lock(mutex_);
        deadlines_ = ConnectionDeadlines {config.requestHeadDeadline, config.clientHandshakeDeadline,
                                          config.http2ClientIdle, config.http2ServerIdle};
        rules_ = config.rules ? config.rules : runtime_.sharedRules();
        listeners_ = opened;
        boundPort_ = port;
    }
    net::setDescriptorShortageHandler(this);
    for (auto& listener : opened)
        spawnAcceptLoop(listener);
    return port;
}

void ProxyServer::spawnAcceptLoop(std::shared_ptr<Listener> listener)
{
    // The loop ends only when the listener is closed: a failure (out of
    // memory included) is logged and accepting goes on after a pause.
    asio::co_spawn(
        listener->strand,
        [this, listener]() -> asio::awaitable<void> {
            for (;;) {
                std::chrono::milliseconds pause {0};
                std::exception_ptr failure;
                try {
                    const Accepted accepted = co_await acceptOne(*listener);
                    if (accepted == Accepted::closed)
                        co_return;
                    if (accepted == Accepted::shortage)
                        pause = net::kShortagePause;
                    else if (accepted == Accepted::failure)
                        pause = kFailurePause;
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!listener->acceptor.is_open())
                    co_return;
                if (failure) {
                    reportFailure(*listener, describeException(failure));
                    pause = kFailurePause;
                }
                if (pause.count() == 0)
                    continue;
                bool waited = false;
                try {
                    asio::steady_timer timer(listener->strand, pause);
                    boost::system::error_code ignored;
                    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                    waited = true;
                } catch (const std::exception& e) {
                    reportFailure(*listener, std::string("could not wait before accepting again: ") + e.what());
                }
                if (!waited)
                    std::this_thread::sleep_for(pause); // not even a timer could be made
                if (!listener->acceptor.is_open())
                    co_return;
            }
        },
        asio::detached);
}

asio::awaitable<ProxyServer::Accepted> ProxyServer::acceptOne(Listener& listener)
{
    boost::system::error_code ec;
    tcp::endpoint peer;
    // Each connection lives on one worker's context for its whole life (the
    // contexts in turn): nothing of it crosses threads or takes a lock.
    tcp::socket socket = co_await listener.acceptor.async_accept(
        asio::any_io_executor(runtime_.nextIo().get_executor()), peer, asio::redirect_error(asio::use_awaitable, ec));
    if (!listener.acceptor.is_open())
        co_return Accepted::closed;
    if (net::isDescriptorShortage(ec)) {
        relieveDescriptorShortage();
        co_return Accepted::shortage;
    }
    // A client that gave up while it waited in the backlog.
    if (ec == asio::error::connection_aborted)
        co_return Accepted::connection;
    if (ec) {
        reportFailure(listener, ec.message());
        co_return Accepted::failure;
    }
    if (auto* fault = acceptFault.load())
        fault();
    net::closeOnExec(socket.native_handle());
    socket.set_option(tcp::no_delay(true), ec);
    auto connection = std::make_shared<ClientConnection>(std::move(socket), peer, *this);
    {
        std::lock_guard lock(mutex_);
        connections_.emplace(connection.get(), connection);
    }
    try {
        asio::co_spawn(
            connection->executor(), [connection] { return connection->run(); }, asio::detached);
    } catch (...) {
        forget(connection.get());
        throw;
    }
    co_return Accepted::connection;
}

void ProxyServer::reportFailure(Listener& listener, const std::string& what)
{
    if (!startsEpisode(listener.lastFailure, SteadyClock::now()))
        return;
    boost::system::error_code ignored;
    const auto endpoint = listener.acceptor.local_endpoint(ignored);
    runtime::log(runtime::LogLevel::error, kLogCategory,
                 "accepting on " + net::formatEndpoint(endpoint) + " failed: " + what + "; trying again");
}

void ProxyServer::relieveDescriptorShortage() noexcept
{
    try {
        closeLongestIdle();
    } catch (const std::exception& e) {
        // Out of memory as well: the next shortage tries again.
        static runtime::LimitedLog failures(kLogCategory);
        failures.log(runtime::LogLevel::error, std::string("could not close idle client connections: ") + e.what());
    }
}

void ProxyServer::closeLongestIdle()
{
    std::vector<std::pair<int64_t, std::shared_ptr<ClientConnection>>> idle;
    bool newEpisode = false;
    size_t open = 0;
    {
        std::lock_guard lock(mutex_);
        newEpisode = startsEpisode(lastShortage_, SteadyClock::now());
        open = connections_.size();
        idle.reserve(open);
        for (const auto& [raw, weak] : connections_) {
            auto connection = weak.lock();
            if (!connection)
                continue;
            const int64_t since = connection->idleSince();
            if (since != 0)
                idle.emplace_back(since, std::move(connection));
        }
    }
    const size_t count = std::min(idle.size(), std::max<size_t>(32, idle.size() / 64));
    std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < count; ++i)
        idle[i].second->closeIfIdle();
    if (newEpisode) {
        rlimit limit {};
        const std::string ceiling = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::to_string(limit.rlim_cur)
                                                                            : std::string("unknown");
        runtime::log(runtime::LogLevel::error, kLogCategory,
                     "out of file descriptors (limit " + ceiling + ", " + std::to_string(open)
                         + " client connections): closing the longest-idle client connections to make room");
    }
}

void ProxyServer::setAcceptFaultForTesting(void (*fault)())
{
    acceptFault.store(fault);
}

void ProxyServer::stop()
{
    std::lock_guard startLock(startMutex_);
    stopLocked();
    // Rules given to that run are not kept alive (and watched) for nothing.
    std::lock_guard lock(mutex_);
    rules_.reset();
}

void ProxyServer::stopLocked()
{
    std::vector<std::shared_ptr<Listener>> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners.swap(listeners_);
    }
    // Closed on their strands, where the accept loops run; waited for, so
    // the port is free for a restart.
    for (auto& listener : listeners) {
        auto done = std::make_shared<std::promise<void>>();
        auto closed = done->get_future();
        asio::post(listener->strand, [listener, done] {
            boost::system::error_code ignored;
            listener->acceptor.close(ignored);
            done->set_value();
        });
        closed.wait_for(std::chrono::seconds(5));
    }
    std::vector<std::shared_ptr<ClientConnection>> connections;
    {
        std::lock_guard lock(mutex_);
        for (auto& [raw, weak] : connections_) {
            if (auto connection = weak.lock())
                connections.push_back(std::move(connection));
        }
    }
    for (auto& connection : connections)
        connection->abort();
    upstreamPool_.clear();
}

std::vector<tcp::endpoint> ProxyServer::endpoints() const
{
    std::lock_guard lock(mutex_);
    std::vector<tcp::endpoint> out;
    for (const auto& listener : listeners_) {
        boost::system::error_code ec;
        auto endpoint = listener->acceptor.local_endpoint(ec);
        if (!ec)
            out.push_back(endpoint);
    }
    return out;
}

void ProxyServer::forget(ClientConnection* connection)
{
    std::lock_guard lock(mutex_);
    connections_.erase(connection);
}

InterceptionContext& ProxyServer::interception()
{
    // A failure leaves it unmade: the next tunnel tries again.
    std::call_once(interceptionMade_, [this] { interception_ = std::make_unique<InterceptionContext>(); });
    return *interception_;
}

ConnectionDeadlines ProxyServer::deadlines() const
{
    std::lock_guard lock(mutex_);
    return deadlines_;
}

std::shared_ptr<const rules::LiveRules> ProxyServer::rules() const
{
    std::lock_guard lock(mutex_);
    return rules_ ? rules_ : runtime_.sharedRules();
}

} // namespace ostra::proxy
