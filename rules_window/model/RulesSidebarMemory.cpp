#include "rules_window/model/RulesSidebarMemory.h"

#include <QVariantMap>

#include <algorithm>

namespace vardun {

std::optional<QVariant> SettingsBridge<std::map<QString, QStringList>>::toStored(
    const std::map<QString, QStringList>& value)
{
    QVariantMap stored;
    for (const auto& [key, list] : value)
        stored.insert(key, list);
    return stored;
}

std::optional<std::map<QString, QStringList>> SettingsBridge<std::map<QString, QStringList>>::fromStored(
    const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    std::map<QString, QStringList> value;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().canConvert<QStringList>())
            value[it.key()] = it.value().toStringList();
    }
    return value;
}

std::optional<QVariant> SettingsBridge<std::map<QString, QString>>::toStored(const std::map<QString, QString>& value)
{
    QVariantMap stored;
    for (const auto& [key, text] : value)
        stored.insert(key, text);
    return stored;
}

std::optional<std::map<QString, QString>> SettingsBridge<std::map<QString, QString>>::fromStored(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    std::map<QString, QString> value;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            value[it.key()] = it.value().toString();
    }
    return value;
}

const SettingsKey<std::map<QString, QStringList>>& RulesSidebarMemory::expandedRuleSetsKey()
{
    static const SettingsKey<std::map<QString, QStringList>> key(QStringLiteral("RulesSidebarExpandedRuleSets"),
                                                                 QStringLiteral("RulesSidebarExpandedRuleSets"), {});
    return key;
}

const SettingsKey<std::map<QString, QString>>& RulesSidebarMemory::selectedItemKey()
{
    static const SettingsKey<std::map<QString, QString>> key(QStringLiteral("RulesSidebarSelectedItem"),
                                                             QStringLiteral("RulesSidebarSelectedItem"), {});
    return key;
}

QSet<QString> RulesSidebarMemory::expandedRuleSets(const QString& profile)
{
    const auto all = expandedRuleSetsKey().get();
    const auto found = all.find(profile);
    if (found == all.end())
        return {};
    return QSet<QString>(found->second.begin(), found->second.end());
}

void RulesSidebarMemory::storeExpandedRuleSets(const QString& profile, const QSet<QString>& titles)
{
    auto all = expandedRuleSetsKey().get();
    if (titles.isEmpty()) {
        all.erase(profile);
    } else {
        QStringList sorted(titles.begin(), titles.end());
        std::sort(sorted.begin(), sorted.end());
        all[profile] = sorted;
    }
    expandedRuleSetsKey().set(all);
}

std::optional<QString> RulesSidebarMemory::selectedItem(const QString& profile)
{
    const auto all = selectedItemKey().get();
    const auto found = all.find(profile);
    if (found == all.end())
        return std::nullopt;
    return found->second;
}

void RulesSidebarMemory::storeSelectedItem(const QString& profile, const std::optional<QString>& item)
{
    auto all = selectedItemKey().get();
    if (item)
        all[profile] = *item;
    else
        all.erase(profile);
    selectedItemKey().set(all);
}

namespace {

template <class Value>
void editStored(const SettingsKey<std::map<QString, Value>>& key,
                const std::function<bool(std::map<QString, Value>&)>& edit)
{
    auto all = key.get();
    if (edit(all))
        key.set(all);
}

} // namespace

void RulesSidebarMemory::removeState(const QString& profile)
{
    const auto remove = [&](auto& all) { return all.erase(profile) > 0; };
    editStored<QStringList>(expandedRuleSetsKey(), remove);
    editStored<QString>(selectedItemKey(), remove);
}

void RulesSidebarMemory::renameState(const QString& from, const QString& to)
{
    if (from == to)
        return;
    const auto rename = [&](auto& all) {
        const auto found = all.find(from);
        if (found == all.end())
            return false;
        auto value = found->second;
        all.erase(found);
        all[to] = value;
        return true;
    };
    editStored<QStringList>(expandedRuleSetsKey(), rename);
    editStored<QString>(selectedItemKey(), rename);
}

void RulesSidebarMemory::pruneState(const QStringList& keepingProfiles)
{
    const auto prune = [&](auto& all) {
        return std::erase_if(all, [&](const auto& entry) { return !keepingProfiles.contains(entry.first); }) > 0;
    };
    editStored<QStringList>(expandedRuleSetsKey(), prune);
    editStored<QString>(selectedItemKey(), prune);
}

} // namespace vardun
