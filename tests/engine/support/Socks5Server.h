#pragma once

// A SOCKS5 proxy for tests (RFC 1928, user name and password by RFC 1929),
// written with Boost.Asio: it records what it was asked and relays the bytes
// to a port on 127.0.0.1 chosen by the test, or to the target asked for.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ostra::test {

namespace socks_detail {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
} // namespace socks_detail

// Copies one direction until it ends, then ends the other side's sending.
boost::asio::awaitable<void> pump(std::shared_ptr<socks_detail::tcp::socket> from,
                                  std::shared_ptr<socks_detail::tcp::socket> to);

// Relays both ways until both directions ended.
boost::asio::awaitable<void> relay(socks_detail::tcp::socket a, socks_detail::tcp::socket b);

// Holds every session once it has read its request, until released (or a
// minute passed), so that a test can act while its client waits.
class SocksGate {
public:
    void release() { open_ = true; }
    bool isOpen() const { return open_; }
    // Sessions that reached the gate so far.
    int arrived() const { return arrived_; }
    void arrive() { ++arrived_; }
    // Waits (20 s at most) until `count` sessions reached the gate.
    bool waitForArrivals(int count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (arrived_ < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::atomic<bool> open_ {false};
    std::atomic<int> arrived_ {0};
};

struct SocksOptions {
    std::optional<std::pair<std::string, std::string>> credentials {}; // required when set
    uint8_t replyCode = 0;
    uint16_t redirectPort = 0; // not 0: every request goes to this port on 127.0.0.1
    std::shared_ptr<SocksGate> gate {};
};

inline SocksOptions requiringCredentials(std::string user, std::string password)
{
    SocksOptions options;
    options.credentials = std::make_pair(std::move(user), std::move(password));
    return options;
}

inline SocksOptions replying(uint8_t code)
{
    SocksOptions options;
    options.replyCode = code;
    return options;
}

struct SocksLog {
    std::vector<uint8_t> methods;
    std::string username;
    std::string password;
    uint8_t addressType = 0;
    std::string address;
    uint16_t port = 0;
};

// One client of the proxy. Every request goes to 127.0.0.1:`originPort`,
// whatever it names; with `originPort` 0, to the host (resolved here) and
// port it names.
boost::asio::awaitable<void> socksSession(socks_detail::tcp::socket client, uint16_t originPort, SocksOptions options,
                                          std::shared_ptr<SocksLog> log);

// A SOCKS5 proxy on 127.0.0.1 with its own thread, relaying to the targets
// its clients name, or with `options.redirectPort` to that port on 127.0.0.1
// whatever they name (names that resolve nowhere included).
class Socks5Server {
public:
    explicit Socks5Server(SocksOptions options = {});
    ~Socks5Server();
    Socks5Server(const Socks5Server&) = delete;
    Socks5Server& operator=(const Socks5Server&) = delete;

    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // Sessions that ended, however.
    int finished() const { return finished_; }

    // What each client asked so far, read on the server's thread.
    std::vector<SocksLog> logs()
    {
        std::promise<std::vector<SocksLog>> answer;
        boost::asio::post(io_, [this, &answer] {
            std::vector<SocksLog> out;
            for (const auto& log : logs_)
                out.push_back(*log);
            answer.set_value(std::move(out));
        });
        return answer.get_future().get();
    }

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> session(socks_detail::tcp::socket socket, std::shared_ptr<SocksLog> log);

    SocksOptions options_;
    boost::asio::io_context io_;
    socks_detail::tcp::acceptor acceptor_;
    std::thread thread_;
    std::vector<std::shared_ptr<SocksLog>> logs_;
    std::atomic<int> finished_ {0};
};

} // namespace ostra::test
