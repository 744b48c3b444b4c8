#include "flow/Flow.h"

#include <openssl/rand.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ostra::flow {

namespace {

// An identifier needs to be unique, not secret. Drawn from OpenSSL for each
// flow it cost a lock and a getpid() (OpenSSL's fork check) per request on
// the workers; now each thread seeds a xoshiro256** generator from OpenSSL
// once and draws from it. A forked child seeds again, or it would hand out
// its parent's next identifiers.
std::atomic<uint32_t> idForkGeneration {0};

void reseedIdsAfterFork()
{
    idForkGeneration.fetch_add(1, std::memory_order_relaxed);
}

class IdGenerator {
public:
    std::array<uint64_t, 2> next()
    {
        static const bool watching = pthread_atfork(nullptr, nullptr, &reseedIdsAfterFork) == 0;
        (void)watching;
        const uint32_t generation = idForkGeneration.load(std::memory_order_relaxed);
        if (!seeded_ || generation != generation_)
            seed(generation);
        return {draw(), draw()};
    }

private:
    void seed(uint32_t generation)
    {
        do {
            if (RAND_bytes(reinterpret_cast<unsigned char*>(state_.data()), static_cast<int>(sizeof state_)) != 1)
                throw std::runtime_error("no random bytes for an identifier");
        } while ((state_[0] | state_[1] | state_[2] | state_[3]) == 0);
        generation_ = generation;
        seeded_ = true;
    }

    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    uint64_t draw()
    {
        const uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    std::array<uint64_t, 4> state_ {};
    uint32_t generation_ = 0;
    bool seeded_ = false;
};

} // namespace

Uuid makeUuid()
{
    thread_local IdGenerator generator;
    const auto bits = generator.next();
    Uuid id;
    static_assert(sizeof bits == std::tuple_size_v<Uuid>);
    std::memcpy(id.data(), bits.data(), id.size());
    id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);
    id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

namespace {

int32_t clampedNumber(int64_t number)
{
    return static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN + 1, INT32_MAX));
}

uint64_t wallClockNanos()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void takeMark(std::atomic<int64_t>& mark, int64_t value)
{
    int64_t unset = -1;
    mark.compare_exchange_strong(unset, value);
}

int64_t decompressedSize(const std::shared_ptr<http::Message>& message)
{
    if (!message || !message->body)
        return 0;
    const std::string& coding = message->body->contentEncoding();
    if (coding.empty() || coding == "identity")
        return 0;
    auto decoded = message->body->decoded();
    if (decoded.failed)
        return 0;
    return static_cast<int64_t>(decoded.bytes.size());
}

std::optional<std::string> nonEmpty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

SharedClient::SharedClient(ClientInfo info, proc::PendingOwner owner)
    : resolved_(!owner.valid()), info_(std::move(info)), owner_(std::move(owner))
{
}

const ClientInfo& SharedClient::get() const
{
    if (resolved_.load(std::memory_order_acquire))
        return info_;
    // Waited for on a copy and outside the lock: a lookup may take a while,
    // and the lock is shared with other clients.
    const proc::PendingOwner pending = owner_;
    const auto owner = pending.get();
    static std::array<std::mutex, 64> locks;
    std::lock_guard lock(locks[(reinterpret_cast<uintptr_t>(this) / alignof(SharedClient)) % locks.size()]);
    if (resolved_.load(std::memory_order_relaxed))
        return info_;
    if (owner) {
        info_.pid = owner->pid;
        info_.processName = nonEmpty(owner->name);
        info_.processPath = nonEmpty(owner->path);
        info_.rootPid = owner->rootPid;
        info_.rootProcessName = nonEmpty(owner->rootName);
        info_.rootProcessPath = nonEmpty(owner->rootPath);
    }
    resolved_.store(true, std::memory_order_release);
    return info_;
}

Flow::Flow(ClientInfo client) : Flow(std::make_shared<const SharedClient>(std::move(client))) {}

Flow::Flow(std::shared_ptr<const SharedClient> client)
    : id_(makeUuid()), client_(std::move(client)), requestWallNanos_(wallClockNanos()), start_(Clock::now())
{
}

Flow::Flow(RestoredTag, const FlowRecord& r)
    : id_(r.id)
    , client_(std::make_shared<const SharedClient>(r.client))
    , requestWallNanos_(r.requestWallNanos)
    , start_()
{
}

std::shared_ptr<Flow> Flow::restore(FlowRecord r)
{
    auto flow = std::shared_ptr<Flow>(new Flow(RestoredTag {}, r));
    flow->request_ = std::move(r.request);
    flow->response_ = std::move(r.response);
    flow->number_ = r.number ? clampedNumber(*r.number) : kNoNumber;
    if (r.callId || r.notes || r.originalAltSvc || r.error)
        flow->extras_ = std::make_unique<Extras>(
            Extras {r.callId, std::move(r.notes), std::move(r.originalAltSvc), std::move(r.error), nullptr});
    flow->setDestinationLocked(r.destinationAddr, r.destinationIp);
    if (r.hasWebSocket || !r.webSocketFrames.empty()) {
        auto& webSocket = flow->extrasLocked().webSocket;
        webSocket = std::make_shared<WebSocketLog>();
        for (auto& frame : r.webSocketFrames)
            webSocket->append(std::move(frame));
    }
    flow->starred_.store(r.starred);
    flow->rulesModified_.store(r.rulesModified);
    flow->upgradeRequested_.store(r.upgradeRequested);
    flow->setServerTlsVersion(r.serverTlsVersion);
    flow->requestEnd_.store(r.requestEnd < 0 ? -1 : r.requestEnd);
    flow->responseStart_.store(r.responseStart < 0 ? -1 : r.responseStart);
    flow->responseEnd_.store(r.responseEnd < 0 ? -1 : r.responseEnd);
    flow->tunnelEnd_.store(r.tunnelEnd < 0 ? -1 : r.tunnelEnd);
    flow->uploaded_.store(r.uploaded);
    flow->downloaded_.store(r.downloaded);
    return flow;
}

FlowRecord Flow::record() const
{
    FlowRecord r;
    r.id = id_;
    r.client = client();
    r.requestWallNanos = requestWallNanos_;
    r.requestEnd = requestEnd_.load();
    r.responseStart = responseStart_.load();
    r.responseEnd = responseEnd_.load();
    r.tunnelEnd = tunnelEnd_.load();
    r.starred = starred_.load();
    r.rulesModified = rulesModified_.load();
    r.upgradeRequested = upgradeRequested_.load();
    r.serverTlsVersion = serverTlsVersion_.load();
    r.uploaded = uploaded_.load();
    r.downloaded = downloaded_.load();
    std::shared_ptr<WebSocketLog> webSocket;
    {
        std::lock_guard lock(mutex());
        r.number = numberLocked();
        r.callId = extraLocked(&Extras::callId);
        r.notes = extraLocked(&Extras::notes);
        r.originalAltSvc = extraLocked(&Extras::originalAltSvc);
        r.error = extraLocked(&Extras::error);
        r.destinationAddr = destinationPartLocked(0);
        r.destinationIp = destinationPartLocked(1);
        r.request = request_;
        r.response = response_;
        webSocket = extras_ ? extras_->webSocket : nullptr;
    }
    if (webSocket) {
        r.hasWebSocket = true;
        r.webSocketFrames = webSocket->from(0);
    }
    return r;
}

std::shared_ptr<WebSocketLog> Flow::webSocket() const
{
    std::lock_guard lock(mutex());
    return extras_ ? extras_->webSocket : nullptr;
}

std::shared_ptr<WebSocketLog> Flow::ensureWebSocket()
{
    std::lock_guard lock(mutex());
    auto& webSocket = extrasLocked().webSocket;
    if (!webSocket)
        webSocket = std::make_shared<WebSocketLog>();
    return webSocket;
}

std::shared_ptr<http::Message> Flow::request() const
{
    std::lock_guard lock(mutex());
    return request_;
}

void Flow::setRequest(std::shared_ptr<http::Message> request)
{
    std::lock_guard lock(mutex());
    request_ = std::move(request);
}

std::shared_ptr<http::Message> Flow::response() const
{
    std::lock_guard lock(mutex());
    return response_;
}

void Flow::setResponse(std::shared_ptr<http::Message> response)
{
    std::lock_guard lock(mutex());
    response_ = std::move(response);
}

std::optional<int64_t> Flow::number() const
{
    std::lock_guard lock(mutex());
    return numberLocked();
}

void Flow::setNumber(int64_t number)
{
    std::lock_guard lock(mutex());
    number_ = clampedNumber(number);
}

Flow::Extras& Flow::extrasLocked()
{
    if (!extras_)
        extras_ = std::make_unique<Extras>();
    return *extras_;
}

std::optional<Uuid> Flow::callId() const
{
    std::lock_guard lock(mutex());
    return extraLocked(&Extras::callId);
}

void Flow::setCallId(const Uuid& id)
{
    std::lock_guard lock(mutex());
    extrasLocked().callId = id;
}

std::optional<std::string> Flow::notes() const
{
    std::lock_guard lock(mutex());
    return extraLocked(&Extras::notes);
}

void Flow::setNotes(std::optional<std::string> notes)
{
    std::lock_guard lock(mutex());
    if (notes || extras_)
        extrasLocked().notes = std::move(notes);
}

std::optional<std::string> Flow::originalAltSvc() const
{
    std::lock_guard lock(mutex());
    return extraLocked(&Extras::originalAltSvc);
}

void Flow::setOriginalAltSvc(std::string value)
{
    std::lock_guard lock(mutex());
    extrasLocked().originalAltSvc = std::move(value);
}

std::optional<std::string> Flow::error() const
{
    std::lock_guard lock(mutex());
    return extraLocked(&Extras::error);
}

void Flow::setError(std::string message)
{
    std::lock_guard lock(mutex());
    auto& extras = extrasLocked();
    if (!extras.error)
        extras.error = std::move(message);
}

std::optional<std::string> Flow::destinationAddr() const
{
    std::lock_guard lock(mutex());
    return destinationPartLocked(0);
}

std::optional<std::string> Flow::destinationIp() const
{
    std::lock_guard lock(mutex());
    return destinationPartLocked(1);
}

void Flow::setDestination(std::string addr, std::string ip)
{
    std::lock_guard lock(mutex());
    setDestinationLocked(std::move(addr), std::move(ip));
}

// A count of sharers, each part's length (kPresent set when the part is
// there), then the address and the IP back to back.
struct Flow::Destination {
    static constexpr uint32_t kPresent = 1u << 31;

    std::atomic<uint32_t> sharers {1};
    uint32_t addrLength = 0;
    uint32_t ipLength = 0;

    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    std::optional<std::string_view> part(int which) const
    {
        const uint32_t length = which == 0 ? addrLength : ipLength;
        if (!(length & kPresent))
            return std::nullopt;
        const size_t at = which == 0 ? 0 : addrLength & ~kPresent;
        return std::string_view(bytes() + at, length & ~kPresent);
    }
    bool holds(const std::optional<std::string>& addr, const std::optional<std::string>& ip) const
    {
        return part(0) == addr && part(1) == ip;
    }
    static Destination* make(const std::optional<std::string>& addr, const std::optional<std::string>& ip)
    {
        const size_t addrLength = addr ? std::min<size_t>(addr->size(), kPresent - 1) : 0;
        const size_t ipLength = ip ? std::min<size_t>(ip->size(), kPresent - 1) : 0;
        auto* made = new (::operator new(sizeof(Destination) + addrLength + ipLength)) Destination;
        auto* bytes = reinterpret_cast<char*>(made + 1);
        if (addrLength)
            std::memcpy(bytes, addr->data(), addrLength);
        if (ipLength)
            std::memcpy(bytes + addrLength, ip->data(), ipLength);
        made->addrLength = static_cast<uint32_t>(addrLength) | (addr ? kPresent : 0);
        made->ipLength = static_cast<uint32_t>(ipLength) | (ip ? kPresent : 0);
        return made;
    }
};

Flow::DestinationRef::DestinationRef(Destination* shared) : block(shared)
{
    if (block)
        block->sharers.fetch_add(1, std::memory_order_relaxed);
}

Flow::DestinationRef& Flow::DestinationRef::operator=(DestinationRef&& other) noexcept
{
    if (this != &other) {
        release();
        block = std::exchange(other.block, nullptr);
    }
    return *this;
}

void Flow::DestinationRef::release()
{
    if (block && block->sharers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Destination();
        ::operator delete(block);
    }
    block = nullptr;
}

void Flow::setDestinationLocked(const std::optional<std::string>& addr, const std::optional<std::string>& ip)
{
    if (!addr && !ip) {
        destination_ = DestinationRef();
        return;
    }
    // Each thread keeps the last destination it made: the next flow to the
    // same server (a connection's flows run on one thread) shares it.
    thread_local DestinationRef last;
    if (!last.block || !last.block->holds(addr, ip)) {
        DestinationRef made;
        made.block = Destination::make(addr, ip);
        last = std::move(made);
    }
    destination_ = DestinationRef(last.block);
}

std::optional<std::string> Flow::destinationPartLocked(int part) const
{
    if (!destination_.block)
        return std::nullopt;
    const auto text = destination_.block->part(part);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::mutex& Flow::mutex() const
{
    // A lock per flow would be most of a small flow's record; the few
    // moments a flow's texts are read or written share a stripe instead.
    // No function holds one while taking another.
    static std::array<std::mutex, 64> stripes;
    const auto address = reinterpret_cast<uintptr_t>(this);
    return stripes[(address >> 6 ^ address >> 12) % stripes.size()];
}

int64_t Flow::nanosBetween(Clock::time_point from, Clock::time_point to)
{
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return nanos < 0 ? 0 : static_cast<int64_t>(nanos);
}

int64_t Flow::sinceStart(const std::atomic<int64_t>& mark) const
{
    int64_t value = mark.load();
    if (value >= 0)
        return value;
    return start_ == Clock::time_point() ? 0 : nanosBetween(start_, Clock::now());
}

void Flow::markRequestEnd()
{
    takeMark(requestEnd_, nanosBetween(start_, Clock::now()));
}
void Flow::markResponseStart()
{
    takeMark(responseStart_, nanosBetween(start_, Clock::now()));
}
void Flow::markResponseEnd()
{
    takeMark(responseEnd_, nanosBetween(start_, Clock::now()));
}
void Flow::markTunnelEnd()
{
    takeMark(tunnelEnd_, nanosBetween(start_, Clock::now()));
}

uint64_t Flow::responseTimeNanos() const
{
    int64_t start = responseStart_.load();
    return start < 0 ? 0 : requestWallNanos_ + static_cast<uint64_t>(start);
}

int64_t Flow::durationNanos() const
{
    return isUpgradeRequested() ? sinceStart(tunnelEnd_) : sinceStart(responseEnd_);
}

int64_t Flow::transactionDurationNanos() const
{
    return sinceStart(responseEnd_);
}

int64_t Flow::requestDurationNanos() const
{
    return sinceStart(requestEnd_);
}

int64_t Flow::responseDurationNanos() const
{
    int64_t start = responseStart_.load();
    if (start < 0)
        return 0;
    int64_t end = sinceStart(responseEnd_);
    return end > start ? end - start : 0;
}

int64_t Flow::requestDecompressedSize() const
{
    return decompressedSize(request());
}

int64_t Flow::responseDecompressedSize() const
{
    return decompressedSize(response());
}

} // namespace ostra::flow
