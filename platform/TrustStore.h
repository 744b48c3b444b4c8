#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardun::platform {

// A failure of the trust store, with a description fit for a log line or an
// alert's informative text (for the NSS database, certutil's own message).
class TrustStoreError : public std::runtime_error {
public:
    enum class Kind {
        // The tool that manages the store is not installed.
        toolMissing,
        // The bytes given are not a DER-encoded X.509 certificate.
        invalidCertificate,
        // Any other failure: a locked or damaged database, a tool that hangs.
        failure,
    };

    TrustStoreError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A certificate's identity in a trust store: the SHA-256 digest of its DER
// encoding.
using CertificateFingerprint = std::array<std::uint8_t, 32>;

// The fingerprint of a DER-encoded certificate. Throws TrustStoreError
// (invalidCertificate) when `der` is not exactly one X.509 certificate.
CertificateFingerprint certificateFingerprint(const std::vector<std::uint8_t>& der);
// Upper-case hexadecimal digits without separators (64 characters).
std::string fingerprintHex(const CertificateFingerprint& fingerprint);
// The nickname a certificate is installed under unless given one: its
// subject's common name, which tells the user which CA it is (Vardun's name
// the device and the day it was made); "Vardun CA (" + the first 16 digits
// of fingerprintHex + ")" for one without. Throws TrustStoreError
// (invalidCertificate) when `der` is not exactly one X.509 certificate.
std::string defaultTrustNickname(const std::vector<std::uint8_t>& der);

struct TrustStatus {
    // The certificate is in the store.
    bool installed = false;
    // It is trusted to issue server certificates (only ever with installed).
    bool trusted = false;

    bool operator==(const TrustStatus&) const = default;
};

// The user's store of trusted root certificates, which the browsers that
// go through the proxy consult. Certificates are identified by their
// fingerprint, whatever nickname they carry in the store. Calls are
// synchronous, safe from any thread, never ask the user anything, and throw
// TrustStoreError when the store fails; the calls that take DER bytes throw
// it (invalidCertificate) for bytes that are not a certificate, before
// touching the store.
class TrustStore {
public:
    virtual ~TrustStore() = default;

    // Adds the certificate, if missing, under `nickname` (empty: the
    // default nickname; either followed by the fingerprint's first digits
    // when another certificate holds it) and trusts it to issue server
    // certificates. A certificate already there keeps its nickname and
    // gains that trust.
    virtual void install(const std::vector<std::uint8_t>& der, const std::string& nickname) = 0;
    // Removes the certificate, under whatever nickname; nothing there is
    // success.
    virtual void remove(const CertificateFingerprint& fingerprint) = 0;
    void remove(const std::vector<std::uint8_t>& der) { remove(certificateFingerprint(der)); }
    // Whether the certificate is installed and trusted. A store that does
    // not exist yet holds nothing; a store that cannot be read throws.
    virtual TrustStatus status(const CertificateFingerprint& fingerprint) = 0;
    TrustStatus status(const std::vector<std::uint8_t>& der) { return status(certificateFingerprint(der)); }

    // The process's store: the per-user NSS database (NssTrustStore).
    static TrustStore& shared();
    // Replaces what shared() answers (tests); nullptr restores the default.
    // The store replaced is released, so references that shared() gave out
    // end with this call; nothing may be using them.
    static void setSharedForTesting(std::shared_ptr<TrustStore> store);
};

} // namespace vardun::platform
