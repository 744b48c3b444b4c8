// Compiled once: the SOCKS5 coroutines are costly to build in each test file.

#include "tests/engine/support/Socks5Server.h"

namespace ostra::test {

boost::asio::awaitable<void> pump(std::shared_ptr<socks_detail::tcp::socket> from,
                                  std::shared_ptr<socks_detail::tcp::socket> to)
{
    namespace asio = socks_detail::asio;
    std::array<char, 4096> buffer;
    boost::system::error_code ec;
    for (;;) {
        const size_t n = co_await from->async_read_some(asio::buffer(buffer),
                                                        asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        co_await asio::async_write(*to, asio::buffer(buffer.data(), n), asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
    }
    to->shutdown(socks_detail::tcp::socket::shutdown_send, ec);
}

boost::asio::awaitable<void> relay(socks_detail::tcp::socket a, socks_detail::tcp::socket b)
{
    namespace asio = socks_detail::asio;
    auto left = std::make_shared<socks_detail::tcp::socket>(std::move(a));
    auto right = std::make_shared<socks_detail::tcp::socket>(std::move(b));
    asio::co_spawn(left->get_executor(), pump(left, right), asio::detached);
    co_await pump(right, left);
}

boost::asio::awaitable<void> socksSession(socks_detail::tcp::socket client, uint16_t originPort, SocksOptions options,
                                          std::shared_ptr<SocksLog> log)
{
    namespace asio = socks_detail::asio;
    using socks_detail::tcp;
    auto readBytes = [&client](size_t n) -> asio::awaitable<std::string> {
        std::string bytes(n, '\0');
        co_await asio::async_read(client, asio::buffer(bytes), asio::use_awaitable);
        co_return bytes;
    };
    // Named byte vectors: GCC 12 miscompiles braced lists inside co_await.
    auto send = [&client](const std::vector<uint8_t>& bytes) -> asio::awaitable<void> {
        co_await asio::async_write(client, asio::buffer(bytes), asio::use_awaitable);
    };

    const std::string hello = co_await readBytes(2);
    const std::string methods = co_await readBytes(static_cast<uint8_t>(hello[1]));
    log->methods.assign(methods.begin(), methods.end());
    const uint8_t method = options.credentials ? 2 : 0;
    if (std::find(log->methods.begin(), log->methods.end(), method) == log->methods.end()) {
        const std::vector<uint8_t> noMethod {5, 0xFF};
        co_await send(noMethod);
        co_return;
    }
    const std::vector<uint8_t> choice {5, method};
    co_await send(choice);
    if (options.credentials) {
        const std::string version = co_await readBytes(1);
        const std::string usernameLength = co_await readBytes(1);
        log->username = co_await readBytes(static_cast<uint8_t>(usernameLength[0]));
        const std::string passwordLength = co_await readBytes(1);
        log->password = co_await readBytes(static_cast<uint8_t>(passwordLength[0]));
        const bool accepted = version[0] == 1 && log->username == options.credentials->first
                              && log->password == options.credentials->second;
        const std::vector<uint8_t> status {1, static_cast<uint8_t>(accepted ? 0 : 1)};
        co_await send(status);
        if (!accepted)
            co_return;
    }
    const std::string request = co_await readBytes(4);
    log->addressType = static_cast<uint8_t>(request[3]);
    if (log->addressType == 1) {
        const std::string raw = co_await readBytes(4);
        asio::ip::address_v4::bytes_type b;
        std::copy(raw.begin(), raw.end(), b.begin());
        log->address = asio::ip::address_v4(b).to_string();
    } else if (log->addressType == 4) {
        const std::string raw = co_await readBytes(16);
        asio::ip::address_v6::bytes_type b;
        std::copy(raw.begin(), raw.end(), b.begin());
        log->address = asio::ip::address_v6(b).to_string();
    } else {
        const std::string length = co_await readBytes(1);
        log->address = co_await readBytes(static_cast<uint8_t>(length[0]));
    }
    const std::string port = co_await readBytes(2);
    log->port = static_cast<uint16_t>(static_cast<uint8_t>(port[0]) << 8 | static_cast<uint8_t>(port[1]));
    if (options.gate) {
        options.gate->arrive();
        asio::steady_timer wait(client.get_executor());
        for (int i = 0; i < 12000 && !options.gate->isOpen(); ++i) {
            wait.expires_after(std::chrono::milliseconds(5));
            co_await wait.async_wait(asio::use_awaitable);
        }
    }
    if (options.replyCode != 0) {
        const std::vector<uint8_t> refusal {5, options.replyCode, 0, 1, 0, 0, 0, 0, 0, 0};
        co_await send(refusal);
        co_return;
    }
    tcp::socket origin(client.get_executor());
    if (originPort != 0) {
        co_await origin.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), originPort),
                                      asio::use_awaitable);
    } else {
        tcp::resolver resolver(client.get_executor());
        const auto endpoints = co_await resolver.async_resolve(log->address, std::to_string(log->port),
                                                               asio::use_awaitable);
        boost::system::error_code ec;
        co_await asio::async_connect(origin, endpoints, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            const std::vector<uint8_t> refused {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
            co_await send(refused);
            co_return;
        }
    }
    // Bound to a name, as some proxies answer: the client must read past it.
    const std::vector<uint8_t> success {5, 0, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0x1F, 0x90};
    co_await send(success);
    co_await relay(std::move(client), std::move(origin));
}

Socks5Server::Socks5Server(SocksOptions options)
    : options_(std::move(options))
    , acceptor_(io_, socks_detail::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
{
    boost::asio::co_spawn(io_, acceptLoop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}
Socks5Server::~Socks5Server()
{
    io_.stop();
    thread_.join();
}

boost::asio::awaitable<void> Socks5Server::acceptLoop()
{
    for (;;) {
        auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
        auto log = logs_.emplace_back(std::make_shared<SocksLog>());
        boost::asio::co_spawn(io_, session(std::move(socket), log), boost::asio::detached);
    }
}

boost::asio::awaitable<void> Socks5Server::session(socks_detail::tcp::socket socket, std::shared_ptr<SocksLog> log)
{
    try {
        co_await socksSession(std::move(socket), options_.redirectPort, options_, log);
    } catch (const std::exception&) {
    }
    ++finished_;
}

} // namespace ostra::test
