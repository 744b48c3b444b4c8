#pragma once

// What both ends of the HTTP/2 glue share. An HTTP/2 stream is handed to an
// exchange as a net::Stream speaking HTTP/1.1 (Http2Channel towards a
// client, Http2ServerStream towards a server): reads give what the peer
// sent, converted to HTTP/1.1, each byte's window given back only once it
// was read; writes take HTTP/1.1, whose body the session sends as DATA
// frames as the peer's window allows.

#include "http/Http1Parser.h"
#include "net/Stream.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nghttp2/nghttp2.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostra::proxy {

// Fields of an HTTP/1 connection that HTTP/2 does not carry.
bool isHttp2ConnectionField(std::string_view name);
// One chunk of a chunked body.
std::string chunkOf(std::string_view data);
// What chunked framing adds to `data` bytes of one chunk, and the last
// chunk with its trailers.
size_t chunkFramingBytes(size_t data);
size_t lastChunkBytes(const std::vector<http::HeaderField>& trailers);
// The frames the session has ready, up to one socket write's worth, into
// batch (cleared first).
void takeReadyFrames(nghttp2_session* session, std::vector<uint8_t>& batch);
// A batch larger than this is let go when its connection has nothing to
// send: idle connections are many.
inline constexpr size_t kKeptBatchBytes = 4 * 1024;
// Both sessions send header blocks that could deflate to this many bytes (64
// KiB by default): a head the proxy read (64 KiB of text, 256 fields) always
// fits. nghttp2 drops a larger HEADERS without sending it.
inline constexpr size_t kMaxSendHeaderBlock = 128 * 1024;

// nghttp2's memory for one session: freed blocks of up to 1 KiB are kept
// for its next ones (its streams, frames and header buffers come and go by
// the dozen a request), at most kKeptBytes of them, all let go by trim()
// and on destruction. Must outlive the session; one thread only.
// A connection without streams trims it after kTrimAfter idle.
class Http2Memory {
public:
    static constexpr size_t kKeptBytes = 32 * 1024;
    static constexpr std::chrono::seconds kTrimAfter {1};

    Http2Memory();
    ~Http2Memory();
    Http2Memory(const Http2Memory&) = delete;
    Http2Memory& operator=(const Http2Memory&) = delete;

    nghttp2_mem* mem() { return &mem_; }
    size_t keptBytes() const { return keptBytes_; }
    // Gives every kept block back (an idle connection holds none).
    void trim();

private:
    static constexpr size_t kClasses = 5; // 64, 128, 256, 512 and 1024 bytes
    struct Free {
        Free* next;
    };
    void* allocate(size_t size);
    void release(void* block);
    void* resize(void* block, size_t size);

    nghttp2_mem mem_;
    Free* free_[kClasses] = {};
    size_t keptBytes_ = 0;
};

// Whether an idle peer went silent, for both ends' keep-alive: after an
// idle time a PING; one idle time later, with no frame from the peer, it is
// silent unless it still took what was sent (writes completed past the
// PING's own: a slow reader's answer waits behind the data).
class PeerSilence {
public:
    bool pinged() const { return pinged_; }
    void ping(uint64_t writes)
    {
        pinged_ = true;
        writesAtPing_ = writes + 1;
    }
    // After a further idle time: whether the peer still takes what is sent
    // (then it is given another).
    bool stillTaking(uint64_t writes)
    {
        if (!pinged_ || writes <= writesAtPing_)
            return false;
        writesAtPing_ = writes;
        return true;
    }
    void heard() { pinged_ = false; }

private:
    bool pinged_ = false; // and nothing came since
    uint64_t writesAtPing_ = 0;
};

// Header fields for HEADERS frames: lower-case names. Records point at the
// texts they were given, which must live until the frame is submitted
// (nghttp2 copies them then); only names lowered here are kept here.
class Http2Fields {
public:
    Http2Fields() = default;
    Http2Fields(const Http2Fields&) = delete; // records point into it
    Http2Fields& operator=(const Http2Fields&) = delete;

    void add(std::string_view name, std::string_view value);
    // Without the fields `drops` names (by default those of an HTTP/1
    // connection).
    void addFields(const std::vector<http::HeaderField>& fields,
                   bool (*drops)(std::string_view) = &isHttp2ConnectionField);
    void reserve(size_t count) { nv_.reserve(count); }
    const std::vector<nghttp2_nv>& records() const { return nv_; }
    // Whether nghttp2 sends these as one head: its bound of their block
    // (every field literal, 12 bytes of lengths each), with the 5 bytes it
    // keeps for a priority, within kMaxSendHeaderBlock. Rules may make a
    // head larger than any read.
    bool sendable() const { return blockBound_ <= kMaxSendHeaderBlock; }

private:
    // Lowered names: a head's usually fit inline (no allocation a field).
    static constexpr size_t kInlineBytes = 512;
    std::array<char, kInlineBytes> inline_;
    size_t inlineUsed_ = 0;
    std::forward_list<std::string> lowered_; // the rest
    std::vector<nghttp2_nv> nv_;
    size_t blockBound_ = 12 + 5; // two table size updates at most, a priority
};

class Http2Stream : public net::Stream {
public:
    // Outgoing body bytes held at most before a write waits for the peer's
    // window.
    static constexpr size_t kHeld = 64 * 1024;

    ~Http2Stream() override;

    // The stream ended early (a reset, the connection gone): reads and
    // writes fail with `reason` from now on.
    void fail(std::string reason);
    // Why it ended early, once it did.
    const std::optional<std::string>& failedWith() const { return failure_; }
    // While set, fail() emits `signal` (terminal): a wait of the exchange
    // for something else than the stream ends with the stream.
    void cancelOnFailure(boost::asio::cancellation_signal* signal) { failSignal_ = signal; }

    // For the session's DATA frames: copies up to `length` bytes of the body
    // the exchange wrote. Answers the count and whether the body ended.
    struct Piece {
        size_t size = 0;
        bool end = false;
    };
    Piece takeBody(uint8_t* into, size_t length);
    bool hasBody() const { return !outgoing_.empty() || outgoingEnded_; }
    size_t outgoingBytes() const { return outgoing_.size(); }
    // The body's trailers, once it ended (taken once).
    std::vector<http::HeaderField> takeTrailers() { return std::move(outgoingTrailers_); }
    // Trailers of the body being written that its HTTP/1.1 text cannot
    // carry (framed by its length, or none): given before its last byte,
    // they go out after it. A chunked body's come with it.
    void sendTrailers(const std::vector<http::HeaderField>& fields)
    {
        if (outgoingTrailers_.empty())
            outgoingTrailers_ = fields;
    }

    // The peer's trailers after a body its HTTP/1.1 text frames by length
    // (or after none): that text has no place for them, so the stream keeps
    // them for the reader, who takes them once the message was read and
    // the stream ended (END_STREAM comes with the last DATA or the
    // trailers, rarely later: waitIncomingEnd).
    bool incomingOver() const { return incomingEnded_ || failure_ || closed_; }
    // The peer's side ended and everything of it was read.
    bool incomingDone() const
    {
        return incomingEnded_ && !failure_ && !closed_ && incomingRead_ == incoming_.size() && !heldFrom_
               && incomingTrailers_.empty();
    }
    // Until the peer's side ended, failed or `timeout` ran out; never throws.
    boost::asio::awaitable<void> waitIncomingEnd(Clock::duration timeout);
    // The wait and its deadline in one coroutine frame, not three.
    boost::asio::awaitable<net::OpEnd> waitReadableWithin(Clock::duration timeout) override;
    std::vector<http::HeaderField> takeIncomingTrailers() { return std::exchange(incomingTrailers_, {}); }

    // The stream-native relay (proxy/StreamRelay.h) reads and writes the
    // body's bytes as they are: no HTTP/1.1 framing either way. Set before
    // anything passed.
    void setNative() { native_ = true; }
    bool isNative() const { return native_; }
    // The bytes the HTTP/1.1 framing of the incoming body would have added
    // so far (chunk lines, the last chunk): a native reader counts what the
    // flow records as transferred as the exchange does.
    uint64_t incomingFramingBytes() const { return incomingFraming_; }
    // Counts what a chunk of `data` bytes (or the last chunk with
    // `trailers`) would have added.
    void countChunkFraming(size_t data);
    void countLastChunk(const std::vector<http::HeaderField>& trailers);

    net::tcp::socket& socket() override { return socket_; }
    bool canWaitReadable() const override { return true; }
    std::optional<size_t> readNow(std::span<uint8_t> buffer) override;

    // nghttp2's data source read callback for any stream of this kind:
    // `find` answers the stream of an id (or null); trailers go out after
    // the body without the fields `drops` names.
    template <class Find>
    static ssize_t readBody(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length, uint32_t* flags,
                            Find&& find, bool (*drops)(std::string_view) = &isHttp2ConnectionField)
    {
        Http2Stream* stream = find(id);
        if (!stream)
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        return stream->readBodyInto(session, id, buffer, length, flags, drops);
    }

protected:
    explicit Http2Stream(const boost::asio::any_io_executor& executor);

    // The window of `bytes` the peer sent goes back to it.
    virtual void giveBack(size_t bytes) = 0;

    // What the peer sent, as HTTP/1.1 for the exchange to read; `windowBytes`
    // of it count against the peer's window and are given back once read.
    void pushIncoming(std::string_view bytes, size_t windowBytes);
    void endIncoming();
    // What doReadSome gives without waiting: the count read (0 at the end),
    // or nothing when it would wait, or throw.
    std::optional<size_t> takeIncoming(std::span<uint8_t> buffer);
    boost::asio::awaitable<size_t> doReadSome(std::span<uint8_t> buffer, boost::asio::cancellation_slot slot) override;
    // Until there are bytes to read, the end, a failure or a head to take.
    boost::asio::awaitable<void> doWaitReadable(boost::asio::cancellation_slot slot) override;
    // Whether that wait is over; throws when the stream was closed.
    bool readableOrOver() const;
    // A head handed over as fields, not bytes, is ready to be taken.
    virtual bool headReady() const { return false; }
    void wakeReader() { wake(readable_, readWakes_); }
    uint64_t incomingPushed() const { return incomingPushed_; }
    uint64_t incomingTaken() const { return incomingTaken_; }
    // Bytes from this count on wait, unread, until the head given as fields
    // before them was taken (then reset it and wakeReader()).
    std::optional<uint64_t> heldFrom_;
    // Waits while more than kHeld bytes of the body wait for the window.
    boost::asio::awaitable<void> waitForWindow(boost::asio::cancellation_slot slot);
    // Until wakeWriter() or a DATA frame took body bytes; throws when
    // cancelled.
    boost::asio::awaitable<void> sleepWritable(boost::asio::cancellation_slot slot);
    void wakeWriter() { wake(writable_, writeWakes_); }
    // A DATA frame took body bytes.
    virtual void bodyTaken() {}
    void throwIfEnded() const;
    void wakeAll();

    bool native_ = false;
    uint64_t incomingFraming_ = 0;
    bool closed_ = false;
    std::optional<std::string> failure_;
    bool incomingEnded_ = false;
    std::vector<http::HeaderField> incomingTrailers_; // see takeIncomingTrailers
    // The body the exchange wrote, not taken by a DATA frame yet.
    std::string outgoing_;
    std::vector<http::HeaderField> outgoingTrailers_;
    bool outgoingEnded_ = false;

private:
    ssize_t readBodyInto(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length, uint32_t* flags,
                         bool (*drops)(std::string_view));
    // The wait on `timer` until wake() or a cancellation, at once when the
    // operation was cut already (`ec` says which only by the wake count: the
    // caller compares it). Not a coroutine: a
    // wait costs no frame of its own besides the timer's.
    boost::asio::awaitable<void> sleep(std::optional<boost::asio::steady_timer>& timer,
                                       boost::asio::cancellation_slot slot, boost::system::error_code& ec);
    static void wake(std::optional<boost::asio::steady_timer>& timer, uint64_t& wakes);

    net::tcp::socket socket_; // never opened: streams answer their executor through it
    std::string incoming_;
    size_t incomingRead_ = 0;
    uint64_t incomingPushed_ = 0; // bytes pushed in all
    uint64_t incomingTaken_ = 0;  // bytes read in all
    struct Credit {
        uint64_t through; // once reads got this far
        size_t bytes;     // of the peer's window go back
    };
    // In the order pushed; those before creditsTaken_ were given back. A
    // vector: a deque would cost two allocations for every stream.
    std::vector<Credit> credits_;
    size_t creditsTaken_ = 0;
    // Made when first waited on: most streams never wait for one side (a
    // timer costs a service lookup under a lock to make and to free).
    std::optional<boost::asio::steady_timer> readable_;
    std::optional<boost::asio::steady_timer> writable_;
    boost::asio::cancellation_signal* failSignal_ = nullptr;
    uint64_t readWakes_ = 0;
    uint64_t writeWakes_ = 0;
};

} // namespace ostra::proxy
