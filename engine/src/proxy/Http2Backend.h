#pragma once

// HTTP/2 towards a server (nghttp2 as a client session): one connection
// carries the streams of many exchanges. An exchange sees its stream as a
// server connection speaking HTTP/1.1 (Http2ServerStream): its writes are
// the request as HTTP/1.1, which goes out as HEADERS and DATA, and its reads
// give the server's answer as HTTP/1.1. Everything runs on the worker of the
// connection; only exchanges of that worker use it.

#include "net/Connector.h"
#include "proxy/Http2Session.h"
#include "proxy/Http2Stream.h"
#include "proxy/Wire.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct nghttp2_session;

namespace ostra::proxy {

class Http2ServerStream;

class Http2Backend : public std::enable_shared_from_this<Http2Backend>, public Http2Session {
public:
    static constexpr int32_t kStreamWindow = 64 * 1024;
    static constexpr int32_t kConnectionWindow = 16 * kStreamWindow;

    // Takes over a connection whose server speaks HTTP/2 (chosen by ALPN,
    // or known before: h2c, `scheme` "http"); run() drives it. After `idle`
    // without a frame from the server, a connection with streams gets a
    // PING and one without a GOAWAY; a PING unanswered for as long again
    // ends it with a GOAWAY, failing its streams.
    // `streamLimit`: the server's limit of open streams as an earlier
    // connection learnt it, kept until this one's SETTINGS say.
    Http2Backend(net::Connection connection, std::string scheme, Clock::duration idle = timeouts::pooledIdle,
                 std::optional<uint32_t> streamLimit = std::nullopt);
    ~Http2Backend() override;
    Http2Backend(const Http2Backend&) = delete;
    Http2Backend& operator=(const Http2Backend&) = delete;

    // Spawned once on the connection's executor: until the server ends the
    // connection, or it idled without a stream, or went silent.
    boost::asio::awaitable<void> run();
    // Whether a new stream may still be opened (no GOAWAY, not closed).
    bool usable() const { return !closing_; }
    // The server's limit of open streams once its SETTINGS came.
    std::optional<uint32_t> serverStreamLimit() const
    {
        return streamLimit_ ? std::optional(streamLimit_) : std::nullopt;
    }
    // Streams handed out whose request has not gone yet (an exchange's
    // stream before its head was written): a later stream that would go at
    // once must not overtake them.
    size_t unsent() const { return unsent_; }
    void sentOrDropped() { --unsent_; }
    // A new stream, as a server connection for one exchange. The request
    // goes out once it is written; a server at its stream limit gets it when
    // one of the others ends.
    net::Connection openStream();
    // Closes the connection (the proxy stops): the server is told with a
    // GOAWAY; the streams fail.
    void close();
    boost::asio::any_io_executor connectionExecutor() { return connection_.stream->executor(); }

    // The fields a request goes out with: pseudo-fields first, then its own
    // but those of an HTTP/1 connection, names in lower case.
    static std::vector<http::HeaderField> requestFields(const http::RequestHead& head, std::string_view scheme);

    // For the streams.
    void forget(int32_t id, Http2ServerStream* stream, bool cancel);
    // The stream's id, or an nghttp2 error (NGHTTP2_ERR_FRAME_SIZE_ERROR: a
    // head too large to send).
    int32_t submitRequest(Http2ServerStream& stream, const http::RequestHead& head, bool endStream);
    void bodyReady(int32_t id);
    void giveBack(int32_t id, size_t bytes);

private:
    struct Callbacks;

    bool hasStreams() const override { return open_ > 0; }
    bool takeFrames(std::span<const uint8_t> bytes) override;
    void readingEnded() override { closing_ = true; }
    bool sendingOver() const override { return goingAway_; }
    void writingEnded(bool sentAll) override;
    bool quiet() const override { return open_ == 0 && streams_.empty(); }
    Http2ServerStream* find(int32_t id);
    void failAll(const std::string& reason);

    net::Connection connection_;
    const std::string scheme_;
    std::unordered_map<int32_t, Http2ServerStream*> streams_;
    size_t open_ = 0; // streams handed out and not forgotten
    size_t unsent_ = 0;
    bool closing_ = false;
    uint32_t streamLimit_ = 0; // until the server's SETTINGS
    bool goingAway_ = false;   // close() asked: the GOAWAY goes out, then the connection ends
};

// One stream on an Http2Backend, as the exchange's server connection.
class Http2ServerStream final : public Http2Stream {
public:
    explicit Http2ServerStream(std::shared_ptr<Http2Backend> backend);
    ~Http2ServerStream() override;

    // One a request, over 1 KiB: its memory is kept by the thread for the
    // next stream (ThreadKeptBlocks, proxy/ThreadBlocks.h).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    // The answer's head as the server sent it (":status" first), once it
    // came: what the flow records.
    const std::vector<http::HeaderField>& receivedHeaders() const { return received_; }

    // From the backend, as the server's frames come.
    void onHeader(std::string_view name, std::string_view value, bool trailer);
    void onHeadersEnd(bool trailer, bool endStream);
    void onData(std::string_view data);
    void onEnd();
    void onClosed(uint32_t errorCode);
    void detach() { backend_.reset(); }
    // The code of the server's RST_STREAM that ended the stream early.
    std::optional<uint32_t> resetCode() const { return resetCode_; }

    // The answer's final head as fields, for the exchange's parser instead
    // of its text: there once every byte before it (interim answers, as
    // text) was read, and taken once; `textBytes` is its size as text. Its
    // fields passed nghttp2's checks, stricter than the parser's (names
    // lower-case tokens, values without control bytes but HTAB, nor white
    // space at either end): only the parser's bounds are left to apply.
    // The body and trailers follow as HTTP/1.1 bytes. waitReadable()
    // returns when it is there.
    std::optional<http::ResponseHead> takeAnswerHead(size_t& textBytes);

    // The request's head as fields, where the exchange would write its
    // text: the stream opens at once, its body follows through write().
    // Throws StreamEnded when that cannot be. `fieldsChecked`: made of a
    // head the exchange's parser took, unedited, so its fields are not
    // checked again.
    void writeHead(http::RequestHead head, bool fieldsChecked = false);

    // The stream-native relay's request (see setNative): the head as fields,
    // the stream ending with it when `endStream`; the body follows through
    // write() as bytes, ended by endBody() with its trailers. Throws
    // StreamEnded as writeHead() does.
    void sendHead(const http::RequestHead& head, bool endStream);
    void endBody(std::vector<http::HeaderField> trailers);
    // Body bytes of a native stream, taken at once (the caller waits for
    // the window with an empty write when too many are held).
    void appendBody(std::span<const uint8_t> bytes);
    // Interim answers of a native stream, as fields (taken once, before the
    // final head).
    std::vector<http::ResponseHead> takeInterim() { return std::exchange(interim_, {}); }

    boost::asio::awaitable<void> shutdownSend() override { co_return; }
    void close() override;

protected:
    boost::asio::awaitable<void> doWrite(std::span<const uint8_t> data, boost::asio::cancellation_slot slot) override;
    void giveBack(size_t bytes) override;
    bool headReady() const override
    {
        return (answerHead_ && heldFrom_ && incomingTaken() == *heldFrom_) || !interim_.empty();
    }

private:
    struct RequestEvents;
    // What the parser made of the request so far goes out.
    void passOnRequest(RequestEvents& events);

    std::shared_ptr<Http2Backend> backend_;
    int32_t id_ = -1;

    // The request, parsed from what the exchange writes.
    http::Http1Parser parser_ {http::Http1Parser::Kind::Request};
    std::string requestMethod_;

    // The answer.
    std::vector<http::HeaderField> received_;
    std::vector<http::HeaderField> fields_;        // of the header block being read
    bool chunked_ = false;                         // the answer's body goes chunked
    std::optional<http::ResponseHead> answerHead_; // held from heldFrom_
    size_t answerHeadBytes_ = 0;
    std::optional<uint32_t> resetCode_;
    std::vector<http::ResponseHead> interim_; // of a native stream
    bool unsent_ = true;                      // in the backend's count
};

} // namespace ostra::proxy
