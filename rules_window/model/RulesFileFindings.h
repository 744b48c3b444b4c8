#pragma once

// What the rules check (the same diagnosis "Get Ready" shows) finds wrong in
// the files of the displayed profile, by the item each finding is about: a
// general file, a rule, or a rule set whose state.toml is broken. The engine
// checks only the profile in use and the files that take part in it, so
// another profile, or a disabled file, has no findings. Main thread only.

#include "core/services/RulesDiagnostics.h"
#include "rules_window/model/RulesItems.h"

#include <QHash>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vardun {

class RulesFileFindings {
public:
    // Runs the check of the rules folder at the given root; blocking.
    using Check = std::function<RulesDiagnostics(const std::filesystem::path& rulesRoot)>;
    static Check engineCheck();

    RulesFileFindings() = default;
    // The diagnosis's issues by item, kept only when the diagnosis is of
    // `displayedProfile` (an issue of another profile names no row here).
    RulesFileFindings(const RulesDiagnostics& diagnostics, const std::optional<QString>& displayedProfile);

    // In the file's order; empty for an item without findings.
    const std::vector<RulesFileFinding>& findings(const RulesOutlineItemID& id) const;
    bool isEmpty() const { return byItem_.isEmpty(); }

    bool operator==(const RulesFileFindings&) const = default;

private:
    QHash<RulesOutlineItemID, std::vector<RulesFileFinding>> byItem_;
};

} // namespace vardun
