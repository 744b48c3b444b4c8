#include "core/services/RulesDiagnostics.h"

#include "core/handles/CoreLog.h"
#include "core/handles/EngineError.h"

#include <QStringDecoder>

#include <memory>

namespace vardun {

namespace {

// Strict UTF-8: a slice with bytes that are not UTF-8 is no text at all.
std::optional<QString> text(const slice_boxed_uint8& slice)
{
    if (!slice.ptr)
        return std::nullopt;
    // A leading U+FEFF is part of a name, not a byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder(QByteArrayView(slice.ptr, static_cast<qsizetype>(slice.len)));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<int> number(const Tuple2_bool_size& tuple)
{
    return tuple.present ? std::optional<int>(static_cast<int>(tuple.value)) : std::nullopt;
}

std::optional<RulesDiagnosticRuleIssue> ruleIssue(const ostra_rules_diagnostic_rule_issue& record, int id)
{
    const auto path = text(record.path);
    const auto message = text(record.message);
    if (!path || !message) {
        coreLogger().fault("Invalid ostra_rules_diagnostic_rule_issue: no path or message");
        return std::nullopt;
    }
    const auto ruleset = text(record.ruleset);
    const auto rule = text(record.rule);
    std::optional<RulesDiagnosticRuleIssueSubject> subject;
    switch (record.subject) {
    case 0:
        if (rule)
            subject = RulesDiagnosticRuleIssueSubject::generalRule(*rule);
        break;
    case 1:
        if (ruleset)
            subject = RulesDiagnosticRuleIssueSubject::rulesetState(*ruleset);
        break;
    case 2:
        if (ruleset && rule)
            subject = RulesDiagnosticRuleIssueSubject::standaloneRule(*ruleset, *rule);
        break;
    default:
        coreLogger().fault("Invalid ostra_rules_diagnostic_rule_issue_subject value");
        return std::nullopt;
    }
    if (!subject) {
        coreLogger().fault("Invalid ostra_rules_diagnostic_rule_issue: its subject lacks a name");
        return std::nullopt;
    }
    return RulesDiagnosticRuleIssue {id, *subject, *path, number(record.line), number(record.column), *message};
}

std::string nativePath(const QUrl& url)
{
    return url.toLocalFile().toStdString();
}

} // namespace

std::optional<QString> diagnosticPosition(std::optional<int> line, std::optional<int> column)
{
    if (!line || !column)
        return std::nullopt;
    return QStringLiteral("Ln %1, Col %2").arg(*line).arg(*column);
}

QString diagnosticMessageText(const QString& message)
{
    if (message.isEmpty())
        return message;
    // The first character may take two code units.
    const qsizetype first = message.at(0).isHighSurrogate() && message.size() > 1 ? 2 : 1;
    return message.left(first).toUpper() + message.mid(first);
}

std::optional<RulesDiagnosticEnvironmentIssue> RulesDiagnosticsLoader::environmentIssueFromEngine(
    const ostra_rules_diagnostic_environment_issue& record)
{
    if (record.subject > 3) {
        coreLogger().fault("Invalid ostra_rules_diagnostic_environment_issue_subject value");
        return std::nullopt;
    }
    const auto path = text(record.path);
    const auto message = text(record.message);
    if (!path || !message) {
        coreLogger().fault("Invalid ostra_rules_diagnostic_environment_issue: no path or message");
        return std::nullopt;
    }
    return RulesDiagnosticEnvironmentIssue {static_cast<RulesDiagnosticEnvironmentIssueSubject>(record.subject), *path,
                                            number(record.line), number(record.column), *message};
}

RulesDiagnostics RulesDiagnosticsLoader::fromEngine(const ostra_rules_diagnostics& record)
{
    RulesDiagnostics diagnostics;
    diagnostics.isOK = record.ok;
    diagnostics.activeProfile = text(record.active_profile);
    if (record.env_issue)
        diagnostics.environmentIssue = environmentIssueFromEngine(*record.env_issue);
    diagnostics.ruleIssues.reserve(record.rule_issues.len);
    for (size_t i = 0; i < record.rule_issues.len; ++i) {
        if (auto issue = ruleIssue(record.rule_issues.ptr[i], static_cast<int>(i)))
            diagnostics.ruleIssues.push_back(std::move(*issue));
    }
    return diagnostics;
}

RulesDiagnostics RulesDiagnosticsLoader::load(const QUrl& rulesRoot)
{
    const std::string path = nativePath(rulesRoot);
    std::unique_ptr<ostra_rules_diagnostics, void (*)(ostra_rules_diagnostics*)> record(
        ostra_rules_diagnose_active_profile(path.c_str()), ostra_rules_diagnostics_free);
    if (!record) {
        // Only when the engine ran out of memory.
        coreLogger().fault("The engine gave no rules diagnosis");
        return RulesDiagnostics {};
    }
    return fromEngine(*record);
}

std::optional<RulesDiagnosticEnvironmentIssue> RulesDiagnosticsLoader::loadEnvironmentIssue(const QUrl& rulesRoot)
{
    const std::string path = nativePath(rulesRoot);
    std::unique_ptr<ostra_rules_diagnostic_environment_issue, void (*)(ostra_rules_diagnostic_environment_issue*)>
        record(ostra_rules_diagnose_environment_issue(path.c_str()), ostra_rules_diagnostic_environment_issue_free);
    if (!record)
        return std::nullopt;
    return environmentIssueFromEngine(*record);
}

RulesFilesystemRepairResult RulesFilesystemRepair::repair(const QUrl& rulesRoot, RulesFilesystemRepairScope scope)
{
    const std::string path = nativePath(rulesRoot);
    const uint32_t engineScope = scope == RulesFilesystemRepairScope::environment ? 0 : 1;
    const auto result = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_rules_repair_filesystem(path.c_str(), engineScope, err); });
    return RulesFilesystemRepairResult {result.changed};
}

} // namespace vardun
