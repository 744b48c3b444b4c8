#include "rules_window/model/RulesMetadataRecovery.h"

#include "foundation/alerts/ErrorDescription.h"
#include "rules/RulesError.h"
#include "rules/RulesFileTransaction.h"
#include "rules/RulesStateFiles.h"
#include "rules_window/model/RulesWorkspaceModel.h"

namespace vardun {

namespace fs = std::filesystem;

QString localizedDescription(const RulesLoadProblem& problem)
{
    if (const auto* issue = std::get_if<RulesMetadataIssue>(&problem))
        return localizedDescription(*issue);
    return errorDescription(std::get<std::exception_ptr>(problem));
}

std::optional<fs::path> failingMetadataFile(const RulesLoadProblem& problem)
{
    if (const auto* issue = std::get_if<RulesMetadataIssue>(&problem))
        return issue->fileURL;
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(problem));
    } catch (const RulesError& error) {
        if (error.kind() == RulesError::Kind::metadataUnreadable || error.kind() == RulesError::Kind::metadataInvalid)
            return pathOf(error.subject());
    } catch (...) {
    }
    return std::nullopt;
}

namespace {

fs::path realPath(const fs::path& path)
{
    std::error_code error;
    fs::path real = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : real;
}

} // namespace

bool isSameRealPath(const fs::path& a, const fs::path& b)
{
    return realPath(a) == realPath(b);
}

std::optional<RulesStateFileKind> stateFileKind(const fs::path& file, const fs::path& rootDirectory)
{
    const fs::path real = realPath(file);
    if (real.filename() != kRulesStateFileName)
        return std::nullopt;
    const fs::path relative = real.lexically_relative(realPath(rootDirectory));
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    switch (std::distance(relative.begin(), relative.end())) {
    case 1:
        return RulesStateFileKind::root;
    case 2:
        return RulesStateFileKind::profile;
    case 3:
        return RulesStateFileKind::ruleSet;
    default:
        return std::nullopt;
    }
}

void resetStateFile(const fs::path& file, const fs::path& rootDirectory, const RulesItemRemover& itemRemover)
{
    const auto kind = stateFileKind(file, rootDirectory);
    if (!kind)
        throw RulesError::documentNotFound(pathText(file));
    QString text;
    switch (*kind) {
    case RulesStateFileKind::root:
        text = rootMetadataText(QString());
        break;
    case RulesStateFileKind::profile:
        text = profileMetadataText(RulesGeneralState {});
        break;
    case RulesStateFileKind::ruleSet:
        text = ruleSetMetadataText(RuleSetState {});
        break;
    }
    const fs::path real = realPath(file);
    RulesFileTransaction transaction(real.parent_path(), itemRemover);
    transaction.run([&] {
        transaction.stageRemoval(real);
        transaction.writeFile(text, real);
    });
}

} // namespace vardun
