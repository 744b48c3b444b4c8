#pragma once

// A connection whose bytes are given up front, read in pieces of a chosen
// size (0: as much as asked), then its end; what is written to it is
// dropped. The HTTP/2 playbooks play a server's or a client's bytes with it.

#include "net/Stream.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstring>
#include <string>

namespace ostra::proxy::fuzzing {

class ScriptedStream final : public net::Stream {
public:
    ScriptedStream(boost::asio::io_context& io, std::string bytes, size_t piece)
        : socket_(io), bytes_(std::move(bytes)), piece_(piece)
    {
    }

    boost::asio::awaitable<void> shutdownSend() override { co_return; }
    void close() override { closed_ = true; }
    net::tcp::socket& socket() override { return socket_; }

protected:
    boost::asio::awaitable<size_t> doReadSome(std::span<uint8_t> buffer, boost::asio::cancellation_slot) override
    {
        if (closed_)
            throw boost::system::system_error(boost::asio::error::operation_aborted);
        size_t n = std::min(buffer.size(), bytes_.size() - at_);
        if (piece_ > 0)
            n = std::min(n, piece_);
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        co_return n;
    }
    boost::asio::awaitable<void> doWrite(std::span<const uint8_t>, boost::asio::cancellation_slot) override
    {
        if (closed_)
            throw boost::system::system_error(boost::asio::error::broken_pipe);
        co_return;
    }

private:
    net::tcp::socket socket_;
    std::string bytes_;
    size_t at_ = 0;
    size_t piece_;
    bool closed_ = false;
};

} // namespace ostra::proxy::fuzzing
