#pragma once

// Plays a server's bytes into the HTTP/2 glue towards servers (Http2Backend
// and its streams) and checks what the exchanges read from it, for the
// glue's tests and its fuzz target.
//
// Input format (also of the files in corpus/http2/): one byte of settings,
// then the server's bytes. The low six bits of the first byte give the size
// of each read (times 97; 0: everything at once), the high two how many
// requests go out before them (one to four; the even ones GET, the odd ones
// POST with a small body).
//
// What the exchanges read must always be HTTP/1.1 that our own parser takes
// without a fault, and an answer that ends cleanly must be whole.

#include "http/Http1Parser.h"
#include "net/Connector.h"
#include "ScriptedStream.h"
#include "net/Stream.h"
#include "proxy/Http2Backend.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::proxy::playbook {

using ScriptedServer = fuzzing::ScriptedStream;

// Checks what one exchange reads: parse faults and clean ends of answers
// that are not whole become the answer.
struct AnswerCheck final : http::Http1Parser::Sink {
    void onResponseHead(http::ResponseHead&&) override {}
    void onError(const http::ParseError& error) override
    {
        fault = "the answer is not valid HTTP/1.1: " + error.message;
    }
    void onMessageComplete() override { complete = true; }
    std::string fault;
    bool complete = false;
};

inline boost::asio::awaitable<void> exchange(net::Connection connection, int index, std::string& fault)
{
    const bool post = index % 2 == 1;
    const std::string method = post ? "POST" : "GET";
    const std::string request = method + " /" + std::to_string(index) + " HTTP/1.1\r\nHost: fuzz.test\r\n"
                                + (post ? "Content-Length: 5\r\n\r\nhello" : "\r\n");
    net::Stream& stream = *connection.stream;
    http::Http1Parser parser(http::Http1Parser::Kind::Response);
    parser.setRequestMethod(method);
    AnswerCheck check;
    try {
        co_await stream.write(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
        std::vector<uint8_t> buffer(4096);
        auto& h2 = static_cast<Http2ServerStream&>(stream);
        bool headTaken = false;
        for (;;) {
            if (!headTaken) {
                // The final head comes as fields, as the exchange takes it.
                co_await stream.waitReadable();
                size_t headBytes = 0;
                if (auto head = h2.takeAnswerHead(headBytes)) {
                    headTaken = true;
                    parser.takeHead(std::move(*head), check);
                    if (!check.fault.empty())
                        break;
                    continue;
                }
            }
            const size_t n = co_await stream.readSome(buffer);
            if (n == 0) {
                parser.finish(check);
                if (check.fault.empty() && !check.complete)
                    check.fault = "a clean end of an answer that is not whole";
                break;
            }
            // Interim answers come before the final one: the parser goes on.
            size_t at = 0;
            while (at < n && check.fault.empty()) {
                at += parser.feed(std::span<const uint8_t>(buffer.data() + at, n - at), check);
                if (parser.state() == http::Http1Parser::State::Complete && at < n) {
                    check.fault = "bytes past the end of the answer";
                    break;
                }
                if (parser.state() == http::Http1Parser::State::Complete)
                    break;
            }
            if (!check.fault.empty())
                break;
        }
    } catch (const std::exception&) {
        // A stream that ended early (a reset, the connection gone) says so.
    }
    if (!check.fault.empty() && fault.empty())
        fault = "request " + std::to_string(index) + ": " + check.fault;
    connection.stream->close();
}

// "" when the invariants hold, else what broke.
inline std::string checkInvariants(std::string_view input)
{
    if (input.empty())
        return {};
    const auto settings = static_cast<uint8_t>(input[0]);
    const size_t piece = static_cast<size_t>(settings & 0x3f) * 97;
    const int requests = 1 + (settings >> 6);
    boost::asio::io_context io;
    net::Connection connection;
    connection.stream = std::make_unique<ScriptedServer>(io, std::string(input.substr(1)), piece);
    connection.http2 = true;
    auto backend = std::make_shared<Http2Backend>(std::move(connection), "https");
    std::string fault;
    int running = requests + 1;
    const auto ended = [&running](std::exception_ptr) { --running; };
    // The requests go out before the server's first bytes are read.
    for (int i = 0; i < requests; ++i)
        boost::asio::co_spawn(io, exchange(backend->openStream(), i, fault), ended);
    boost::asio::co_spawn(io, backend->run(), ended);
    // Everything ends with the server's bytes; a glue that waits on after
    // them is a fault of its own (idle timers left armed do not count).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (running > 0 && std::chrono::steady_clock::now() < deadline)
        io.run_one_until(deadline);
    if (running > 0 && fault.empty())
        fault = "the glue still waits after the server's bytes ended";
    return fault;
}

} // namespace ostra::proxy::playbook
