#pragma once

// The sidebar's tree of the displayed profile: "General Rules" with the five
// general files and "Rule Sets" with each rule set and its rules, each row
// with its title, image, enabled state, file, unsaved mark and what the
// rules check found in it. Rebuilt whole from each new profile snapshot (new
// items every time: the sidebar matches rows by id), announced after every
// rebuild. Main thread only.

#include "foundation/utils/Subject.h"
#include "rules_window/model/RuleDocumentSessionStore.h"
#include "rules_window/model/RulesFileFindings.h"
#include "rules_window/model/RulesItems.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

enum class RulesSidebarCategoryKey { general, ruleSets };
// "General Rules", "Rule Sets".
QString rawValue(RulesSidebarCategoryKey key);
std::optional<RulesSidebarCategoryKey> sidebarCategoryKeyFromRawValue(const QString& rawValue);

// A group row; equal to another of the same key whatever its items.
class RulesSidebarCategory {
public:
    explicit RulesSidebarCategory(RulesSidebarCategoryKey key) : key(key), title(rawValue(key)) {}

    const RulesSidebarCategoryKey key;
    const QString title;
    RulesOutlineItemList items;

    bool operator==(const RulesSidebarCategory& other) const { return key == other.key; }
};
using RulesSidebarCategoryPtr = std::shared_ptr<RulesSidebarCategory>;

// The row title of a general file: "Certificates", "DNS Override", ...
QString generalRuleTitle(RulesGeneralRuleID id);

class RulesOutlineViewModel {
public:
    explicit RulesOutlineViewModel(const RuleDocumentSessionStore& documentStore) : documentStore_(documentStore) {}

    // Empty without a profile, else general then ruleSets.
    const std::vector<RulesSidebarCategoryPtr>& categories() const { return categories_; }
    RulesSidebarCategoryPtr category(RulesSidebarCategoryKey key) const;
    const RuleDocumentSessionStore& documentStore() const { return documentStore_; }

    // The findings go on the rows of the next rebuild.
    void setFindings(RulesFileFindings findings) { findings_ = std::move(findings); }
    const RulesFileFindings& findings() const { return findings_; }
    void rebuild(const std::optional<RulesProfileSnapshot>& profile);
    // Among the categories' items and their children.
    RulesOutlineItemPtr item(const RulesOutlineItemID& id) const;

    // After every rebuild, changed or not.
    Publisher<std::monostate> reloads() const { return reloadSubject_.publisher(); }

private:
    bool hasUnsavedChanges(const RulesOutlineItemID& id) const;

    const RuleDocumentSessionStore& documentStore_;
    RulesFileFindings findings_;
    std::vector<RulesSidebarCategoryPtr> categories_;
    PassthroughSubject<std::monostate> reloadSubject_;
};

} // namespace vardun
