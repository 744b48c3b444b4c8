#pragma once

// The TLS settings of the engine's connections to servers.

#include <openssl/types.h>

#include <cstddef>
#include <string>

namespace ostra::net {

// The shared context of client handshakes, made on first use and kept for
// the life of the process: TLS 1.2 or later, OpenSSL's default trusted roots
// (so SSL_CERT_FILE and SSL_CERT_DIR are honoured), the peer's certificate
// verified, ALPN offering "http/1.1" only. Throws std::runtime_error when
// OpenSSL cannot make it.
SSL_CTX* clientContext();

// Resumption: the handshake on `ssl` (not started yet) offers a session
// kept from an earlier one with the same `server` (host, port, server name
// and the name verified), and the sessions it receives are kept for later
// ones. TLS 1.3 tickets are used once, TLS 1.2 sessions again. A resumed
// session was verified for that same name. `server` is referred to, not
// copied: it must outlive `ssl` (TlsStream::offerResumption keeps it).
void offerResumption(SSL* ssl, const std::string& server);
// Kept sessions (tests).
size_t resumableSessionCount();

// Trusts `certificate` as a root in the shared context from now on (the
// reference is not taken over). For tests, which make their own CA.
void addTrustedCertificateForTesting(X509* certificate);

} // namespace ostra::net
