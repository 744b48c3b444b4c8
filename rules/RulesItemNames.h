#pragma once

// Names of profiles, rule sets and rules, which items of a folder count as
// rule sets and rules, and the order they are shown and stored in.
//
// Listings skip hidden entries, symbolic links and names that are not UTF-8
// (the engine skips those too); they never fail: a folder that cannot be
// read lists nothing.

#include "rules/RulesTypes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vardun {

// Not empty, not beginning with ".", holding no "/", "\" or NUL.
bool isValidRulesItemName(const QString& name);
// A valid item name that is not "state" in any letter case; throws
// RulesError::invalidRuleName.
void validateRuleName(const QString& name);

QSet<QString> listRuleSetNames(const std::filesystem::path& profileDirectory);
// Files "<name>.toml" (extension in any case) but state.toml.
QSet<QString> listRuleNames(const std::filesystem::path& ruleSetDirectory);
// Anything at "<name>.toml", or a rule file whose stem is `name` with its
// extension in another letter case.
bool ruleFileExists(const QString& name, const std::filesystem::path& ruleSetDirectory);

// The display order, the one the engine applies: ASCII letters compared
// without case, then the UTF-8 bytes, so that it is a total order and equal
// to the engine's on every machine and locale.
bool displayOrderLess(const QString& a, const QString& b);
QStringList sortedForDisplay(QStringList names);

// The order's entries that exist, each once, in the order's sequence.
QStringList filteredOrder(const QStringList& order, const QSet<QString>& existing);
// Every existing name: the stored order first, the rest in display order.
QStringList orderedNames(const QSet<QString>& existing, const QStringList& order);
// `existing` already holds the new name. Under the default order the item
// takes its sorted place; in a user-defined order it keeps its place.
QStringList orderAfterRename(const QSet<QString>& existing, const QStringList& order, const QString& oldName,
                             const QString& newName);
// Puts `name` right after the first `after` (or at the end), once.
void insertName(const QString& name, const QString& after, QStringList& list);

// "<name> Copy", then "<name> Copy 2", "<name> Copy 3", ... whichever is free.
QString uniqueRuleSetCopyName(const QString& name, const std::filesystem::path& profileDirectory);
QString uniqueRuleCopyName(const QString& name, const std::filesystem::path& ruleSetDirectory);
QString uniqueCopyName(const QString& name, const QSet<QString>& avoiding);
// The first of those names that `taken` turns down.
QString uniqueCopyName(const QString& name, const std::function<bool(const QString&)>& taken);

// Composed and lower-cased, for clashes that differ only in case or composition.
QStringList caseFoldedNames(const QSet<QString>& names);
QSet<RuleIdentifier> rulesOutsideRuleSets(const QSet<RuleIdentifier>& rules, const QSet<QString>& ruleSetNames);

// A real regular file, or (with allowMissing) nothing yet in a real folder;
// throws RulesError::documentNotFound.
void requireDocumentFile(const std::filesystem::path& file, bool allowMissing);

// The rule a file of this name is: its stem when the extension is "toml" in
// any letter case, the name is not state.toml in any case and the stem is
// a valid rule name.
std::optional<QString> ruleNameOfFile(const QString& fileName);

// One entry of a folder: its name and its kind (a link is not followed).
struct RulesFolderEntry {
    QString name;
    std::filesystem::file_type type;
};
// The folder's entries but the hidden ones and names that are not UTF-8;
// an entry that vanishes while the folder is listed is skipped. Throws
// std::filesystem::filesystem_error when the folder cannot be listed or an
// entry's kind cannot be read.
std::vector<RulesFolderEntry> listFolderEntries(const std::filesystem::path& directory);

// A file name as text; none when it is not UTF-8.
std::optional<QString> utf8Name(const std::filesystem::path& fileName);

} // namespace vardun
