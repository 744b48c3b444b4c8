#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace vardun {

class CACertificateManager;

enum class CACertificateResetReason { invalidPassphrase, invalidCertificate };

// The stored passphrase is not text.
class CACertificatePrivateKeyPassphraseError : public std::exception {
public:
    const char* what() const noexcept override { return "The passphrase for the CA private key could not be decoded."; }
};

// What the start-up found in the CA storage, and what it did about it.
struct CACertificateStorageRepairResult {
    enum class Kind {
        requiresCertificateReset,      // both files, but passphrase or files unusable
        requiresUserAction,            // both files, the store wants the user first
        ready,                         // the CA loads
        initializedCertificateStorage, // there was no CA file: made anew
        regeneratedCertificateStorage, // one of the two files was missing: made anew
    };
    Kind kind;
    std::optional<CACertificateResetReason> resetReason;
    std::optional<QString> userActionReason; // the store's error, for requiresUserAction

    bool operator==(const CACertificateStorageRepairResult&) const = default;
};

// Run once before the engine starts: repairs what can be repaired without
// the user (a storage left aside by an interrupted replacement is put back,
// a missing or incomplete one is made anew) and never changes a complete
// storage.
struct CACertificateStorageRepair {
    // Throws what resetting the storage throws (FileError also when a
    // storage left aside cannot be moved back); nothing else.
    static CACertificateStorageRepairResult repairIfNeeded(CACertificateManager& certificateManager);
};

} // namespace vardun
