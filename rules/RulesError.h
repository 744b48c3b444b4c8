#pragma once

// The errors of the rules library store and of the rules editor. Each is a
// DomainError of the domain "Vardun.RulesError" whose code is its kind and
// whose description is its fixed message.

#include "foundation/utils/DomainError.h"
#include "rules/RulesTypes.h"

#include <filesystem>

namespace vardun {

inline constexpr const char* kRulesErrorDomain = "Vardun.RulesError";

class RulesError : public DomainError {
public:
    enum class Kind {
        ruleNotFound,
        ruleSetNotFound,
        rulesStorageDirectoryMissing,
        documentNotFound,
        metadataUnreadable,
        metadataInvalid,
        fileChanged,
        duplicateDocumentWrite,
        rollbackFailed,
        invalidProfileName,
        profileAlreadyExists,
        profileNotFound,
        invalidRuleSetName,
        invalidRuleName,
        ruleSetAlreadyExists,
        ruleAlreadyExists,
        editorGetTextFailed,
        noProfileAvailable,
        ruleSetNotEditable,
        ruleFileTooLarge,
    };

    static RulesError ruleNotFound(const RuleIdentifier& rule);
    static RulesError ruleSetNotFound(const QString& name);
    static RulesError rulesStorageDirectoryMissing(const QString& path);
    static RulesError documentNotFound(const QString& path);
    static RulesError metadataUnreadable(const std::filesystem::path& file, const QString& description);
    static RulesError metadataInvalid(const std::filesystem::path& file, const QString& description);
    static RulesError fileChanged(const std::filesystem::path& file);
    static RulesError duplicateDocumentWrite(const std::filesystem::path& file);
    static RulesError rollbackFailed(const QString& operation, const QString& rollback);
    static RulesError invalidProfileName(const QString& name);
    static RulesError profileAlreadyExists(const QString& name);
    static RulesError profileNotFound(const QString& name);
    static RulesError invalidRuleSetName(const QString& name);
    static RulesError invalidRuleName(const QString& name);
    static RulesError ruleSetAlreadyExists(const QString& name);
    static RulesError ruleAlreadyExists(const RuleIdentifier& rule);
    static RulesError editorGetTextFailed(const QString& text);
    static RulesError noProfileAvailable();
    static RulesError ruleSetNotEditable();
    // A rule file brought in from outside that is larger than the store takes.
    static RulesError ruleFileTooLarge(const QString& name);

    Kind kind() const { return static_cast<Kind>(code()); }
    // The case's main value: the name, path or text it was made with
    // (rollbackFailed: the operation); empty for the cases without one.
    const QString& subject() const { return subject_; }
    // metadataUnreadable and metadataInvalid: the failure's own text.
    const QString& failureDescription() const { return failureDescription_; }

private:
    RulesError(Kind kind, const QString& message, QString subject = {});
    static RulesError metadataError(Kind kind, const char* prefix, const std::filesystem::path& file,
                                    const QString& description);
    QString subject_;
    QString failureDescription_;
};

} // namespace vardun
