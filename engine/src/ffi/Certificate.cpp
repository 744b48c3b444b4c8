#include "ffi/Boundary.h"
#include "tls/Certificate.h"
#include "tls/CertificateAuthority.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

struct ostra_cert {
    ostra::tls::Certificate certificate;
};

namespace {

using ostra::tls::Certificate;
using ostra::tls::Encoding;

ostra_boxed_mem noMem()
{
    return ostra_boxed_mem {nullptr, 0};
}

// Owned: free with ostra_boxed_mem_free. Never null, also when empty.
ostra_boxed_mem boxMem(const std::vector<uint8_t>& bytes)
{
    auto* p = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!p)
        throw std::bad_alloc();
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    return ostra_boxed_mem {p, bytes.size()};
}

ostra_boxed_mem boxOptionalMem(const std::optional<std::vector<uint8_t>>& bytes)
{
    return bytes ? boxMem(*bytes) : noMem();
}

std::string issuerField(const ostra_boxed_str& field)
{
    return field.ptr ? std::string(field.ptr, field.len) : std::string();
}

} // namespace

extern "C" {

ostra_cert* ostra_cert_parse(const uint8_t* cert, size_t cert_len, const uint8_t* key, size_t key_len,
                             const char* passphrase, uint8_t format, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_cert*>(nullptr), [&] {
        const Encoding encoding = ostra::tls::encodingFromCode(format);
        return new ostra_cert {Certificate::parse(cert, cert_len, key, key_len, passphrase, encoding)};
    });
}

void ostra_cert_free(ostra_cert* cert)
{
    delete cert;
}

ostra_boxed_mem ostra_cert_get_data(const ostra_cert* cert, uint8_t format)
{
    if (!cert || format > 1)
        return noMem();
    return ostra::guarded(nullptr, noMem(),
                          [&] { return boxMem(cert->certificate.encode(static_cast<Encoding>(format))); });
}

ostra_boxed_mem ostra_cert_get_privkey_data(const ostra_cert* cert, uint8_t format)
{
    if (!cert || format > 1)
        return noMem();
    return ostra::guarded(nullptr, noMem(), [&] {
        auto key = cert->certificate.encodePrivateKey(static_cast<Encoding>(format));
        if (!key)
            return noMem();
        // Only the caller's copy of the plaintext key outlives the call.
        struct Clear {
            std::vector<uint8_t>& bytes;
            ~Clear() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
        } clear {*key};
        return boxMem(*key);
    });
}

bool ostra_cert_has_private_key(const ostra_cert* cert)
{
    return cert && cert->certificate.hasPrivateKey();
}

ostra_boxed_mem ostra_cert_get_privkey_data_encrypted(const ostra_cert* cert, uint8_t format, const char* passphrase,
                                                      ostra_error** err)
{
    return ostra::guarded(err, noMem(), [&] {
        if (!cert)
            ostra::tls::fail("invalid_certificate", "no certificate");
        const Encoding encoding = ostra::tls::encodingFromCode(format);
        // No key is an answer, not a failure: the caller tells it apart.
        if (!cert->certificate.hasPrivateKey())
            return noMem();
        return boxMem(cert->certificate.encodePrivateKeyEncrypted(encoding, passphrase ? passphrase : ""));
    });
}

ostra_boxed_mem ostra_cert_get_subject_key_id(const ostra_cert* cert)
{
    if (!cert)
        return noMem();
    return ostra::guarded(nullptr, noMem(), [&] { return boxOptionalMem(cert->certificate.subjectKeyIdentifier()); });
}

ostra_boxed_mem ostra_cert_get_serial_number(const ostra_cert* cert)
{
    if (!cert)
        return noMem();
    return ostra::guarded(nullptr, noMem(), [&] { return boxOptionalMem(cert->certificate.serialNumber()); });
}

ostra_boxed_mem ostra_cert_fingerprint(const ostra_cert* cert)
{
    if (!cert)
        return noMem();
    return ostra::guarded(nullptr, noMem(), [&] { return boxMem(cert->certificate.fingerprintSha256()); });
}

ostra_boxed_mem ostra_cert_get_spki_sha256(const ostra_cert* cert)
{
    if (!cert)
        return noMem();
    return ostra::guarded(nullptr, noMem(), [&] { return boxMem(cert->certificate.spkiSha256()); });
}

ostra_boxed_str ostra_cert_get_display_name(const ostra_cert* cert)
{
    if (!cert)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(),
                          [&] { return ostra::boxString(cert->certificate.displayName()); });
}

int64_t ostra_cert_get_expiration(const ostra_cert* cert)
{
    if (!cert)
        return 0;
    return ostra::guarded(nullptr, int64_t {0}, [&] { return cert->certificate.notAfter(); });
}

ostra_boxed_str ostra_cert_description(const ostra_cert* cert)
{
    if (!cert)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(),
                          [&] { return ostra::boxString(cert->certificate.description()); });
}

bool ostra_cert_validate_ca(const ostra_cert* cert, ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        if (!cert)
            ostra::tls::fail("invalid_certificate", "no certificate");
        ostra::tls::requireUsableAuthority(cert->certificate);
        return true;
    });
}

ostra_boxed_mem ostra_pkcs12_pack(const uint8_t* cert, size_t cert_len, const uint8_t* key, size_t key_len,
                                  const char* password, ostra_error** err)
{
    return ostra::guarded(err, noMem(), [&] {
        if (!key || key_len == 0)
            ostra::tls::fail("missing_private_key", "no private key was given");
        const Certificate certificate = Certificate::parse(cert, cert_len, key, key_len, nullptr, Encoding::der);
        return boxMem(ostra::tls::pkcs12Pack(certificate, password ? password : ""));
    });
}

ostra_cert* ostra_pkcs12_unpack(const uint8_t* data, size_t len, const char* password, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_cert*>(nullptr),
                          [&] { return new ostra_cert {ostra::tls::pkcs12Unpack(data, len, password)}; });
}

ostra_pkcs12_parsed ostra_pkcs12_unpack_chain(const uint8_t* data, size_t len, const char* password, ostra_error** err)
{
    const ostra_pkcs12_parsed none {nullptr, 0};
    return ostra::guarded(err, none, [&] {
        const auto chain = ostra::tls::pkcs12UnpackChain(data, len, password);
        if (chain.empty())
            return none;
        std::vector<std::vector<uint8_t>> encoded;
        for (const auto& certificate : chain) {
            unsigned char* der = nullptr;
            const int derLen = i2d_X509(certificate.get(), &der);
            if (derLen <= 0)
                ostra::tls::fail("internal", "a certificate of the PKCS#12 file cannot be encoded");
            encoded.emplace_back(der, der + derLen);
            OPENSSL_free(der);
        }
        auto* items = static_cast<ostra_pkcs12_item*>(std::calloc(encoded.size(), sizeof(ostra_pkcs12_item)));
        if (!items)
            throw std::bad_alloc();
        ostra_pkcs12_parsed parsed {items, encoded.size()};
        try {
            for (size_t i = 0; i < encoded.size(); ++i) {
                const ostra_boxed_mem boxed = boxMem(encoded[i]);
                items[i] = ostra_pkcs12_item {boxed.ptr, boxed.len};
            }
        } catch (...) {
            ostra_pkcs12_parsed_free(parsed);
            throw;
        }
        return parsed;
    });
}

void ostra_pkcs12_parsed_free(ostra_pkcs12_parsed parsed)
{
    if (!parsed.items)
        return;
    for (size_t i = 0; i < parsed.count; ++i)
        std::free(const_cast<uint8_t*>(parsed.items[i].ptr));
    std::free(parsed.items);
}

ostra_cert* ostra_ca_generate(const ostra_ca_issuer* issuer, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_cert*>(nullptr), [&] {
        if (!issuer)
            ostra::tls::fail("invalid_common_name", "no issuer was given");
        const ostra::tls::CaIssuer subject {issuerField(issuer->country), issuerField(issuer->organization),
                                            issuerField(issuer->organizational_unit), issuerField(issuer->common_name)};
        return new ostra_cert {ostra::tls::generateCertificateAuthority(subject)};
    });
}

void ostra_ca_issuer_free(ostra_ca_issuer issuer)
{
    ostra_boxed_str_free(issuer.country.ptr, issuer.country.len);
    ostra_boxed_str_free(issuer.organization.ptr, issuer.organization.len);
    ostra_boxed_str_free(issuer.organizational_unit.ptr, issuer.organizational_unit.len);
    ostra_boxed_str_free(issuer.common_name.ptr, issuer.common_name.len);
}

bool ostra_ca_set_current(const uint8_t* cert, size_t cert_len, const uint8_t* key, size_t key_len, ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        if (!key || key_len == 0)
            ostra::tls::fail("missing_private_key", "no private key was given");
        auto authority = std::make_shared<const Certificate>(
            Certificate::parse(cert, cert_len, key, key_len, nullptr, Encoding::der));
        ostra::tls::requireUsableAuthority(*authority);
        ostra::tls::setCurrentAuthority(std::move(authority));
        return true;
    });
}

} // extern "C"
