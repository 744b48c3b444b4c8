#pragma once

#include "foundation/alerts/Alert.h"
#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "core/services/RuntimeService.h"

#include <QString>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

namespace vardun {

// What the preflight asks of the application besides alerts.
class PreflightApplication {
public:
    virtual ~PreflightApplication() = default;
    // Asks the application to terminate. During start-up no window holds
    // unsaved changes, so the request is granted.
    virtual void terminate() = 0;
    // Shows a folder in the file manager.
    virtual void openFolder(const std::filesystem::path& folder) = 0;
    // Keeps secrets in the private file store from now on, in this run and
    // later ones (platform::SecretStore::keepSecretsInFile()). Throws when
    // the choice cannot be recorded.
    virtual void keepSecretsInFile();
};

// The first step of start-up, before the engine runtime starts: the rules
// folder gets what it lacks, and the root CA and its key's passphrase are
// made usable, with the user deciding in modal alerts where that needs a
// reset or the secret store's prompt. Main thread only; holds no state
// between calls.
class PreflightRepairs {
public:
    PreflightRepairs(AlertPresenter& alerts, PreflightApplication& application,
                     CACertificateManager& certificateManager = CACertificateManager::shared(),
                     std::filesystem::path rulesRoot = RulesStorageLocation::rulesRootDirectory());

    // True when start-up may go on; every path answering false has already
    // shown its alert and asked the application to terminate.
    bool runPreflightRepairs();

    bool presentCertificateResetAlert(CACertificateResetReason reason);
    // Repeats until the user resolves the situation; `reason` is the
    // description of the store's error, when there is one.
    bool presentKeychainAccessAlert(std::optional<QString> reason);
    // Shows the failure and asks the application to terminate; callers then
    // answer false.
    void presentCertificateSetupFailure(const QString& details);
    // Offers the private file store, or the keyring's own prompt, when the
    // Secret Service refused to store the passphrase; repeats while the
    // prompt fails. True when the set-up is to be tried again; false after
    // Quit or a failure shown (the application then terminates).
    bool presentSecretStoreRefusalAlert(QString details);

    // Whether setting up the CA failed because the Secret Service would not
    // store the passphrase before the user unlocks or creates its keyring,
    // which another store can mend.
    static bool offersFileStore(const std::exception_ptr& failure);
    // Informs only; start-up goes on.
    void presentCertificateRegeneratedNotice();

private:
    // "Reset Certificate" in either alert.
    bool resetCertificateStorage();
    // Runs a step that may write a new passphrase, again after the user
    // chose where it goes; every other failure is shown. True once it ran.
    bool setUpCertificate(const std::function<void()>& step);
    void terminate();

    AlertPresenter& alerts_;                   // Not owned.
    PreflightApplication& application_;        // Not owned.
    CACertificateManager& certificateManager_; // Not owned.
    std::filesystem::path rulesRoot_;
};

} // namespace vardun
