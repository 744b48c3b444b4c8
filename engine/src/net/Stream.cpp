#include "net/Stream.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <utility>

namespace ostra::net {

namespace {

class TcpStream final : public Stream {
public:
    TcpStream(tcp::socket socket, std::string initialBytes)
        : socket_(std::move(socket)), pending_(std::move(initialBytes))
    {
    }
    ~TcpStream() override { close(); }

    asio::awaitable<size_t> readSome(std::span<uint8_t> buffer) override
    {
        if (!pending_.empty() && !buffer.empty()) {
            const size_t n = std::min(buffer.size(), pending_.size());
            std::copy_n(pending_.begin(), n, buffer.begin());
            pending_.erase(0, n);
            co_return n;
        }
        boost::system::error_code ec;
        size_t n = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                    asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof)
            co_return 0;
        if (ec)
            throw boost::system::system_error(ec);
        co_return n;
    }

    bool canWaitReadable() const override { return true; }

    asio::awaitable<void> waitReadable() override
    {
        if (!pending_.empty())
            co_return;
        co_await socket_.async_wait(tcp::socket::wait_read, asio::use_awaitable);
    }

    asio::awaitable<void> write(std::span<const uint8_t> data) override
    {
        co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()), asio::use_awaitable);
    }

    asio::awaitable<void> shutdownSend() override
    {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
    }

    void close() override
    {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    tcp::socket& socket() override { return socket_; }

    std::string takeUnread() override { return std::exchange(pending_, {}); }

private:
    tcp::socket socket_;
    std::string pending_; // read before the stream was made, handed out first
};

} // namespace

std::unique_ptr<Stream> makeTcpStream(tcp::socket socket, std::string initialBytes)
{
    return std::make_unique<TcpStream>(std::move(socket), std::move(initialBytes));
}

std::string formatAddress(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::string formatEndpoint(const tcp::endpoint& endpoint)
{
    std::string host = formatAddress(endpoint.address());
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return host + ":" + std::to_string(endpoint.port());
}

} // namespace ostra::net
