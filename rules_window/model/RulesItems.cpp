#include "rules_window/model/RulesItems.h"

namespace vardun {

namespace {

const QString kGeneralPrefix = QStringLiteral("general:");
const QString kRuleSetPrefix = QStringLiteral("ruleSet:");
const QString kRulePrefix = QStringLiteral("rule:");

} // namespace

size_t qHash(const RulesOutlineItemID& id, size_t seed)
{
    switch (id.kind()) {
    case RuleItemKind::generalRule:
        return qHashMulti(seed, 0, QLatin1String(rawValue(id.generalRuleID())));
    case RuleItemKind::ruleSet:
        return qHashMulti(seed, 1, id.ruleSetName());
    case RuleItemKind::rule:
        return qHashMulti(seed, 2, id.ruleIdentifier().ruleSetName, id.ruleIdentifier().ruleName);
    }
    return seed;
}

QString persistentString(const RulesOutlineItemID& id)
{
    switch (id.kind()) {
    case RuleItemKind::generalRule:
        return kGeneralPrefix + QLatin1String(rawValue(id.generalRuleID()));
    case RuleItemKind::ruleSet:
        return kRuleSetPrefix + id.ruleSetName();
    case RuleItemKind::rule:
        return kRulePrefix + description(id.ruleIdentifier());
    }
    return {};
}

std::optional<RulesOutlineItemID> outlineItemIDFromPersistentString(const QString& text)
{
    if (text.startsWith(kGeneralPrefix)) {
        if (auto general = generalRuleIDFromRawValue(text.mid(kGeneralPrefix.size())))
            return RulesOutlineItemID::generalRule(*general);
        return std::nullopt;
    }
    if (text.startsWith(kRuleSetPrefix)) {
        QString name = text.mid(kRuleSetPrefix.size());
        if (name.isEmpty())
            return std::nullopt;
        return RulesOutlineItemID::ruleSet(std::move(name));
    }
    if (text.startsWith(kRulePrefix)) {
        const QString rest = text.mid(kRulePrefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash <= 0 || slash == rest.size() - 1)
            return std::nullopt;
        return RulesOutlineItemID::rule({rest.left(slash), rest.mid(slash + 1)});
    }
    return std::nullopt;
}

QString description(const RuleIdentifier& identifier)
{
    return identifier.ruleSetName + QLatin1Char('/') + identifier.ruleName;
}

std::optional<RulesGeneralRuleID> generalRuleIDFromRawValue(const QString& value)
{
    for (RulesGeneralRuleID id : kAllRulesGeneralRuleIDs) {
        if (value == QLatin1String(rawValue(id)))
            return id;
    }
    return std::nullopt;
}

void RulesOutlineItemList::insert(RulesOutlineItemPtr item)
{
    for (auto& present : items_) {
        if (present->id == item->id) {
            present = std::move(item);
            return;
        }
    }
    items_.push_back(std::move(item));
}

RulesOutlineItemPtr RulesOutlineItemList::find(const RulesOutlineItemID& id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : items_[static_cast<size_t>(index)];
}

qsizetype RulesOutlineItemList::indexOf(const RulesOutlineItemID& id) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->id == id)
            return static_cast<qsizetype>(i);
    }
    return -1;
}

RulesOutlineItemPtr RulesOutlineItem::makeRuleSet(const QString& name, bool isEnabled)
{
    auto item = std::make_shared<RulesOutlineItem>(RulesOutlineItemID::ruleSet(name));
    item->title = name;
    item->icon = {QLatin1String(isEnabled ? RulesItemImages::ruleSet : RulesItemImages::ruleSetDisabled), {}};
    item->isEnabled = isEnabled;
    return item;
}

RulesNotificationCenter& RulesNotificationCenter::shared()
{
    static RulesNotificationCenter center;
    return center;
}

} // namespace vardun

#include "moc_RulesItems.cpp"
