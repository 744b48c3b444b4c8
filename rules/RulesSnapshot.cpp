#include "rules/RulesSnapshot.h"

#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"
#include "rules/RulesItemNames.h"

#include <sys/stat.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace vardun {

namespace {

// The state of a folder, or its defaults and what is wrong with its file.
template <class State>
State stateOrIssue(const fs::path& directory, State (*read)(const fs::path&), std::optional<RulesMetadataIssue>& issue)
{
    try {
        return read(directory);
    } catch (const RulesError& error) {
        const auto kind = error.kind() == RulesError::Kind::metadataUnreadable ? RulesMetadataIssue::Kind::unreadable
                                                                               : RulesMetadataIssue::Kind::invalid;
        issue = RulesMetadataIssue {kind, directory / kRulesStateFileName, error.failureDescription()};
        return State {};
    }
}

RulesRuleSetSnapshot loadRuleSet(const fs::path& directory, const QString& name)
{
    RulesRuleSetSnapshot ruleSet {name, directory, {}, std::nullopt, {}};
    ruleSet.state = stateOrIssue(directory, readRuleSetState, ruleSet.metadataIssue);
    QHash<QString, RulesDocumentSnapshot> rules;
    for (const auto& entry : listFolderEntries(directory)) {
        if (entry.type != fs::file_type::regular)
            continue;
        if (const auto ruleName = ruleNameOfFile(entry.name)) {
            // Of "A.toml" and "A.TOML" the rule is "A.toml", as findRuleFile
            // and the engine take it, whichever comes first.
            const bool exact = entry.name.endsWith(QStringLiteral(".toml"));
            if (!exact && rules.contains(*ruleName))
                continue;
            const fs::path file = directory / pathOf(entry.name);
            rules.insert(*ruleName,
                         {RulesOutlineItemID::rule({name, *ruleName}), file, true, RuleFileRevision::of(file)});
        }
    }
    const QStringList names(rules.keyBegin(), rules.keyEnd());
    for (const auto& ruleName : orderedNames(QSet<QString>(names.begin(), names.end()), ruleSet.state.ruleOrder))
        ruleSet.rules.push_back(*rules.constFind(ruleName));
    return ruleSet;
}

} // namespace

std::optional<RuleFileRevision> RuleFileRevision::of(const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    RuleFileRevision revision;
    revision.modificationDate = std::chrono::sys_time<std::chrono::nanoseconds>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
    revision.fileSize = status.st_size;
    revision.fileIdentity = RuleFileIdentity {status.st_dev, status.st_ino};
    return revision;
}

RulesProfileSnapshot RulesProfileSnapshot::load(const fs::path& profileDirectory)
{
    if (!isRealDirectory(profileDirectory))
        throw RulesError::rulesStorageDirectoryMissing(pathText(profileDirectory));
    RulesProfileSnapshot snapshot {profileDirectory, {}, std::nullopt, {}, {}};
    snapshot.generalState = stateOrIssue(profileDirectory, readProfileState, snapshot.metadataIssue);
    for (const auto id : kAllRulesGeneralRuleIDs) {
        const fs::path file = profileDirectory / pathOf(fileName(id));
        const bool isPresent = isRealRegularFile(file);
        snapshot.generalRules.emplace(id,
                                      RulesDocumentSnapshot {RulesOutlineItemID::generalRule(id), file, isPresent,
                                                             isPresent ? RuleFileRevision::of(file) : std::nullopt});
    }
    QHash<QString, RulesRuleSetSnapshot> ruleSets;
    for (const auto& entry : listFolderEntries(profileDirectory)) {
        if (entry.type != fs::file_type::directory || !isValidRulesItemName(entry.name))
            continue;
        const fs::path folder = profileDirectory / pathOf(entry.name);
        try {
            ruleSets.insert(entry.name, loadRuleSet(folder, entry.name));
        } catch (const fs::filesystem_error& error) {
            // A rule set removed while the profile is read is not there.
            if (error.code() != std::errc::no_such_file_or_directory || itemExists(folder))
                throw;
        }
    }
    const QStringList names(ruleSets.keyBegin(), ruleSets.keyEnd());
    for (const auto& name : orderedNames(QSet<QString>(names.begin(), names.end()), snapshot.generalState.ruleSetOrder))
        snapshot.ruleSets.push_back(ruleSets.take(name));
    return snapshot;
}

} // namespace vardun
