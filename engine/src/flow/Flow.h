#pragma once

// One proxied exchange or tunnel as the engine records it. Written by the
// worker that runs the exchange while the application reads it from the main
// thread: counters and marks are atomics, texts sit behind a small mutex.

#include "flow/WebSocketLog.h"
#include "http/Message.h"
#include "ostra.h"
#include "proc/OwnerLookup.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostra::flow {

using Uuid = std::array<uint8_t, 16>;

// A random version-4 UUID.
Uuid makeUuid();
inline ostra_uuid toFfi(const Uuid& id)
{
    ostra_uuid out;
    std::copy(id.begin(), id.end(), out.bytes);
    return out;
}
inline Uuid fromFfi(const ostra_uuid& id)
{
    Uuid out;
    std::copy(std::begin(id.bytes), std::end(id.bytes), out.begin());
    return out;
}

// Who opened the connection. Filled when the flow is made.
struct ClientInfo {
    bool isLocal = true;    // client type 0; a remote client is 1
    std::string sourceAddr; // "ip:port", "[ip]:port"
    std::string sourceIp;
    int32_t pid = -1; // -1: unknown
    std::optional<std::string> processName;
    std::optional<std::string> processPath;
    int32_t rootPid = -1;
    std::optional<std::string> rootProcessName;
    std::optional<std::string> rootProcessPath;
};

class Flow;

// The client of one connection, shared by every flow it carries. A local
// client's process may still be being looked up (proc/OwnerLookup.h): the
// first reader waits for the answer, which is kept from then on.
class SharedClient {
public:
    explicit SharedClient(ClientInfo info, proc::PendingOwner owner = {});

    const ClientInfo& get() const;

private:
    // Set once the owner is in info_; a client without a pending owner
    // starts resolved. Not a std::once_flag: glibc's ends every first call
    // with a futex system call, one per connection on the reading thread.
    mutable std::atomic<bool> resolved_;
    mutable ClientInfo info_;
    proc::PendingOwner owner_;
};

// Everything a flow carries, as plain values: what archives and HAR files
// write and what their importers restore. Marks are nanoseconds after the
// request start, -1 when not taken.
struct FlowRecord {
    Uuid id {};
    ClientInfo client;
    uint64_t requestWallNanos = 0;
    int64_t requestEnd = -1;
    int64_t responseStart = -1;
    int64_t responseEnd = -1;
    int64_t tunnelEnd = -1;
    std::optional<int64_t> number;
    std::optional<Uuid> callId;
    bool starred = false;
    std::optional<std::string> notes;
    bool rulesModified = false;
    std::optional<std::string> originalAltSvc;
    bool upgradeRequested = false;
    uint32_t serverTlsVersion = 0;
    std::optional<std::string> error;
    std::optional<std::string> destinationAddr;
    std::optional<std::string> destinationIp;
    int64_t uploaded = 0;
    int64_t downloaded = 0;
    std::shared_ptr<http::Message> request;
    std::shared_ptr<http::Message> response;
    // Empty when the flow carried no WebSocket connection.
    std::vector<WebSocketFrame> webSocketFrames;
    bool hasWebSocket = false;
};

class Flow {
public:
    using Clock = std::chrono::steady_clock;

    explicit Flow(ClientInfo client);
    // A flow of a connection whose other flows share `client`.
    explicit Flow(std::shared_ptr<const SharedClient> client);

    // A flow as it was recorded: its durations are fixed, and a mark never
    // taken reads as 0 instead of running on.
    static std::shared_ptr<Flow> restore(FlowRecord record);
    FlowRecord record() const;

    // The WebSocket messages relayed for this flow: null until the relay
    // sees the connection upgraded to WebSocket.
    std::shared_ptr<WebSocketLog> webSocket() const;
    std::shared_ptr<WebSocketLog> ensureWebSocket();

    const Uuid& id() const { return id_; }
    const ClientInfo& client() const { return client_->get(); }

    // Messages. The request is set once before the flow is reported; the
    // response once its head arrived.
    std::shared_ptr<http::Message> request() const;
    void setRequest(std::shared_ptr<http::Message> request);
    std::shared_ptr<http::Message> response() const;
    void setResponse(std::shared_ptr<http::Message> response);

    // Marks and user data.
    std::optional<int64_t> number() const;
    void setNumber(int64_t number);
    std::optional<Uuid> callId() const;
    void setCallId(const Uuid& id);
    bool isStarred() const { return starred_.load(); }
    void setStarred(bool starred) { starred_.store(starred); }
    std::optional<std::string> notes() const;
    void setNotes(std::optional<std::string> notes);
    bool isRulesModified() const { return rulesModified_.load(); }
    void setRulesModified(bool modified) { rulesModified_.store(modified); }
    std::optional<std::string> originalAltSvc() const;
    void setOriginalAltSvc(std::string value);
    bool isUpgradeRequested() const { return upgradeRequested_.load(); }
    void setUpgradeRequested(bool requested) { upgradeRequested_.store(requested); }
    uint32_t serverTlsVersion() const { return serverTlsVersion_.load(); }
    void setServerTlsVersion(uint32_t version)
    {
        serverTlsVersion_.store(static_cast<uint8_t>(std::min<uint32_t>(version, 255)));
    }

    // The first error is kept; later ones (a close after a failure) are not.
    std::optional<std::string> error() const;
    void setError(std::string message);

    // The server actually connected to (the upstream proxy when one is used).
    std::optional<std::string> destinationAddr() const;
    std::optional<std::string> destinationIp() const;
    void setDestination(std::string addr, std::string ip);

    // Timing: the request's start is when the flow is made. Each mark is
    // taken once; later calls do nothing.
    void markRequestEnd();
    void markResponseStart();
    void markResponseEnd();
    void markTunnelEnd();
    uint64_t requestTimeNanos() const { return requestWallNanos_; } // since 1970
    uint64_t responseTimeNanos() const;                             // 0: none yet
    int64_t durationNanos() const;            // to the response end, or the tunnel end for tunnels
    int64_t transactionDurationNanos() const; // to the response end (now while running)
    int64_t requestDurationNanos() const;     // to the request end (now while running)
    int64_t responseDurationNanos() const;    // response start to end (0 before the start)

    // Bytes on the wire.
    void addUploaded(int64_t bytes) { uploaded_.fetch_add(bytes); }
    void addDownloaded(int64_t bytes) { downloaded_.fetch_add(bytes); }
    int64_t uploaded() const { return uploaded_.load(); }
    int64_t downloaded() const { return downloaded_.load(); }
    // The content-decoded body sizes; 0 when the body is not content-encoded.
    int64_t requestDecompressedSize() const;
    int64_t responseDecompressedSize() const;

private:
    static int64_t nanosBetween(Clock::time_point from, Clock::time_point to);
    int64_t sinceStart(const std::atomic<int64_t>& mark) const;

    struct RestoredTag {};
    Flow(RestoredTag, const FlowRecord& record);

    // The lock of the texts and pointers below, one of a few shared by all
    // flows.
    std::mutex& mutex() const;
    static constexpr int32_t kNoNumber = INT32_MIN;
    std::optional<int64_t> numberLocked() const
    {
        return number_ == kNoNumber ? std::nullopt : std::optional<int64_t>(number_);
    }
    void setDestinationLocked(const std::optional<std::string>& addr, const std::optional<std::string>& ip);
    // 0 the address, 1 the IP.
    std::optional<std::string> destinationPartLocked(int part) const;

    const Uuid id_;
    const std::shared_ptr<const SharedClient> client_;
    const uint64_t requestWallNanos_;
    // None (the clock's epoch) for a restored flow, whose marks are fixed.
    const Clock::time_point start_;

    std::shared_ptr<http::Message> request_;
    std::shared_ptr<http::Message> response_;
    // What few flows carry, made when first set: a recorded flow is kept
    // for the session's life.
    struct Extras {
        std::optional<Uuid> callId;
        std::optional<std::string> notes;
        std::optional<std::string> originalAltSvc;
        std::optional<std::string> error;
        std::shared_ptr<WebSocketLog> webSocket;
    };
    Extras& extrasLocked();
    template <class T>
    std::optional<T> extraLocked(std::optional<T> Extras::*field) const
    {
        return extras_ ? (*extras_).*field : std::nullopt;
    }
    std::unique_ptr<Extras> extras_;
    // The address and the IP in one immutable block, shared by the flows
    // that went to the same server (those of one connection, mostly); null
    // when neither was set.
    struct Destination;
    struct DestinationRef {
        Destination* block = nullptr;
        DestinationRef() = default;
        explicit DestinationRef(Destination* shared);
        DestinationRef(const DestinationRef&) = delete;
        DestinationRef& operator=(const DestinationRef&) = delete;
        DestinationRef& operator=(DestinationRef&& other) noexcept;
        ~DestinationRef() { release(); }
        void release();
    };
    DestinationRef destination_;

    // The small fields in one word: a session keeps every flow, and one
    // word less takes the flow's block to the allocator's next size down.
    std::atomic<bool> starred_ {false};
    std::atomic<bool> rulesModified_ {false};
    std::atomic<bool> upgradeRequested_ {false};
    std::atomic<uint8_t> serverTlsVersion_ {0}; // 0, 2 or 3
    // 32 bits: a session numbers its flows from 1, and billions would not
    // fit in memory; numbers beyond are held at the largest (smallest) that
    // fits. Under the lock.
    int32_t number_ = kNoNumber;
    // Marks as nanoseconds after start_; -1 until taken.
    std::atomic<int64_t> requestEnd_ {-1};
    std::atomic<int64_t> responseStart_ {-1};
    std::atomic<int64_t> responseEnd_ {-1};
    std::atomic<int64_t> tunnelEnd_ {-1};
    std::atomic<int64_t> uploaded_ {0};
    std::atomic<int64_t> downloaded_ {0};
};

} // namespace ostra::flow

struct ostra_flow {
    std::shared_ptr<ostra::flow::Flow> flow;
};
