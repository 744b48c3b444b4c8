#include "rules_window/model/RulesDetailViewModels.h"

namespace vardun {

namespace {

template <class T>
bool assignChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

QString countedNoun(qint64 count, const QString& singular, const QString& plural)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QString RuleSetDetailsViewModel::ruleCountText() const
{
    QString text = countedNoun(totalRules_, QStringLiteral("Rule"), QStringLiteral("Rules"))
                   + QStringLiteral(" in this set");
    if (totalRules_ >= 1 && disabledRules_ >= 1)
        text += QStringLiteral(" (%1 Disabled)").arg(disabledRules_);
    return text;
}

std::optional<QString> RuleSetDetailsViewModel::ruleSetStateText() const
{
    if (isRuleSetEnabled_)
        return std::nullopt;
    return QStringLiteral("This rule set is disabled: none of its rules apply.");
}

void RuleSetDetailsViewModel::update(const RulesOutlineItem& ruleSet)
{
    qint64 total = 0, enabled = 0;
    for (const auto& child : ruleSet.children) {
        if (child->id.kind() != RuleItemKind::rule)
            continue;
        ++total;
        if (child->isEnabled)
            ++enabled;
    }
    bool changed = assignChanged(name_, ruleSet.title);
    changed = assignChanged(totalRules_, total) || changed;
    changed = assignChanged(enabledRules_, enabled) || changed;
    changed = assignChanged(disabledRules_, total - enabled) || changed;
    changed = assignChanged(isRuleSetEnabled_, ruleSet.isEnabled) || changed;
    if (changed)
        emit this->changed();
}

QString MultiSelectionDetailsViewModel::selectionTitle() const
{
    return countedNoun(itemCount_, QStringLiteral("Item"), QStringLiteral("Items")) + QStringLiteral(" Selected");
}

std::optional<QString> MultiSelectionDetailsViewModel::selectionSummary() const
{
    QStringList parts;
    if (ruleSetCount_ >= 1)
        parts.append(countedNoun(ruleSetCount_, QStringLiteral("Rule Set"), QStringLiteral("Rule Sets")));
    if (ruleCount_ >= 1)
        parts.append(countedNoun(ruleCount_, QStringLiteral("Rule"), QStringLiteral("Rules")));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u2022 "));
}

void MultiSelectionDetailsViewModel::update(const std::vector<RulesOutlineItemPtr>& items)
{
    qint64 ruleSets = 0;
    for (const auto& item : items) {
        if (item->id.kind() == RuleItemKind::ruleSet)
            ++ruleSets;
    }
    bool changed = assignChanged(itemCount_, qint64(items.size()));
    changed = assignChanged(ruleSetCount_, ruleSets) || changed;
    changed = assignChanged(ruleCount_, qint64(items.size()) - ruleSets) || changed;
    if (changed)
        emit this->changed();
}

} // namespace vardun

#include "moc_RulesDetailViewModels.cpp"
