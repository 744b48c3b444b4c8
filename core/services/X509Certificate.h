#pragma once

#include "core/handles/FFIRepresentation.h"
#include "core/services/X509EncodingFormat.h"
#include "ostra.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace vardun {

// A certificate held by the engine, optionally with its private key.
//
// Fallible calls throw EngineX509Error with the engine's message, or
// CoreError::x509 "This certificate does not contain an associated private
// key." when a key is asked of a certificate without one. The fingerprint
// and public-key digest are cached without a lock: read one certificate
// from one thread at a time.
class X509Certificate : public FFIRepresentation<ostra_cert> {
public:
    // Takes over the handle (non-null); both caches start empty.
    explicit X509Certificate(ostra_cert* rawValue);
    ~X509Certificate() override;

    // The certificate and, when key bytes are given and not empty, its
    // private key (which must belong to it), decrypted with `passphrase`
    // when encrypted. The bytes are only read during the call.
    static std::shared_ptr<X509Certificate> parse(const QByteArray& certificateData,
                                                  const std::optional<QByteArray>& privateKeyData,
                                                  const std::optional<QString>& passphrase, X509EncodingFormat format);

    QByteArray encode(X509EncodingFormat format) const;
    // Encrypted with a non-empty passphrase, plain with none or an empty one.
    QByteArray encodePrivateKey(X509EncodingFormat format, const std::optional<QString>& passphrase) const;
    bool hasPrivateKey() const;

    std::optional<QByteArray> subjectKeyIdentifier() const;
    // (Spelled so by its callers.)
    std::optional<QByteArray> serialNumebr() const;
    // SHA-256 of the DER certificate.
    const QByteArray& fingerprint() const;
    // SHA-256 of the subject public key info.
    const QByteArray& spkiSHA256() const;
    QString displayName() const;
    QDateTime expirationDate() const;
    bool isExpired() const;
    // Full date and medium time (with seconds) of the user's locale, in
    // local time.
    QString expirationDateString() const;
    QString debugDescription() const;

    // Same certificate: same fingerprint.
    bool operator==(const X509Certificate& other) const { return fingerprint() == other.fingerprint(); }

private:
    mutable std::optional<QByteArray> fingerprint_;
    mutable std::optional<QByteArray> spkiSHA256_;
};

// The text of the missing-key failure, shared with the PKCS#12 export and
// the engine hand-over.
QString missingPrivateKeyDescription();

} // namespace vardun
