#pragma once

// One HTTP/2 stream of a client, seen by an ordinary exchange as a client
// connection speaking HTTP/1.1: reads give the request as an HTTP/1.1 head
// and body, writes take the HTTP/1.1 answer, which goes back to the client
// as HEADERS and DATA frames. Both directions hold at most about one window
// of bytes: the client's DATA is given back to its window only once the
// exchange read it, and a write waits while the client has not taken what
// the last one left.

#include "http/Http1Parser.h"
#include "net/Stream.h"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostra::proxy {

class Http2Frontend;

class Http2Channel final : public net::Stream {
public:
    // Response bytes held for the client at most before a write waits.
    static constexpr size_t kResponseHeld = 64 * 1024;

    // `requestMethod`: the answer to a HEAD has no body.
    Http2Channel(const boost::asio::any_io_executor& executor, Http2Frontend& frontend, int32_t id,
                 std::string requestMethod);
    ~Http2Channel() override;

    // From the frontend, as the client's frames come. `windowBytes` of what
    // is pushed counts against the client's window and is given back once
    // read.
    void pushRequest(std::string_view bytes, size_t windowBytes = 0);
    void endRequest();
    // The stream ended early (a reset, the connection gone): reads and
    // writes fail with `reason` from now on.
    void fail(std::string reason);
    // The frontend is gone or the stream closed: nothing more is asked of it.
    void detach() { frontend_ = nullptr; }

    // For the frontend's DATA frames: copies up to `length` bytes of the
    // answer's body. Answers the count and whether the body ended.
    struct Piece {
        size_t size = 0;
        bool end = false;
    };
    Piece takeBody(uint8_t* into, size_t length);
    bool hasBody() const { return !body_.empty() || bodyEnded_; }
    // The answer's trailers, once its body ended (taken once).
    std::vector<http::HeaderField> takeTrailers() { return std::move(trailers_); }
    // The final head went out and its body was passed on whole.
    bool answered() const { return headSent_ && bodyEnded_ && body_.empty(); }

    boost::asio::awaitable<void> shutdownSend() override;
    void close() override;
    net::tcp::socket& socket() override { return socket_; }

protected:
    boost::asio::awaitable<size_t> doReadSome(std::span<uint8_t> buffer, boost::asio::cancellation_slot slot) override;
    boost::asio::awaitable<void> doWrite(std::span<const uint8_t> data, boost::asio::cancellation_slot slot) override;

private:
    struct ResponseEvents;
    // Waits on `timer` until wake() (false) or a cancellation (true).
    boost::asio::awaitable<bool> sleep(boost::asio::steady_timer& timer, uint64_t& wakes,
                                       boost::asio::cancellation_slot slot);
    static void wake(boost::asio::steady_timer& timer, uint64_t& wakes);
    // The answer so far went through the parser: heads go out now.
    void passOnResponse(ResponseEvents& events);
    // The exchange ended its side: an answer framed by the close ends, an
    // answer cut short resets the stream.
    void finishResponse();

    Http2Frontend* frontend_;
    const int32_t id_;
    net::tcp::socket socket_; // never opened: streams answer their executor through it

    // The request: bytes not read yet, and the window each read gives back.
    std::string request_;
    size_t requestRead_ = 0;
    uint64_t requestPushed_ = 0; // bytes pushed in all
    uint64_t requestTaken_ = 0;  // bytes read in all
    struct Credit {
        uint64_t through; // once reads got this far
        size_t bytes;     // of the client's window go back
    };
    std::deque<Credit> credits_;
    bool requestEnded_ = false;
    std::optional<std::string> failure_;
    bool closed_ = false;

    // The answer.
    http::Http1Parser parser_ {http::Http1Parser::Kind::Response};
    std::string body_; // not taken by a DATA frame yet
    std::vector<http::HeaderField> trailers_;
    bool headSent_ = false;
    bool bodyEnded_ = false;

    boost::asio::steady_timer readable_;
    boost::asio::steady_timer writable_;
    uint64_t readWakes_ = 0;
    uint64_t writeWakes_ = 0;
};

} // namespace ostra::proxy
