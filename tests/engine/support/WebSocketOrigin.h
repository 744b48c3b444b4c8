#pragma once

// A Beast WebSocket server on loopback for the proxy tests.

#include "../ProxyTestSupport.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <optional>
#include <thread>

namespace proxytest {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;

struct EchoOptions {
    std::optional<websocket::permessage_deflate> deflate;
    bool tls = false;
    // Echoes each message in three frames.
    bool fragment = false;
    // Answers each message with this many copies of it: a client that
    // receives more than it sends.
    int echoes = 1;
    // Connections served one after another (a tunnel's that never becomes
    // a WebSocket counts).
    int connections = 1;
};

// A Beast WebSocket server on 127.0.0.1 that echoes one connection's
// messages (same kind) until the client closes; Beast answers pings and the
// close itself, and lets an unasked pong go.
class EchoWebSocketOrigin {
public:
    explicit EchoWebSocketOrigin(EchoOptions options)
        : options_(std::move(options)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~EchoWebSocketOrigin()
    {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void run();
    void serveOne(tcp::socket socket);
    template <class Ws>
    void serve(Ws& ws);

    EchoOptions options_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

} // namespace proxytest
