// The operations of RulesProfileStore on several items at once: moving
// rules between rule sets, enabling and disabling, deleting and importing.
// Each checks what it can first, then makes every file change and state.toml
// rewrite in one transaction.

#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"
#include "rules/RulesItemNames.h"
#include "rules/RulesProfileStore.h"
#include "rules/RulesStateFiles.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace vardun {

namespace {

fs::path batchStateFile(const fs::path& folder)
{
    return folder / kRulesStateFileName;
}

// Plain order (exact text), which fixes only the order of the work.
QStringList plainOrder(const QSet<QString>& names)
{
    QStringList list(names.begin(), names.end());
    std::sort(list.begin(), list.end());
    return list;
}

QString foldedName(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toLower();
}

// The folded stems of every entry named "<stem>.toml" (extension in any
// case), whatever it is: a new file must not land on any of them.
QSet<QString> foldedStemsOfTomlEntries(const fs::path& folder)
{
    QSet<QString> stems;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto name = utf8Name(it->path().filename());
        if (!name)
            continue;
        const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && name->mid(dot + 1).compare(QStringLiteral("toml"), Qt::CaseInsensitive) == 0)
            stems.insert(foldedName(name->left(dot)));
    }
    return stems;
}

// The rules of each rule set, names checked.
std::map<QString, QStringList> groupedRules(const QSet<RuleIdentifier>& rules)
{
    std::map<QString, QSet<QString>> groups;
    for (const auto& rule : rules) {
        if (!isValidRulesItemName(rule.ruleSetName))
            throw RulesError::invalidRuleSetName(rule.ruleSetName);
        validateRuleName(rule.ruleName);
        groups[rule.ruleSetName].insert(rule.ruleName);
    }
    std::map<QString, QStringList> result;
    for (const auto& [ruleSet, names] : groups)
        result.emplace(ruleSet, plainOrder(names));
    return result;
}

} // namespace

std::vector<RuleIdentifier> RulesProfileStore::moveRules(const std::vector<RuleIdentifier>& rules,
                                                         const QString& destination, std::optional<qsizetype> index,
                                                         RulesMoveConflictPolicy policy)
{
    if (!isValidRulesItemName(destination))
        throw RulesError::invalidRuleSetName(destination);
    for (const auto& rule : rules) {
        if (!isValidRulesItemName(rule.ruleSetName))
            throw RulesError::invalidRuleSetName(rule.ruleSetName);
        validateRuleName(rule.ruleName);
    }
    const fs::path target = ruleSetDirectory(destination);
    if (!isRealDirectory(target))
        throw RulesError::ruleSetNotFound(destination);
    const QSet<QString> existing = listRuleNames(target);
    const QStringList effective = orderedNames(existing, readRuleSetState(target).ruleOrder);
    const qsizetype insertAt = index.value_or(effective.size());

    std::vector<RuleIdentifier> result;
    auto transaction = this->transaction();
    transaction.run([&] {
        QSet<QString> taken = existing;
        QSet<QString> replaced, replacedInDestination, disabledIncoming;
        QStringList moved;
        std::map<QString, QSet<QString>> disabledAway, movedAway;
        for (const auto& rule : rules) {
            if (rule.ruleSetName == destination) {
                result.push_back(rule); // already there: neither moved nor reordered
                continue;
            }
            const auto file = findRuleFile(rule.ruleSetName, rule.ruleName);
            if (!file)
                throw RulesError::ruleNotFound(rule);
            const QString extension = file->has_extension() ? pathText(file->extension()).mid(1)
                                                            : QStringLiteral("toml");
            const auto isTaken = [&](const QString& name) {
                return taken.contains(name) || ruleFileExists(name, target)
                       || itemExists(target / pathOf(name + QLatin1Char('.') + extension));
            };
            QString name = rule.ruleName;
            bool replaces = false;
            if (isTaken(name)) {
                if (policy == RulesMoveConflictPolicy::replace && existing.contains(name) && !replaced.contains(name)) {
                    replaces = true;
                    replaced.insert(name);
                } else {
                    name = uniqueCopyName(rule.ruleName, isTaken);
                }
            }
            validateRuleName(name);
            taken.insert(name);
            const bool wasDisabled =
                readRuleSetState(ruleSetDirectory(rule.ruleSetName)).disabledRuleNames.contains(rule.ruleName);
            if (replaces) {
                if (const auto old = findRuleFile(destination, name)) {
                    transaction.stageRemoval(*old);
                    replacedInDestination.insert(name);
                }
            }
            transaction.moveItem(*file, target / pathOf(name + QLatin1Char('.') + extension));
            if (wasDisabled) {
                disabledAway[rule.ruleSetName].insert(rule.ruleName);
                disabledIncoming.insert(name);
            }
            movedAway[rule.ruleSetName].insert(rule.ruleName);
            moved << name;
            result.push_back({destination, name});
        }

        for (const auto& [source, names] : movedAway) {
            const fs::path folder = ruleSetDirectory(source);
            RuleSetState state = readRuleSetState(folder);
            state.disabledRuleNames.subtract(disabledAway[source]);
            // Clang 14 captures a structured binding only through an initializer.
            state.ruleOrder.removeIf([&names = names](const QString& name) { return names.contains(name); });
            transaction.writeFile(ruleSetMetadataText(state), batchStateFile(folder));
        }

        RuleSetState state = readRuleSetState(target);
        state.disabledRuleNames.subtract(replacedInDestination);
        state.disabledRuleNames.unite(disabledIncoming);
        // A replaced rule's place before the insertion point is given up.
        qsizetype before = 0;
        for (const auto& name : replacedInDestination) {
            const qsizetype at = effective.indexOf(name);
            if (at >= 0 && at < insertAt)
                ++before;
        }
        QStringList order = effective;
        order.removeIf(
            [&](const QString& name) { return replacedInDestination.contains(name) || moved.contains(name); });
        const qsizetype position = std::clamp<qsizetype>(std::max<qsizetype>(insertAt, 0) - before, 0, order.size());
        for (qsizetype i = 0; i < moved.size(); ++i)
            order.insert(position + i, moved[i]);
        state.ruleOrder = order;
        transaction.writeFile(ruleSetMetadataText(state), batchStateFile(target));
    });
    return result;
}

void RulesProfileStore::setItemsEnabled(const QSet<RulesGeneralRuleID>& generalRules, const QSet<QString>& ruleSets,
                                        const QSet<RuleIdentifier>& rules, bool enabled)
{
    if (generalRules.isEmpty() && ruleSets.isEmpty() && rules.isEmpty())
        return;
    requireProfileDirectory();
    std::optional<RulesGeneralState> general;
    if (!generalRules.isEmpty()) {
        general = readProfileState(directoryURL_);
        for (const auto id : generalRules)
            general->setEnabled(id, enabled);
    }
    std::map<QString, RuleSetState> pending;
    for (const auto& name : plainOrder(ruleSets)) {
        RuleSetState state = readRuleSetState(existingRuleSet(name));
        state.isEnabled = enabled;
        pending[name] = state;
    }
    for (const auto& [ruleSet, names] : groupedRules(rules)) {
        const fs::path folder = ruleSetDirectory(ruleSet);
        if (!isRealDirectory(folder))
            throw RulesError::ruleSetNotFound(ruleSet);
        for (const auto& name : names) {
            if (!findRuleFile(ruleSet, name))
                throw RulesError::ruleNotFound({ruleSet, name});
        }
        auto found = pending.find(ruleSet);
        if (found == pending.end())
            found = pending.emplace(ruleSet, readRuleSetState(folder)).first;
        for (const auto& name : names) {
            if (enabled)
                found->second.disabledRuleNames.remove(name);
            else
                found->second.disabledRuleNames.insert(name);
        }
    }

    auto transaction = this->transaction();
    transaction.run([&] {
        if (general)
            transaction.writeFile(profileMetadataText(*general), batchStateFile(directoryURL_));
        for (const auto& [name, state] : pending)
            transaction.writeFile(ruleSetMetadataText(state), batchStateFile(ruleSetDirectory(name)));
    });
}

void RulesProfileStore::deleteItems(const QSet<QString>& ruleSets, const QSet<RuleIdentifier>& rules)
{
    if (ruleSets.isEmpty() && rules.isEmpty())
        return;
    const QStringList deletedRuleSets = plainOrder(ruleSets);
    for (const auto& name : deletedRuleSets)
        existingRuleSet(name);
    std::optional<RulesGeneralState> general;
    if (!ruleSets.isEmpty()) {
        general = readProfileState(directoryURL_);
        QSet<QString> remaining = listRuleSetNames(directoryURL_);
        remaining.subtract(ruleSets);
        const QStringList sorted = sortedForDisplay(QStringList(remaining.begin(), remaining.end()));
        const QStringList filtered = filteredOrder(general->ruleSetOrder, remaining);
        general->ruleSetOrder = filtered.isEmpty() || filtered == sorted
                                    ? sorted
                                    : orderedNames(remaining, general->ruleSetOrder);
    }
    std::vector<fs::path> ruleFiles;
    std::map<QString, RuleSetState> pending;
    // A rule in a rule set that goes goes with its folder.
    for (const auto& [ruleSet, names] : groupedRules(rulesOutsideRuleSets(rules, ruleSets))) {
        const fs::path folder = ruleSetDirectory(ruleSet);
        if (!isRealDirectory(folder))
            throw RulesError::ruleSetNotFound(ruleSet);
        for (const auto& name : names) {
            const auto file = findRuleFile(ruleSet, name);
            if (!file)
                throw RulesError::ruleNotFound({ruleSet, name});
            ruleFiles.push_back(*file);
        }
        RuleSetState state = readRuleSetState(folder);
        const QSet<QString> gone(names.begin(), names.end());
        state.disabledRuleNames.subtract(gone);
        state.ruleOrder.removeIf([&](const QString& name) { return gone.contains(name); });
        pending[ruleSet] = state;
    }

    auto transaction = this->transaction();
    transaction.run([&] {
        for (const auto& name : deletedRuleSets)
            transaction.stageRemoval(ruleSetDirectory(name));
        for (const auto& file : ruleFiles)
            transaction.stageRemoval(file);
        for (const auto& [name, state] : pending)
            transaction.writeFile(ruleSetMetadataText(state), batchStateFile(ruleSetDirectory(name)));
        if (general)
            transaction.writeFile(profileMetadataText(*general), batchStateFile(directoryURL_));
    });
}

std::vector<RuleIdentifier> RulesProfileStore::importRuleFiles(const std::vector<RulesImportItem>& items,
                                                               const QString& ruleSetName)
{
    if (items.empty())
        return {};
    const fs::path folder = existingRuleSet(ruleSetName);
    RuleSetState state = readRuleSetState(folder);
    QSet<QString> names = listRuleNames(folder);
    QSet<QString> folded = foldedStemsOfTomlEntries(folder);
    for (const auto& name : caseFoldedNames(names))
        folded.insert(name);

    std::vector<RuleIdentifier> result;
    std::vector<fs::path> files;
    for (const auto& item : items) {
        validateRuleName(item.name);
        if (item.content.toUtf8().size() > kMaxImportedRuleFileSize)
            throw RulesError::ruleFileTooLarge(item.name);
        // Never an existing rule's name, whatever its letter case.
        const QString name = folded.contains(foldedName(item.name)) ? uniqueCopyName(
                                 item.name,
                                 [&](const QString& candidate) { return folded.contains(foldedName(candidate)); })
                                                                    : item.name;
        folded.insert(foldedName(name));
        names.insert(name);
        validateRuleName(name);
        state.ruleOrder = orderAddingName(names, state.ruleOrder, name);
        files.push_back(folder / pathOf(name + QStringLiteral(".toml")));
        result.push_back({ruleSetName, name});
    }

    auto transaction = this->transaction();
    transaction.run([&] {
        for (size_t i = 0; i < items.size(); ++i)
            transaction.writeFile(items[i].content, files[i]);
        transaction.writeFile(ruleSetMetadataText(state), batchStateFile(folder));
    });
    return result;
}

} // namespace vardun
