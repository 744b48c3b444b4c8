#include "net/TlsStream.h"

#include "net/Idna.h"
#include "net/TlsClient.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace ostra::net {

// OpenSSL reads and writes the non-blocking socket itself, through a BIO of
// ours; a call that would wait waits for the socket's readiness and is made
// again. No buffer pair between TLS and the socket, no copy through it and
// no queued completion per record: a record that is there is read at once.
struct TlsStream::Impl {
    Impl(tcp::socket socket, std::string prefix) : socket(std::move(socket)), prefix(std::move(prefix)) {}
    ~Impl()
    {
        if (ssl)
            SSL_free(ssl); // and the BIO with it
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    tcp::socket socket;
    // Bytes read from the socket before TLS took over, read again first.
    std::string prefix;
    size_t prefixAt = 0;
    SSL* ssl = nullptr;
    // The socket's errno of the last failed read or write, else 0.
    int lastErrno = 0;
    bool started = false; // SSL_connect or SSL_accept called once
};

namespace {

int bioRead(BIO* bio, char* out, int size)
{
    auto* impl = static_cast<TlsStream::Impl*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0)
        return 0;
    if (impl->prefixAt < impl->prefix.size()) {
        const size_t n = std::min(static_cast<size_t>(size), impl->prefix.size() - impl->prefixAt);
        std::memcpy(out, impl->prefix.data() + impl->prefixAt, n);
        impl->prefixAt += n;
        if (impl->prefixAt == impl->prefix.size()) {
            impl->prefix = std::string();
            impl->prefixAt = 0;
        }
        return static_cast<int>(n);
    }
    for (;;) {
        const ssize_t n = ::recv(impl->socket.native_handle(), out, static_cast<size_t>(size), MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n); // 0: the peer's FIN
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_read(bio);
        else
            impl->lastErrno = errno;
        return -1;
    }
}

int bioWrite(BIO* bio, const char* in, int size)
{
    auto* impl = static_cast<TlsStream::Impl*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::send(impl->socket.native_handle(), in, static_cast<size_t>(size),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(bio);
        else
            impl->lastErrno = errno;
        return -1;
    }
}

long bioControl(BIO*, int command, long, void*)
{
    // Writes go straight to the socket: nothing to flush. End-of-file is not
    // told: the handshake's failures keep the texts they had (a client that
    // closes after its ClientHello "closed the connection").
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* socketMethod()
{
    static const BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ostra socket");
        if (!made)
            return static_cast<BIO_METHOD*>(nullptr);
        BIO_meth_set_read(made, bioRead);
        BIO_meth_set_write(made, bioWrite);
        BIO_meth_set_ctrl(made, bioControl);
        BIO_meth_set_create(made, bioCreate);
        return made;
    }();
    return method;
}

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

TlsStream::TlsStream(tcp::socket socket, SSL_CTX* context, std::string initialBytes)
    : impl_(std::make_unique<Impl>(std::move(socket), std::move(initialBytes)))
{
    const BIO_METHOD* method = socketMethod();
    SSL* ssl = method ? SSL_new(context) : nullptr;
    BIO* bio = ssl ? BIO_new(method) : nullptr;
    if (!bio) {
        if (ssl)
            SSL_free(ssl);
        ERR_clear_error();
        throw std::runtime_error("could not start a TLS session");
    }
    BIO_set_data(bio, impl_.get());
    SSL_set_bio(ssl, bio, bio);
    // Whole socket reads, not a record header and then its body.
    SSL_set_read_ahead(ssl, 1);
    // Records that are not data (tickets, key updates) are read past, so that a
    // call waits for the socket only after it found nothing more in it. A
    // write is retried with the very same buffer (no moving buffer): a write
    // given up half-way and a new one after it fail rather than send the old
    // record for the new bytes.
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_RELEASE_BUFFERS | SSL_MODE_AUTO_RETRY);
    impl_->ssl = ssl;
}

TlsStream::~TlsStream()
{
    close();
}

SSL* TlsStream::nativeHandle() const
{
    return impl_->ssl;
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

void TlsStream::prepareCall()
{
    ERR_clear_error();
    impl_->lastErrno = 0;
}

boost::system::error_code TlsStream::failureOf(int sslError) const
{
    const unsigned long error = ERR_peek_error();
    if (sslError == SSL_ERROR_SSL && error != 0) {
        // OpenSSL 3's word for a peer that ended without close_notify (the
        // alert it then tries to send may fail too: that is not the news).
        if (ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
            return asio::ssl::error::stream_truncated;
        return {static_cast<int>(error), asio::error::get_ssl_category()};
    }
    if (sslError == SSL_ERROR_ZERO_RETURN)
        return asio::error::eof;
    if (sslError == SSL_ERROR_SYSCALL) {
        if (impl_->lastErrno != 0)
            return {impl_->lastErrno, asio::error::get_system_category()};
        if (error != 0 && ERR_GET_LIB(error) == ERR_LIB_SYS)
            return {ERR_GET_REASON(error), asio::error::get_system_category()};
        return asio::ssl::error::stream_truncated; // the peer's FIN where a record was due
    }
    return asio::ssl::error::unexpected_result;
}

asio::awaitable<boost::system::error_code> TlsStream::waitFor(int sslError, asio::cancellation_slot slot)
{
    // A call woken with no record whole yet waits again; a cut that came
    // after the wake reached no wait and comes no more, so it ends this one.
    if (cutShort(slot))
        co_return asio::error::operation_aborted;
    const auto what = sslError == SSL_ERROR_WANT_WRITE ? tcp::socket::wait_write : tcp::socket::wait_read;
    boost::system::error_code ec;
    if (slot.is_connected())
        co_await impl_->socket.async_wait(
            what, asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
    else
        co_await impl_->socket.async_wait(what, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
}

asio::awaitable<void> TlsStream::handshake(bool asServer, asio::cancellation_slot slot)
{
    SSL* ssl = nativeHandle();
    // SSL_accept and SSL_connect set the side on their first call only: a
    // handshake paused after the ClientHello goes on where it stopped.
    boost::system::error_code ec;
    for (;;) {
        prepareCall();
        const int result = asServer ? SSL_accept(ssl) : SSL_connect(ssl);
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_CLIENT_HELLO_CB && asServer)
            co_return;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            ec = co_await waitFor(error, slot);
            if (!ec)
                continue;
        } else {
            ec = failureOf(error);
        }
        break;
    }
    if (ec == asio::error::operation_aborted)
        throw boost::system::system_error(ec);
    if (ec) {
        std::string message = describeFailure(ec, ssl, asServer ? "client" : "server");
        const long verify = SSL_get_verify_result(ssl);
        const bool closed = ec == asio::ssl::error::stream_truncated || ec == asio::error::eof;
        const auto code = static_cast<unsigned long>(ec.value());
        const bool protocolRefused = ec.category() == asio::error::get_ssl_category()
                                     && ERR_GET_LIB(code) == ERR_LIB_SSL
                                     && ERR_GET_REASON(code) == SSL_R_TLSV1_ALERT_NO_APPLICATION_PROTOCOL;
        ERR_clear_error();
        throw TlsError(message, verify, closed, protocolRefused);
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

asio::awaitable<boost::system::error_code> TlsStream::readyAgainOrFailure(int result, asio::cancellation_slot slot)
{
    const int error = SSL_get_error(nativeHandle(), result);
    boost::system::error_code ec;
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        ec = co_await waitFor(error, slot);
        if (!ec)
            co_return ec;
    } else {
        ec = failureOf(error);
    }
    ERR_clear_error();
    co_return ec;
}

asio::awaitable<size_t> TlsStream::doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot)
{
    SSL* ssl = nativeHandle();
    for (;;) {
        prepareCall();
        size_t n = 0;
        const int result = SSL_read_ex(ssl, buffer.data(), buffer.size(), &n);
        if (result == 1)
            co_return n;
        const boost::system::error_code ec = co_await readyAgainOrFailure(result, slot);
        if (!ec)
            continue;
        // A peer that closes without close_notify ends the stream as well:
        // many servers do, and the HTTP framing tells whether anything was
        // cut short.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            co_return 0;
        throw boost::system::system_error(ec);
    }
}

asio::awaitable<void> TlsStream::doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot)
{
    SSL* ssl = nativeHandle();
    size_t done = 0;
    while (done < data.size()) {
        prepareCall();
        size_t n = 0;
        const int result = SSL_write_ex(ssl, data.data() + done, data.size() - done, &n);
        if (result == 1) {
            done += n;
            continue;
        }
        boost::system::error_code ec = co_await readyAgainOrFailure(result, slot);
        if (!ec)
            continue;
        if (ec == asio::ssl::error::stream_truncated)
            ec = asio::error::broken_pipe;
        throw boost::system::system_error(ec);
    }
}

asio::awaitable<void> TlsStream::doWriteTwo(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                            asio::cancellation_slot slot)
{
    // A head written alone would be a record (and a packet) of its own.
    constexpr size_t kRecord = SSL3_RT_MAX_PLAIN_LENGTH;
    if (first.empty() || second.empty() || first.size() >= kRecord) {
        if (!first.empty())
            co_await doWrite(first, slot);
        if (!second.empty())
            co_await doWrite(second, slot);
        co_return;
    }
    const size_t taken = std::min(second.size(), kRecord - first.size());
    std::vector<uint8_t> joined;
    joined.reserve(first.size() + taken);
    joined.insert(joined.end(), first.begin(), first.end());
    joined.insert(joined.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(taken));
    co_await doWrite(joined, slot);
    if (taken < second.size())
        co_await doWrite(second.subspan(taken), slot);
}

asio::awaitable<void> TlsStream::shutdownSend()
{
    if (established_ && !sentShutdown_) {
        sentShutdown_ = true;
        // One SSL_shutdown sends our close_notify and leaves reading to the
        // reads (a tunnel's other direction goes on); it is called again
        // only to finish a write the socket could not take at once.
        SSL* ssl = nativeHandle();
        for (;;) {
            prepareCall();
            const int result = SSL_shutdown(ssl);
            if (result >= 0)
                break;
            const int error = SSL_get_error(ssl, result);
            if (error != SSL_ERROR_WANT_WRITE)
                break;
            boost::system::error_code ec;
            try {
                ec = co_await waitFor(error, {});
            } catch (const std::exception&) {
                break;
            }
            if (ec)
                break; // failed or cancelled: the FIN below still ends our side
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
    return impl_->socket;
}

} // namespace ostra::net
