#pragma once

// The profiles of the rules folder: listing them, the active profile, and
// creating, copying, renaming and deleting profile folders, each change in
// one RulesFileTransaction. Reads the disk afresh on every call; no lock:
// one thread at a time (RulesProfileService serialises its callers).

#include "rules/RulesFileTransaction.h"
#include "rules/RulesTypes.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

namespace vardun {

struct RulesLibrarySnapshot {
    // Profile folders in display order (the engine's).
    QStringList profileNames;
    // The root state's name when it is valid and one of profileNames.
    std::optional<QString> persistedActiveProfileName;
    // The persisted name, else the first profile: the one the engine uses.
    std::optional<QString> effectiveActiveProfileName;
    // The root state file exists but cannot be read or decoded.
    std::optional<RulesMetadataIssue> metadataIssue;

    bool operator==(const RulesLibrarySnapshot&) const = default;
};

class RulesLibraryStore {
public:
    explicit RulesLibraryStore(std::filesystem::path rootDirectoryURL,
                               RulesItemRemover itemRemover = trashItemRemover());

    const std::filesystem::path& rootDirectoryURL() const { return rootDirectoryURL_; }

    // The root state file's content is reported, never thrown; a listing
    // failure is thrown.
    RulesLibrarySnapshot snapshot() const;
    // Throws invalidProfileName or profileNotFound (a link is not a profile).
    std::filesystem::path profileDirectoryURL(const QString& name) const;

    // Rewrite the root state file atomically. setActiveProfile refuses to
    // replace a root state file that cannot be read (metadataUnreadable,
    // metadataInvalid); resetRootMetadata replaces it with an empty one.
    void setActiveProfile(const QString& name);
    void resetRootMetadata();

    // A new profile with the default content, or a copy of `copying`. The
    // first profile of a library without a stored active one becomes active.
    std::filesystem::path createProfile(const QString& name, const std::optional<QString>& copying = std::nullopt);
    // Whether the profile was the stored active one (which then follows the
    // new name). Equal names: false, nothing changes. Names are unique
    // without regard to case, so a change of case alone is refused.
    bool renameProfile(const QString& from, const QString& to);
    // Hands the folder to the item remover; answers the effective active
    // profile afterwards (none, logged, when the library cannot be listed
    // then: the deletion itself succeeded).
    std::optional<QString> deleteProfile(const QString& name);

private:
    std::filesystem::path rootStateURL() const;
    QStringList listProfiles() const;
    bool profileExists(const QString& name) const;
    std::optional<QString> storedActiveProfileName() const;

    std::filesystem::path rootDirectoryURL_;
    RulesItemRemover itemRemover_;
};

} // namespace vardun
