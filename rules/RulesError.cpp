#include "rules/RulesError.h"

namespace vardun {

namespace {

QString ruleText(const RuleIdentifier& rule)
{
    return rule.ruleSetName + QLatin1Char('/') + rule.ruleName;
}

} // namespace

RulesError::RulesError(Kind kind, const QString& message, QString subject)
    : DomainError(QString::fromLatin1(kRulesErrorDomain), static_cast<std::int64_t>(kind), message)
    , subject_(std::move(subject))
{
}

RulesError RulesError::ruleNotFound(const RuleIdentifier& rule)
{
    return {Kind::ruleNotFound, QStringLiteral("Rule not found: ") + ruleText(rule), ruleText(rule)};
}

RulesError RulesError::ruleSetNotFound(const QString& name)
{
    return {Kind::ruleSetNotFound, QStringLiteral("RuleSet not found: ") + name, name};
}

RulesError RulesError::rulesStorageDirectoryMissing(const QString& path)
{
    return {Kind::rulesStorageDirectoryMissing,
            QStringLiteral("Rules storage directory does not exist or is not a directory at: ") + path, path};
}

RulesError RulesError::documentNotFound(const QString& path)
{
    return {Kind::documentNotFound, QStringLiteral("Rule document does not exist at: ") + path, path};
}

RulesError RulesError::metadataError(Kind kind, const char* prefix, const std::filesystem::path& file,
                                     const QString& description)
{
    RulesError error(kind, QLatin1String(prefix) + pathText(file) + QStringLiteral(": ") + description, pathText(file));
    error.failureDescription_ = description;
    return error;
}

RulesError RulesError::metadataUnreadable(const std::filesystem::path& file, const QString& description)
{
    return metadataError(Kind::metadataUnreadable, "Unable to read metadata at ", file, description);
}

RulesError RulesError::metadataInvalid(const std::filesystem::path& file, const QString& description)
{
    return metadataError(Kind::metadataInvalid, "Invalid metadata at ", file, description);
}

RulesError RulesError::fileChanged(const std::filesystem::path& file)
{
    return {Kind::fileChanged, QStringLiteral("The file changed on disk: ") + pathText(file), pathText(file)};
}

RulesError RulesError::duplicateDocumentWrite(const std::filesystem::path& file)
{
    return {Kind::duplicateDocumentWrite,
            QStringLiteral("The same document was included more than once: ") + pathText(file), pathText(file)};
}

RulesError RulesError::rollbackFailed(const QString& operation, const QString& rollback)
{
    return {Kind::rollbackFailed,
            QStringLiteral("The operation failed (") + operation
                + QStringLiteral(") and could not be fully rolled back (") + rollback + QStringLiteral(")"),
            operation};
}

RulesError RulesError::invalidProfileName(const QString& name)
{
    return {Kind::invalidProfileName, QStringLiteral("Invalid profile name: ") + name, name};
}

RulesError RulesError::profileAlreadyExists(const QString& name)
{
    return {Kind::profileAlreadyExists, QStringLiteral("Profile already exists: ") + name, name};
}

RulesError RulesError::profileNotFound(const QString& name)
{
    return {Kind::profileNotFound, QStringLiteral("Profile not found: ") + name, name};
}

RulesError RulesError::invalidRuleSetName(const QString& name)
{
    return {Kind::invalidRuleSetName, QStringLiteral("Invalid Rule Set name: ") + name, name};
}

RulesError RulesError::invalidRuleName(const QString& name)
{
    return {Kind::invalidRuleName, QStringLiteral("Invalid Rule name: ") + name, name};
}

RulesError RulesError::ruleSetAlreadyExists(const QString& name)
{
    return {Kind::ruleSetAlreadyExists, QStringLiteral("Rule Set already exists: ") + name, name};
}

RulesError RulesError::ruleAlreadyExists(const RuleIdentifier& rule)
{
    return {Kind::ruleAlreadyExists, QStringLiteral("Rule already exists: ") + ruleText(rule), ruleText(rule)};
}

RulesError RulesError::editorGetTextFailed(const QString& text)
{
    return {Kind::editorGetTextFailed, QStringLiteral("Unable to get text from editor: ") + text, text};
}

RulesError RulesError::noProfileAvailable()
{
    return {Kind::noProfileAvailable, QStringLiteral("No rules profile is available")};
}

RulesError RulesError::ruleSetNotEditable()
{
    return {Kind::ruleSetNotEditable, QStringLiteral("RuleSet is a container and has no editable text content")};
}

RulesError RulesError::ruleFileTooLarge(const QString& name)
{
    return {Kind::ruleFileTooLarge, QStringLiteral("Rule file is too large to import (more than 10 MiB): ") + name,
            name};
}

} // namespace vardun
