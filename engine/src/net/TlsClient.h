#pragma once

// The TLS settings of the engine's connections to servers.

#include <openssl/types.h>

namespace ostra::net {

// The shared context of client handshakes, made on first use and kept for
// the life of the process: TLS 1.2 or later, OpenSSL's default trusted roots
// (so SSL_CERT_FILE and SSL_CERT_DIR are honoured), the peer's certificate
// verified, ALPN offering "http/1.1" only. Throws std::runtime_error when
// OpenSSL cannot make it.
SSL_CTX* clientContext();

// Trusts `certificate` as a root in the shared context from now on (the
// reference is not taken over). For tests, which make their own CA.
void addTrustedCertificateForTesting(X509* certificate);

} // namespace ostra::net
