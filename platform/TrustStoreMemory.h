#pragma once

#include "platform/TrustStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vardun::platform {

// Certificates kept in memory, for tests; safe to call from any thread.
// Failures can be injected so that the error paths of callers can be tested.
class MemoryTrustStore final : public TrustStore {
public:
    // Bits of the operations an injected failure applies to.
    static constexpr unsigned installOperation = 1;
    static constexpr unsigned removeOperation = 2;
    static constexpr unsigned statusOperation = 4;
    static constexpr unsigned allOperations = installOperation | removeOperation | statusOperation;

    using TrustStore::remove;
    using TrustStore::status;

    void install(const std::vector<std::uint8_t>& der, const std::string& nickname) override;
    void remove(const CertificateFingerprint& fingerprint) override;
    TrustStatus status(const CertificateFingerprint& fingerprint) override;

    // Every later call of the given operations throws `error` (a copy) until
    // cleared with std::nullopt; the store is left unchanged.
    void failAlways(std::optional<TrustStoreError> error, unsigned operations = allOperations);
    // The next call of the given operations throws `error`; the calls after
    // it behave normally again.
    void failNextCall(TrustStoreError error, unsigned operations = allOperations);

    // Withdraws or restores the trust of an installed certificate, as a user
    // editing the store would; returns whether it is installed.
    bool setTrusted(const CertificateFingerprint& fingerprint, bool trusted);
    // The nickname of an installed certificate, or std::nullopt.
    std::optional<std::string> nickname(const CertificateFingerprint& fingerprint) const;
    // The number of certificates held.
    size_t size() const;

private:
    struct Entry {
        std::string nickname;
        bool trusted;
    };
    struct Failure {
        TrustStoreError error;
        unsigned operations;
    };

    // Throws the injected failure that applies; called with mutex_ held.
    void throwIfFailing(unsigned operation);

    mutable std::mutex mutex_;
    std::map<CertificateFingerprint, Entry> entries_;
    std::optional<Failure> alwaysFailure_;
    std::optional<Failure> nextFailure_;
};

} // namespace vardun::platform
