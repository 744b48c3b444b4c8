#include "rules_window/model/RulesFileFindings.h"

#include <QUrl>

namespace vardun {

namespace {

std::optional<RulesOutlineItemID> itemOf(const RulesDiagnosticRuleIssueSubject& subject)
{
    using Kind = RulesDiagnosticRuleIssueSubject::Kind;
    switch (subject.kind()) {
    case Kind::generalRule:
        if (const auto id = generalRuleIDFromRawValue(subject.rule()))
            return RulesOutlineItemID::generalRule(*id);
        return std::nullopt;
    case Kind::rulesetState:
        return RulesOutlineItemID::ruleSet(subject.ruleset());
    case Kind::standaloneRule:
        return RulesOutlineItemID::rule(RuleIdentifier {subject.ruleset(), subject.rule()});
    }
    return std::nullopt;
}

} // namespace

QString RulesFileFinding::text() const
{
    if (const auto position = diagnosticPosition(line, column))
        return *position + QStringLiteral(": ") + message;
    return message;
}

RulesFileFindings::Check RulesFileFindings::engineCheck()
{
    return [](const std::filesystem::path& rulesRoot) {
        return RulesDiagnosticsLoader::load(QUrl::fromLocalFile(QString::fromStdString(rulesRoot.string())));
    };
}

RulesFileFindings::RulesFileFindings(const RulesDiagnostics& diagnostics,
                                     const std::optional<QString>& displayedProfile)
{
    if (!displayedProfile || diagnostics.activeProfile != displayedProfile)
        return;
    for (const auto& issue : diagnostics.ruleIssues) {
        const auto id = itemOf(issue.subject);
        if (!id)
            continue;
        // A rule set's row stands for its folder: the file is named, as "Get Ready" does.
        const QString message = id->kind() == RuleItemKind::ruleSet ? QStringLiteral("state.toml: ") + issue.message
                                                                    : diagnosticMessageText(issue.message);
        byItem_[*id].push_back({issue.line, issue.column, message});
    }
}

const std::vector<RulesFileFinding>& RulesFileFindings::findings(const RulesOutlineItemID& id) const
{
    static const std::vector<RulesFileFinding> none;
    const auto found = byItem_.constFind(id);
    return found == byItem_.constEnd() ? none : *found;
}

} // namespace vardun
