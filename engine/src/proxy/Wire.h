#pragma once

// HTTP/1 on the proxy's two sides: reading with time limits, the heads that
// are forwarded (hop-by-hop fields left out) and the answers the proxy gives
// by itself.

#include "http/Http1Parser.h"
#include "net/Stream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::proxy {

using Clock = std::chrono::steady_clock;

// How long the proxy waits. Tunnels (CONNECT, WebSocket) have no limit: a
// quiet WebSocket is normal.
namespace timeouts {
// A client connection between requests.
inline constexpr Clock::duration clientIdle = std::chrono::seconds(120);
// From the first byte of a request head to its end, all reads together: a
// client that trickles its head cannot hold the connection longer.
inline constexpr Clock::duration requestHead = std::chrono::seconds(60);
// Between two reads of a request body.
inline constexpr Clock::duration requestBody = std::chrono::seconds(120);
// The server's answer to a sent request, and between two reads of it.
inline constexpr Clock::duration response = std::chrono::minutes(5);
// A pooled connection to a server that nobody reused.
inline constexpr Clock::duration pooledIdle = std::chrono::seconds(60);
// The client's TLS handshake on an intercepted connection, from its first
// byte to its end.
inline constexpr Clock::duration clientHandshake = std::chrono::seconds(30);
// Writes to a peer that stopped reading.
inline constexpr Clock::duration write = std::chrono::minutes(5);
// A server that stays silent after `Expect: 100-continue`: the proxy sends
// the 100 itself, as curl would stop waiting.
inline constexpr Clock::duration expectContinue = std::chrono::seconds(1);
// The longest an exchange waits for its client's process to be found before
// it goes on (the lookup thread may have others before it).
inline constexpr Clock::duration clientOwner = std::chrono::seconds(1);
// A connection the proxy ends after an answer of its own, the client maybe
// still sending: how long what it sends is read and dropped before the close.
inline constexpr Clock::duration linger = std::chrono::seconds(5);
} // namespace timeouts

// ... and how much of it at most.
inline constexpr size_t kLingerLimit = 8 * 1024 * 1024;

// The deadlines a connection gets when it is accepted.
struct ConnectionDeadlines {
    Clock::duration requestHead = timeouts::requestHead;
    Clock::duration clientHandshake = timeouts::clientHandshake;
    // The silence after which an HTTP/2 connection with streams gets a PING
    // (and, when as long again brings nothing, a GOAWAY and its end), and
    // one without streams a GOAWAY: towards the client, and towards the
    // servers its exchanges open connections to.
    Clock::duration http2ClientIdle = timeouts::clientIdle;
    Clock::duration http2ServerIdle = timeouts::pooledIdle;
};

// A wait that ran out.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes read from a peer and not parsed yet. The storage is never
// zero-filled and comes from (and goes back to) a small per-thread cache of
// read blocks, so an exchange or a kept connection takes no fresh memory.
class InputBuffer {
public:
    static constexpr size_t kReadSize = 64 * 1024;

    InputBuffer() = default;
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;
    ~InputBuffer() { release(); }

    std::span<const uint8_t> data() const { return {bytes_.get() + start_, end_ - start_}; }
    size_t size() const { return end_ - start_; }
    bool empty() const { return start_ == end_; }
    void consume(size_t n);
    // Everything not parsed, taken out.
    std::string take();
    // Drops what is unparsed and gives the storage back.
    void clear() { release(); }

    // Reads at least one byte and answers how many; 0 at the end of the
    // stream. Throws TimeoutError after `timeout` without a byte, and a
    // failed read at once. `idle`: the peer may stay silent long (a client
    // between requests); an empty buffer then gives its memory back and is
    // only made again once bytes are there, if the stream can wait for them.
    // Reads `most` bytes at most.
    boost::asio::awaitable<size_t> fill(net::Stream& stream, Clock::duration timeout, bool idle = false,
                                        size_t most = kReadSize);
    // The same, but nothing when the stream's reading was stopped
    // (net::Stream::stopReading).
    boost::asio::awaitable<std::optional<size_t>> fillUnlessStopped(net::Stream& stream, Clock::duration timeout);
    // What the stream has now, without waiting (net::Stream::readNow):
    // nothing when a read would wait.
    std::optional<size_t> fillNow(net::Stream& stream, size_t most = kReadSize);

private:
    // Room for a read of kReadSize after the unparsed bytes.
    void makeRoom();
    // Gives an empty buffer's storage back.
    void release();

    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
    size_t start_ = 0;
    size_t end_ = 0;
};

// Runs `op` until `stop` ends. The first of the two to end cancels the
// other; `||` would not do for this, as it waits for one of them to
// succeed, so an operation that fails would wait for `stop` to end first.
// Answers true when the operation ended first, false when `stop` did, or
// throws the operation's failure.
boost::asio::awaitable<bool> untilStopped(boost::asio::awaitable<void> op, boost::asio::awaitable<void> stop);

// Runs `op`, or throws TimeoutError(message) when it outlasts `timeout` (the
// operation is cancelled then). A failure of `op` is thrown at once.
boost::asio::awaitable<void> withTimeout(boost::asio::awaitable<void> op, Clock::duration timeout, const char* message);
boost::asio::awaitable<void> writeAll(net::Stream& stream, std::span<const uint8_t> data);
// `head` and then `body` in one write where the stream can.
boost::asio::awaitable<void> writeAll(net::Stream& stream, std::string_view head, std::span<const uint8_t> body);
inline boost::asio::awaitable<void> writeAll(net::Stream& stream, std::string_view data)
{
    return writeAll(stream, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}

// A request that asks to switch protocols: Connection lists "upgrade" and
// an Upgrade field is present.
bool isUpgradeRequest(const http::RequestHead& head);
// Whether the client wants its connection kept after this exchange.
bool clientWantsKeepAlive(const http::RequestHead& head);

struct UpstreamHeadOptions {
    std::string_view target; // as sent: origin-form, or absolute-form to an HTTP proxy
    bool upgrade = false;    // keep Upgrade and send "Connection: Upgrade"
    bool chunked = false;    // the body is chunked: Content-Length is dropped
    // Set: the Host field to send instead of (or in the absence of) the
    // client's, when that names another authority.
    std::optional<std::string> host;
    std::optional<std::string> proxyAuthorization;
};
// The request head as forwarded: the client's fields in their order, less
// the hop-by-hop ones.
std::string upstreamRequestHead(const http::RequestHead& head, const UpstreamHeadOptions& options);
// The same head as fields, for a server stream that takes them so (HTTP/2).
http::RequestHead upstreamRequest(const http::RequestHead& head, const UpstreamHeadOptions& options);

// What failed, in words: a system error's message without its category.
std::string describe(const std::exception& e);

// An HTTP/2 stream that ended early (a reset, a refusal, its connection
// gone): what() says so in full.
class StreamEnded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// `context` followed by what failed; a StreamEnded says it alone, as the
// connection around it did not fail.
std::string describeIn(std::string_view context, const std::exception& e);

enum class ConnectionHeader { none, close, keepAlive };

// The Connection field of an answer to `request`: "close" when the
// connection ends after it; "keep-alive" when an HTTP/1.0 client's
// connection is kept, as HTTP/1.0 closes by default; else none.
ConnectionHeader connectionHeaderFor(const http::RequestHead& request, bool keepAlive);

struct ClientHeadOptions {
    bool upgrade = false; // a 101 switching protocols: Upgrade kept, "Connection: Upgrade"
    bool chunked = false; // the body is chunked: Content-Length is dropped
    // The chunked body goes out without its chunk framing (to an HTTP/1.0
    // client, delimited by the close): Transfer-Encoding and Content-Length
    // are dropped.
    bool dechunked = false;
    ConnectionHeader connection = ConnectionHeader::none;
};
// A response head as relayed to the client: the server's fields in their
// order, less the hop-by-hop ones and Alt-Svc (the proxy cannot carry the
// alternative protocols it would announce).
std::string clientResponseHead(const http::ResponseHead& head, const ClientHeadOptions& options);
// The same head as fields, for a client stream that takes them so (HTTP/2).
http::ResponseHead clientResponse(const http::ResponseHead& head, const ClientHeadOptions& options);
// The same made of `head` itself, its fields moved.
http::ResponseHead clientResponse(http::ResponseHead&& head, const ClientHeadOptions& options);

// A body piece in chunked framing, and the last chunk with trailers.
void appendChunk(std::vector<uint8_t>& out, std::span<const uint8_t> data);
void appendLastChunk(std::vector<uint8_t>& out, const std::vector<http::HeaderField>& trailers);

// A complete response of the proxy's own with a plain-text body ("HEAD"
// leaves the body out, Content-Length stays).
std::string textResponse(uint16_t status, std::string_view reason, std::string_view text, ConnectionHeader connection,
                         bool headRequest = false, std::string_view extraFields = {});

// The proxy's answer when the way to the server failed: 504 for a
// time-out, else 502.
std::string gatewayFailureResponse(bool timeout, std::string_view text, ConnectionHeader connection,
                                   bool headRequest = false);
// The body of that answer when no connection to host:port could be made.
std::string connectFailureText(std::string_view host, uint16_t port, std::string_view message);

// The status a request that could not be parsed is answered with.
struct ParseErrorAnswer {
    uint16_t status;
    const char* reason;
};
ParseErrorAnswer answerForParseError(http::ParseErrorCode code);

} // namespace ostra::proxy
