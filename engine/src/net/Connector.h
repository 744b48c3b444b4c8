#pragma once

// How the engine connects out to a server: directly or through the upstream
// proxy the configuration routes the host to, then TLS when asked for.

#include "net/Stream.h"
#include "net/Upstream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostra::net {

struct ConnectRequest {
    std::string host; // name or IP literal (IPv6 with or without brackets)
    uint16_t port = 0;
    bool tls = false;              // TLS to the server after the (optional) tunnel
    bool encryptedTraffic = false; // route as HTTPS traffic (CONNECT / TLS) even when tls is false (a relayed tunnel)
    std::string sni;               // empty: the host, none for IP literals; also the name the certificate must match
    std::chrono::milliseconds timeout {30000};           // DNS + TCP + proxy handshake + TLS; 0 or less: none
    std::shared_ptr<const UpstreamProxyConfig> upstream; // null: currentUpstreamConfig()
    // An IP address to reach the server at instead of looking `host` up (a
    // DNS override of the rules). The host still names the server: SNI, the
    // certificate check and the upstream exceptions go by it; a tunnel
    // through an upstream proxy is asked for the address.
    std::string address;
    // False: the server's certificate is not checked (the rules ignore its
    // validation for this host); no session is kept or offered then.
    bool verifyCertificate = true;
    // TLS offers "h2" before "http/1.1" (else only "http/1.1").
    bool offerHttp2 = false;
};

struct Connection {
    std::unique_ptr<Stream> stream;
    std::string remoteAddress; // formatEndpoint of the peer connected to (origin, or the upstream proxy)
    std::string remoteIp;
    uint32_t tlsVersion = 0;   // 2 or 3 when tls
    bool http2 = false;        // the server chose h2 (ALPN)
    bool viaHttpProxy = false; // plain HTTP through an HTTP upstream proxy: send absolute-form targets
    std::optional<std::string> proxyAuthorization; // "Basic ..." for that proxy, when it has credentials
};

// dns: the server's name did not resolve; refused / unreachable: TCP to the
// server failed so; timeout: the whole connect outlasted its time; tls: the
// handshake with the server failed (certificate included); proxy: anything
// at or reported by an upstream proxy (its name, connection, handshake,
// refusal); other: a malformed request or another socket error.
enum class ConnectErrorKind { dns, refused, unreachable, timeout, tls, proxy, other };

class ConnectError : public std::runtime_error {
public:
    ConnectError(ConnectErrorKind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    ConnectErrorKind kind;
    // The server's certificate was refused: trying again cannot help.
    bool certificateRefused = false;
    // The server took none of the protocols offered (the TLS alert
    // no_application_protocol): one that speaks only h2 refuses so an offer
    // of "http/1.1" alone.
    bool protocolRefused = false;
};

// Connects as the request says, on the calling coroutine's executor (the
// stream's executor is that one). Throws ConnectError with a message for
// users; cancelling the caller ends the attempt at once and throws
// boost::system::system_error (operation_aborted).
asio::awaitable<Connection> connect(ConnectRequest request);

// Out of descriptors (EMFILE, ENFILE).
bool isDescriptorShortage(const boost::system::error_code& ec);
// What frees descriptors when there are none left (the proxy closes its
// longest-idle client connections); called from any thread, never blocks.
// A connect that finds no descriptor calls it, then tries again after 50 ms,
// 20 times at most.
struct DescriptorShortageHandler {
    virtual void relieveDescriptorShortage() noexcept = 0;

protected:
    ~DescriptorShortageHandler() = default;
};
// Process-wide: descriptors are the process's, so any connect that runs out
// asks the proxy to make room. The handler stays until it is cleared.
void setDescriptorShortageHandler(DescriptorShortageHandler* handler);
// Clears the handler when it is still `handler`.
void clearDescriptorShortageHandler(DescriptorShortageHandler* handler);
// How long to wait after a shortage: closed connections need a moment to go.
inline constexpr std::chrono::milliseconds kShortagePause {50};

// Puts TLS on a connection that connect() made without it (a tunnel opened
// before it was known to carry TLS), as connect() would have with `tls`
// set: `request` names the server (and its sni) the connection was made
// for; its timeout covers the handshake. Throws as connect(); the
// connection is closed then.
asio::awaitable<Connection> startTls(Connection connection, ConnectRequest request);

} // namespace ostra::net
