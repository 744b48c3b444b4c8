#pragma once

// TLS over a TCP socket, as a Stream: the client side towards servers and
// the server side towards intercepted clients. OpenSSL on the non-blocking
// socket, waiting through asio for its readiness.

#include "net/Stream.h"

#include <openssl/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostra::net {

// A failed handshake. what() says why, for users: "certificate verify
// failed (self-signed certificate)", "the server closed the connection
// during the handshake", OpenSSL's reason ("wrong version number", "tlsv1
// alert unknown ca", ...).
class TlsError : public std::runtime_error {
public:
    TlsError(const std::string& message, long verifyResult, bool peerClosed = false, bool protocolRefused = false)
        : std::runtime_error(message)
        , verifyResult(verifyResult)
        , peerClosed(peerClosed)
        , protocolRefused(protocolRefused)
    {
    }
    long verifyResult; // X509_V_OK unless the peer's certificate was refused
    bool peerClosed;   // the peer ended the connection (without an alert)
    // The peer took none of the protocols offered (ALPN): it sent the alert
    // no_application_protocol (120).
    bool protocolRefused;
};

class TlsStream final : public Stream {
public:
    // Takes the socket over; a new SSL object is made from `context` (which
    // must outlive the stream; OpenSSL counts its references). The SSL_CTX's
    // own settings apply: verification, ALPN, certificate or SNI callback.
    // `initialBytes` were read from the socket already (a peeked or buffered
    // ClientHello, bytes after a proxy's answer) and are fed to TLS first.
    TlsStream(tcp::socket socket, SSL_CTX* context, std::string initialBytes = {});
    ~TlsStream() override;

    // The client handshake. `sni`: the server name sent (none when empty).
    // `verifyHost`: a host name or IP literal the certificate must be valid
    // for (empty: the chain is still checked when the context verifies, the
    // name is not). Throws TlsError; a cancelled handshake throws
    // boost::system::system_error (operation_aborted).
    asio::awaitable<void> handshakeAsClient(std::string_view sni, std::string_view verifyHost);
    // The client handshake without checking the server's certificate at all
    // (the user's rules ignore its validation for this host).
    asio::awaitable<void> handshakeWithoutVerification(std::string_view sni);
    // The server handshake, with the certificate the context (or its SNI
    // callback) provides. Throws as handshakeAsClient.
    asio::awaitable<void> handshakeAsServer();
    // The same within `timeout` (the read direction's deadline): timedOut
    // when it runs out first, stopped after stopReading(). A handshake that
    // completed as the time ran out counts as done.
    asio::awaitable<OpEnd> handshakeAsServerWithin(Clock::duration timeout);

    // Server side: the handshake stopped after the ClientHello because the
    // context's ClientHello callback asked to wait (SSL_CLIENT_HELLO_RETRY);
    // the handshake calls above returned without completing it, and the
    // next one goes on from there.
    bool pausedAfterClientHello() const;
    // Server side: the name the client asked for (SNI), if any.
    std::optional<std::string> sniHost() const;
    // The protocol agreed by ALPN ("http/1.1"), empty when none.
    std::string alpnProtocol() const;
    SSL* nativeHandle() const;
    // Offers a session kept for `server` (net/TlsClient.h) and keeps the new
    // ones for it; the name lives as long as the connection.
    void offerResumption(std::string server);

    // Sends close_notify and a TCP FIN; reading goes on until the peer ends.
    asio::awaitable<void> shutdownSend() override;
    void close() override;
    tcp::socket& socket() override;
    uint32_t tlsVersion() const override { return tlsVersion_; }

protected:
    asio::awaitable<size_t> doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot) override;
    asio::awaitable<void> doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot) override;
    // The first record carries the head and as much of the body as it holds.
    asio::awaitable<void> doWriteTwo(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                     asio::cancellation_slot slot) override;

private:
    asio::awaitable<void> handshake(bool asServer, asio::cancellation_slot slot = {});
    // Clears what an earlier OpenSSL call left behind.
    void prepareCall();
    // What failed, from the last call's SSL_get_error and the error queue.
    boost::system::error_code failureOf(int sslError) const;
    // Until the socket is ready for what OpenSSL wants (SSL_ERROR_WANT_*).
    asio::awaitable<boost::system::error_code> waitFor(int sslError, asio::cancellation_slot slot);
    // After a read or write call that did not succeed: no error once the
    // socket is ready for the call again, else what ended it.
    asio::awaitable<boost::system::error_code> readyAgainOrFailure(int result, asio::cancellation_slot slot);

public:
    struct Impl; // public for the BIO's callbacks

private:
    std::string resumptionServer_; // before impl_: outlives the SSL that refers to it
    std::unique_ptr<Impl> impl_;
    uint32_t tlsVersion_ = 0;
    bool established_ = false;
    bool sentShutdown_ = false;
};

} // namespace ostra::net
