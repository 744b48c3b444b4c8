#pragma once

#include "tls/OpenSsl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostra::tls {

enum class Encoding : uint8_t { der = 0, pem = 1 };

// Answers the encoding for an engine format code; throws [invalid_format]
// for any other code.
Encoding encodingFromCode(uint8_t code);

// An X.509 certificate, optionally with its private key. Immutable once
// made, so it may be read from several threads at once.
//
// Failures throw EngineFailure with a bracketed code first in the message:
// invalid_format, input_too_large, invalid_certificate, invalid_private_key,
// invalid_passphrase (an encrypted key that the passphrase does not open, or
// no passphrase for one), key_mismatch, missing_private_key, invalid_pkcs12,
// invalid_password (a PKCS#12 file that the password does not open),
// missing_certificate.
class Certificate {
public:
    Certificate(X509Ptr certificate, EvpPkeyPtr privateKey);

    // The first certificate of `certificate` and, when key bytes are given,
    // the key in the same encoding (PKCS#8, encrypted or not, or the
    // traditional RSA/EC forms). A key must belong to the certificate.
    // `passphrase` (may be null) opens an encrypted key.
    static Certificate parse(const uint8_t* certificate, size_t certificateLen, const uint8_t* key, size_t keyLen,
                             const char* passphrase, Encoding encoding);

    X509* x509() const { return certificate_.get(); }
    EVP_PKEY* privateKey() const { return privateKey_.get(); }
    bool hasPrivateKey() const { return privateKey_ != nullptr; }

    std::vector<uint8_t> encode(Encoding encoding) const;
    // PKCS#8 PrivateKeyInfo; absent without a key. The engine's own
    // copies of the plaintext are cleared; the caller clears the answer.
    std::optional<std::vector<uint8_t>> encodePrivateKey(Encoding encoding) const;
    // PKCS#8 EncryptedPrivateKeyInfo: PBES2, PBKDF2 with HMAC-SHA-256,
    // AES-256-CBC. Throws [missing_private_key] without a key.
    std::vector<uint8_t> encodePrivateKeyEncrypted(Encoding encoding, std::string_view passphrase) const;

    // The key identifier extension's bytes; absent when there is none.
    std::optional<std::vector<uint8_t>> subjectKeyIdentifier() const;
    // The serial number's big-endian magnitude; absent when unreadable.
    std::optional<std::vector<uint8_t>> serialNumber() const;
    // SHA-256 of the DER certificate.
    std::vector<uint8_t> fingerprintSha256() const;
    std::vector<uint8_t> fingerprintSha1() const;
    // SHA-256 of the DER SubjectPublicKeyInfo (what browsers pin).
    std::vector<uint8_t> spkiSha256() const;
    // The subject's common name, else its organisation, else the whole
    // subject, else "Untitled Certificate".
    std::string displayName() const;
    // Seconds since 1970 of notAfter (and notBefore).
    int64_t notAfter() const;
    int64_t notBefore() const;
    // A few lines for logs and debugging: subject, issuer, serial,
    // validity, SHA-256 fingerprint, whether a key is held.
    std::string description() const;

private:
    X509Ptr certificate_;
    EvpPkeyPtr privateKey_;
};

// The subject or issuer name as one RFC 2253 line, UTF-8 kept as is.
std::string nameToString(const X509_NAME* name);
// ASN.1 time to seconds since 1970; throws [invalid_certificate].
int64_t secondsSinceEpoch(const ASN1_TIME* time);

// PKCS#12 over DER certificate and key: AES-256-CBC with PBKDF2 and a
// SHA-256 MAC (OpenSSL 3's defaults), friendly name = the display name.
std::vector<uint8_t> pkcs12Pack(const Certificate& certificate, std::string_view password);
// The certificate with its key.
Certificate pkcs12Unpack(const uint8_t* data, size_t len, const char* password);
// Every certificate in the file: the one matching the key first, then the
// others in file order.
std::vector<X509Ptr> pkcs12UnpackChain(const uint8_t* data, size_t len, const char* password);

} // namespace ostra::tls
