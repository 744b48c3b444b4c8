#pragma once

// What the rules sidebar remembers per profile across reloads and launches:
// the rule sets that are expanded ("RulesSidebarExpandedRuleSets": profile
// name to the sorted titles) and the one selected item
// ("RulesSidebarSelectedItem": profile name to the item's text form). An
// empty set or no single selection removes the profile's entry.

#include "foundation/settings_keys/SettingsKey.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace vardun {

template <>
struct SettingsBridge<std::map<QString, QStringList>> {
    static std::optional<QVariant> toStored(const std::map<QString, QStringList>& value);
    static std::optional<std::map<QString, QStringList>> fromStored(const QVariant& stored);
};

template <>
struct SettingsBridge<std::map<QString, QString>> {
    static std::optional<QVariant> toStored(const std::map<QString, QString>& value);
    static std::optional<std::map<QString, QString>> fromStored(const QVariant& stored);
};

struct RulesSidebarMemory {
    static const SettingsKey<std::map<QString, QStringList>>& expandedRuleSetsKey();
    static const SettingsKey<std::map<QString, QString>>& selectedItemKey();

    static QSet<QString> expandedRuleSets(const QString& profile);
    static void storeExpandedRuleSets(const QString& profile, const QSet<QString>& titles);
    static std::optional<QString> selectedItem(const QString& profile);
    static void storeSelectedItem(const QString& profile, const std::optional<QString>& item);

    // Each writes a dictionary back only when it changed it.
    static void removeState(const QString& profile);
    static void renameState(const QString& from, const QString& to);
    static void pruneState(const QStringList& keepingProfiles);
};

} // namespace vardun
