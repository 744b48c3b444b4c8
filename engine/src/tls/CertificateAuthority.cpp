#include "tls/CertificateAuthority.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <mutex>

namespace ostra::tls {

namespace {

// `code` names the field ([invalid_country], ...); the value stays out of
// the message, where text in brackets would read as another code.
void addNameEntry(X509_NAME* name, const char* field, const std::string& value, std::string_view code,
                  std::string_view description)
{
    if (value.empty())
        return;
    // OpenSSL checks the field's size limits (two letters for the country,
    // 64 characters for the others) and the UTF-8.
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0))
        fail(code, std::string(description));
}

EvpPkeyPtr generateRsaKey()
{
    EvpPkeyPtr key(EVP_RSA_gen(2048));
    if (!key)
        fail("internal", "the CA key cannot be generated");
    return key;
}

std::mutex currentMutex;
std::shared_ptr<const Certificate> current; // guarded by currentMutex

} // namespace

void assignRandomSerial(X509* certificate)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        fail("internal", "no random bytes for the serial number");
    bytes[0] &= 0x7F; // positive
    bytes[0] |= 0x01; // and never shorter than 16 bytes
    BigNumPtr serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
    if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)))
        fail("internal", "the serial number cannot be set");
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || !X509_add_ext(certificate, extension.get(), -1))
        fail("internal", std::string("the extension cannot be added: ") + value);
}

Certificate generateCertificateAuthority(const CaIssuer& issuer, EvpPkeyPtr key)
{
    clearOpenSslErrors();
    if (issuer.commonName.empty())
        fail("invalid_common_name", "the common name is empty");

    X509Ptr certificate(X509_new());
    if (!certificate)
        throw std::bad_alloc();
    X509_set_version(certificate.get(), X509_VERSION_3);
    assignRandomSerial(certificate.get());

    X509_NAME* name = X509_get_subject_name(certificate.get());
    addNameEntry(name, "C", issuer.country, "invalid_country", "the country must be a two-letter code");
    addNameEntry(name, "O", issuer.organization, "invalid_organization",
                 "the organization must be valid UTF-8 of at most 64 characters");
    addNameEntry(name, "OU", issuer.organizationalUnit, "invalid_organizational_unit",
                 "the organizational unit must be valid UTF-8 of at most 64 characters");
    addNameEntry(name, "CN", issuer.commonName, "invalid_common_name",
                 "the common name must be valid UTF-8 of at most 64 characters");
    X509_set_issuer_name(certificate.get(), name);

    time_t now = time(nullptr);
    if (!X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, -kBackdateSeconds, &now)
        || !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 0, kCaValiditySeconds, &now))
        fail("internal", "the validity cannot be set");

    if (!key)
        key = generateRsaKey();
    X509_set_pubkey(certificate.get(), key.get());

    addExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), certificate.get(), NID_authority_key_identifier, "keyid:always");

    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        fail("internal", "the CA certificate cannot be signed");
    return Certificate(std::move(certificate), std::move(key));
}

void requireUsableAuthority(const Certificate& certificate)
{
    if (!certificate.hasPrivateKey())
        fail("missing_private_key", "the CA certificate has no private key");
    // 1: a CA by basicConstraints; the other non-zero answers are legacy
    // forms (v1 roots, Netscape types) that modern clients reject as
    // issuers.
    if (X509_check_ca(certificate.x509()) != 1)
        fail("not_a_certificate_authority", "the certificate is not a certificate authority");
    const uint32_t usage = X509_get_key_usage(certificate.x509());
    if (!(usage & KU_KEY_CERT_SIGN))
        fail("not_a_certificate_authority", "the certificate may not sign certificates");
}

void setCurrentAuthority(std::shared_ptr<const Certificate> authority)
{
    std::lock_guard lock(currentMutex);
    current.swap(authority);
    // The previous CA is released outside the lock (when `authority` goes).
}

std::shared_ptr<const Certificate> currentAuthority()
{
    std::lock_guard lock(currentMutex);
    return current;
}

} // namespace ostra::tls
