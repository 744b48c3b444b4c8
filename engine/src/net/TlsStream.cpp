#include "net/TlsStream.h"

#include "net/Idna.h"
#include "net/TlsClient.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>

namespace ostra::net {

namespace {

// The socket under the TLS layer: bytes that were read from it before TLS
// took over are read again first.
class PrefixedSocket {
public:
    using executor_type = tcp::socket::executor_type;
    using lowest_layer_type = tcp::socket::lowest_layer_type;

    PrefixedSocket(tcp::socket socket, std::string prefix) : socket_(std::move(socket)), prefix_(std::move(prefix)) {}

    executor_type get_executor() { return socket_.get_executor(); }
    lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }
    tcp::socket& socket() { return socket_; }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token)
    {
        return asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
            [this](auto handler, const MutableBuffers& target) {
                if (prefix_.empty()) {
                    socket_.async_read_some(target, std::move(handler));
                    return;
                }
                const size_t n = asio::buffer_copy(target, asio::buffer(prefix_));
                prefix_.erase(0, n);
                auto executor = asio::get_associated_executor(handler, socket_.get_executor());
                asio::post(executor, [handler = std::move(handler), n]() mutable {
                    std::move(handler)(boost::system::error_code(), n);
                });
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token)
    {
        return socket_.async_write_some(buffers, std::forward<Token>(token));
    }

private:
    tcp::socket socket_;
    std::string prefix_;
};

std::string describeFailure(const boost::system::error_code& ec, SSL* ssl, const char* peer)
{
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
        return std::string("certificate verify failed (") + X509_verify_cert_error_string(verify) + ")";
    if (ec == asio::ssl::error::stream_truncated || ec == asio::error::eof)
        return std::string("the ") + peer + " closed the connection during the handshake";
    if (ec.category() == asio::error::get_ssl_category()) {
        if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value())))
            return reason;
    }
    return ec.message();
}

} // namespace

struct TlsStream::Impl {
    Impl(tcp::socket socket, SSL* ssl, std::string prefix)
        : stream(PrefixedSocket(std::move(socket), std::move(prefix)), ssl)
    {
    }
    asio::ssl::stream<PrefixedSocket> stream;
};

TlsStream::TlsStream(tcp::socket socket, SSL_CTX* context, std::string initialBytes)
{
    SSL* ssl = SSL_new(context);
    if (!ssl) {
        ERR_clear_error();
        throw std::runtime_error("could not start a TLS session");
    }
    impl_ = std::make_unique<Impl>(std::move(socket), ssl, std::move(initialBytes));
}

TlsStream::~TlsStream()
{
    close();
}

SSL* TlsStream::nativeHandle() const
{
    return impl_->stream.native_handle();
}

void TlsStream::offerResumption(std::string server)
{
    resumptionServer_ = std::move(server);
    net::offerResumption(nativeHandle(), resumptionServer_);
}

asio::awaitable<void> TlsStream::handshakeAsClient(std::string_view sni, std::string_view verifyHost)
{
    SSL* ssl = nativeHandle();
    if (!sni.empty() && SSL_set_tlsext_host_name(ssl, std::string(sni).c_str()) != 1) {
        ERR_clear_error();
        throw TlsError("the server name cannot be sent", X509_V_OK);
    }
    if (!verifyHost.empty()) {
        const std::string host(verifyHost);
        bool set = false;
        if (isIpLiteral(host)) {
            set = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
        } else {
            SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            set = SSL_set1_host(ssl, host.c_str()) == 1;
        }
        if (!set) {
            ERR_clear_error();
            throw TlsError("the host name cannot be checked", X509_V_OK);
        }
    }
    co_await handshake(false);
}

asio::awaitable<void> TlsStream::handshakeWithoutVerification(std::string_view sni)
{
    SSL* ssl = nativeHandle();
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    // A variable, not {}: GCC 12 miscompiles a braced list inside an awaited call.
    const std::string_view noHostCheck;
    co_await handshakeAsClient(sni, noHostCheck);
}

asio::awaitable<void> TlsStream::handshakeAsServer()
{
    co_await handshake(true);
}

asio::awaitable<OpEnd> TlsStream::handshakeAsServerWithin(Clock::duration timeout)
{
    return readingWithin(timeout, [this](asio::cancellation_slot slot) { return handshake(true, slot); });
}

asio::awaitable<void> TlsStream::handshake(bool asServer, asio::cancellation_slot slot)
{
    boost::system::error_code ec;
    const auto side = asServer ? asio::ssl::stream_base::server : asio::ssl::stream_base::client;
    if (slot.is_connected())
        co_await impl_->stream.async_handshake(
            side, asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
    else
        co_await impl_->stream.async_handshake(side, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted)
        throw boost::system::system_error(ec);
    // asio knows no pause: it ends the handshake with unexpected_result.
    if (ec == asio::ssl::error::unexpected_result && asServer && pausedAfterClientHello())
        co_return;
    if (ec) {
        SSL* ssl = nativeHandle();
        std::string message = describeFailure(ec, ssl, asServer ? "client" : "server");
        const long verify = SSL_get_verify_result(ssl);
        const bool closed = ec == asio::ssl::error::stream_truncated || ec == asio::error::eof;
        ERR_clear_error();
        throw TlsError(message, verify, closed);
    }
    established_ = true;
    switch (SSL_version(nativeHandle())) {
    case TLS1_3_VERSION:
        tlsVersion_ = 3;
        break;
    case TLS1_2_VERSION:
        tlsVersion_ = 2;
        break;
    default:
        tlsVersion_ = 0;
    }
}

bool TlsStream::pausedAfterClientHello() const
{
    return !established_ && SSL_want_client_hello_cb(nativeHandle());
}

std::optional<std::string> TlsStream::sniHost() const
{
    const char* name = SSL_get_servername(nativeHandle(), TLSEXT_NAMETYPE_host_name);
    if (!name)
        return std::nullopt;
    return std::string(name);
}

std::string TlsStream::alpnProtocol() const
{
    const unsigned char* data = nullptr;
    unsigned int len = 0;
    SSL_get0_alpn_selected(nativeHandle(), &data, &len);
    return data ? std::string(reinterpret_cast<const char*>(data), len) : std::string();
}

asio::awaitable<size_t> TlsStream::doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot)
{
    boost::system::error_code ec;
    size_t n = 0;
    if (slot.is_connected())
        n = co_await impl_->stream.async_read_some(
            asio::buffer(buffer.data(), buffer.size()),
            asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
    else
        n = co_await impl_->stream.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                   asio::redirect_error(asio::use_awaitable, ec));
    // A peer that closes without close_notify ends the stream as well: many
    // servers do, and the HTTP framing tells whether anything was cut short.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        co_return 0;
    if (ec)
        throw boost::system::system_error(ec);
    co_return n;
}

asio::awaitable<void> TlsStream::doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot)
{
    if (slot.is_connected())
        co_await asio::async_write(impl_->stream, asio::buffer(data.data(), data.size()),
                                   asio::bind_cancellation_slot(slot, asio::use_awaitable));
    else
        co_await asio::async_write(impl_->stream, asio::buffer(data.data(), data.size()), asio::use_awaitable);
}

asio::awaitable<void> TlsStream::shutdownSend()
{
    if (established_ && !sentShutdown_) {
        sentShutdown_ = true;
        // Asio's shutdown calls SSL_shutdown a second time when the first
        // only sent our close_notify, and that second call reads and drops
        // whatever the peer still sends. Marked as if the peer's close_notify
        // had arrived, the one call sends ours and reports done. The mark is
        // lifted again as soon as the operation has started (the call happens
        // then, before its write goes out), so a read running beside it (a
        // tunnel's other direction) never takes it for the peer's end. The
        // completion waits for that: on an executor that is not a strand it
        // could run on another thread meanwhile.
        SSL* ssl = nativeHandle();
        auto& stream = impl_->stream;
        try {
            co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
                [ssl, &stream](auto handler) {
                    auto starting = std::make_shared<std::mutex>();
                    std::lock_guard started(*starting);
                    auto executor = asio::get_associated_executor(handler, stream.get_executor());
                    auto slot = asio::get_associated_cancellation_slot(handler);
                    auto complete = [starting, handler = std::move(handler)](boost::system::error_code ec) mutable {
                        {
                            std::lock_guard waited(*starting);
                        }
                        std::move(handler)(ec);
                    };
                    const int before = SSL_get_shutdown(ssl);
                    SSL_set_shutdown(ssl, before | SSL_RECEIVED_SHUTDOWN);
                    stream.async_shutdown(
                        asio::bind_executor(executor, asio::bind_cancellation_slot(slot, std::move(complete))));
                    SSL_set_shutdown(ssl, (before & SSL_RECEIVED_SHUTDOWN) | SSL_SENT_SHUTDOWN);
                },
                asio::use_awaitable);
        } catch (const std::exception&) {
            // failed or cancelled: the FIN below still ends our side
        }
        ERR_clear_error();
    }
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void TlsStream::close()
{
    boost::system::error_code ignored;
    socket().close(ignored);
}

tcp::socket& TlsStream::socket()
{
    return impl_->stream.next_layer().socket();
}

} // namespace ostra::net
