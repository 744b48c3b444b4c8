#pragma once

#include "foundation/alerts/Alert.h"
#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "core/services/RuntimeService.h"

#include <QString>

#include <filesystem>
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
    // Informs only; start-up goes on.
    void presentCertificateRegeneratedNotice();

private:
    // "Reset Certificate" in either alert.
    bool resetCertificateStorage();
    void terminate();

    AlertPresenter& alerts_;                   // Not owned.
    PreflightApplication& application_;        // Not owned.
    CACertificateManager& certificateManager_; // Not owned.
    std::filesystem::path rulesRoot_;
};

} // namespace vardun
