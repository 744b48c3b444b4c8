#include "platform/TrustStore.h"

#include "platform/SharedInstance.h"
#include "platform/TrustStoreNss.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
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

std::string defaultTrustNickname(const std::vector<std::uint8_t>& der)
{
    const CertificateFingerprint fingerprint = certificateFingerprint(der);
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    std::string name;
    const X509_NAME* subject = cert ? X509_get_subject_name(cert) : nullptr;
    const int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index >= 0) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        const int length = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
        if (length > 0)
            name.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
    }
    X509_free(cert);
    // certutil's listing trims the names it pads into a column, and a line
    // break would split one.
    const auto first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.empty()
        || std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "Vardun CA (" + fingerprintHex(fingerprint).substr(0, 16) + ")";
    return name;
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
