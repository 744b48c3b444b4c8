#include "core/services/PKCS12.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineBoxedMemory.h"
#include "core/handles/EngineError.h"

namespace vardun::PKCS12 {

namespace {

const uint8_t* bytes(const QByteArray& data)
{
    return reinterpret_cast<const uint8_t*>(data.constData());
}

} // namespace

QByteArray pack(const X509Certificate& certificate, const QString& password)
{
    const QByteArray certificateData = certificate.encode(X509EncodingFormat::der);
    auto key = takeEngineMemory(
        ostra_cert_get_privkey_data(certificate.rawValue(), static_cast<uint8_t>(X509EncodingFormat::der)));
    if (!key)
        throw CoreError::x509(missingPrivateKeyDescription());
    const QByteArray pass = password.toUtf8();
    auto packed = takeEngineMemory(EngineError::withUnsafeMutablePointer<EngineX509Error>([&](ostra_error** err) {
        return ostra_pkcs12_pack(bytes(certificateData), static_cast<size_t>(certificateData.size()), bytes(*key),
                                 static_cast<size_t>(key->size()), pass.constData(), err);
    }));
    if (!packed)
        throw CoreError::x509(QStringLiteral("Unable to create the PKCS#12 data."));
    return *packed;
}

std::shared_ptr<X509Certificate> unpack(const QByteArray& data, const QString& password)
{
    const QByteArray pass = password.toUtf8();
    ostra_cert* handle = EngineError::withUnsafeMutablePointer<EngineX509Error>([&](ostra_error** err) {
        return ostra_pkcs12_unpack(bytes(data), static_cast<size_t>(data.size()), pass.constData(), err);
    });
    if (!handle)
        throw CoreError::x509(QStringLiteral("Unable to read the certificate."));
    return std::make_shared<X509Certificate>(handle);
}

std::vector<std::shared_ptr<X509Certificate>> unpackChain(const QByteArray& data, const QString& password)
{
    const QByteArray pass = password.toUtf8();
    const ostra_pkcs12_parsed parsed = EngineError::withUnsafeMutablePointer<EngineX509Error>([&](ostra_error** err) {
        return ostra_pkcs12_unpack_chain(bytes(data), static_cast<size_t>(data.size()), pass.constData(), err);
    });
    // Released however the items fare; a failed parse throws, and the
    // certificates made so far go with the vector.
    struct Release {
        ostra_pkcs12_parsed parsed;
        ~Release() { ostra_pkcs12_parsed_free(parsed); }
    } release {parsed};
    std::vector<std::shared_ptr<X509Certificate>> chain;
    for (size_t i = 0; i < parsed.count; ++i) {
        const QByteArray item(reinterpret_cast<const char*>(parsed.items[i].ptr),
                              static_cast<qsizetype>(parsed.items[i].len));
        chain.push_back(X509Certificate::parse(item, std::nullopt, std::nullopt, X509EncodingFormat::der));
    }
    return chain;
}

} // namespace vardun::PKCS12
