#pragma once

// The store of one profile folder: its default content, the documents the
// rules editor saves, and its rule sets and rules. Every change checks its
// names and the disk first and then runs in one RulesFileTransaction, so
// that it happens whole or not at all; removed items go to the item remover
// (the Trash) only once the rest has succeeded. No state, no lock: one
// thread at a time.
//
// A name is never given to a new, copied, renamed, moved or imported item
// while anything at all stands under it (a file, a folder, a link).

#include "rules/RulesFileTransaction.h"
#include "rules/RulesSnapshot.h"
#include "rules/RulesTypes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <vector>

namespace vardun {

// The default text of a general file or of a new rule (the engine's).
QString rulesGeneralRuleTemplate(RulesGeneralRuleID id);
QString rulesRuleTemplate();

// One document to save: the new text of a rule or general file, and the
// revision of the file it was edited from (none: no file was there).
struct RulesDocumentWrite {
    std::filesystem::path fileURL;
    QString content;
    std::optional<RuleFileRevision> expectedRevision;
    // Write even when the file changed on disk since.
    bool overwrite = false;
};

// What a rule moved into a rule set that has one of its name becomes.
enum class RulesMoveConflictPolicy {
    keepBoth, // it takes a free " Copy" name
    replace,  // it replaces that rule, which goes to the Trash
};

// A rule file brought in from outside: its text and the rule name it asks for.
struct RulesImportItem {
    QString content;
    QString name;
};

// Rule files brought in are small; a larger one is a mistake.
inline constexpr qsizetype kMaxImportedRuleFileSize = 10 * 1024 * 1024;

// The order of a folder once `name` is added to `existing` (which holds it):
// the sorted list while the stored order is empty or sorted anyway (the
// default), else the stored order with the name last.
QStringList orderAddingName(const QSet<QString>& existing, const QStringList& order, const QString& name);

class RulesProfileStore {
public:
    // Touches nothing on disk; the folder need not exist yet.
    explicit RulesProfileStore(std::filesystem::path directoryURL, RulesItemRemover itemRemover = trashItemRemover());

    const std::filesystem::path& directoryURL() const { return directoryURL_; }

    // Replaces whatever the folder holds by the five general files, the rule
    // set "Examples" with "Welcome.toml" and the two state files; the old
    // entries go to the item remover. Creates the folder (and the rules root)
    // when missing. Throws RulesError::rulesStorageDirectoryMissing when a
    // file or a link stands at the folder's path; any failure leaves the
    // folder as it was.
    void initializeProfile();

    // ---- documents ----

    // The file a document is read from or written to: one of the five
    // general files directly in the profile, or a rule file directly in one
    // of its rule sets, with links in its folders resolved. Throws
    // rulesStorageDirectoryMissing, documentNotFound, invalidRuleSetName or
    // invalidRuleName. For writing, a missing file in a real folder will do.
    std::filesystem::path validatedDocumentURL(const std::filesystem::path& url, bool forWriting) const;
    // Throws documentNotFound, or the file system's error.
    QString readDocumentText(const std::filesystem::path& url) const;
    // Saves all documents or none. Each is checked first: a file that
    // changed on disk since its expected revision (or vanished) is
    // fileChanged unless `overwrite`; one file twice is
    // duplicateDocumentWrite. Answers each file's revision after the save.
    std::vector<std::optional<RuleFileRevision>> writeDocuments(const std::vector<RulesDocumentWrite>& writes);

    // ---- rule sets and rules ----

    // The file of a rule: "<rule>.toml", else a rule file whose extension
    // differs in letter case; none when there is no such rule (or the rule
    // set is no real folder: a link to one holds no rules).
    std::optional<std::filesystem::path> findRuleFile(const QString& ruleSetName, const QString& ruleName) const;

    // A new rule set, enabled and empty.
    QString createRuleSet(const QString& name);
    // A new rule with the rule template.
    RuleIdentifier createRule(const QString& name, const QString& ruleSetName);
    // The item keeps its place in a stored order; equal names change nothing.
    void renameRuleSet(const QString& from, const QString& to);
    // A disabled rule stays disabled; the file keeps its extension.
    RuleIdentifier renameRule(const RuleIdentifier& rule, const QString& newName);
    // "<name> Copy" (or " Copy 2", ...) right after its source; a rule set's
    // copy keeps its state file, a disabled rule's copy is disabled.
    QString duplicateRuleSet(const QString& name);
    RuleIdentifier duplicateRule(const RuleIdentifier& rule);
    // Stores the order as given (names of no item are kept; readers skip
    // them); an empty list removes the order.
    void reorderRuleSets(const QStringList& order);
    void reorderRules(const QString& ruleSetName, const QStringList& order);

    // ---- several items at once ----

    // Moves rules into `destination` at `index` of its order (the end when
    // none), in the order given; rules already there stay as they are.
    // Answers where each rule now is. A moved rule keeps its disabled state.
    std::vector<RuleIdentifier> moveRules(const std::vector<RuleIdentifier>& rules, const QString& destination,
                                          std::optional<qsizetype> index, RulesMoveConflictPolicy policy);
    // A rule set and some of its rules in one call: one write of its state.
    void setItemsEnabled(const QSet<RulesGeneralRuleID>& generalRules, const QSet<QString>& ruleSets,
                         const QSet<RuleIdentifier>& rules, bool enabled);
    // To the item remover in one call; they leave their orders and disabled lists.
    void deleteItems(const QSet<QString>& ruleSets, const QSet<RuleIdentifier>& rules);
    // New rules from outside, named apart from every item of the rule set
    // (without regard to letter case or composition) and from each other.
    // A file larger than kMaxImportedRuleFileSize is refused
    // (RulesError::ruleFileTooLarge) before anything is written.
    std::vector<RuleIdentifier> importRuleFiles(const std::vector<RulesImportItem>& items, const QString& ruleSetName);

private:
    std::filesystem::path ruleSetDirectory(const QString& name) const;
    // Throws invalidRuleSetName, then ruleSetNotFound.
    std::filesystem::path existingRuleSet(const QString& name) const;
    void requireProfileDirectory() const;
    RulesFileTransaction transaction() const;

    std::filesystem::path directoryURL_;
    RulesItemRemover itemRemover_;
};

} // namespace vardun
