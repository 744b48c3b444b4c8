#include "core/services/CACertificateStorageRepair.h"

#include "core/services/CACertificateManager.h"
#include "core/handles/CoreError.h"
#include "core/handles/CoreLog.h"
#include "core/handles/Utf8Text.h"
#include "platform/AtomicFile.h"
#include "platform/Identifiers.h"
#include "platform/SecretStore.h"

#include <system_error>

namespace vardun {

namespace {

enum class CAStorageFileState { none, partial, complete };

CAStorageFileState storageFileState()
{
    std::error_code ec;
    const bool certificate = std::filesystem::exists(CACertificateManager::certificateURL(), ec);
    const bool key = std::filesystem::exists(CACertificateManager::privateKeyURL(), ec);
    if (certificate && key)
        return CAStorageFileState::complete;
    return certificate || key ? CAStorageFileState::partial : CAStorageFileState::none;
}

// Never asks the user: a locked store answers with an error instead.
std::optional<QString> readStoredPrivateKeyPassphrase()
{
    std::optional<std::string> stored;
    try {
        stored = platform::SecretStore::shared().read(platform::kApplicationIdentifier,
                                                      CACertificateManager::passphraseAccount);
    } catch (const platform::SecretStoreError& e) {
        throw CoreError::keychain(QString::fromStdString(e.what()));
    }
    if (!stored)
        return std::nullopt;
    auto text = decodeUtf8(stored->data(), static_cast<qsizetype>(stored->size()));
    if (!text)
        throw CACertificatePrivateKeyPassphraseError();
    return text;
}

} // namespace

CACertificateStorageRepairResult CACertificateStorageRepair::repairIfNeeded(CACertificateManager& manager)
{
    using Kind = CACertificateStorageRepairResult::Kind;
    // A replacement cut short where names cannot be exchanged can leave the
    // previous pair aside: it is the CA the user trusts, so it comes back
    // before the storage counts as missing.
    if (platform::recoverReplacedDirectory(CACertificateManager::storageDirectory()))
        coreLogger().notice("The CA storage was restored from the copy an interrupted replacement left aside.");
    switch (storageFileState()) {
    case CAStorageFileState::none:
        manager.resetCertificateStorage();
        return {Kind::initializedCertificateStorage, std::nullopt, std::nullopt};
    case CAStorageFileState::partial:
        manager.resetCertificateStorage();
        return {Kind::regeneratedCertificateStorage, std::nullopt, std::nullopt};
    case CAStorageFileState::complete:
        break;
    }
    std::optional<QString> passphrase;
    try {
        passphrase = readStoredPrivateKeyPassphrase();
    } catch (const CACertificatePrivateKeyPassphraseError&) {
        return {Kind::requiresCertificateReset, CACertificateResetReason::invalidPassphrase, std::nullopt};
    } catch (const CoreError& e) {
        return {Kind::requiresUserAction, std::nullopt, e.errorDescription()};
    }
    // Not in the store in use is not lost when the Secret Service that keeps
    // it cannot be reached (no session bus, no keyring on it): resetting
    // would replace the CA the user's browsers trust.
    if (!passphrase) {
        if (auto unreachable = CACertificateManager::passphraseOutOfReach())
            return {Kind::requiresUserAction, std::nullopt, unreachable->errorDescription()};
    }
    if (!passphrase || passphrase->isEmpty())
        return {Kind::requiresCertificateReset, CACertificateResetReason::invalidPassphrase, std::nullopt};
    try {
        manager.currentCertificate();
        return {Kind::ready, std::nullopt, std::nullopt};
    } catch (...) {
        return {Kind::requiresCertificateReset, CACertificateResetReason::invalidCertificate, std::nullopt};
    }
}

} // namespace vardun
