#pragma once

// Plays a client's bytes into the HTTP/2 glue towards clients
// (Http2Frontend and its channels) and checks what the exchanges read from
// it, for the glue's tests and its fuzz target.
//
// Input format (also of the files in corpus/http2-client/): one byte of
// settings, then the client's frames (the connection preface is sent
// before them). The low six bits of the first byte give the size of each
// read (times 97; 0: everything at once), the high two how the exchanges
// answer: 0 after the whole request, 1 before reading it, 2 chunked with
// trailers after it, 3 not at all.
//
// What the exchanges get (the head as fields, then the body's bytes) must
// always be HTTP/1.1 that our own parser takes without a fault (beyond its
// size limits), a request that ends cleanly must be whole, and everything
// must end once the client's bytes did.

#include "http/Http1Parser.h"
#include "ScriptedStream.h"
#include "net/Stream.h"
#include "proxy/Http2Channel.h"
#include "proxy/Http2Frontend.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::proxy::clientplaybook {

inline constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

using ScriptedClient = fuzzing::ScriptedStream;

// Checks what one exchange reads.
struct RequestCheck final : http::Http1Parser::Sink {
    void onError(const http::ParseError& error) override
    {
        using Code = http::ParseErrorCode;
        // A client may send more than our HTTP/1.1 limits take: the real
        // exchange answers that as it would on HTTP/1.1.
        if (error.code == Code::StartLineTooLong || error.code == Code::HeadTooLarge
            || error.code == Code::TooManyHeaderFields || error.code == Code::TrailersTooLarge)
            return;
        fault = "the request is not valid HTTP/1.1: " + error.message;
    }
    void onMessageComplete() override { complete = true; }
    std::string fault;
    bool complete = false;
};

inline boost::asio::awaitable<void> writeText(net::Stream& stream, std::string_view text)
{
    co_await stream.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline boost::asio::awaitable<void> serveExchange(std::shared_ptr<Http2Channel> channel, ReceivedRequest received,
                                                  int mode, std::string& fault, int& running)
{
    http::Http1Parser parser(http::Http1Parser::Kind::Request);
    RequestCheck check;
    // The head comes as fields, its body through the channel.
    if (!received.head)
        check.fault = "a stream's exchange got no head";
    else
        parser.takeHead(std::move(*received.head), check);
    const std::string_view whole = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    const std::string_view chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "5\r\nhello\r\n0\r\ngrpc-status: 0\r\n\r\n";
    try {
        if (mode == 1)
            co_await writeText(*channel, whole);
        std::vector<uint8_t> buffer(4096);
        bool reading = parser.state() == http::Http1Parser::State::Head
                       || parser.state() == http::Http1Parser::State::Body;
        while (reading) {
            const size_t n = co_await channel->readSome(buffer);
            if (n == 0) {
                parser.finish(check);
                if (check.fault.empty() && !check.complete && parser.state() != http::Http1Parser::State::Failed
                    && parser.state() != http::Http1Parser::State::Tunnel)
                    check.fault = "a request that ended cleanly is not whole";
                break;
            }
            size_t at = 0;
            while (at < n && reading) {
                at += parser.feed(std::span<const uint8_t>(buffer.data() + at, n - at), check);
                const auto state = parser.state();
                if (state == http::Http1Parser::State::Complete && at < n)
                    check.fault = "bytes past the end of the request";
                if (state != http::Http1Parser::State::Head && state != http::Http1Parser::State::Body)
                    reading = false;
            }
        }
        if (mode == 0)
            co_await writeText(*channel, whole);
        else if (mode == 2)
            co_await writeText(*channel, chunked);
        if (mode != 3)
            co_await channel->shutdownSend();
    } catch (const std::exception&) {
        // A stream that ended early (a reset, the connection gone) says so.
    }
    if (!check.fault.empty() && fault.empty())
        fault = check.fault;
    channel->close();
    --running;
}

class ScriptedClientSide final : public Http2ClientSide {
public:
    ScriptedClientSide(boost::asio::io_context& io, std::string bytes, size_t piece, int mode, std::string& fault,
                       int& running)
        : executor_(io.get_executor())
        , client_(io, std::move(bytes), piece)
        , mode_(mode)
        , fault_(fault)
        , running_(running)
    {
    }

    const boost::asio::any_io_executor& executor() const override { return executor_; }
    net::Stream& client() override { return client_; }
    std::string takeEarlyBytes() override { return {}; }
    void setIdle(bool) override {}
    bool isAborted() const override { return false; }
    bool inTunnel() const override { return true; }
    std::shared_ptr<void> startExchange(std::shared_ptr<Http2Channel> channel, ReceivedRequest received) override
    {
        ++running_;
        boost::asio::co_spawn(executor_, serveExchange(channel, std::move(received), mode_, fault_, running_),
                              boost::asio::detached);
        return channel;
    }
    void abortExchange(const std::shared_ptr<void>&) override {}
    void clientEnded(const std::shared_ptr<void>&, const std::string&) override {}

private:
    boost::asio::any_io_executor executor_;
    ScriptedClient client_;
    int mode_;
    std::string& fault_;
    int& running_;
};

// "" when the invariants hold, else what broke.
inline std::string checkInvariants(std::string_view input)
{
    if (input.empty())
        return {};
    const auto settings = static_cast<uint8_t>(input[0]);
    const size_t piece = static_cast<size_t>(settings & 0x3f) * 97;
    const int mode = settings >> 6;
    std::string fault;
    int running = 1;
    auto io = std::make_unique<boost::asio::io_context>();
    auto side = std::make_unique<ScriptedClientSide>(*io, std::string(kPreface) + std::string(input.substr(1)), piece,
                                                     mode, fault, running);
    auto frontend = std::make_shared<Http2Frontend>(*side);
    // run() holds the frontend once it starts; until then this does.
    boost::asio::co_spawn(*io, frontend->run(), [&running](std::exception_ptr) { --running; });
    // Everything ends with the client's bytes; a glue that waits on after
    // them is a fault of its own (idle timers left armed do not count).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (running > 0 && std::chrono::steady_clock::now() < deadline)
        io->run_one_until(deadline);
    if (running > 0) {
        // What still waits refers to the client side: both are left as they
        // are (the fault ends the run).
        io.release();
        side.release();
        new std::shared_ptr<Http2Frontend>(std::move(frontend));
        return fault.empty() ? "the glue still waits after the client's bytes ended" : fault;
    }
    frontend.reset();
    side.reset(); // its socket goes while its io_context is there
    io.reset();
    return fault;
}

} // namespace ostra::proxy::clientplaybook
