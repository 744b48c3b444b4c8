#pragma once

#include "tls/Certificate.h"

#include <memory>
#include <optional>
#include <string>

namespace ostra::tls {

// The subject of a generated CA. Empty optional fields are left out; the
// country must be two letters and every field at most 64 characters.
struct CaIssuer {
    std::string country;
    std::string organization;
    std::string organizationalUnit;
    std::string commonName; // required
};

// How long a generated CA is valid: ten years. A root the user installed is
// not bound by the browsers' limits for leaf certificates, and a long life
// spares the user re-installing and re-trusting it; the leaves it signs stay
// short-lived (LeafCertificate.h).
inline constexpr int64_t kCaValiditySeconds = 3650LL * 24 * 60 * 60;
// Validity starts this long before "now", for clients whose clocks lag.
inline constexpr int64_t kBackdateSeconds = 24 * 60 * 60;

// A self-signed root for TLS interception: RSA 2048, SHA-256, version 3,
// a random positive 128-bit serial, basicConstraints critical CA:TRUE with
// pathlen 0, keyUsage critical keyCertSign and cRLSign, subject and
// authority key identifiers. Throws, for an unusable subject field,
// [invalid_country], [invalid_organization], [invalid_organizational_unit]
// or [invalid_common_name] (also when it is missing).
// A key of the caller's is used instead of a new RSA key, whose generation
// is most of the time the call takes (tests make their CAs from keys kept
// on disk).
Certificate generateCertificateAuthority(const CaIssuer& issuer, EvpPkeyPtr key = nullptr);

// A random positive serial of 16 bytes (shared with the leaves).
void assignRandomSerial(X509* certificate);
// Adds a v3 extension made from OpenSSL's textual form.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value);

// The CA that signs the leaves of intercepted connections. Set once a CA is
// handed over by the application; readers get a shared reference, so a
// replacement never pulls a CA from under a signing in progress.
// Thread-safe.
void setCurrentAuthority(std::shared_ptr<const Certificate> authority);
std::shared_ptr<const Certificate> currentAuthority();

// Checks that `certificate` can serve as the current CA: it carries its
// key and is a CA certificate allowed to sign others. Throws
// [missing_private_key] or [not_a_certificate_authority].
void requireUsableAuthority(const Certificate& certificate);

} // namespace ostra::tls
