#pragma once

// The one shared, lock-guarded library store on the rules folder that the
// tray menu and the status panel use to list profiles and switch the
// active one. Any thread.

#include "rules/RulesLibraryStore.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace vardun {

struct RulesProfileListSnapshot {
    QStringList profileNames;
    // The stored active profile only, never the fallback first profile.
    std::optional<QString> activeProfileName;

    bool operator==(const RulesProfileListSnapshot&) const = default;
};

class RulesProfileService {
public:
    // On RulesStorageLocation::rulesRootDirectory(), items to the Trash.
    RulesProfileService();
    explicit RulesProfileService(RulesLibraryStore libraryStore);

    static RulesProfileService& shared();

    // The store's errors pass through unchanged.
    RulesProfileListSnapshot fetchSnapshot();
    void activateProfile(const QString& name);

private:
    RulesLibraryStore libraryStore_;
    std::mutex lock_;
};

} // namespace vardun
