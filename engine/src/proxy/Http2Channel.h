#pragma once

// One HTTP/2 stream of a client, seen by an ordinary exchange as a client
// connection speaking HTTP/1.1: reads give the request as an HTTP/1.1 head
// and body, writes take the HTTP/1.1 answer, which goes back to the client
// as HEADERS and DATA frames. Both directions hold at most about one window
// of bytes: the client's DATA is given back to its window only once the
// exchange read it, and a write waits while the client has not taken what
// the last one left, or while the connection's streams hold their bound
// together (Http2Frontend::kHeldAnswerBytes).

#include "proxy/Http2Stream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostra::proxy {

class Http2Frontend;

class Http2Channel final : public Http2Stream {
public:
    // `requestMethod`: the answer to a HEAD has no body.
    Http2Channel(const boost::asio::any_io_executor& executor, Http2Frontend& frontend, int32_t id,
                 std::string requestMethod);
    ~Http2Channel() override;

    // From the frontend, as the client's frames come. `windowBytes` of what
    // is pushed counts against the client's window and is given back once
    // read.
    void pushRequest(std::string_view bytes, size_t windowBytes = 0) { pushIncoming(bytes, windowBytes); }
    void endRequest() { endIncoming(); }
    // Trailers after a body framed by its length (or none), before
    // endRequest(): see takeIncomingTrailers.
    void setRequestTrailers(std::vector<http::HeaderField> fields) { incomingTrailers_ = std::move(fields); }
    // The frontend is gone or the stream closed: nothing more is asked of
    // it, and what the stream holds no longer counts as the connection's.
    void detach();
    // The connection has room again for a write that waits for it.
    void wakeForRoom()
    {
        if (waitingForRoom_)
            wakeWriter();
    }
    // The stream ends with a RST_STREAM of `code` (a server's own, passed
    // on), unless it was answered whole.
    void resetWith(uint32_t code);
    // The answer went wrong after it started: the stream is reset
    // (INTERNAL_ERROR) even where the close would have ended it whole.
    void abort(std::string reason);
    // How many bytes of a write would be taken now (0: it waits). An empty
    // write waits until it is more than 0.
    size_t writeRoom() const;
    // The final head went out and its body was passed on whole.
    bool answered() const { return headSent_ && outgoingEnded_ && outgoing_.empty(); }

    // The answer's head as fields, where the exchange would write its text:
    // it goes out at once, its body follows through write(). Throws
    // StreamEnded when the stream ended or the head cannot go on.
    // `fieldsChecked`: made of a head the exchange's parser took, unedited,
    // so its fields are not checked again.
    void writeHead(http::ResponseHead head, bool fieldsChecked = false);

    // The stream-native relay's answer (see setNative): a head as fields
    // (interim ones too; a final one ends the stream when `endStream`), then
    // the body as bytes through write(), ended by endAnswer(). Throws
    // StreamEnded as writeHead() does.
    void sendHead(const http::ResponseHead& head, bool endStream);
    void endAnswer();
    // Body bytes of the native answer, taken at once (the caller waits for
    // room with an empty write).
    void appendAnswer(std::span<const uint8_t> bytes) { takeAnswer(bytes); }
    // The proxy's own answer after all (a 502): the answer goes as HTTP/1.1
    // text through the channel's parser again. Only before any head went.
    void leaveNative() { native_ = false; }

    boost::asio::awaitable<void> shutdownSend() override;
    void close() override;
    bool writeNow(std::span<const uint8_t> data) override;

protected:
    boost::asio::awaitable<void> doWrite(std::span<const uint8_t> data, boost::asio::cancellation_slot slot) override;
    void giveBack(size_t bytes) override;
    void bodyTaken() override { countHeld(); }

private:
    struct ResponseEvents;
    // Passes what the exchange wrote on (see doWrite), without waiting.
    bool takeAnswer(std::span<const uint8_t> data);
    // The answer so far went through the parser: heads go out now (or the
    // stream is reset when the parser refused it).
    void passOnResponse(ResponseEvents& events);
    // The exchange ended its side: an answer framed by the close ends, an
    // answer cut short resets the stream.
    void finishResponse();
    // The frontend learns what the stream holds now.
    void countHeld();

    Http2Frontend* frontend_;
    const int32_t id_;
    http::Http1Parser parser_ {http::Http1Parser::Kind::Response};
    bool headSent_ = false;
    size_t counted_ = 0; // of outgoing_, in the frontend's count
    bool waitingForRoom_ = false;
};

} // namespace ostra::proxy
