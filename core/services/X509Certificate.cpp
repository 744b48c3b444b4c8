#include "core/services/X509Certificate.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineBoxedMemory.h"
#include "core/handles/EngineError.h"

#include <QLocale>

namespace vardun {

QString missingPrivateKeyDescription()
{
    return QStringLiteral("This certificate does not contain an associated private key.");
}

X509Certificate::X509Certificate(ostra_cert* rawValue) : FFIRepresentation(rawValue) {}

X509Certificate::~X509Certificate()
{
    ostra_cert_free(rawValue_);
}

std::shared_ptr<X509Certificate> X509Certificate::parse(const QByteArray& certificateData,
                                                        const std::optional<QByteArray>& privateKeyData,
                                                        const std::optional<QString>& passphrase,
                                                        X509EncodingFormat format)
{
    const bool hasKey = privateKeyData && !privateKeyData->isEmpty();
    const QByteArray pass = passphrase ? passphrase->toUtf8() : QByteArray();
    ostra_cert* handle = EngineError::withUnsafeMutablePointer<EngineX509Error>([&](ostra_error** err) {
        return ostra_cert_parse(reinterpret_cast<const uint8_t*>(certificateData.constData()),
                                static_cast<size_t>(certificateData.size()),
                                hasKey ? reinterpret_cast<const uint8_t*>(privateKeyData->constData()) : nullptr,
                                hasKey ? static_cast<size_t>(privateKeyData->size()) : 0,
                                passphrase ? pass.constData() : nullptr, static_cast<uint8_t>(format), err);
    });
    if (!handle)
        throw CoreError::x509(QStringLiteral("Unable to read the certificate."));
    return std::make_shared<X509Certificate>(handle);
}

QByteArray X509Certificate::encode(X509EncodingFormat format) const
{
    auto bytes = takeEngineMemory(ostra_cert_get_data(rawValue_, static_cast<uint8_t>(format)));
    if (!bytes)
        throw CoreError::x509(QStringLiteral("Unable to encode the certificate."));
    return *bytes;
}

QByteArray X509Certificate::encodePrivateKey(X509EncodingFormat format, const std::optional<QString>& passphrase) const
{
    std::optional<QByteArray> bytes;
    if (!passphrase || passphrase->isEmpty()) {
        bytes = takeEngineMemory(ostra_cert_get_privkey_data(rawValue_, static_cast<uint8_t>(format)));
    } else {
        const QByteArray pass = passphrase->toUtf8();
        bytes = takeEngineMemory(EngineError::withUnsafeMutablePointer<EngineX509Error>([&](ostra_error** err) {
            return ostra_cert_get_privkey_data_encrypted(rawValue_, static_cast<uint8_t>(format), pass.constData(),
                                                         err);
        }));
    }
    if (!bytes)
        throw CoreError::x509(missingPrivateKeyDescription());
    return *bytes;
}

bool X509Certificate::hasPrivateKey() const
{
    return ostra_cert_has_private_key(rawValue_);
}

std::optional<QByteArray> X509Certificate::subjectKeyIdentifier() const
{
    return takeEngineMemory(ostra_cert_get_subject_key_id(rawValue_));
}

std::optional<QByteArray> X509Certificate::serialNumebr() const
{
    return takeEngineMemory(ostra_cert_get_serial_number(rawValue_));
}

const QByteArray& X509Certificate::fingerprint() const
{
    if (!fingerprint_) {
        auto bytes = takeEngineMemory(ostra_cert_fingerprint(rawValue_));
        if (!bytes)
            throw CoreError::x509(QStringLiteral("Unable to read the certificate's fingerprint."));
        fingerprint_ = std::move(bytes);
    }
    return *fingerprint_;
}

const QByteArray& X509Certificate::spkiSHA256() const
{
    if (!spkiSHA256_) {
        auto bytes = takeEngineMemory(ostra_cert_get_spki_sha256(rawValue_));
        if (!bytes)
            throw CoreError::x509(QStringLiteral("Unable to read the certificate's public key."));
        spkiSHA256_ = std::move(bytes);
    }
    return *spkiSHA256_;
}

QString X509Certificate::displayName() const
{
    return takeEngineString(ostra_cert_get_display_name(rawValue_));
}

QDateTime X509Certificate::expirationDate() const
{
    return QDateTime::fromSecsSinceEpoch(ostra_cert_get_expiration(rawValue_));
}

bool X509Certificate::isExpired() const
{
    return QDateTime::currentDateTime() > expirationDate();
}

QString X509Certificate::expirationDateString() const
{
    const QLocale locale = QLocale::system();
    // The long time format ends in the zone name; without it, it is the
    // medium style (hours, minutes, seconds).
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(expirationDate().toLocalTime(),
                           locale.dateFormat(QLocale::LongFormat) + QLatin1Char(' ') + timeFormat.trimmed());
}

QString X509Certificate::debugDescription() const
{
    return takeEngineString(ostra_cert_description(rawValue_));
}

} // namespace vardun
