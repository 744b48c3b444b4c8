#include "shell/PreflightRepairs.h"

#include "core/handles/CoreError.h"
#include "foundation/alerts/ErrorDescription.h"
#include "core/services/RulesDiagnostics.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "platform/SecretStore.h"

#include <QUrl>

#include <exception>

namespace vardun {

namespace {

using RepairKind = CACertificateStorageRepairResult::Kind;

constexpr int kFirstButton = Alert::firstButtonReturn;
constexpr int kSecondButton = Alert::firstButtonReturn + 1;

const char* const kResetConsequence =
    "\n\nReset Certificate will generate a new passphrase and CA certificate. You will need to install and trust "
    "the new CA certificate again.";

const char* const kStillNotAccessible =
    "The passphrase for the CA private key is still not accessible. To keep the current CA certificate, approve "
    "the keyring's unlock prompt. Otherwise, choose Reset Certificate.";

const char* const kInaccessibleText =
    "The passphrase for the CA private key is stored in the keyring, but it is inaccessible.\n\nTo keep the current "
    "CA certificate, choose Keep Current Certificate, then approve the keyring's unlock prompt. To replace it, choose "
    "Reset Certificate.";

// Where the keyring cannot be reached at all, no prompt can come: what
// makes it reachable instead.
const char* const kOutOfReachText =
    "The passphrase for the CA private key is stored in the keyring, which cannot be reached, so there is no "
    "unlock prompt to approve.\n\nTo keep the current CA certificate, start the keyring (GNOME Keyring, KWallet or "
    "another Secret Service), or quit and start Vardun in a desktop session where it runs, then choose Keep Current "
    "Certificate. To replace it, choose Reset Certificate.";

const char* const kRefusalText =
    "The Secret Service will not store the passphrase for the CA private key until its keyring is unlocked or "
    "created.\n\nKeep in Private File keeps the passphrase, and Vardun's other secrets, in a file only you can "
    "read, from now on. Unlock Keyring lets the keyring ask for its password.";

// Why the passphrase, missing from the store in use, is out of reach (no
// Secret Service can be reached), or nothing.
std::optional<CoreError> passphraseOutOfReach()
{
    auto outOfReach = CACertificateManager::passphraseOutOfReach();
    try {
        if (outOfReach
            && platform::SecretStore::shared().read(platform::kApplicationIdentifier,
                                                    CACertificateManager::passphraseAccount))
            return std::nullopt;
    } catch (const platform::SecretStoreError&) {
        return std::nullopt; // a failing store, as the details say
    }
    return outOfReach;
}

// The check always gives a reason with requiresCertificateReset.
CACertificateResetReason resetReason(const CACertificateStorageRepairResult& result)
{
    return result.resetReason.value_or(CACertificateResetReason::invalidCertificate);
}

} // namespace

void PreflightApplication::keepSecretsInFile()
{
    platform::SecretStore::keepSecretsInFile();
}

PreflightRepairs::PreflightRepairs(AlertPresenter& alerts, PreflightApplication& application,
                                   CACertificateManager& certificateManager, std::filesystem::path rulesRoot)
    : alerts_(alerts)
    , application_(application)
    , certificateManager_(certificateManager)
    , rulesRoot_(std::move(rulesRoot))
{
}

bool PreflightRepairs::runPreflightRepairs()
{
    // The proxy runs without rules: a folder that cannot be repaired is
    // logged and start-up goes on.
    try {
        RulesFilesystemRepair::repair(QUrl::fromLocalFile(QString::fromStdString(rulesRoot_.string())),
                                      RulesFilesystemRepairScope::scaffold);
    } catch (...) {
        platform::Logger(platform::LogCategory::defaultCategory)
            .error(QStringLiteral("Failed to repair rules filesystem: ") + errorDescription(std::current_exception()));
    }

    CACertificateStorageRepairResult result {};
    if (!setUpCertificate([&] { result = CACertificateStorageRepair::repairIfNeeded(certificateManager_); }))
        return false;
    switch (result.kind) {
    case RepairKind::requiresCertificateReset:
        return presentCertificateResetAlert(resetReason(result));
    case RepairKind::requiresUserAction:
        return presentKeychainAccessAlert(result.userActionReason);
    case RepairKind::ready:
    case RepairKind::initializedCertificateStorage:
        return true;
    case RepairKind::regeneratedCertificateStorage:
        presentCertificateRegeneratedNotice();
        return true;
    }
    return true;
}

bool PreflightRepairs::presentCertificateResetAlert(CACertificateResetReason reason)
{
    const QString cause = reason == CACertificateResetReason::invalidCertificate
                              ? QStringLiteral("The CA certificate data is invalid or unreadable.")
                              : QStringLiteral("The passphrase for the CA private key is missing or invalid.");
    const int answer = alerts_.runModal(
        {QStringLiteral("CA certificate cannot be loaded"),
         cause + QLatin1String(kResetConsequence),
         {QStringLiteral("Reset Certificate"), QStringLiteral("Show in Folder"), QStringLiteral("Quit")},
         AlertStyle::critical,
         {}});
    if (answer == kFirstButton)
        return resetCertificateStorage();
    if (answer == kSecondButton)
        application_.openFolder(CACertificateManager::storageDirectory());
    terminate();
    return false;
}

bool PreflightRepairs::presentKeychainAccessAlert(std::optional<QString> reason)
{
    for (;;) {
        // Asked at every showing: Keep Current Certificate may have found
        // the keyring, or failed in words that tell less than these.
        const auto outOfReach = passphraseOutOfReach();
        const std::optional<QString> details = outOfReach ? outOfReach->errorDescription() : reason;
        QString informative = QLatin1String(outOfReach ? kOutOfReachText : kInaccessibleText);
        if (details)
            informative += QStringLiteral("\n\nDetails: ") + *details;
        const int answer = alerts_.runModal(
            {QStringLiteral("CA certificate needs keyring access"),
             informative,
             {QStringLiteral("Keep Current Certificate"), QStringLiteral("Reset Certificate"), QStringLiteral("Quit")},
             AlertStyle::critical,
             {}});
        if (answer == kSecondButton)
            return resetCertificateStorage();
        if (answer != kFirstButton) {
            terminate();
            return false;
        }

        // Keep Current Certificate: the store's prompt shows during the refresh.
        std::exception_ptr failure;
        std::optional<CACertificateStorageRepairResult> checked;
        try {
            certificateManager_.refreshPrivateKeyPassphraseAccess();
            checked = CACertificateStorageRepair::repairIfNeeded(certificateManager_);
        } catch (...) {
            failure = std::current_exception();
        }
        if (checked) {
            switch (checked->kind) {
            case RepairKind::requiresCertificateReset:
                return presentCertificateResetAlert(resetReason(*checked));
            case RepairKind::requiresUserAction:
                // An empty description tells the user nothing: it counts as none.
                if (checked->userActionReason && !checked->userActionReason->isEmpty())
                    reason = checked->userActionReason;
                else
                    reason = CoreError::keychain(QString::fromLatin1(kStillNotAccessible)).errorDescription();
                continue;
            case RepairKind::initializedCertificateStorage:
                return true;
            case RepairKind::regeneratedCertificateStorage:
                presentCertificateRegeneratedNotice();
                return true;
            case RepairKind::ready:
                try {
                    certificateManager_.currentCertificate();
                    return true;
                } catch (...) {
                    failure = std::current_exception();
                }
                break;
            }
        }

        // The refresh or a check failed: look once more before asking again.
        CACertificateStorageRepairResult again {};
        std::exception_ptr checkFailure;
        try {
            again = CACertificateStorageRepair::repairIfNeeded(certificateManager_);
        } catch (...) {
            checkFailure = std::current_exception();
        }
        if (checkFailure) {
            presentCertificateSetupFailure(errorDescription(checkFailure));
            return false;
        }
        if (again.kind == RepairKind::requiresCertificateReset)
            return presentCertificateResetAlert(resetReason(again));
        reason = errorDescription(failure);
    }
}

void PreflightRepairs::presentCertificateSetupFailure(const QString& details)
{
    alerts_.runModal({QStringLiteral("CA certificate could not be set up"),
                      QStringLiteral("The CA certificate and the passphrase for its private key could not be "
                                     "prepared.\n\nDetails: ")
                          + details,
                      {QStringLiteral("Quit")},
                      AlertStyle::critical,
                      {}});
    terminate();
}

void PreflightRepairs::presentCertificateRegeneratedNotice()
{
    alerts_.runModal({QStringLiteral("CA certificate was regenerated"),
                      QStringLiteral("The CA certificate storage was incomplete, so a new passphrase and CA "
                                     "certificate were generated.\n\nYou will need to install and trust the new CA "
                                     "certificate again."),
                      {QStringLiteral("Continue")},
                      AlertStyle::critical,
                      {}});
}

bool PreflightRepairs::presentSecretStoreRefusalAlert(QString details)
{
    for (;;) {
        const int answer = alerts_.runModal(
            {QStringLiteral("The keyring cannot store the CA passphrase"),
             QLatin1String(kRefusalText) + QStringLiteral("\n\nDetails: ") + details,
             {QStringLiteral("Keep in Private File"), QStringLiteral("Unlock Keyring"), QStringLiteral("Quit")},
             AlertStyle::critical,
             {}});
        if (answer == kFirstButton) {
            try {
                application_.keepSecretsInFile();
                return true;
            } catch (...) {
                presentCertificateSetupFailure(errorDescription(std::current_exception()));
                return false;
            }
        }
        if (answer != kSecondButton) {
            terminate();
            return false;
        }
        // The keyring's prompt shows now, if the desktop has one.
        try {
            platform::SecretStore::shared().unlockWithUserInteraction();
            return true;
        } catch (...) {
            details = errorDescription(std::current_exception());
        }
    }
}

bool PreflightRepairs::offersFileStore(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const platform::SecretStoreError& e) {
        return e.kind() == platform::SecretStoreError::Kind::userInteractionRequired;
    } catch (...) {
    }
    return false;
}

bool PreflightRepairs::setUpCertificate(const std::function<void()>& step)
{
    // A new passphrase is stored before anything of a new CA is written: a
    // refused one leaves no CA behind whose key nobody can open.
    for (;;) {
        std::exception_ptr failure;
        try {
            step();
            return true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!offersFileStore(failure)) {
            presentCertificateSetupFailure(errorDescription(failure));
            return false;
        }
        if (!presentSecretStoreRefusalAlert(errorDescription(failure)))
            return false;
    }
}

bool PreflightRepairs::resetCertificateStorage()
{
    return setUpCertificate([this] { certificateManager_.resetCertificateStorage(); });
}

void PreflightRepairs::terminate()
{
    application_.terminate();
}

} // namespace vardun
