#pragma once

// What both ends of the HTTP/2 glue run on their connection: one loop reads
// the peer's bytes into the nghttp2 session and keeps an idle or silent
// peer in check (a PING, then a GOAWAY), the other writes what the session
// has ready and sleeps until kicked. Http2Frontend (towards a client) and
// Http2Backend (towards a server) fill in where they differ. Everything
// runs on the connection's worker.

#include "proxy/Http2Stream.h"
#include "proxy/Wire.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct nghttp2_session;

namespace ostra::net {
class Stream;
}

namespace ostra::proxy {

class Http2Session {
public:
    Http2Session(const Http2Session&) = delete;
    Http2Session& operator=(const Http2Session&) = delete;

    // The session may have frames to send: the writer looks.
    void kick();

protected:
    // One read's worth: a frame of the default size and then some.
    static constexpr size_t kReadBytes = 16 * 1024 + 64;

    // `peerKind` names the peer in log lines ("client", "server"). After
    // `idle` without a frame from the peer, a connection with streams
    // gets a PING and one without a GOAWAY; a PING unanswered for as long
    // again ends it with a GOAWAY.
    Http2Session(const boost::asio::any_io_executor& executor, Clock::duration idle, std::string_view peerKind);
    virtual ~Http2Session() = default;

    // Until the peer ends the connection, it idled or went silent, or the
    // session failed; then readingEnded().
    boost::asio::awaitable<void> readFrames(net::Stream& peer);
    // Until a write fails, or the reading ended (or sendingOver()) with
    // nothing left to send; then writingEnded().
    boost::asio::awaitable<void> writeFrames(net::Stream& peer);

    // Where the two ends differ.
    virtual bool hasStreams() const = 0;
    // Around each read.
    virtual void beforeRead() {}
    virtual void afterRead() {}
    // Bytes the peer sent, into the session; false ends the reading (a
    // GOAWAY naming the fault is on its way).
    virtual bool takeFrames(std::span<const uint8_t> bytes) = 0;
    virtual void readingEnded() {}
    // Whether the writer stops once nothing is left to send, the reading
    // still going on.
    virtual bool sendingOver() const = 0;
    // `sentAll`: the writer stopped with nothing left to send, not on a
    // failed write.
    virtual void writingEnded(bool sentAll) = 0;
    // Nothing under way: kept memory may go after Http2Memory::kTrimAfter.
    virtual bool quiet() const = 0;
    virtual bool keepsSpares() const { return false; }
    virtual void trim() { memory_.trim(); }

    const Clock::duration idle_;
    Http2Memory memory_; // outlives the session
    nghttp2_session* session_ = nullptr;
    // When the connection was last left without streams: its idle time
    // counts from there, not from the last read.
    Clock::time_point streamsEnded_ = Clock::now();
    bool reading_ = true;

private:
    const std::string_view peerKind_;
    boost::asio::steady_timer wakeWriter_;
    bool writerKicked_ = false;
    uint64_t writes_ = 0; // completed, for the silence check
};

} // namespace ostra::proxy
