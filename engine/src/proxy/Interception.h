#pragma once

// TLS interception: the server side of a decrypted CONNECT tunnel, with a
// leaf certificate per host signed by the current CA.

#include "proxy/Wire.h"
#include "tls/Certificate.h"

#include <openssl/types.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ostra::proxy {

// Leaf certificates by host, for the CA that signed them. Thread-safe; a
// host being minted is not minted again by a concurrent caller, who waits
// for the first. A CA change empties the cache; a leaf is made anew a day
// before it expires. At most `capacity` leaves, the least recently used
// going first.
class LeafCache {
public:
    explicit LeafCache(size_t capacity = 1024) : capacity_(capacity) {}

    // The leaf for `host` (a name or IP literal; case and IPv6 brackets do
    // not matter) signed by the current CA. Throws EngineFailure
    // [no_current_ca] without a CA, [invalid_host] for a host that cannot
    // be certified.
    std::shared_ptr<const tls::Certificate> leafFor(std::string_view host);
    std::shared_ptr<const tls::Certificate> leafFor(std::string_view host,
                                                    std::shared_ptr<const tls::Certificate> authority);

    size_t size() const;
    // Leaves minted since the cache was made (for tests).
    size_t mintCount() const;

private:
    struct Slot;

    size_t capacity_;
    mutable std::mutex mutex_;
    std::shared_ptr<const tls::Certificate> authority_;
    std::list<std::string> order_; // most recent first
    std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
    size_t minted_ = 0;
};

// The server context of intercepted connections: TLS 1.2 or later, the leaf
// chosen by the client's server name (SNI) or, without one, by the host of
// the CONNECT request (setFallbackHost); ALPN prefers "h2", then
// "http/1.1" (see ServerFirst). TLS 1.3 sessions resume from stateless
// tickets bound to the host and the CA of the leaf they were made with: a
// ticket offered for another host, or after the CA changed, gets a full
// handshake. Its leaves
// come from its own cache.
class InterceptionContext {
public:
    // Throws std::runtime_error when OpenSSL cannot make the context.
    InterceptionContext();
    ~InterceptionContext();
    InterceptionContext(const InterceptionContext&) = delete;
    InterceptionContext& operator=(const InterceptionContext&) = delete;

    SSL_CTX* get() const { return context_; }
    LeafCache& leaves() { return leaves_; }

private:
    LeafCache leaves_;
    SSL_CTX* context_;
};

// A handshake that asks the client's server first: the ClientHello is read,
// the handshake pauses (TlsStream::pausedAfterClientHello) while the caller
// reaches the server the client named with the protocols the client offered
// (h2 too for a server that speaks only h2), and the client then gets the
// protocol the server chose: h2 only from a server that speaks it and only
// when offered. A client without a server name (SNI), or one
// whose server could not be asked, gets our own preference.
struct ServerFirst {
    // Read from the ClientHello when the handshake pauses.
    std::string serverName;
    bool offersHttp2 = false;
    bool offersHttp11 = false;
    // Set by the caller before it resumes the handshake.
    bool asked = false;
    std::optional<bool> serverChoseHttp2; // none: the server was not reached
};

// Makes the handshake on `ssl` ask the server first; null stops it. `state`
// must outlive the handshake.
void askServerFirst(SSL* ssl, ServerFirst* state);

// The host whose leaf a handshake on `ssl` gets when the client sends no
// server name. `host` must outlive the handshake.
void setFallbackHost(SSL* ssl, const std::string* host);

// What a failed client handshake on `ssl` (its failure, as thrown) means,
// for users: "the client does not trust the Vardun root CA" for the alerts
// that say so (bad_certificate, certificate_unknown, unknown_ca), "the
// client ended the TLS handshake: <alert>" for another alert, "the client
// closed the connection during the TLS handshake", "the client did not
// finish the TLS handshake within 30 seconds" (the `deadline`), else "the
// TLS handshake with the client failed: <reason>".
std::string describeClientHandshakeFailure(const SSL* ssl, const std::exception& failure,
                                           Clock::duration deadline = timeouts::clientHandshake);

} // namespace ostra::proxy
