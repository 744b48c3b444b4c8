#pragma once

// What the small detail panes of the rules window say: the rule set's name,
// its rule count ("3 Rules in this set (1 Disabled)") and whether the set is
// off, and for several selected items their count and kinds ("3 Items
// Selected", "1 Rule Set • 2 Rules"). Each value notifies only when it really
// changes.

#include "rules_window/model/RulesItems.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vardun {

// "1 Rule", "2 Rules": the noun in the plural for every count but 1.
QString countedNoun(qint64 count, const QString& singular, const QString& plural);

class RuleSetDetailsViewModel final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString& name() const { return name_; }
    qint64 totalRules() const { return totalRules_; }
    qint64 enabledRules() const { return enabledRules_; }
    qint64 disabledRules() const { return disabledRules_; }
    QString ruleCountText() const;
    bool isRuleSetEnabled() const { return isRuleSetEnabled_; }
    // Says that the set is off, so that its rules' own switches do not
    // mislead; none while it is on.
    std::optional<QString> ruleSetStateText() const;

    // The rule set's row: its title and its rules (children that are rules).
    void update(const RulesOutlineItem& ruleSet);
    // Run by "Add Rule"; replaced on every update.
    std::function<void()> onAddRule;

signals:
    void changed();

private:
    QString name_;
    qint64 totalRules_ = 0;
    qint64 enabledRules_ = 0;
    qint64 disabledRules_ = 0;
    bool isRuleSetEnabled_ = true;
};

class MultiSelectionDetailsViewModel final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    qint64 itemCount() const { return itemCount_; }
    qint64 ruleSetCount() const { return ruleSetCount_; }
    // General rules count as rules here.
    qint64 ruleCount() const { return ruleCount_; }
    QString selectionTitle() const;
    std::optional<QString> selectionSummary() const;

    void update(const std::vector<RulesOutlineItemPtr>& items);

signals:
    void changed();

private:
    qint64 itemCount_ = 0;
    qint64 ruleSetCount_ = 0;
    qint64 ruleCount_ = 0;
};

} // namespace vardun
