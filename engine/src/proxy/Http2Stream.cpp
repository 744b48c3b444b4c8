#include "proxy/Http2Stream.h"

#include "proxy/Wire.h"
#include "runtime/Log.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

namespace ostra::proxy {

namespace asio = boost::asio;

bool isHttp2ConnectionField(std::string_view name)
{
    // Asked of every field of every head: most names are let go by length.
    switch (name.size()) {
    case 7:
        return equalsAsciiCaseInsensitive(name, "upgrade");
    case 10:
        return equalsAsciiCaseInsensitive(name, "connection") || equalsAsciiCaseInsensitive(name, "keep-alive");
    case 16:
        return equalsAsciiCaseInsensitive(name, "proxy-connection");
    case 17:
        return equalsAsciiCaseInsensitive(name, "transfer-encoding");
    default:
        return false;
    }
}

std::string chunkOf(std::string_view data)
{
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string out(size, static_cast<size_t>(n));
    out.append(data);
    out += "\r\n";
    return out;
}

void takeReadyFrames(nghttp2_session* session, std::vector<uint8_t>& batch)
{
    batch.clear();
    while (batch.size() < 64 * 1024) {
        const uint8_t* data = nullptr;
        const ssize_t n = nghttp2_session_mem_send(session, &data);
        if (n <= 0)
            break;
        batch.insert(batch.end(), data, data + n);
    }
}

size_t chunkFramingBytes(size_t data)
{
    size_t digits = 1;
    for (size_t rest = data >> 4; rest > 0; rest >>= 4)
        ++digits;
    return digits + 4;
}

size_t lastChunkBytes(const std::vector<http::HeaderField>& trailers)
{
    size_t bytes = 5; // "0\r\n" and the empty line
    for (const auto& field : trailers)
        bytes += field.name.size() + field.value.size() + 4;
    return bytes;
}

// ---- nghttp2's memory ---------------------------------------------------------

namespace {

// Each block starts with its class (kept blocks) or its size (others), padded
// to keep the alignment malloc gives.
struct alignas(alignof(std::max_align_t)) BlockHead {
    size_t size; // what the block holds after its head
    uint32_t sizeClass;
};
constexpr uint32_t kUnclassed = ~0u;
constexpr size_t kSmallest = 64;

uint32_t sizeClassOf(size_t size, size_t classes)
{
    uint32_t c = 0;
    for (size_t capacity = kSmallest; c < classes; ++c, capacity *= 2)
        if (size <= capacity)
            return c;
    return kUnclassed;
}

BlockHead* headOf(void* block)
{
    return static_cast<BlockHead*>(block) - 1;
}

} // namespace

Http2Memory::Http2Memory()
{
    mem_.mem_user_data = this;
    mem_.malloc = [](size_t size, void* self) { return static_cast<Http2Memory*>(self)->allocate(size); };
    mem_.free = [](void* block, void* self) { static_cast<Http2Memory*>(self)->release(block); };
    mem_.calloc = [](size_t count, size_t size, void* self) -> void* {
        if (size != 0 && count > SIZE_MAX / size)
            return nullptr;
        void* block = static_cast<Http2Memory*>(self)->allocate(count * size);
        if (block)
            std::memset(block, 0, count * size);
        return block;
    };
    mem_.realloc = [](void* block, size_t size, void* self) {
        return static_cast<Http2Memory*>(self)->resize(block, size);
    };
}

Http2Memory::~Http2Memory()
{
    trim();
}

void Http2Memory::trim()
{
    for (Free*& list : free_)
        while (list) {
            Free* next = list->next;
            std::free(headOf(list));
            list = next;
        }
    keptBytes_ = 0;
}

void* Http2Memory::allocate(size_t size)
{
    const uint32_t sizeClass = sizeClassOf(size, kClasses);
    if (sizeClass != kUnclassed && free_[sizeClass]) {
        Free* block = free_[sizeClass];
        free_[sizeClass] = block->next;
        keptBytes_ -= kSmallest << sizeClass;
        headOf(block)->size = size;
        return block;
    }
    const size_t capacity = sizeClass == kUnclassed ? size : kSmallest << sizeClass;
    if (capacity > SIZE_MAX - sizeof(BlockHead))
        return nullptr;
    auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + capacity));
    if (!head)
        return nullptr;
    head->size = size;
    head->sizeClass = sizeClass;
    return head + 1;
}

void Http2Memory::release(void* block)
{
    if (!block)
        return;
    BlockHead* head = headOf(block);
    if (head->sizeClass == kUnclassed || keptBytes_ + (kSmallest << head->sizeClass) > kKeptBytes) {
        std::free(head);
        return;
    }
    keptBytes_ += kSmallest << head->sizeClass;
    auto* free = static_cast<Free*>(block);
    free->next = free_[head->sizeClass];
    free_[head->sizeClass] = free;
}

void* Http2Memory::resize(void* block, size_t size)
{
    if (!block)
        return allocate(size);
    BlockHead* head = headOf(block);
    if (head->sizeClass != kUnclassed && size <= kSmallest << head->sizeClass) {
        head->size = size;
        return block;
    }
    void* moved = allocate(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(size, head->size));
    release(block);
    return moved;
}

// ---- Header fields ----------------------------------------------------------

namespace {

// Names most heads carry, lower-case and static: nghttp2 points at them
// instead of copying and lowering each (NGHTTP2_NV_FLAG_NO_COPY_NAME), which
// it may only do with text that outlives the frame.
constexpr std::array<std::string_view, 40> kCommonNames {
    ":authority",
    ":method",
    ":path",
    ":scheme",
    ":status",
    "accept",
    "accept-encoding",
    "accept-language",
    "accept-ranges",
    "age",
    "alt-svc",
    "authorization",
    "cache-control",
    "content-encoding",
    "content-language",
    "content-length",
    "content-type",
    "cookie",
    "date",
    "etag",
    "expires",
    "grpc-encoding",
    "grpc-message",
    "grpc-status",
    "if-modified-since",
    "if-none-match",
    "last-modified",
    "link",
    "location",
    "origin",
    "referer",
    "server",
    "set-cookie",
    "te",
    "user-agent",
    "vary",
    "via",
    "x-content-type-options",
    "x-forwarded-for",
    "x-frame-options",
};

// The common names by length, each list in the table's order.
struct CommonNames {
    static constexpr size_t kLongest = 24;
    std::array<std::array<uint8_t, 8>, kLongest + 1> byLength {};
    std::array<uint8_t, kLongest + 1> counts {};
    constexpr CommonNames()
    {
        for (size_t i = 0; i < kCommonNames.size(); ++i) {
            const size_t length = kCommonNames[i].size();
            byLength[length][counts[length]++] = static_cast<uint8_t>(i);
        }
    }
};
constexpr CommonNames kCommonByLength;

// The static text of `name` when it is a common one, as HTTP/2 peers send
// it (lower-case); names in other case are lowered as any other.
const std::string_view* commonName(std::string_view name)
{
    if (name.empty() || name.size() > CommonNames::kLongest)
        return nullptr;
    const auto& candidates = kCommonByLength.byLength[name.size()];
    for (size_t i = 0; i < kCommonByLength.counts[name.size()]; ++i) {
        const std::string_view& common = kCommonNames[candidates[i]];
        if (common[0] == name[0] && std::memcmp(common.data(), name.data(), name.size()) == 0)
            return &common;
    }
    return nullptr;
}

} // namespace

void Http2Fields::add(std::string_view name, std::string_view value)
{
    uint8_t flags = NGHTTP2_NV_FLAG_NONE;
    if (const std::string_view* common = commonName(name)) {
        name = *common;
        flags = NGHTTP2_NV_FLAG_NO_COPY_NAME;
    } else if (std::any_of(name.begin(), name.end(), isAsciiUpper)) {
        char* lowered = nullptr;
        if (name.size() <= kInlineBytes - inlineUsed_) {
            lowered = inline_.data() + inlineUsed_;
            inlineUsed_ += name.size();
        } else {
            lowered = lowered_.emplace_front(name).data();
        }
        for (size_t i = 0; i < name.size(); ++i)
            lowered[i] = asciiLower(name[i]);
        name = std::string_view(lowered, name.size());
    }
    blockBound_ += 12 + name.size() + value.size();
    nv_.push_back(nghttp2_nv {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                              reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                              flags});
}

void Http2Fields::addFields(const std::vector<http::HeaderField>& fields, bool (*drops)(std::string_view))
{
    nv_.reserve(nv_.size() + fields.size());
    for (const auto& field : fields)
        if (!drops(field.name))
            add(field.name, field.value);
}

// ---- A stream ----------------------------------------------------------------

Http2Stream::Http2Stream(const asio::any_io_executor& executor) : socket_(executor) {}

Http2Stream::~Http2Stream() = default;

void Http2Stream::wake(std::optional<asio::steady_timer>& timer, uint64_t& wakes)
{
    ++wakes;
    if (timer)
        timer->cancel();
}

void Http2Stream::wakeAll()
{
    wake(readable_, readWakes_);
    wake(writable_, writeWakes_);
}

asio::awaitable<void> Http2Stream::sleep(std::optional<asio::steady_timer>& timer, asio::cancellation_slot slot,
                                         boost::system::error_code& ec)
{
    // A wait after its operation was cut ends at once, as no wake: the
    // caller then ends as the cut says.
    const auto until = cutShort(slot) ? asio::steady_timer::time_point::min() : asio::steady_timer::time_point::max();
    if (timer)
        timer->expires_at(until);
    else
        timer.emplace(socket_.get_executor(), until);
    if (slot.is_connected())
        return timer->async_wait(asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
    return timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void Http2Stream::fail(std::string reason)
{
    if (!failure_)
        failure_ = std::move(reason);
    wakeAll();
    if (auto* signal = std::exchange(failSignal_, nullptr))
        signal->emit(asio::cancellation_type::terminal);
}

void Http2Stream::throwIfEnded() const
{
    if (closed_)
        throw boost::system::system_error(asio::error::operation_aborted);
    if (failure_)
        throw StreamEnded(*failure_);
}

void Http2Stream::pushIncoming(std::string_view bytes, size_t windowBytes)
{
    if (closed_ || failure_) {
        // Nobody reads it: the peer must still be able to go on sending.
        if (windowBytes > 0)
            giveBack(windowBytes);
        return;
    }
    if (incomingRead_ > 0 && incomingRead_ == incoming_.size()) {
        incoming_.clear();
        incomingRead_ = 0;
    }
    incoming_.append(bytes);
    incomingPushed_ += bytes.size();
    if (windowBytes > 0)
        credits_.push_back({incomingPushed_, windowBytes});
    wake(readable_, readWakes_);
}

void Http2Stream::countChunkFraming(size_t data)
{
    incomingFraming_ += chunkFramingBytes(data);
}

void Http2Stream::countLastChunk(const std::vector<http::HeaderField>& trailers)
{
    incomingFraming_ += lastChunkBytes(trailers);
}

void Http2Stream::endIncoming()
{
    incomingEnded_ = true;
    wake(readable_, readWakes_);
}

std::optional<size_t> Http2Stream::takeIncoming(std::span<uint8_t> buffer)
{
    size_t readable = incoming_.size() - incomingRead_;
    if (heldFrom_)
        readable = std::min<uint64_t>(readable, *heldFrom_ - incomingTaken_);
    if (readable > 0 && !buffer.empty()) {
        const size_t n = std::min(buffer.size(), readable);
        std::memcpy(buffer.data(), incoming_.data() + incomingRead_, n);
        incomingRead_ += n;
        incomingTaken_ += n;
        size_t credit = 0;
        while (creditsTaken_ < credits_.size() && credits_[creditsTaken_].through <= incomingTaken_)
            credit += credits_[creditsTaken_++].bytes;
        // A reader always a little behind never empties the list: what
        // was given back goes once it is half of it.
        if (creditsTaken_ == credits_.size() || (creditsTaken_ >= 64 && creditsTaken_ * 2 >= credits_.size())) {
            credits_.erase(credits_.begin(), credits_.begin() + static_cast<std::ptrdiff_t>(creditsTaken_));
            creditsTaken_ = 0;
        }
        if (credit > 0)
            giveBack(credit);
        return n;
    }
    // What came whole stays whole, whatever ended the stream after.
    if (incomingEnded_ && !heldFrom_)
        return 0;
    return std::nullopt;
}

std::optional<size_t> Http2Stream::readNow(std::span<uint8_t> buffer)
{
    if (closed_)
        return std::nullopt;
    return takeIncoming(buffer);
}

asio::awaitable<size_t> Http2Stream::doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot)
{
    for (;;) {
        if (closed_)
            throw boost::system::system_error(asio::error::operation_aborted);
        if (const auto n = takeIncoming(buffer))
            co_return *n;
        if (failure_)
            throw StreamEnded(*failure_);
        const uint64_t before = readWakes_;
        boost::system::error_code ec;
        co_await sleep(readable_, slot, ec);
        if (readWakes_ == before)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

bool Http2Stream::readableOrOver() const
{
    if (closed_)
        throw boost::system::system_error(asio::error::operation_aborted);
    const bool held = heldFrom_ && incomingTaken_ == *heldFrom_;
    return (incomingRead_ < incoming_.size() && !held) || incomingEnded_ || failure_ || headReady();
}

asio::awaitable<void> Http2Stream::doWaitReadable(asio::cancellation_slot slot)
{
    while (!readableOrOver()) {
        const uint64_t before = readWakes_;
        boost::system::error_code ec;
        co_await sleep(readable_, slot, ec);
        if (readWakes_ == before)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

asio::awaitable<net::OpEnd> Http2Stream::waitReadableWithin(Clock::duration timeout)
{
    // doWaitReadable under the read deadline, decided as every operation
    // with a deadline is (net::Stream): one frame a wait instead of the
    // deadline's, the wait's and the sleep's. Its loop is doWaitReadable's:
    // a change to one belongs in both.
    const std::optional<asio::cancellation_slot> slot = beginReading(timeout);
    if (!slot)
        co_return net::OpEnd::stopped;
    std::exception_ptr failure;
    try {
        while (!readableOrOver()) {
            const uint64_t before = readWakes_;
            boost::system::error_code ec;
            co_await sleep(readable_, *slot, ec);
            if (readWakes_ == before)
                throw boost::system::system_error(asio::error::operation_aborted);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const net::OpEnd end = endReading();
    if (failure && end == net::OpEnd::done)
        std::rethrow_exception(failure);
    co_return failure ? end : net::OpEnd::done;
}

asio::awaitable<void> Http2Stream::waitIncomingEnd(Clock::duration timeout)
{
    // Past a message's last byte only the stream's end comes: nghttp2 holds
    // a body to its content-length.
    try {
        if (!incomingOver())
            (void)co_await waitReadableWithin(timeout);
    } catch (const std::exception& e) {
        // Closed meanwhile: nothing more comes.
        static runtime::LimitedLog ends("Engine.Proxy");
        ends.log(runtime::LogLevel::debug, "an HTTP/2 stream closed before its end came: " + describe(e));
    }
}

asio::awaitable<void> Http2Stream::waitForWindow(asio::cancellation_slot slot)
{
    // The exchange waits here, and so reads no more of its other side
    // meanwhile.
    while (outgoing_.size() > kHeld) {
        throwIfEnded();
        const uint64_t before = writeWakes_;
        boost::system::error_code ec;
        co_await sleep(writable_, slot, ec);
        if (writeWakes_ == before)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

asio::awaitable<void> Http2Stream::sleepWritable(asio::cancellation_slot slot)
{
    const uint64_t before = writeWakes_;
    boost::system::error_code ec;
    co_await sleep(writable_, slot, ec);
    if (writeWakes_ == before)
        throw boost::system::system_error(asio::error::operation_aborted);
}

Http2Stream::Piece Http2Stream::takeBody(uint8_t* into, size_t length)
{
    Piece piece;
    piece.size = std::min(length, outgoing_.size());
    std::memcpy(into, outgoing_.data(), piece.size);
    outgoing_.erase(0, piece.size);
    piece.end = outgoingEnded_ && outgoing_.empty();
    if (outgoing_.size() <= kHeld)
        wake(writable_, writeWakes_);
    if (piece.size > 0)
        bodyTaken();
    return piece;
}

ssize_t Http2Stream::readBodyInto(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length, uint32_t* flags,
                                  bool (*drops)(std::string_view))
{
    const Piece piece = takeBody(buffer, length);
    if (piece.size == 0 && !piece.end)
        return NGHTTP2_ERR_DEFERRED;
    if (piece.end) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
        const std::vector<http::HeaderField> trailers = takeTrailers();
        if (!trailers.empty()) {
            Http2Fields fields;
            fields.addFields(trailers, drops);
            const auto& nv = fields.records();
            if (nghttp2_submit_trailer(session, id, nv.data(), nv.size()) == 0)
                *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
        }
    }
    return static_cast<ssize_t>(piece.size);
}

} // namespace ostra::proxy
