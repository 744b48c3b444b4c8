#include "rules/RulesItemNames.h"

#include "core/handles/ASCIICaseInsensitiveString.h"
#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"

#include <QStringDecoder>

#include <algorithm>

namespace fs = std::filesystem;

namespace vardun {

namespace {

// Only ASCII letters fold, as in the engine's test of the same name.
bool isStateName(const QString& name)
{
    return asciiCaseInsensitiveEquals(name, QStringLiteral("state"));
}

// The names of the entries that `keep` accepts, hidden ones skipped; the
// entry's kind is read without following a link.
template <class Keep>
QSet<QString> listNames(const fs::path& directory, Keep keep)
{
    QSet<QString> names;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto name = utf8Name(it->path().filename());
        if (!name || name->startsWith(QLatin1Char('.')))
            continue;
        std::error_code statusError;
        const auto status = it->symlink_status(statusError);
        if (statusError)
            continue;
        if (auto kept = keep(*name, status.type()))
            names.insert(*kept);
    }
    return names;
}

// The stem of a rule file's name (extension "toml" in any case, not state.toml).
std::optional<QString> ruleFileStem(const QString& fileName, fs::file_type type)
{
    if (type != fs::file_type::regular)
        return std::nullopt;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || !asciiCaseInsensitiveEquals(fileName.mid(dot + 1), QStringLiteral("toml")))
        return std::nullopt;
    const QString stem = fileName.left(dot);
    if (isStateName(stem))
        return std::nullopt;
    return stem;
}

} // namespace

std::optional<QString> utf8Name(const fs::path& fileName)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(
        QByteArrayView(fileName.native().data(), static_cast<qsizetype>(fileName.native().size())));
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

bool isValidRulesItemName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

void validateRuleName(const QString& name)
{
    if (!isValidRulesItemName(name) || isStateName(name))
        throw RulesError::invalidRuleName(name);
}

QSet<QString> listRuleSetNames(const fs::path& profileDirectory)
{
    return listNames(profileDirectory, [](const QString& name, fs::file_type type) -> std::optional<QString> {
        if (type == fs::file_type::directory && isValidRulesItemName(name))
            return name;
        return std::nullopt;
    });
}

QSet<QString> listRuleNames(const fs::path& ruleSetDirectory)
{
    return listNames(ruleSetDirectory, [](const QString& name, fs::file_type type) -> std::optional<QString> {
        if (type != fs::file_type::regular)
            return std::nullopt;
        return ruleNameOfFile(name);
    });
}

std::optional<QString> ruleNameOfFile(const QString& fileName)
{
    auto stem = ruleFileStem(fileName, fs::file_type::regular);
    if (stem && isValidRulesItemName(*stem))
        return stem;
    return std::nullopt;
}

std::vector<RulesFolderEntry> listFolderEntries(const fs::path& directory)
{
    std::vector<RulesFolderEntry> entries;
    for (fs::directory_iterator it(directory), end; it != end; ++it) {
        const auto name = utf8Name(it->path().filename());
        if (!name || name->startsWith(QLatin1Char('.')))
            continue;
        std::error_code ec;
        const auto status = it->symlink_status(ec);
        if (ec == std::errc::no_such_file_or_directory)
            continue; // removed since the folder was read
        if (ec)
            throw fs::filesystem_error("cannot read the kind of", it->path(), ec);
        entries.push_back({*name, status.type()});
    }
    return entries;
}

bool ruleFileExists(const QString& name, const fs::path& ruleSetDirectory)
{
    if (itemExists(ruleSetDirectory / pathOf(name + QStringLiteral(".toml"))))
        return true;
    return !listNames(ruleSetDirectory, [&](const QString& fileName, fs::file_type type) -> std::optional<QString> {
                auto stem = ruleFileStem(fileName, type);
                if (stem && *stem == name)
                    return stem;
                return std::nullopt;
            }).isEmpty();
}

bool displayOrderLess(const QString& a, const QString& b)
{
    const ASCIICaseInsensitiveString x(a);
    const ASCIICaseInsensitiveString y(b);
    if (x < y)
        return true;
    if (y < x)
        return false;
    return a.toUtf8() < b.toUtf8();
}

QStringList sortedForDisplay(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), displayOrderLess);
    return names;
}

QStringList filteredOrder(const QStringList& order, const QSet<QString>& existing)
{
    QStringList result;
    QSet<QString> kept;
    for (const auto& name : order) {
        if (existing.contains(name) && !kept.contains(name)) {
            kept.insert(name);
            result << name;
        }
    }
    return result;
}

QStringList orderedNames(const QSet<QString>& existing, const QStringList& order)
{
    QStringList result = filteredOrder(order, existing);
    const QSet<QString> placed(result.begin(), result.end());
    QStringList rest;
    for (const auto& name : existing) {
        if (!placed.contains(name))
            rest << name;
    }
    return result + sortedForDisplay(rest);
}

QStringList orderAfterRename(const QSet<QString>& existing, const QStringList& order, const QString& oldName,
                             const QString& newName)
{
    const QStringList sorted = sortedForDisplay(QStringList(existing.begin(), existing.end()));
    const QStringList filtered = filteredOrder(order, existing);
    if (filtered.isEmpty() || filtered == sorted)
        return sorted;
    QStringList renamed = order;
    const qsizetype at = renamed.indexOf(oldName);
    if (at >= 0) {
        renamed[at] = newName;
        for (qsizetype i = renamed.size() - 1; i > at; --i) {
            if (renamed[i] == oldName)
                renamed.removeAt(i);
        }
    } else {
        renamed << newName;
    }
    return orderedNames(existing, renamed);
}

void insertName(const QString& name, const QString& after, QStringList& list)
{
    list.removeAll(name);
    const qsizetype at = list.indexOf(after);
    if (at >= 0)
        list.insert(at + 1, name);
    else
        list << name;
}

namespace {

template <class Taken>
QString firstFreeCopyName(const QString& name, Taken taken)
{
    const QString base = name + QStringLiteral(" Copy");
    QString candidate = base;
    for (quint64 n = 2; taken(candidate); ++n)
        candidate = base + QLatin1Char(' ') + QString::number(n);
    return candidate;
}

} // namespace

QString uniqueRuleSetCopyName(const QString& name, const fs::path& profileDirectory)
{
    return firstFreeCopyName(
        name, [&](const QString& candidate) { return itemExists(profileDirectory / pathOf(candidate)); });
}

QString uniqueRuleCopyName(const QString& name, const fs::path& ruleSetDirectory)
{
    return firstFreeCopyName(name,
                             [&](const QString& candidate) { return ruleFileExists(candidate, ruleSetDirectory); });
}

QString uniqueCopyName(const QString& name, const QSet<QString>& avoiding)
{
    return firstFreeCopyName(name, [&](const QString& candidate) { return avoiding.contains(candidate); });
}

QString uniqueCopyName(const QString& name, const std::function<bool(const QString&)>& taken)
{
    return firstFreeCopyName(name, taken);
}

QStringList caseFoldedNames(const QSet<QString>& names)
{
    QStringList folded;
    for (const auto& name : names)
        folded << name.normalized(QString::NormalizationForm_C).toLower();
    return folded;
}

QSet<RuleIdentifier> rulesOutsideRuleSets(const QSet<RuleIdentifier>& rules, const QSet<QString>& ruleSetNames)
{
    QSet<RuleIdentifier> outside;
    for (const auto& rule : rules) {
        if (!ruleSetNames.contains(rule.ruleSetName))
            outside.insert(rule);
    }
    return outside;
}

void requireDocumentFile(const fs::path& file, bool allowMissing)
{
    if (isRealRegularFile(file))
        return;
    if (allowMissing && !isSymbolicLink(file) && !itemExists(file) && isRealDirectory(file.parent_path()))
        return;
    throw RulesError::documentNotFound(pathText(file));
}

} // namespace vardun
