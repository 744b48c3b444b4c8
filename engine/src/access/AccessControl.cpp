#include "access/AccessControl.h"

#include "ffi/Boundary.h"
#include "net/Stream.h"
#include "runtime/Log.h"
#include "text/Utf8.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/rand.h>

#include <algorithm>
#include <random>

namespace ostra::access {

namespace asio = boost::asio;

namespace {

ostra_uuid makeRequestId()
{
    ostra_uuid id;
    if (RAND_bytes(id.bytes, sizeof id.bytes) != 1) {
        std::random_device device;
        for (auto& byte : id.bytes)
            byte = static_cast<uint8_t>(device());
    }
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

// The text for an error message: valid UTF-8, and short, since a damaged
// settings file may hold anything.
std::string quoted(std::string_view text)
{
    constexpr size_t kMaxQuoted = 64;
    if (text.size() <= kMaxQuoted)
        return sanitizedUtf8(text);
    return sanitizedUtf8(text.substr(0, kMaxQuoted)) + "\u2026";
}

bool sameId(const ostra_uuid& a, const ostra_uuid& b)
{
    return std::equal(std::begin(a.bytes), std::end(a.bytes), std::begin(b.bytes));
}

std::atomic<void (*)()> authorizeFault {nullptr};

} // namespace

std::optional<Decision> decisionFromCode(uint32_t code)
{
    switch (code) {
    case 0:
        return Decision::none;
    case 1:
        return Decision::deny;
    case 2:
        return Decision::allow;
    default:
        return std::nullopt;
    }
}

IpBytes toIpBytes(const asio::ip::address& address)
{
    IpBytes out;
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
    } else {
        out.isV4 = false;
        const auto bytes = address.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
    }
    return out.unmapped();
}

bool isAlwaysAllowed(const asio::ip::address& client)
{
    const IpBytes address = toIpBytes(client);
    static const IpBytes kLoopbackV4 = {true, {127, 0, 0, 1}};
    static const IpBytes kLoopbackV6 = {false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    return address == kLoopbackV4 || address == kLoopbackV6;
}

// ---- Snapshot ------------------------------------------------------------

void Snapshot::addEntry(std::string_view network, Decision decision)
{
    if (decision != Decision::deny && decision != Decision::allow)
        throw EngineFailure("not an access decision: " + std::to_string(static_cast<uint32_t>(decision)));
    auto parsed = parseIpNetwork(network);
    if (!parsed)
        throw EngineFailure("not an IP address or subnet: " + quoted(network));
    entries_.push_back({*parsed, decision});
}

Decision Snapshot::decide(const IpBytes& client) const
{
    const Entry* best = nullptr;
    for (const auto& entry : entries_) {
        if (entry.network.contains(client) && (!best || entry.network.prefixLength > best->network.prefixLength))
            best = &entry;
    }
    return best ? best->decision : default_;
}

RequestHandler callbackHandler(ostra_access_control_request_callback callback)
{
    if (!callback)
        return {};
    return [callback](ostra_uuid id, std::string client) { callback(id, boxString(client)); };
}

// ---- AccessControl --------------------------------------------------------

// Wakes one waiting connection; safe to signal from any thread.
struct AccessControl::Signal {
    explicit Signal(const asio::any_io_executor& executor) : channel(executor, 1) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

// One question to the application, shared by every connection of its client.
struct AccessControl::Pending {
    ostra_uuid id;
    IpBytes client;
    Clock::time_point deadline;
    // Under the mutex: none while open; then the answer, or deny when given up.
    Decision decision = Decision::none;
    std::vector<std::shared_ptr<Signal>> waiters;
};

AccessControl::AccessControl() : snapshot_(std::make_shared<const Snapshot>()) {}

AccessControl::~AccessControl() = default;

void AccessControl::setSnapshot(std::shared_ptr<const Snapshot> snapshot)
{
    auto next = snapshot ? std::move(snapshot) : std::make_shared<const Snapshot>();
    std::lock_guard lock(snapshotLock_);
    snapshot_.swap(next);
}

std::shared_ptr<const Snapshot> AccessControl::snapshot() const
{
    std::lock_guard lock(snapshotLock_);
    return snapshot_;
}

void AccessControl::setRequestHandler(RequestHandler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void AccessControl::setRequestTimeout(Clock::duration timeout)
{
    std::lock_guard lock(mutex_);
    timeout_ = timeout;
}

Decision AccessControl::decide(const asio::ip::address& client) const
{
    if (isAlwaysAllowed(client))
        return Decision::allow;
    return snapshot()->decide(toIpBytes(client));
}

size_t AccessControl::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void AccessControl::finishLocked(std::shared_ptr<Pending> pending, Decision decision,
                                 std::vector<std::shared_ptr<Signal>>& toWake)
{
    if (pending->decision != Decision::none)
        return;
    pending->decision = decision;
    std::erase(pending_, pending);
    toWake.insert(toWake.end(), pending->waiters.begin(), pending->waiters.end());
}

void AccessControl::expireLocked(Clock::time_point now, std::vector<std::shared_ptr<Signal>>& toWake)
{
    // A request whose waiters all left is given up here, not by a timer.
    const auto expired = pending_;
    for (const auto& pending : expired) {
        if (pending->deadline <= now)
            finishLocked(pending, Decision::deny, toWake);
    }
}

void AccessControl::wake(const std::vector<std::shared_ptr<Signal>>& waiting)
{
    // Outside the lock: a woken coroutine may resume inline and come back here.
    for (const auto& signal : waiting)
        signal->channel.try_send(boost::system::error_code {});
}

void AccessControl::finish(const std::shared_ptr<Pending>& pending, Decision decision)
{
    std::vector<std::shared_ptr<Signal>> toWake;
    {
        std::lock_guard lock(mutex_);
        finishLocked(pending, decision, toWake);
    }
    wake(toWake);
}

Decision AccessControl::decisionOf(const Pending& pending) const
{
    std::lock_guard lock(mutex_);
    return pending.decision;
}

void AccessControl::leave(const std::shared_ptr<Pending>& pending, const std::shared_ptr<Signal>& waiter)
{
    std::lock_guard lock(mutex_);
    std::erase(pending->waiters, waiter);
}

std::shared_ptr<AccessControl::Pending> AccessControl::findOrRaise(const IpBytes& client,
                                                                   const std::shared_ptr<Signal>& waiter, bool& raised,
                                                                   RequestHandler& handler)
{
    std::vector<std::shared_ptr<Signal>> toWake;
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        expireLocked(now, toWake);
        auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const auto& open) { return open->client == client; });
        if (found != pending_.end()) {
            pending = *found;
            raised = false;
        } else if (pending_.size() >= kMaxOpenRequests) {
            return nullptr;
        } else {
            pending = std::make_shared<Pending>();
            pending->id = makeRequestId();
            pending->client = client;
            pending->deadline = now + timeout_;
            pending_.push_back(pending);
            raised = true;
            handler = handler_;
        }
        pending->waiters.push_back(waiter);
    }
    wake(toWake);
    return pending;
}

void AccessControl::setFaultForTesting(void (*fault)())
{
    authorizeFault.store(fault);
}

asio::awaitable<bool> AccessControl::authorize(asio::ip::address client)
{
    if (auto* fault = authorizeFault.load())
        fault();
    switch (decide(client)) {
    case Decision::allow:
        co_return true;
    case Decision::deny:
        co_return false;
    case Decision::none:
        break;
    }

    auto signal = std::make_shared<Signal>(co_await asio::this_coro::executor);
    bool raised = false;
    RequestHandler handler;
    const auto pending = findOrRaise(toIpBytes(client), signal, raised, handler);
    if (!pending)
        co_return false;
    struct Leave {
        AccessControl* self;
        const std::shared_ptr<Pending>& pending;
        const std::shared_ptr<Signal>& signal;
        ~Leave() { self->leave(pending, signal); }
    } leave {this, pending, signal};

    if (raised) {
        // The application may answer before the handler returns; the
        // request is registered already, so that answer is kept.
        bool asked = false;
        if (handler) {
            try {
                handler(pending->id, net::formatAddress(client));
                asked = true;
            } catch (const std::exception& e) {
                runtime::log(runtime::LogLevel::error, "Engine.Access",
                             "could not ask whether " + net::formatAddress(client) + " may use the proxy: " + e.what());
            } catch (...) {
                runtime::log(runtime::LogLevel::error, "Engine.Access",
                             "could not ask whether " + net::formatAddress(client)
                                 + " may use the proxy: unknown failure");
            }
        }
        if (!asked)
            finish(pending, Decision::deny); // nobody to ask
    }

    if (const Decision early = decisionOf(*pending); early != Decision::none)
        co_return early == Decision::allow;

    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(pending->deadline);
    co_await (signal->channel.async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));

    // Woken by the answer or by the deadline; whichever finished the request
    // first wrote its decision.
    finish(pending, Decision::deny);
    co_return decisionOf(*pending) == Decision::allow;
}

bool AccessControl::resolve(const ostra_uuid& requestId, uint32_t decisionCode)
{
    const auto decision = decisionFromCode(decisionCode);
    if (!decision || *decision == Decision::none)
        return false;
    std::vector<std::shared_ptr<Signal>> toWake;
    bool answered = false;
    {
        std::lock_guard lock(mutex_);
        expireLocked(Clock::now(), toWake);
        auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const auto& open) { return sameId(open->id, requestId); });
        if (found != pending_.end()) {
            finishLocked(*found, *decision, toWake);
            answered = true;
        }
    }
    wake(toWake);
    return answered;
}

} // namespace ostra::access
