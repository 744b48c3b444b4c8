#pragma once

// What "Reset to Defaults" needs when a state.toml cannot be used: which
// file fails, whether it is the root's (compared by real paths, so a rules
// folder reached through a link is not taken for a foreign one), and the
// reset of that one file alone: it goes to the item remover (the Trash)
// and its default state is written in its place, in one transaction.

#include "rules/RulesTypes.h"

#include <QString>

#include <exception>
#include <filesystem>
#include <optional>
#include <variant>

namespace vardun {

// A problem with the rules folder as the window reports it: an issue found
// in a snapshot, or the error of a load that failed.
using RulesLoadProblem = std::variant<RulesMetadataIssue, std::exception_ptr>;
QString localizedDescription(const RulesLoadProblem& problem);

// The state file a problem names: an issue's file, or that of a
// metadataUnreadable or metadataInvalid error; none otherwise.
std::optional<std::filesystem::path> failingMetadataFile(const RulesLoadProblem& problem);

// Both paths with links resolved (as far as they exist) are equal.
bool isSameRealPath(const std::filesystem::path& a, const std::filesystem::path& b);

enum class RulesStateFileKind { root, profile, ruleSet };
// Where a state.toml lies in the rules folder: the root's, a profile's or a
// rule set's; none for a file elsewhere (or not named state.toml).
std::optional<RulesStateFileKind> stateFileKind(const std::filesystem::path& file,
                                                const std::filesystem::path& rootDirectory);

// Replaces the state file by its default state, the old file going to
// `itemRemover`; throws the failure after rolling back (RulesError
// documentNotFound for a file that is no state file of the folder).
void resetStateFile(const std::filesystem::path& file, const std::filesystem::path& rootDirectory,
                    const RulesItemRemover& itemRemover);

} // namespace vardun
