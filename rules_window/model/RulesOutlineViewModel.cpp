#include "rules_window/model/RulesOutlineViewModel.h"

namespace vardun {

QString rawValue(RulesSidebarCategoryKey key)
{
    return key == RulesSidebarCategoryKey::general ? QStringLiteral("General Rules") : QStringLiteral("Rule Sets");
}

std::optional<RulesSidebarCategoryKey> sidebarCategoryKeyFromRawValue(const QString& value)
{
    for (auto key : {RulesSidebarCategoryKey::general, RulesSidebarCategoryKey::ruleSets}) {
        if (rawValue(key) == value)
            return key;
    }
    return std::nullopt;
}

QString generalRuleTitle(RulesGeneralRuleID id)
{
    switch (id) {
    case RulesGeneralRuleID::certificates:
        return QStringLiteral("Certificates");
    case RulesGeneralRuleID::decryption:
        return QStringLiteral("Decryption");
    case RulesGeneralRuleID::dnsOverride:
        return QStringLiteral("DNS Override");
    case RulesGeneralRuleID::logging:
        return QStringLiteral("Logging");
    case RulesGeneralRuleID::contentMapping:
        return QStringLiteral("Content Mapping");
    }
    return {};
}

namespace {

RulesItemIcon documentIcon(bool enabled, const QString& description = {})
{
    return {QLatin1String(enabled ? RulesItemImages::ruleDoc : RulesItemImages::ruleDocDisabled), description};
}

} // namespace

RulesSidebarCategoryPtr RulesOutlineViewModel::category(RulesSidebarCategoryKey key) const
{
    for (const auto& category : categories_) {
        if (category->key == key)
            return category;
    }
    return nullptr;
}

bool RulesOutlineViewModel::hasUnsavedChanges(const RulesOutlineItemID& id) const
{
    const auto document = documentStore_.documentForItem(id);
    return document && document->hasUnsavedChanges();
}

void RulesOutlineViewModel::rebuild(const std::optional<RulesProfileSnapshot>& profile)
{
    categories_.clear();
    if (profile) {
        auto general = std::make_shared<RulesSidebarCategory>(RulesSidebarCategoryKey::general);
        for (RulesGeneralRuleID id : kAllRulesGeneralRuleIDs) {
            const auto found = profile->generalRules.find(id);
            if (found == profile->generalRules.end())
                continue;
            auto item = std::make_shared<RulesOutlineItem>(RulesOutlineItemID::generalRule(id));
            item->title = generalRuleTitle(id);
            item->isEnabled = profile->generalState.isEnabled(id);
            item->icon = documentIcon(item->isEnabled, item->title);
            item->fileURL = found->second.fileURL;
            item->hasUnsavedChanges = hasUnsavedChanges(item->id);
            item->findings = findings_.findings(item->id);
            general->items.insert(std::move(item));
        }

        auto ruleSets = std::make_shared<RulesSidebarCategory>(RulesSidebarCategoryKey::ruleSets);
        for (const auto& ruleSet : profile->ruleSets) {
            auto ruleSetItem = RulesOutlineItem::makeRuleSet(ruleSet.name, ruleSet.state.isEnabled);
            ruleSetItem->fileURL = ruleSet.directoryURL;
            ruleSetItem->findings = findings_.findings(ruleSetItem->id);
            for (const auto& rule : ruleSet.rules) {
                if (rule.id.kind() != RuleItemKind::rule)
                    continue;
                auto item = std::make_shared<RulesOutlineItem>(rule.id);
                const QString& name = rule.id.ruleIdentifier().ruleName;
                item->title = name;
                item->isEnabled = !ruleSet.state.disabledRuleNames.contains(name);
                // A disabled set's rules take no part, whatever their own switch.
                item->icon = documentIcon(item->isEnabled && ruleSet.state.isEnabled);
                item->fileURL = rule.fileURL;
                item->hasUnsavedChanges = hasUnsavedChanges(item->id);
                item->findings = findings_.findings(item->id);
                item->parent = ruleSetItem;
                ruleSetItem->children.insert(std::move(item));
            }
            ruleSets->items.insert(std::move(ruleSetItem));
        }
        categories_ = {std::move(general), std::move(ruleSets)};
    }
    reloadSubject_.send(std::monostate {});
}

RulesOutlineItemPtr RulesOutlineViewModel::item(const RulesOutlineItemID& id) const
{
    for (const auto& category : categories_) {
        if (auto found = category->items.find(id))
            return found;
        for (const auto& top : category->items) {
            if (auto found = top->children.find(id))
                return found;
        }
    }
    return nullptr;
}

} // namespace vardun
