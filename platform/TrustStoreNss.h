#pragma once

#include "platform/TrustStore.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace vardun::platform {

// The per-user NSS database that Chromium and Qt WebEngine read, driven by
// certutil (package libnss3-tools). Certificates are installed with the
// trust flags "C,," (trusted to issue server certificates); `trusted`
// means the SSL flags hold "C". Each call runs certutil one or more times,
// each run bounded by timeout(); calls of one object are serialised.
class NssTrustStore final : public TrustStore {
public:
    // Time after which a certutil run is killed and the call fails.
    static constexpr std::chrono::milliseconds defaultTimeout {20000};

    // The database in defaultDatabaseDirectory(), located again on each call.
    NssTrustStore();
    // The database in `databaseDirectory` (without the "sql:" prefix).
    explicit NssTrustStore(std::filesystem::path databaseDirectory);

    // ~/.pki/nssdb when that folder exists, else $XDG_DATA_HOME/pki/nssdb;
    // read from the environment on each call.
    static std::filesystem::path defaultDatabaseDirectory();
    // The folder this store works on now.
    std::filesystem::path databaseDirectory() const;

    // Replaces defaultTimeout (tests).
    void setTimeout(std::chrono::milliseconds timeout);

    using TrustStore::remove;
    using TrustStore::status;

    // Creates the database (empty password, folder 0700) when missing.
    void install(const std::vector<std::uint8_t>& der, const std::string& nickname) override;
    // Deletes every nickname that holds the certificate; the default store
    // does so in both places its database may be (a root trusted in the
    // data folder's stays there once ~/.pki/nssdb appears). Never creates a
    // database.
    void remove(const CertificateFingerprint& fingerprint) override;
    // Never creates the database; a missing one holds nothing.
    TrustStatus status(const CertificateFingerprint& fingerprint) override;

private:
    std::optional<std::filesystem::path> fixedDirectory_;
    std::mutex mutex_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
};

} // namespace vardun::platform
