#pragma once

// Which clients may use the proxy. Clients on this machine's loopback
// addresses always may; every other client is decided by the application's
// access list (a snapshot installed whole), and one that the list does not
// decide is asked about: the application gets a request id and answers it
// later, while the client's connections wait.

#include "net/IpAddress.h"
#include "ostra.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::access {

// The codes of the C interface.
enum class Decision : uint32_t { none = 0, deny = 1, allow = 2 };

// The decision a code names; nothing for an unknown code.
std::optional<Decision> decisionFromCode(uint32_t code);

IpBytes toIpBytes(const boost::asio::ip::address& address);

// Only 127.0.0.1 and ::1 (also as ::ffff:127.0.0.1). The rest of 127.0.0.0/8
// is treated as remote, so a client can be tested as remote from 127.0.0.2.
bool isAlwaysAllowed(const boost::asio::ip::address& client);

// The access list: entries of a network and a decision, and the decision for
// clients that no entry matches.
class Snapshot {
public:
    void setDefaultDecision(Decision decision) { default_ = decision; }
    Decision defaultDecision() const { return default_; }

    // Throws EngineFailure "not an IP address or subnet: <text>" or "not an
    // access decision: <code>" (only deny and allow are entries).
    void addEntry(std::string_view network, Decision decision);
    size_t entryCount() const { return entries_.size(); }

    // The most specific entry containing the client decides (the longest
    // prefix; of equally long ones, the first added); an IPv4-mapped client
    // is matched as IPv4. No entry: the default. none: ask.
    Decision decide(const IpBytes& client) const;

private:
    struct Entry {
        IpNetwork network;
        Decision decision;
    };
    Decision default_ = Decision::none;
    std::vector<Entry> entries_;
};

// Called with a fresh request id and the client's IP text ("192.168.1.20",
// "fd00::5"; a mapped address written as IPv4). The answer comes through
// AccessControl::resolve, possibly before the handler returns.
using RequestHandler = std::function<void(ostra_uuid requestId, std::string client)>;

// A handler that hands requests to the application's C callback (the text
// boxed). A null callback gives an empty handler: undecided clients are denied.
RequestHandler callbackHandler(ostra_access_control_request_callback callback);

class AccessControl {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kDefaultRequestTimeout = std::chrono::minutes(5);
    // Clients asked about at the same time; any further undecided client is
    // denied unasked, so a flood of addresses cannot flood the user with
    // questions or grow the list without bound.
    static constexpr size_t kMaxOpenRequests = 64;

    AccessControl();
    ~AccessControl();
    AccessControl(const AccessControl&) = delete;
    AccessControl& operator=(const AccessControl&) = delete;

    // Connections decided from now on use it; waiting clients keep waiting
    // for their answer. Null installs an empty list.
    void setSnapshot(std::shared_ptr<const Snapshot> snapshot);
    std::shared_ptr<const Snapshot> snapshot() const;

    // Without a handler, a client that would be asked about is denied.
    void setRequestHandler(RequestHandler handler);
    // How long a request waits for its answer before it is given up (denied).
    void setRequestTimeout(Clock::duration timeout);

    // allow for the loopback clients, else the snapshot's decision (none: ask).
    Decision decide(const boost::asio::ip::address& client) const;

    // Whether the client may use the proxy. A client the snapshot does not
    // decide raises one request per address: further connections from it
    // wait for the same answer. Waiting holds no thread. A request not
    // answered within the timeout is denied and given up. When the calling
    // coroutine is cancelled it throws boost::system::system_error
    // (operation_aborted); the request stays open for the others.
    boost::asio::awaitable<bool> authorize(boost::asio::ip::address client);

    // Answers a pending request with deny or allow; false for another code or
    // an id that is not pending (answered, given up, never raised).
    bool resolve(const ostra_uuid& requestId, uint32_t decisionCode);

    // Requests raised and not yet answered or given up.
    size_t pendingCount() const;

    // Called at the start of every authorize(), so tests can make it fail
    // (nullptr: none).
    static void setFaultForTesting(void (*fault)());

private:
    struct Pending;
    struct Signal;

    // The client's open request, joined, or a new one; null when too many
    // are open.
    std::shared_ptr<Pending> findOrRaise(const IpBytes& client, const std::shared_ptr<Signal>& waiter, bool& raised,
                                         RequestHandler& handler);
    // Under mutex_: ends the request with the decision and collects its
    // waiters to be woken once the lock is released. By value: the caller's
    // reference may point into pending_, which this erases from.
    void finishLocked(std::shared_ptr<Pending> pending, Decision decision,
                      std::vector<std::shared_ptr<Signal>>& toWake);
    void expireLocked(Clock::time_point now, std::vector<std::shared_ptr<Signal>>& toWake);
    static void wake(const std::vector<std::shared_ptr<Signal>>& waiting);
    void finish(const std::shared_ptr<Pending>& pending, Decision decision);
    void leave(const std::shared_ptr<Pending>& pending, const std::shared_ptr<Signal>& waiter);
    Decision decisionOf(const Pending& pending) const;

    // Behind a lock of its own rather than in std::atomic<std::shared_ptr>:
    // GCC 12's lock bit in the pointer is invisible to ThreadSanitizer, which
    // then reports the list's readers and writers as racing.
    std::shared_ptr<const Snapshot> snapshot_;
    mutable std::mutex snapshotLock_;
    mutable std::mutex mutex_;
    RequestHandler handler_;
    Clock::duration timeout_ = kDefaultRequestTimeout;
    std::vector<std::shared_ptr<Pending>> pending_;
};

} // namespace ostra::access
