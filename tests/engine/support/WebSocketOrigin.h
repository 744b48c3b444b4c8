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
};

// A Beast WebSocket server on 127.0.0.1 that echoes one connection's
// messages (same kind) until the client closes; Beast answers pings and the
// close itself.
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
    void run()
    {
        try {
            tcp::socket socket(io_);
            acceptor_.accept(socket);
            if (!options_.tls) {
                websocket::stream<tcp::socket> ws(std::move(socket));
                serve(ws);
                return;
            }
            ssl::context context(ssl::context::tls_server);
            const auto leaf = ostra::tls::makeLeafCertificate("127.0.0.1", *authorities().origin);
            SSL_CTX_use_certificate(context.native_handle(), leaf.x509());
            SSL_CTX_use_PrivateKey(context.native_handle(), leaf.privateKey());
            websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), context);
            ws.next_layer().handshake(ssl::stream_base::server);
            serve(ws);
        } catch (const std::exception&) {
            // the client closed
        }
    }

    template <class Ws>
    void serve(Ws& ws)
    {
        if (options_.deflate)
            ws.set_option(*options_.deflate);
        ws.accept();
        for (;;) {
            beast::flat_buffer buffer;
            ws.read(buffer);
            ws.text(ws.got_text());
            if (!options_.fragment) {
                ws.write(buffer.data());
                continue;
            }
            const std::string message = beast::buffers_to_string(buffer.data());
            const size_t third = message.size() / 3;
            ws.write_some(false, asio::buffer(message.substr(0, third)));
            ws.write_some(false, asio::buffer(message.substr(third, third)));
            ws.write_some(true, asio::buffer(message.substr(2 * third)));
        }
    }

    EchoOptions options_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

} // namespace proxytest
