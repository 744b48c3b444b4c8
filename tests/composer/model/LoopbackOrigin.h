#pragma once

// An origin server on 127.0.0.1 for the composer's calls: one request per
// connection (head and Content-Length body), answered as the responder says;
// plain, or TLS with a self-signed certificate.

#include "tls/CertificateAuthority.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vardun::testing {

struct OriginReply {
    std::string bytes; // written, then the connection is closed
    bool hang = false; // nothing is written; the connection stays open
};

inline OriginReply originAnswer(int status, const std::string& extraHeaders = {}, const std::string& body = {})
{
    return {"HTTP/1.1 " + std::to_string(status) + " X\r\n" + extraHeaders
            + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body};
}

class LoopbackOrigin {
public:
    using Responder = std::function<OriginReply(const std::string& request)>;
    enum class Security { plain, selfSignedTLS };

    explicit LoopbackOrigin(Responder responder, Security security = Security::plain)
        : responder_(std::move(responder))
        , acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        if (security == Security::selfSignedTLS) {
            const auto certificate = ostra::tls::generateCertificateAuthority({"", "Vardun Tests", "", "127.0.0.1"});
            tls_ = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
            SSL_CTX_use_certificate(tls_->native_handle(), certificate.x509());
            SSL_CTX_use_PrivateKey(tls_->native_handle(), certificate.privateKey());
        }
        boost::asio::co_spawn(io_, acceptLoop(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~LoopbackOrigin()
    {
        io_.stop();
        thread_.join();
    }

    QString url(const char* path = "/") const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(acceptor_.local_endpoint().port())
            .arg(QLatin1String(path));
    }
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    boost::asio::awaitable<void> acceptLoop()
    {
        for (;;) {
            auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
            boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
        }
    }

    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket)
    {
        try {
            if (!tls_) {
                co_await session(socket);
                boost::system::error_code ignored;
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
                co_return;
            }
            boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(std::move(socket), *tls_);
            co_await stream.async_handshake(boost::asio::ssl::stream_base::server, boost::asio::use_awaitable);
            co_await session(stream);
        } catch (const std::exception&) {
            // A client that gave up or refused our certificate.
        }
    }

    template <class S>
    boost::asio::awaitable<void> session(S& stream)
    {
        namespace asio = boost::asio;
        std::string data;
        const size_t headEnd = co_await asio::async_read_until(stream, asio::dynamic_buffer(data), "\r\n\r\n",
                                                               asio::use_awaitable);
        const size_t total = headEnd + contentLength(data.substr(0, headEnd));
        if (data.size() < total)
            co_await asio::async_read(stream, asio::dynamic_buffer(data), asio::transfer_exactly(total - data.size()),
                                      asio::use_awaitable);
        const std::string request = data.substr(0, total);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const OriginReply reply = responder_(request);
        if (reply.hang) {
            char byte;
            boost::system::error_code ec;
            co_await stream.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        co_await asio::async_write(stream, asio::buffer(reply.bytes), asio::use_awaitable);
    }

    static size_t contentLength(const std::string& head)
    {
        std::string lower = head;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    Responder responder_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace vardun::testing
