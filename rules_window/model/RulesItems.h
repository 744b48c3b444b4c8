#pragma once

// The items the rules window shows and edits, and how they are named: the
// text form of an item id (kept in the settings and carried by drags), the
// sidebar's node, and the in-process request for a new rule in a rule set.
// The id types themselves belong to the store (rules/RulesSnapshot.h), which
// takes and returns them.

#include "rules/RulesSnapshot.h"
#include "rules/RulesTypes.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

using RuleItemKind = RulesOutlineItemID::Kind;

size_t qHash(const RulesOutlineItemID& id, size_t seed = 0);

// "general:dns_override", "ruleSet:Examples", "rule:Examples/Welcome"; no
// escaping, so only a rule-set name without "/" reads back (every valid one).
QString persistentString(const RulesOutlineItemID& id);
// The id of a text form, or none. The first "/" of a rule's text splits it;
// nothing is trimmed or checked beyond the prefix and non-empty names.
std::optional<RulesOutlineItemID> outlineItemIDFromPersistentString(const QString& text);

// "<rule set>/<rule>".
QString description(const RuleIdentifier& identifier);

// Exactly one of the five raw values ("dns_override"), else none.
std::optional<RulesGeneralRuleID> generalRuleIDFromRawValue(const QString& rawValue);

// The image a row shows, by its name among the application's images, with
// the text read out for it (empty: the row's title).
struct RulesItemIcon {
    QString imageName;
    QString accessibilityDescription;

    bool operator==(const RulesItemIcon&) const = default;
};

namespace RulesItemImages {
inline constexpr const char* ruleSet = "RuleSet";
inline constexpr const char* ruleSetDisabled = "RuleSetDisabled";
inline constexpr const char* ruleDoc = "RuleDoc";
inline constexpr const char* ruleDocDisabled = "RuleDocDisabled";
} // namespace RulesItemImages

// One thing the rules check found wrong in an item's file
// (RulesFileFindings).
struct RulesFileFinding {
    std::optional<int> line;
    std::optional<int> column;
    QString message; // as shown: its first letter in upper case

    // "Ln 10, Col 8: Expected …"; the message alone where the place is not known.
    QString text() const;
    bool operator==(const RulesFileFinding&) const = default;
};

class RulesOutlineItem;
using RulesOutlineItemPtr = std::shared_ptr<RulesOutlineItem>;

// Items by id in display order; an item put under an id already there takes
// its place.
class RulesOutlineItemList {
public:
    void insert(RulesOutlineItemPtr item);
    RulesOutlineItemPtr find(const RulesOutlineItemID& id) const;
    bool contains(const RulesOutlineItemID& id) const { return find(id) != nullptr; }
    // -1 when absent.
    qsizetype indexOf(const RulesOutlineItemID& id) const;

    qsizetype size() const { return static_cast<qsizetype>(items_.size()); }
    bool empty() const { return items_.empty(); }
    const RulesOutlineItemPtr& at(qsizetype index) const { return items_[static_cast<size_t>(index)]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<RulesOutlineItemPtr> items_;
};

// One row of the sidebar below a category: a general rule, a rule set (whose
// children are its rules) or a rule. Two items are the same item when their
// ids are equal, whatever else they hold. Main thread only.
class RulesOutlineItem {
public:
    explicit RulesOutlineItem(RulesOutlineItemID id) : id(std::move(id)) {}

    // A rule set's row, with its folder unset and no children.
    static RulesOutlineItemPtr makeRuleSet(const QString& name, bool isEnabled);

    RulesOutlineItemID id;
    RulesItemIcon icon;
    QString title;
    RulesOutlineItemList children;
    std::optional<std::filesystem::path> fileURL;
    bool hasUnsavedChanges = false;
    bool isEnabled = true;
    // What the rules check found in its file (a rule set: in its state.toml).
    std::vector<RulesFileFinding> findings;
    // A rule's rule set; weak, so that a tree frees itself.
    std::weak_ptr<RulesOutlineItem> parent;

    bool operator==(const RulesOutlineItem& other) const { return id == other.id; }
};

// The rule-set details pane's request for a new rule, answered by the
// sidebar's actions: posted on RulesNotificationCenter::shared() under this
// name, with the rule set's name in the user info under this key.
inline constexpr const char* kRulesAddRuleRequestedNotification = "OSTRulesAddRuleRequested";
namespace RulesItemActionNotificationKeys {
inline constexpr const char* ruleSetName = "RulesAddRuleRuleSetNameKey";
}

// The rules window's in-process notifications. Main thread.
class RulesNotificationCenter final : public QObject {
    Q_OBJECT

public:
    static RulesNotificationCenter& shared();
    void post(const QString& name, const QVariantMap& userInfo) { emit posted(name, userInfo); }

signals:
    void posted(const QString& name, const QVariantMap& userInfo);
};

} // namespace vardun
