#include "rules/RulesStateFiles.h"

#include "platform/AtomicFile.h"
#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"

#include <QStringDecoder>

#include <toml++/toml.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace vardun {

namespace {

// The decoding error has no text of its own for the user; the place of the
// fault goes to detail().
constexpr const char* kNotInFormat = "The data couldn’t be read because it isn’t in the correct format.";

toml::table parse(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    try {
        return toml::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const toml::parse_error& error) {
        const auto& begin = error.source().begin;
        throw RulesStateDecodingError(kNotInFormat, QStringLiteral("%1 (line %2, column %3)")
                                                        .arg(QString::fromUtf8(error.description()))
                                                        .arg(begin.line)
                                                        .arg(begin.column));
    }
}

QString textOf(const std::string& value)
{
    return QString::fromStdString(value);
}

// A list of texts, or nothing when the node is anything else.
std::optional<QStringList> textList(toml::node_view<const toml::node> node)
{
    const auto* array = node.as_array();
    if (!array)
        return std::nullopt;
    QStringList names;
    for (const auto& item : *array) {
        const auto* text = item.as_string();
        if (!text)
            return std::nullopt;
        names << textOf(text->get());
    }
    return names;
}

constexpr std::array<bool RulesGeneralState::*, 5> kFlags = {
    &RulesGeneralState::certificatesEnabled, &RulesGeneralState::decryptionEnabled,
    &RulesGeneralState::dnsOverrideEnabled, &RulesGeneralState::loggingEnabled,
    &RulesGeneralState::contentMappingEnabled};

constexpr std::array<std::optional<bool> RulesProfileMetadataFile::GeneralRulesSection::*, 5> kSectionFlags = {
    &RulesProfileMetadataFile::GeneralRulesSection::certificates,
    &RulesProfileMetadataFile::GeneralRulesSection::decryption,
    &RulesProfileMetadataFile::GeneralRulesSection::dnsOverride,
    &RulesProfileMetadataFile::GeneralRulesSection::logging,
    &RulesProfileMetadataFile::GeneralRulesSection::contentMapping};

// A TOML basic string: quoted, with what TOML forbids raw escaped.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u")
                       + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString listText(const QStringList& names)
{
    QStringList items;
    for (const auto& name : names)
        items << quoted(name);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One table: an empty line, its header and its key lines.
QString block(const char* header, const QStringList& lines)
{
    return QStringLiteral("\n[%1]\n").arg(QLatin1String(header)) + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Plain text order: Unicode scalar values of the composed form, which is
// the order of the UTF-8 bytes.
QStringList sortedByScalars(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.normalized(QString::NormalizationForm_C).toUtf8()
               < b.normalized(QString::NormalizationForm_C).toUtf8();
    });
    return names;
}

} // namespace

bool RulesGeneralState::isEnabled(RulesGeneralRuleID id) const
{
    return this->*kFlags[static_cast<size_t>(id)];
}

void RulesGeneralState::setEnabled(RulesGeneralRuleID id, bool enabled)
{
    this->*kFlags[static_cast<size_t>(id)] = enabled;
}

QStringList normalizedNames(const QStringList& names)
{
    QStringList result;
    QSet<QString> seen;
    for (const auto& name : names) {
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            result << name;
        }
    }
    return result;
}

std::optional<QString> decodeActiveProfileName(const QString& text)
{
    const toml::table root = parse(text);
    const auto* active = root["profile"]["active"].as_string();
    if (!active || active->get().empty())
        return std::nullopt;
    return textOf(active->get());
}

RulesGeneralState decodeProfileState(const QString& text)
{
    const toml::table root = parse(text);
    RulesGeneralState state;
    if (const auto* node = root.get("general_rules")) {
        const auto* general = node->as_table();
        if (!general)
            throw RulesStateDecodingError(kNotInFormat, QStringLiteral("general_rules is not a table"));
        for (const auto id : kAllRulesGeneralRuleIDs) {
            const auto* flag = general->get(rawValue(id));
            if (!flag)
                continue;
            const auto* value = flag->as_boolean();
            if (!value)
                throw RulesStateDecodingError(kNotInFormat,
                                              QStringLiteral("general_rules.%1 is not a boolean").arg(rawValue(id)));
            state.setEnabled(id, value->get());
        }
    }
    state.ruleSetOrder = normalizedNames(textList(root["rulesets"]["order"]).value_or(QStringList()));
    return state;
}

RuleSetState decodeRuleSetState(const QString& text)
{
    const toml::table root = parse(text);
    RuleSetState state;
    if (const auto* enabled = root["ruleset"]["enabled"].as_boolean())
        state.isEnabled = enabled->get();
    const QStringList disabled = normalizedNames(textList(root["ruleset"]["disabled_rules"]).value_or(QStringList()));
    state.disabledRuleNames = QSet<QString>(disabled.begin(), disabled.end());
    state.ruleOrder = normalizedNames(textList(root["ruleset"]["order"]).value_or(QStringList()));
    return state;
}

QString rootMetadataText(const RulesRootMetadataFile& file)
{
    if (!file.profile)
        return {};
    QStringList lines;
    if (file.profile->active)
        lines << QStringLiteral("active = ") + quoted(*file.profile->active);
    return block("profile", lines);
}

QString rootMetadataText(const QString& activeProfile)
{
    RulesRootMetadataFile file;
    if (!activeProfile.isEmpty())
        file.profile = RulesRootMetadataFile::ProfileSection {activeProfile};
    return rootMetadataText(file);
}

QString profileMetadataText(const RulesProfileMetadataFile& file)
{
    QString text;
    if (file.generalRules) {
        QStringList lines;
        for (const auto id : kAllRulesGeneralRuleIDs) {
            if (const auto& flag = (*file.generalRules).*kSectionFlags[static_cast<size_t>(id)])
                lines << QStringLiteral("%1 = %2").arg(QLatin1String(rawValue(id)), boolText(*flag));
        }
        text += block("general_rules", lines);
    }
    if (file.ruleSets) {
        QStringList lines;
        if (file.ruleSets->order)
            lines << QStringLiteral("order = ") + listText(*file.ruleSets->order);
        text += block("rulesets", lines);
    }
    return text;
}

QString profileMetadataText(const RulesGeneralState& state)
{
    RulesProfileMetadataFile file;
    file.generalRules.emplace();
    for (const auto id : kAllRulesGeneralRuleIDs)
        (*file.generalRules).*kSectionFlags[static_cast<size_t>(id)] = state.isEnabled(id);
    if (!state.ruleSetOrder.isEmpty())
        file.ruleSets = RulesProfileMetadataFile::RuleSetsSection {normalizedNames(state.ruleSetOrder)};
    return profileMetadataText(file);
}

QString ruleSetMetadataText(const RulesRuleSetMetadataFile& file)
{
    if (!file.ruleSet)
        return {};
    QStringList lines;
    if (file.ruleSet->enabled)
        lines << QStringLiteral("enabled = ") + boolText(*file.ruleSet->enabled);
    if (file.ruleSet->disabledRules)
        lines << QStringLiteral("disabled_rules = ") + listText(*file.ruleSet->disabledRules);
    if (file.ruleSet->order)
        lines << QStringLiteral("order = ") + listText(*file.ruleSet->order);
    return block("ruleset", lines);
}

QString ruleSetMetadataText(const RuleSetState& state)
{
    RulesRuleSetMetadataFile::RuleSetSection section;
    section.enabled = state.isEnabled;
    if (!state.disabledRuleNames.isEmpty())
        section.disabledRules = normalizedNames(
            sortedByScalars(QStringList(state.disabledRuleNames.begin(), state.disabledRuleNames.end())));
    if (!state.ruleOrder.isEmpty())
        section.order = normalizedNames(state.ruleOrder);
    return ruleSetMetadataText(RulesRuleSetMetadataFile {section});
}

QString readStateText(const fs::path& file)
{
    std::string bytes;
    try {
        bytes = platform::readFile(file);
    } catch (const platform::FileError& error) {
        throw RulesError::metadataUnreadable(file, QString::fromUtf8(error.what()));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        throw RulesError::metadataUnreadable(file, QStringLiteral("The file is not valid UTF-8 text."));
    return text;
}

namespace {

template <class State, class Decode>
State readState(const fs::path& directory, Decode decode)
{
    const fs::path file = directory / kRulesStateFileName;
    if (!itemExists(file))
        return State {};
    const QString text = readStateText(file);
    try {
        return decode(text);
    } catch (const RulesStateDecodingError& error) {
        throw RulesError::metadataInvalid(file, QString::fromUtf8(error.what()));
    }
}

} // namespace

RulesGeneralState readProfileState(const fs::path& profileDirectory)
{
    return readState<RulesGeneralState>(profileDirectory, decodeProfileState);
}

RuleSetState readRuleSetState(const fs::path& ruleSetDirectory)
{
    return readState<RuleSetState>(ruleSetDirectory, decodeRuleSetState);
}

} // namespace vardun
