#pragma once

// The rules folder as the engine reads it: which profile is active, what is
// wrong with the folder, its state files and the active profile's rule
// files, and the repair of its layout.
//
//   {root}/state.toml                      [profile] active = "name"
//   {root}/{profile}/state.toml            [general_rules] flags, [rulesets] order
//   {root}/{profile}/{general}.toml        the five general files
//   {root}/{profile}/{rule set}/state.toml [ruleset] enabled, disabled_rules, order
//   {root}/{profile}/{rule set}/{rule}.toml
//
// Hidden entries and symbolic links are never profiles, rule sets or rules.

#include "rules/RuleFileCheck.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostra::rules {

enum class EnvironmentSubject : uint32_t { rulesRoot = 0, rootState = 1, activeProfile = 2, profileState = 3 };

struct EnvironmentIssue {
    EnvironmentSubject subject;
    std::string path;
    std::optional<size_t> line;
    std::optional<size_t> column;
    std::string message;
    bool operator==(const EnvironmentIssue&) const = default;
};

enum class RuleIssueSubject : uint32_t { generalRule = 0, rulesetState = 1, standaloneRule = 2 };

struct RuleIssue {
    RuleIssueSubject subject;
    std::string path;
    std::optional<std::string> ruleset;
    std::optional<std::string> rule; // a general file's stem for generalRule
    std::optional<size_t> line;
    std::optional<size_t> column;
    std::string message;
    bool operator==(const RuleIssue&) const = default;
};

struct Diagnostics {
    bool ok = false;
    std::optional<std::string> activeProfile;
    std::optional<EnvironmentIssue> environmentIssue;
    std::vector<RuleIssue> ruleIssues;
};

// What takes part in the active profile, in the order the engine applies
// it: the one walk behind the diagnosis and the rule book's loader. Never
// throws for what it finds on disk.
struct ProfileListing {
    std::optional<EnvironmentIssue> environmentIssue; // the first
    std::optional<std::string> activeProfile;         // nothing: no rules at all

    struct GeneralFile {
        size_t index; // in generalRuleFiles()
        RuleFileKind kind;
        std::filesystem::path path;
    };
    // Switched on in the profile's state and present, in their fixed order.
    std::vector<GeneralFile> generalFiles;

    struct RuleFile {
        std::string name; // the file's stem
        std::filesystem::path path;
    };
    struct RuleSet {
        std::string name;
        std::filesystem::path stateFile;
        // A state file that cannot be used reads as the defaults.
        std::optional<FileProblem> stateProblem;
        bool enabled = true;
        size_t disabledRules = 0;
        std::vector<RuleFile> rules; // those not disabled, in order; none when the set is disabled
    };
    std::vector<RuleSet> ruleSets; // in the stored order, then by name
};
ProfileListing listActiveProfile(const std::filesystem::path& root);

// A rule or general file's text: a regular file (a link is not followed),
// at most 16 MiB, UTF-8; else why it cannot be used.
std::variant<std::string, FileProblem> readRuleFileText(const std::filesystem::path& file);

// The profile the engine uses and everything wrong on the way to its rules:
// the first problem of the folder itself, then the problems of the general
// files, rule-set state files and rule files that take part, in the order
// the engine applies them. Never throws for what it finds on disk.
Diagnostics diagnose(const std::filesystem::path& root);
std::optional<EnvironmentIssue> diagnoseEnvironment(const std::filesystem::path& root);

enum class RepairScope : uint32_t {
    // Mends what the environment diagnosis reports: creates a missing folder
    // or profile, names an existing profile as the active one, and replaces
    // state files that cannot be read (the old file is kept beside it as
    // "state.toml.broken").
    environment = 0,
    // Creates only what is missing: the folder, and a "Default" profile
    // when there is none (named active when the root state file names no
    // profile and can be read); never replaces a file that cannot be read.
    scaffold = 1,
};

// Whether anything changed. Throws EngineFailure when a step fails; a new
// profile appears whole or not at all.
bool repair(const std::filesystem::path& root, RepairScope scope);

// The state files' texts as the rules store writes them.
std::string rootStateText(const std::string& activeProfile);
std::string defaultProfileStateText(const std::vector<std::string>& ruleSetOrder);
std::string profileStateText(const std::array<bool, 5>& generalEnabled, const std::vector<std::string>& ruleSetOrder);
std::string defaultRuleSetStateText(const std::vector<std::string>& ruleOrder);

inline constexpr const char* kDefaultProfileName = "Default";

} // namespace ostra::rules
