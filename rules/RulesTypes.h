#pragma once

// Small values shared by the rules store and the rules editor.

#include <QHash>
#include <QString>

#include <array>
#include <filesystem>
#include <functional>
#include <vector>

namespace vardun {

// One rule: its rule-set folder's name and its file's stem.
struct RuleIdentifier {
    QString ruleSetName;
    QString ruleName;

    bool operator==(const RuleIdentifier&) const = default;
};

inline size_t qHash(const RuleIdentifier& identifier, size_t seed = 0)
{
    return qHashMulti(seed, identifier.ruleSetName, identifier.ruleName);
}

// The five general files of a profile, in their fixed order.
enum class RulesGeneralRuleID { certificates, decryption, dnsOverride, logging, contentMapping };

inline constexpr std::array<RulesGeneralRuleID, 5> kAllRulesGeneralRuleIDs = {
    RulesGeneralRuleID::certificates, RulesGeneralRuleID::decryption, RulesGeneralRuleID::dnsOverride,
    RulesGeneralRuleID::logging, RulesGeneralRuleID::contentMapping};

// The file stem, also the key in the profile state's table `general_rules`.
const char* rawValue(RulesGeneralRuleID id);
// The stem + ".toml".
QString fileName(RulesGeneralRuleID id);

// What went wrong with a state.toml file.
struct RulesMetadataIssue {
    enum class Kind { unreadable, invalid };

    Kind kind;
    std::filesystem::path fileURL;
    QString description;

    bool operator==(const RulesMetadataIssue&) const = default;
};

// An item that an operation removed: where it lies now (parked in the
// operation's staging folder) and where it stood before, which is what the
// Trash records as its place.
struct RulesRemovedItem {
    std::filesystem::path url;
    std::filesystem::path originalURL;

    bool operator==(const RulesRemovedItem&) const = default;
};

// Disposes of items that an operation removed, once it has succeeded; may
// throw. The default is moveItemsToTrash.
using RulesItemRemover = std::function<void(const std::vector<RulesRemovedItem>&)>;

// A path as text (file names are UTF-8 here).
inline QString pathText(const std::filesystem::path& path)
{
    return QString::fromUtf8(path.c_str());
}
inline std::filesystem::path pathOf(const QString& name)
{
    return std::filesystem::path(name.toStdString());
}

} // namespace vardun
