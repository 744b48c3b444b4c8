// The rule-set and rule operations of RulesProfileStore: create, rename,
// duplicate and reorder. Each changes its files and the state.toml that
// records their order (and disabled rules) together.

#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"
#include "rules/RulesItemNames.h"
#include "rules/RulesProfileStore.h"
#include "rules/RulesStateFiles.h"

namespace fs = std::filesystem;

namespace vardun {

namespace {

fs::path stateFileIn(const fs::path& folder)
{
    return folder / kRulesStateFileName;
}

// A rule file's extension as it is written ("toml", "TOML").
QString extensionOf(const fs::path& file)
{
    const QString extension = pathText(file.extension());
    return extension.isEmpty() ? QStringLiteral("toml") : extension.mid(1);
}

fs::path ruleFileIn(const fs::path& folder, const QString& name, const QString& extension)
{
    return folder / pathOf(name + QLatin1Char('.') + extension);
}

// Taken by a rule of that name, or by anything at all where its file would go.
bool isRuleNameTaken(const fs::path& folder, const QString& name, const QString& extension)
{
    return ruleFileExists(name, folder) || itemExists(ruleFileIn(folder, name, extension));
}

// The order after a copy is added right after its source: the sorted list
// while the order is the default, else the stored one with the copy placed.
QStringList orderAddingCopy(const QSet<QString>& existing, const QStringList& order, const QString& source,
                            const QString& copy)
{
    const QStringList sorted = sortedForDisplay(QStringList(existing.begin(), existing.end()));
    const QStringList filtered = filteredOrder(order, existing);
    if (filtered.isEmpty() || filtered == sorted)
        return sorted;
    QStringList result = orderedNames(existing, order);
    insertName(copy, source, result);
    return result;
}

} // namespace

QString RulesProfileStore::createRuleSet(const QString& name)
{
    if (!isValidRulesItemName(name))
        throw RulesError::invalidRuleSetName(name);
    const fs::path folder = ruleSetDirectory(name);
    if (itemExists(folder))
        throw RulesError::ruleSetAlreadyExists(name);
    RulesGeneralState general = readProfileState(directoryURL_);
    QSet<QString> existing = listRuleSetNames(directoryURL_);
    existing.insert(name);
    general.ruleSetOrder = orderAddingName(existing, general.ruleSetOrder, name);

    auto transaction = this->transaction();
    transaction.run([&] {
        transaction.createDirectory(folder);
        transaction.writeFile(ruleSetMetadataText(RuleSetState {}), stateFileIn(folder));
        transaction.writeFile(profileMetadataText(general), stateFileIn(directoryURL_));
    });
    return name;
}

RuleIdentifier RulesProfileStore::createRule(const QString& name, const QString& ruleSetName)
{
    if (!isValidRulesItemName(ruleSetName))
        throw RulesError::invalidRuleSetName(ruleSetName);
    validateRuleName(name);
    const fs::path folder = ruleSetDirectory(ruleSetName);
    if (!isRealDirectory(folder))
        throw RulesError::ruleSetNotFound(ruleSetName);
    if (ruleFileExists(name, folder))
        throw RulesError::ruleAlreadyExists({ruleSetName, name});
    RuleSetState state = readRuleSetState(folder);
    QSet<QString> existing = listRuleNames(folder);
    existing.insert(name);
    state.ruleOrder = orderAddingName(existing, state.ruleOrder, name);

    auto transaction = this->transaction();
    transaction.run([&] {
        transaction.writeFile(rulesRuleTemplate(), ruleFileIn(folder, name, QStringLiteral("toml")));
        transaction.writeFile(ruleSetMetadataText(state), stateFileIn(folder));
    });
    return {ruleSetName, name};
}

void RulesProfileStore::renameRuleSet(const QString& from, const QString& to)
{
    if (!isValidRulesItemName(from))
        throw RulesError::invalidRuleSetName(from);
    if (!isValidRulesItemName(to))
        throw RulesError::invalidRuleSetName(to);
    if (from == to)
        return;
    const fs::path source = ruleSetDirectory(from);
    if (!isRealDirectory(source))
        throw RulesError::ruleSetNotFound(from);
    const fs::path target = ruleSetDirectory(to);
    if (itemExists(target))
        throw RulesError::ruleSetAlreadyExists(to);
    RulesGeneralState general = readProfileState(directoryURL_);
    QSet<QString> existing = listRuleSetNames(directoryURL_);
    existing.remove(from);
    existing.insert(to);
    general.ruleSetOrder = orderAfterRename(existing, general.ruleSetOrder, from, to);

    auto transaction = this->transaction();
    transaction.run([&] {
        transaction.moveItem(source, target);
        transaction.writeFile(profileMetadataText(general), stateFileIn(directoryURL_));
    });
}

RuleIdentifier RulesProfileStore::renameRule(const RuleIdentifier& rule, const QString& newName)
{
    if (!isValidRulesItemName(rule.ruleSetName))
        throw RulesError::invalidRuleSetName(rule.ruleSetName);
    validateRuleName(rule.ruleName);
    validateRuleName(newName);
    const auto file = findRuleFile(rule.ruleSetName, rule.ruleName);
    if (!file)
        throw RulesError::ruleNotFound(rule);
    if (rule.ruleName == newName)
        return rule;
    const fs::path folder = ruleSetDirectory(rule.ruleSetName);
    const QString extension = extensionOf(*file);
    if (isRuleNameTaken(folder, newName, extension))
        throw RulesError::ruleAlreadyExists({rule.ruleSetName, newName});
    RuleSetState state = readRuleSetState(folder);
    if (state.disabledRuleNames.remove(rule.ruleName))
        state.disabledRuleNames.insert(newName);
    QSet<QString> existing = listRuleNames(folder);
    existing.remove(rule.ruleName);
    existing.insert(newName);
    state.ruleOrder = orderAfterRename(existing, state.ruleOrder, rule.ruleName, newName);

    auto transaction = this->transaction();
    transaction.run([&] {
        transaction.moveItem(*file, ruleFileIn(folder, newName, extension));
        transaction.writeFile(ruleSetMetadataText(state), stateFileIn(folder));
    });
    return {rule.ruleSetName, newName};
}

QString RulesProfileStore::duplicateRuleSet(const QString& name)
{
    const fs::path source = existingRuleSet(name);
    const QString copy = uniqueRuleSetCopyName(name, directoryURL_);
    if (!isValidRulesItemName(copy))
        throw RulesError::invalidRuleSetName(copy);
    RulesGeneralState general = readProfileState(directoryURL_);
    QSet<QString> existing = listRuleSetNames(directoryURL_);
    existing.insert(copy);
    general.ruleSetOrder = orderAddingCopy(existing, general.ruleSetOrder, name, copy);

    auto transaction = this->transaction();
    transaction.run([&] {
        // The whole folder, state.toml too: the copy is enabled and ordered as its source.
        transaction.copyItem(source, ruleSetDirectory(copy));
        transaction.writeFile(profileMetadataText(general), stateFileIn(directoryURL_));
    });
    return copy;
}

RuleIdentifier RulesProfileStore::duplicateRule(const RuleIdentifier& rule)
{
    if (!isValidRulesItemName(rule.ruleSetName))
        throw RulesError::invalidRuleSetName(rule.ruleSetName);
    validateRuleName(rule.ruleName);
    const fs::path folder = existingRuleSet(rule.ruleSetName);
    const auto file = findRuleFile(rule.ruleSetName, rule.ruleName);
    if (!file)
        throw RulesError::ruleNotFound(rule);
    const QString extension = extensionOf(*file);
    const QString copy = uniqueCopyName(
        rule.ruleName, [&](const QString& candidate) { return isRuleNameTaken(folder, candidate, extension); });
    validateRuleName(copy);
    RuleSetState state = readRuleSetState(folder);
    if (state.disabledRuleNames.contains(rule.ruleName))
        state.disabledRuleNames.insert(copy);
    QSet<QString> existing = listRuleNames(folder);
    existing.insert(copy);
    state.ruleOrder = orderAddingCopy(existing, state.ruleOrder, rule.ruleName, copy);

    auto transaction = this->transaction();
    transaction.run([&] {
        transaction.copyItem(*file, ruleFileIn(folder, copy, extension));
        transaction.writeFile(ruleSetMetadataText(state), stateFileIn(folder));
    });
    return {rule.ruleSetName, copy};
}

void RulesProfileStore::reorderRuleSets(const QStringList& order)
{
    requireProfileDirectory();
    RulesGeneralState general = readProfileState(directoryURL_);
    general.ruleSetOrder = normalizedNames(order);
    auto transaction = this->transaction();
    transaction.run([&] { transaction.writeFile(profileMetadataText(general), stateFileIn(directoryURL_)); });
}

void RulesProfileStore::reorderRules(const QString& ruleSetName, const QStringList& order)
{
    const fs::path folder = existingRuleSet(ruleSetName);
    RuleSetState state = readRuleSetState(folder);
    state.ruleOrder = normalizedNames(order);
    auto transaction = this->transaction();
    transaction.run([&] { transaction.writeFile(ruleSetMetadataText(state), stateFileIn(folder)); });
}

} // namespace vardun
