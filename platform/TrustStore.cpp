#include "platform/TrustStore.h"

#include "platform/SharedInstance.h"
#include "platform/TrustStoreNss.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <utility>

namespace vardun::platform {

CertificateFingerprint certificateFingerprint(const std::vector<std::uint8_t>& der)
{
    // Parsing first keeps arbitrary bytes from getting an identity that no
    // store could ever hold; trailing bytes would make two "identities" of
    // one certificate.
    const unsigned char* p = der.data();
    X509* cert = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    const bool whole = cert && p == der.data() + der.size();
    X509_free(cert);
    if (!whole)
        throw TrustStoreError(TrustStoreError::Kind::invalidCertificate,
                              "The data is not a DER-encoded X.509 certificate.");
    CertificateFingerprint fingerprint {};
    unsigned int length = 0;
    if (EVP_Digest(der.data(), der.size(), fingerprint.data(), &length, EVP_sha256(), nullptr) != 1
        || length != fingerprint.size())
        throw TrustStoreError(TrustStoreError::Kind::failure, "Cannot compute the SHA-256 digest of a certificate.");
    return fingerprint;
}

std::string fingerprintHex(const CertificateFingerprint& fingerprint)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(fingerprint.size() * 2);
    for (std::uint8_t byte : fingerprint) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

std::string defaultTrustNickname(const CertificateFingerprint& fingerprint)
{
    return "Vardun CA (" + fingerprintHex(fingerprint).substr(0, 16) + ")";
}

namespace {

std::shared_ptr<TrustStore> makeNssTrustStore()
{
    return std::make_shared<NssTrustStore>();
}

SharedInstance<TrustStore, makeNssTrustStore>& sharedTrustStore()
{
    static SharedInstance<TrustStore, makeNssTrustStore> instance;
    return instance;
}

} // namespace

TrustStore& TrustStore::shared()
{
    return sharedTrustStore().get();
}

void TrustStore::setSharedForTesting(std::shared_ptr<TrustStore> store)
{
    sharedTrustStore().setForTesting(std::move(store));
}

} // namespace vardun::platform
