#include "proxy/Http2Session.h"

#include "net/Stream.h"
#include "runtime/Log.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nghttp2/nghttp2.h>

#include <string>
#include <vector>

namespace ostra::proxy {

namespace asio = boost::asio;

namespace {

// Once a connection: a few lines a minute.
runtime::LimitedLog http2ConnectionEnds("Engine.Proxy");

} // namespace

Http2Session::Http2Session(const asio::any_io_executor& executor, Clock::duration idle, std::string_view peerKind)
    : idle_(idle), peerKind_(peerKind), wakeWriter_(executor, asio::steady_timer::time_point::max())
{
}

void Http2Session::kick()
{
    writerKicked_ = true;
    wakeWriter_.cancel();
}

asio::awaitable<void> Http2Session::readFrames(net::Stream& peer)
{
    std::vector<uint8_t> buffer(kReadBytes);
    PeerSilence silence;
    Clock::duration wait = idle_;
    try {
        while (reading_ && nghttp2_session_want_read(session_)) {
            beforeRead();
            const auto read = co_await peer.readSomeWithin(buffer, wait);
            afterRead();
            wait = idle_;
            if (read.end == net::OpEnd::timedOut) {
                // The read began before the last stream was done with: the
                // connection is idle from then on.
                const auto withoutStreams = Clock::now() - streamsEnded_;
                if (!hasStreams() && withoutStreams < idle_) {
                    wait = idle_ - withoutStreams;
                    continue;
                }
                if (hasStreams() && silence.stillTaking(writes_))
                    continue;
                if (hasStreams() && !silence.pinged()) {
                    // Streams wait for a slow answer: a PING keeps the
                    // connection alive through whatever sits between, and
                    // its answer shows the peer is still there.
                    nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
                    silence.ping(writes_);
                    kick();
                    continue;
                }
                // Idle, or gone silent (the PING unanswered): the peer is
                // told, and no more streams go on this connection.
                nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
                kick();
                break;
            }
            if (read.end != net::OpEnd::done || read.value == 0)
                break;
            silence.heard();
            const bool goOn = takeFrames(std::span<const uint8_t>(buffer.data(), read.value));
            kick();
            if (!goOn)
                break;
        }
    } catch (const std::exception& e) {
        // A reset or a close ends the connection as an end does; the
        // streams fail with it, each flow saying so.
        http2ConnectionEnds.log(runtime::LogLevel::debug,
                                "reading from an HTTP/2 " + std::string(peerKind_) + " failed: " + describe(e));
    }
    readingEnded();
    reading_ = false;
    kick();
}

asio::awaitable<void> Http2Session::writeFrames(net::Stream& peer)
{
    std::vector<uint8_t> batch;
    bool sentAll = false;
    try {
        for (;;) {
            takeReadyFrames(session_, batch);
            if (!batch.empty()) {
                const net::OpEnd end = co_await peer.writeWithin(batch, timeouts::write);
                if (end != net::OpEnd::done)
                    break;
                ++writes_;
                continue;
            }
            if (!reading_ || sendingOver()) {
                sentAll = true;
                break;
            }
            if (!writerKicked_) {
                // An idle connection keeps no large batch of earlier frames.
                if (batch.capacity() > kKeptBatchBytes)
                    batch = {};
                // Without streams for a while, the kept memory goes too.
                const bool trims = quiet() && (memory_.keptBytes() > 0 || keepsSpares());
                wakeWriter_.expires_at(trims ? asio::steady_timer::clock_type::now() + Http2Memory::kTrimAfter
                                             : asio::steady_timer::time_point::max());
                boost::system::error_code ec;
                co_await wakeWriter_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (trims && !ec && !writerKicked_ && quiet())
                    trim();
            }
            writerKicked_ = false;
        }
    } catch (const std::exception& e) {
        http2ConnectionEnds.log(runtime::LogLevel::debug,
                                "writing to an HTTP/2 " + std::string(peerKind_) + " failed: " + describe(e));
    }
    writingEnded(sentAll);
}

} // namespace ostra::proxy
