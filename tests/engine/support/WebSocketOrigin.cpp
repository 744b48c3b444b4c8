// Compiled once: Beast's server side is costly to build in each test file.

#include "tests/engine/support/WebSocketOrigin.h"

namespace proxytest {

void EchoWebSocketOrigin::run()
{
    for (int i = 0; i < options_.connections; ++i) {
        tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec)
            return; // closed
        serveOne(std::move(socket));
    }
}

void EchoWebSocketOrigin::serveOne(tcp::socket socket)
{
    try {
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
void EchoWebSocketOrigin::serve(Ws& ws)
{
    if (options_.deflate)
        ws.set_option(*options_.deflate);
    ws.accept();
    for (;;) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        ws.text(ws.got_text());
        for (int echo = 0; echo < options_.echoes; ++echo) {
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
}

} // namespace proxytest
