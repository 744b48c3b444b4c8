#pragma once

// One profile as the rules window shows it: its five general files and its
// rule sets with their rules, in the order the engine applies them, each
// document with the revision of its file on disk. Read in one pass; a bad
// state file never fails it (its defaults apply and the issue is reported).

#include "rules/RulesStateFiles.h"
#include "rules/RulesTypes.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

// The file system's own name of a file: its device and inode.
struct RuleFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const RuleFileIdentity&) const = default;
};

// One version of a file on disk. An editor compares the revision it read a
// document at with the one on disk to notice changes made elsewhere; a
// file replaced through a temporary file is a new identity.
struct RuleFileRevision {
    std::chrono::sys_time<std::chrono::nanoseconds> modificationDate;
    std::int64_t fileSize = 0;
    std::optional<RuleFileIdentity> fileIdentity;

    // Read afresh; nothing when no file is there or it cannot be read.
    static std::optional<RuleFileRevision> of(const std::filesystem::path& file);

    bool operator==(const RuleFileRevision&) const = default;
};

// An item of a profile: a general file, a rule set or a rule.
class RulesOutlineItemID {
public:
    enum class Kind { generalRule, ruleSet, rule };

    static RulesOutlineItemID generalRule(RulesGeneralRuleID id) { return RulesOutlineItemID(Value(id)); }
    static RulesOutlineItemID ruleSet(QString name) { return RulesOutlineItemID(Value(RuleSetName {std::move(name)})); }
    static RulesOutlineItemID rule(RuleIdentifier identifier)
    {
        return RulesOutlineItemID(Value(std::move(identifier)));
    }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // Only for their own kind.
    RulesGeneralRuleID generalRuleID() const { return std::get<RulesGeneralRuleID>(value_); }
    const QString& ruleSetName() const { return std::get<RuleSetName>(value_).name; }
    const RuleIdentifier& ruleIdentifier() const { return std::get<RuleIdentifier>(value_); }

    bool operator==(const RulesOutlineItemID&) const = default;

private:
    struct RuleSetName {
        QString name;
        bool operator==(const RuleSetName&) const = default;
    };
    using Value = std::variant<RulesGeneralRuleID, RuleSetName, RuleIdentifier>;
    explicit RulesOutlineItemID(Value value) : value_(std::move(value)) {}
    Value value_;
};

struct RulesDocumentSnapshot {
    RulesOutlineItemID id;
    std::filesystem::path fileURL;
    // A general file may be missing (or not a real file); a listed rule is there.
    bool isPresent = false;
    std::optional<RuleFileRevision> revision;

    bool operator==(const RulesDocumentSnapshot&) const = default;
};

struct RulesRuleSetSnapshot {
    QString name;
    std::filesystem::path directoryURL;
    RuleSetState state;
    std::optional<RulesMetadataIssue> metadataIssue;
    std::vector<RulesDocumentSnapshot> rules; // in the rule set's order

    bool operator==(const RulesRuleSetSnapshot&) const = default;
};

struct RulesProfileSnapshot {
    std::filesystem::path directoryURL;
    RulesGeneralState generalState;
    std::optional<RulesMetadataIssue> metadataIssue;
    std::map<RulesGeneralRuleID, RulesDocumentSnapshot> generalRules; // all five
    std::vector<RulesRuleSetSnapshot> ruleSets;                       // in the profile's order

    // Throws RulesError::rulesStorageDirectoryMissing when the folder is not
    // a real folder (a link is not), and the file system's error when a
    // folder cannot be listed; an entry removed meanwhile is left out.
    static RulesProfileSnapshot load(const std::filesystem::path& profileDirectory);

    bool operator==(const RulesProfileSnapshot&) const = default;
};

} // namespace vardun
