#include "rules/RulesLibraryStore.h"

#include "foundation/alerts/ErrorDescription.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"
#include "rules/RulesItemNames.h"
#include "rules/RulesProfileStore.h"
#include "rules/RulesStateFiles.h"

#include <QUrl>

namespace fs = std::filesystem;

namespace vardun {

namespace {

QUrl urlOf(const fs::path& path)
{
    return QUrl::fromLocalFile(pathText(path));
}

const platform::Logger& rulesStoreLogger()
{
    static const platform::Logger logger("Rules.Store");
    return logger;
}

// The root state is never written through a link, which could lead anywhere.
void writeText(const fs::path& file, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    platform::writeFileAtomicallyNoFollow(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace

RulesLibraryStore::RulesLibraryStore(fs::path rootDirectoryURL, RulesItemRemover itemRemover)
    : rootDirectoryURL_(std::move(rootDirectoryURL)), itemRemover_(std::move(itemRemover))
{
}

fs::path RulesLibraryStore::rootStateURL() const
{
    return rootDirectoryURL_ / kRulesStateFileName;
}

QStringList RulesLibraryStore::listProfiles() const
{
    if (!directoryExists(urlOf(rootDirectoryURL_)))
        return {};
    QStringList names;
    for (const auto& entry : listFolderEntries(rootDirectoryURL_)) {
        if (entry.type == fs::file_type::directory && isValidRulesItemName(entry.name))
            names << entry.name;
    }
    return sortedForDisplay(names);
}

bool RulesLibraryStore::profileExists(const QString& name) const
{
    const QStringList profiles = listProfiles();
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const QString& profile) { return profile.compare(name, Qt::CaseInsensitive) == 0; });
}

std::optional<QString> RulesLibraryStore::storedActiveProfileName() const
{
    const fs::path file = rootStateURL();
    if (!itemExists(file))
        return std::nullopt;
    return decodeStateText(file, readStateText(file), decodeActiveProfileName);
}

RulesLibrarySnapshot RulesLibraryStore::snapshot() const
{
    RulesLibrarySnapshot snapshot;
    snapshot.profileNames = listProfiles();
    std::optional<QString> stored;
    try {
        stored = storedActiveProfileName();
    } catch (const RulesError& error) {
        const auto kind = error.kind() == RulesError::Kind::metadataUnreadable ? RulesMetadataIssue::Kind::unreadable
                                                                               : RulesMetadataIssue::Kind::invalid;
        snapshot.metadataIssue = RulesMetadataIssue {kind, rootStateURL(), error.failureDescription()};
    }
    if (stored && isValidRulesItemName(*stored) && snapshot.profileNames.contains(*stored))
        snapshot.persistedActiveProfileName = stored;
    snapshot.effectiveActiveProfileName = snapshot.persistedActiveProfileName;
    if (!snapshot.effectiveActiveProfileName && !snapshot.profileNames.isEmpty())
        snapshot.effectiveActiveProfileName = snapshot.profileNames.first();
    return snapshot;
}

fs::path RulesLibraryStore::profileDirectoryURL(const QString& name) const
{
    if (!isValidRulesItemName(name))
        throw RulesError::invalidProfileName(name);
    const fs::path folder = rootDirectoryURL_ / pathOf(name);
    if (!isRealDirectory(folder))
        throw RulesError::profileNotFound(name);
    return folder;
}

void RulesLibraryStore::setActiveProfile(const QString& name)
{
    profileDirectoryURL(name);
    storedActiveProfileName(); // a file that cannot be read is not overwritten here
    writeText(rootStateURL(), rootMetadataText(name));
}

void RulesLibraryStore::resetRootMetadata()
{
    ensureDirectoryExists(urlOf(rootDirectoryURL_));
    writeText(rootStateURL(), rootMetadataText(QString()));
}

fs::path RulesLibraryStore::createProfile(const QString& name, const std::optional<QString>& copying)
{
    if (!isValidRulesItemName(name))
        throw RulesError::invalidProfileName(name);
    if (copying && !isValidRulesItemName(*copying))
        throw RulesError::invalidProfileName(*copying);
    const auto stored = storedActiveProfileName();
    ensureDirectoryExists(urlOf(rootDirectoryURL_));
    if (profileExists(name))
        throw RulesError::profileAlreadyExists(name);
    const fs::path folder = rootDirectoryURL_ / pathOf(name);
    const std::optional<fs::path> source = copying ? std::optional(profileDirectoryURL(*copying)) : std::nullopt;

    RulesFileTransaction transaction(rootDirectoryURL_, itemRemover_);
    transaction.run([&] {
        if (source) {
            transaction.copyItem(*source, folder);
        } else {
            transaction.createDirectory(folder);
            RulesProfileStore(folder, itemRemover_).initializeProfile();
        }
        if (!stored)
            transaction.writeFile(rootMetadataText(name), rootStateURL());
    });
    return folder;
}

bool RulesLibraryStore::renameProfile(const QString& from, const QString& to)
{
    if (!isValidRulesItemName(from))
        throw RulesError::invalidProfileName(from);
    if (!isValidRulesItemName(to))
        throw RulesError::invalidProfileName(to);
    if (from == to)
        return false;
    const fs::path folder = profileDirectoryURL(from);
    if (profileExists(to))
        throw RulesError::profileAlreadyExists(to);
    const bool wasActive = storedActiveProfileName() == from;

    RulesFileTransaction transaction(rootDirectoryURL_, itemRemover_);
    transaction.run([&] {
        transaction.moveItem(folder, rootDirectoryURL_ / pathOf(to));
        if (wasActive)
            transaction.writeFile(rootMetadataText(to), rootStateURL());
    });
    return wasActive;
}

std::optional<QString> RulesLibraryStore::deleteProfile(const QString& name)
{
    const fs::path folder = profileDirectoryURL(name);
    const bool wasActive = storedActiveProfileName() == name;

    RulesFileTransaction transaction(rootDirectoryURL_, itemRemover_);
    transaction.run([&] {
        transaction.stageRemoval(folder);
        if (wasActive)
            transaction.writeFile(rootMetadataText(QString()), rootStateURL());
    });
    // The profile is gone: a library that cannot be listed now is no
    // failure of the deletion.
    try {
        return snapshot().effectiveActiveProfileName;
    } catch (...) {
        rulesStoreLogger().error(QStringLiteral("Deleted the profile %1 but cannot list the profiles: %2")
                                     .arg(name, errorDescription(std::current_exception())));
        return std::nullopt;
    }
}

} // namespace vardun
