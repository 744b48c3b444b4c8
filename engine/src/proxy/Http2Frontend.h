#pragma once

// HTTP/2 towards a client (nghttp2 as the framing and header compression):
// each stream the client opens becomes one exchange of its own, which reads
// the request as HTTP/1.1 through an Http2Channel and answers through it.
// Everything runs on the client connection's worker: the frames, the
// exchanges and nghttp2's callbacks.

#include "http/Http1Parser.h"
#include "http/Message.h"
#include "proxy/Http2HeaderGuard.h"
#include "proxy/Http2Session.h"
#include "proxy/Http2Stream.h"
#include "proxy/Wire.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct nghttp2_session;

namespace ostra::net {
class Stream;
}

namespace ostra::proxy {

class Http2Channel;

// A request that reached the proxy in another form than the HTTP/1.1 head
// its exchange reads (an HTTP/2 stream): what its flow records of it.
struct ReceivedRequest {
    http::HttpVersion version = http::HttpVersion::http2;
    std::vector<http::HeaderField> headers; // as received, pseudo-headers included
    // The same request as HTTP/1.1 fields, handed to the exchange's parser
    // as they are (taken once); its body follows through the stream.
    std::optional<http::RequestHead> head;
    size_t headBytes = 0; // of that head as HTTP/1.1 text
    // Its fields passed the HTTP/2 session's own checks, which are stricter
    // than the parser's (names lower-case tokens; values without control
    // bytes but HTAB, nor white space at either end): the parser need only
    // count them against its limits.
    bool fieldsChecked = false;
    // The head ended the stream: no body or trailers follow.
    bool ended = false;
};

// What serves one client stream (an exchange's connection, or the
// stream-native relay); the frontend keeps it weakly, as a handle.
class StreamServer {
public:
    virtual ~StreamServer() = default;
    // Ends it at once (the proxy is being stopped).
    virtual void abortHere() = 0;
    // The client reset the stream or closed its connection: it stops
    // waiting on its server, and `reason` is the flow's error.
    virtual void clientEndedHere(const std::string& reason) = 0;
};

// What the frontend needs of the client's connection: the proxy's is a
// ClientConnection, whose exchanges serve the streams; the fuzz target's
// answers them itself. Used on the connection's worker only.
class Http2ClientSide {
public:
    virtual const boost::asio::any_io_executor& executor() const = 0;
    virtual net::Stream& client() = 0;
    // Bytes read before HTTP/2 was recognised.
    virtual std::string takeEarlyBytes() = 0;
    virtual void setIdle(bool idle) = 0;
    virtual bool isAborted() const = 0;
    // Inside a tunnel requests name paths of its server; on the listener
    // itself (h2c) whole URLs.
    virtual bool inTunnel() const = 0;
    // Starts the exchange of one stream, which reads its request from
    // `channel` and answers through it; the handle is kept weakly.
    virtual std::shared_ptr<void> startExchange(std::shared_ptr<Http2Channel> channel, ReceivedRequest received) = 0;
    // Ends an exchange at once (the proxy is being stopped).
    virtual void abortExchange(const std::shared_ptr<void>& exchange) = 0;
    // The client reset the exchange's stream or closed its connection: the
    // exchange stops waiting on its server, and `reason` is its error.
    virtual void clientEnded(const std::shared_ptr<void>& exchange, const std::string& reason) = 0;

protected:
    ~Http2ClientSide() = default;
};

class Http2Frontend : public std::enable_shared_from_this<Http2Frontend>, public Http2Session {
public:
    // What the proxy announces. Request bytes held per connection are bound
    // by the connection window, per stream by the stream window (bytes are
    // given back only as the exchange reads them); answers by
    // Http2Stream::kHeld per stream and kHeldAnswerBytes per connection.
    static constexpr uint32_t kMaxConcurrentStreams = 1000;
    static constexpr int32_t kStreamWindow = 64 * 1024;
    static constexpr int32_t kConnectionWindow = 16 * kStreamWindow;
    // A header block larger than this (names and values, 32 bytes more per
    // field, as HTTP/2 counts them) is answered 431 without being kept.
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;

    // Answer bytes the streams of a connection hold together while the
    // client's windows are shut: past it a stream's write waits, and with it
    // the reading of its server. A stream holding nothing still takes
    // kSmallWrite at a time, so that one the client reads is never held up
    // behind those it does not read.
    static constexpr size_t kHeldAnswerBytes = 1024 * 1024;
    static constexpr size_t kSmallWrite = 4 * 1024;

    // `connection` must outlive the frontend. After `idle` without a frame
    // from the client, a connection with streams gets a PING and one without
    // a GOAWAY; a PING unanswered for as long again ends it with a GOAWAY.
    explicit Http2Frontend(Http2ClientSide& connection, Clock::duration idle = timeouts::clientIdle);
    ~Http2Frontend() override;
    Http2Frontend(const Http2Frontend&) = delete;
    Http2Frontend& operator=(const Http2Frontend&) = delete;

    // Until the client's connection ends (or the proxy ends it).
    boost::asio::awaitable<void> run();

    // For the channels.
    void giveBack(int32_t id, size_t bytes);
    // False, with nothing sent, for a head nghttp2 would not send.
    [[nodiscard]] bool sendHead(int32_t id, const http::ResponseHead& head, bool endStream);
    void bodyReady(int32_t id);
    // INTERNAL_ERROR by default: the answer broke on our side.
    void resetStream(int32_t id, uint32_t code = 2);
    // What a stream holds of its answer went from `was` to `now` bytes.
    void countAnswerBytes(size_t was, size_t now);
    size_t answerRoom() const { return heldAnswerBytes_ < kHeldAnswerBytes ? kHeldAnswerBytes - heldAnswerBytes_ : 0; }
    void waitsForRoom(bool waits);

private:
    struct ClientStream;
    struct Callbacks;

    bool hasStreams() const override { return open_ != nullptr; }
    void beforeRead() override;
    void afterRead() override;
    bool takeFrames(std::span<const uint8_t> bytes) override;
    void readingEnded() override;
    bool sendingOver() const override;
    void writingEnded(bool sentAll) override;
    bool quiet() const override { return open_ == nullptr; }
    bool keepsSpares() const override { return !spare_.empty(); }
    void trim() override;
    // The client's request head is in: its exchange starts.
    void startStream(ClientStream& stream, bool endStream);
    void endRequest(ClientStream& stream);
    // Ends every stream's exchange: the connection is gone.
    void failAll(const std::string& reason);
    // A stream's record, from the spares when there is one; back to them.
    ClientStream* openStream(int32_t id);
    void closeStream(ClientStream& stream);
    // Drops the ended exchanges once they may outnumber the open streams.
    void pruneExchanges();

    Http2ClientSide& connection_;
    // The open streams (each also the user data of its nghttp2 stream) and
    // closed ones kept for the next.
    ClientStream* open_ = nullptr;
    size_t openCount_ = 0;
    static constexpr size_t kSpareStreams = 16;
    std::vector<std::unique_ptr<ClientStream>> spare_;
    // The streams' exchanges, which may outlive their streams (a reset
    // stream's exchange still ends its server side).
    std::vector<std::weak_ptr<void>> exchanges_;
    size_t heldAnswerBytes_ = 0;
    size_t roomWaiters_ = 0;
    bool roomWoken_ = false; // the waiters were woken and have not all run yet
    // Every byte of the client passes it first: a field nghttp2 cannot
    // decode would end the connection, not its stream.
    Http2HeaderGuard guard_ {24}; // after the client's preface
    // What the guard passes on, its room kept from one read to the next.
    std::string frames_;
};

} // namespace ostra::proxy
