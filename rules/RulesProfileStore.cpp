#include "rules/RulesProfileStore.h"

#include "core/services/RulesTemplates.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"
#include "rules/RulesStateFiles.h"

#include <QUrl>

namespace fs = std::filesystem;

namespace vardun {

namespace {

QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QString kExamples = QStringLiteral("Examples");
const QString kWelcome = QStringLiteral("Welcome");

} // namespace

QString rulesGeneralRuleTemplate(RulesGeneralRuleID id)
{
    return textOf(rulesDefaultText(static_cast<RulesDefaultText>(static_cast<int>(id))));
}

QString rulesRuleTemplate()
{
    return textOf(rulesDefaultText(RulesDefaultText::rule));
}

RulesProfileStore::RulesProfileStore(fs::path directoryURL, RulesItemRemover itemRemover)
    : directoryURL_(std::move(directoryURL)), itemRemover_(std::move(itemRemover))
{
}

void RulesProfileStore::initializeProfile()
{
    const fs::path& profile = directoryURL_;
    const fs::path parent = profile.parent_path();
    ensureDirectoryExists(QUrl::fromLocalFile(pathText(parent)));
    const bool isFolder = isRealDirectory(profile);
    if (itemExists(profile) && !isFolder)
        throw RulesError::rulesStorageDirectoryMissing(pathText(profile));

    // The profile's own entries are parked, so the staging folder lies beside it.
    RulesFileTransaction transaction(parent, itemRemover_);
    transaction.run([&] {
        if (isFolder) {
            std::vector<fs::path> entries;
            for (const auto& entry : fs::directory_iterator(profile))
                entries.push_back(entry.path());
            for (const auto& entry : entries)
                transaction.stageRemoval(entry);
        } else {
            transaction.createDirectory(profile);
        }
        for (const auto id : kAllRulesGeneralRuleIDs)
            transaction.writeFile(rulesGeneralRuleTemplate(id), profile / pathOf(fileName(id)));
        const fs::path examples = profile / pathOf(kExamples);
        transaction.createDirectory(examples);
        transaction.writeFile(rulesRuleTemplate(), examples / pathOf(kWelcome + QStringLiteral(".toml")));
        RulesGeneralState general;
        general.ruleSetOrder = {kExamples};
        transaction.writeFile(profileMetadataText(general), profile / kRulesStateFileName);
        RuleSetState ruleSet;
        ruleSet.ruleOrder = {kWelcome};
        transaction.writeFile(ruleSetMetadataText(ruleSet), examples / kRulesStateFileName);
    });
}

} // namespace vardun
