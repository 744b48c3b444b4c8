#pragma once

// The engine's diagnosis of the rules folder and its repair, as plain values
// that own their texts.

#include "ostra.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace vardun {

enum class RulesDiagnosticEnvironmentIssueSubject { rulesRoot, rootState, activeProfile, profileState };

struct RulesDiagnosticEnvironmentIssue {
    RulesDiagnosticEnvironmentIssueSubject subject;
    QString path;
    std::optional<int> line;
    std::optional<int> column;
    QString message;

    bool operator==(const RulesDiagnosticEnvironmentIssue&) const = default;
};

// Which rule or rule set an issue is about: a general file (`rule` is its
// stem), a rule set's state file, or one rule of a rule set.
class RulesDiagnosticRuleIssueSubject {
public:
    enum class Kind { generalRule, rulesetState, standaloneRule };

    static RulesDiagnosticRuleIssueSubject generalRule(QString rule)
    {
        return {Kind::generalRule, {}, std::move(rule)};
    }
    static RulesDiagnosticRuleIssueSubject rulesetState(QString ruleset)
    {
        return {Kind::rulesetState, std::move(ruleset), {}};
    }
    static RulesDiagnosticRuleIssueSubject standaloneRule(QString ruleset, QString rule)
    {
        return {Kind::standaloneRule, std::move(ruleset), std::move(rule)};
    }

    Kind kind() const { return kind_; }
    // Empty where the case carries no such payload.
    const QString& ruleset() const { return ruleset_; }
    const QString& rule() const { return rule_; }

    bool operator==(const RulesDiagnosticRuleIssueSubject&) const = default;

private:
    RulesDiagnosticRuleIssueSubject(Kind kind, QString ruleset, QString rule)
        : kind_(kind), ruleset_(std::move(ruleset)), rule_(std::move(rule))
    {
    }
    Kind kind_;
    QString ruleset_;
    QString rule_;
};

struct RulesDiagnosticRuleIssue {
    int id; // its place in the diagnosis, from 0
    RulesDiagnosticRuleIssueSubject subject;
    QString path;
    std::optional<int> line;
    std::optional<int> column;
    QString message;

    bool operator==(const RulesDiagnosticRuleIssue&) const = default;
};

struct RulesDiagnostics {
    bool isOK = false;
    std::optional<QString> activeProfile;
    std::optional<RulesDiagnosticEnvironmentIssue> environmentIssue;
    std::vector<RulesDiagnosticRuleIssue> ruleIssues;

    bool operator==(const RulesDiagnostics&) const = default;
};

// How an issue's place and message are shown wherever the diagnosis is:
// "Ln 3, Col 7" (none unless both are known), and the engine's message with
// its first letter in upper case.
std::optional<QString> diagnosticPosition(std::optional<int> line, std::optional<int> column);
QString diagnosticMessageText(const QString& message);

class RulesDiagnosticsLoader {
public:
    RulesDiagnosticsLoader() = delete;

    // Blocking; any thread; never throws: what is wrong is in the result.
    static RulesDiagnostics load(const QUrl& rulesRoot);
    // The folder's own problem only; nothing when it is healthy.
    static std::optional<RulesDiagnosticEnvironmentIssue> loadEnvironmentIssue(const QUrl& rulesRoot);

    // The conversions of the engine's records (reachable for the tests). A
    // record that breaks the engine's contract (unknown subject, a missing
    // path, message or name, text that is not UTF-8) is an engine fault: it
    // is logged and the issue left out.
    static RulesDiagnostics fromEngine(const ostra_rules_diagnostics& record);
    static std::optional<RulesDiagnosticEnvironmentIssue> environmentIssueFromEngine(
        const ostra_rules_diagnostic_environment_issue& record);
};

enum class RulesFilesystemRepairScope { environment, scaffold };

struct RulesFilesystemRepairResult {
    bool changed = false;
    bool operator==(const RulesFilesystemRepairResult&) const = default;
};

class RulesFilesystemRepair {
public:
    RulesFilesystemRepair() = delete;
    // Throws EngineError with the engine's message when a step fails.
    static RulesFilesystemRepairResult repair(const QUrl& rulesRoot, RulesFilesystemRepairScope scope);
};

} // namespace vardun
