#include "rules/RulesProfileStore.h"

#include "core/services/RulesTemplates.h"
#include "foundation/utils/DomainError.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "platform/AtomicFile.h"
#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"
#include "rules/RulesItemNames.h"
#include "rules/RulesStateFiles.h"

#include <QStringDecoder>
#include <QUrl>

#include <cerrno>

namespace fs = std::filesystem;

namespace vardun {

namespace {

QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QString kExamples = QStringLiteral("Examples");
const QString kWelcome = QStringLiteral("Welcome");

bool isGeneralFileName(const QString& name)
{
    for (const auto id : kAllRulesGeneralRuleIDs) {
        if (name == fileName(id))
            return true;
    }
    return false;
}

} // namespace

QString rulesGeneralRuleTemplate(RulesGeneralRuleID id)
{
    return textOf(rulesDefaultText(static_cast<RulesDefaultText>(static_cast<int>(id))));
}

QString rulesRuleTemplate()
{
    return textOf(rulesDefaultText(RulesDefaultText::rule));
}

QStringList orderAddingName(const QSet<QString>& existing, const QStringList& order, const QString& name)
{
    const QStringList sorted = sortedForDisplay(QStringList(existing.begin(), existing.end()));
    const QStringList filtered = filteredOrder(order, existing);
    if (filtered.isEmpty() || filtered == sorted)
        return sorted;
    QStringList result = orderedNames(existing, order);
    result.removeAll(name);
    result << name;
    return result;
}

RulesProfileStore::RulesProfileStore(fs::path directoryURL, RulesItemRemover itemRemover)
    : directoryURL_(std::move(directoryURL)), itemRemover_(std::move(itemRemover))
{
}

fs::path RulesProfileStore::ruleSetDirectory(const QString& name) const
{
    return directoryURL_ / pathOf(name);
}

fs::path RulesProfileStore::existingRuleSet(const QString& name) const
{
    if (!isValidRulesItemName(name))
        throw RulesError::invalidRuleSetName(name);
    const fs::path folder = ruleSetDirectory(name);
    if (!isRealDirectory(folder))
        throw RulesError::ruleSetNotFound(name);
    return folder;
}

void RulesProfileStore::requireProfileDirectory() const
{
    if (!isRealDirectory(directoryURL_))
        throw RulesError::rulesStorageDirectoryMissing(pathText(directoryURL_));
}

RulesFileTransaction RulesProfileStore::transaction() const
{
    return RulesFileTransaction(directoryURL_, itemRemover_);
}

void RulesProfileStore::initializeProfile()
{
    const fs::path& profile = directoryURL_;
    const fs::path parent = profile.parent_path();
    ensureDirectoryExists(QUrl::fromLocalFile(pathText(parent)));
    const bool isFolder = isRealDirectory(profile);
    if (itemExists(profile) && !isFolder)
        throw RulesError::rulesStorageDirectoryMissing(pathText(profile));

    // The profile's own entries are parked, so the staging folder lies beside it.
    RulesFileTransaction transaction(parent, itemRemover_);
    transaction.run([&] {
        if (isFolder) {
            std::vector<fs::path> entries;
            for (const auto& entry : fs::directory_iterator(profile))
                entries.push_back(entry.path());
            for (const auto& entry : entries)
                transaction.stageRemoval(entry);
        } else {
            transaction.createDirectory(profile);
        }
        for (const auto id : kAllRulesGeneralRuleIDs)
            transaction.writeFile(rulesGeneralRuleTemplate(id), profile / pathOf(fileName(id)));
        const fs::path examples = profile / pathOf(kExamples);
        transaction.createDirectory(examples);
        transaction.writeFile(rulesRuleTemplate(), examples / pathOf(kWelcome + QStringLiteral(".toml")));
        RulesGeneralState general;
        general.ruleSetOrder = {kExamples};
        transaction.writeFile(profileMetadataText(general), profile / kRulesStateFileName);
        RuleSetState ruleSet;
        ruleSet.ruleOrder = {kWelcome};
        transaction.writeFile(ruleSetMetadataText(ruleSet), examples / kRulesStateFileName);
    });
}

fs::path RulesProfileStore::validatedDocumentURL(const fs::path& url, bool forWriting) const
{
    requireProfileDirectory();
    const fs::path root = fs::canonical(directoryURL_);
    const fs::path document = fs::absolute(url).lexically_normal();
    std::error_code ec;
    const fs::path parent = fs::weakly_canonical(document.parent_path(), ec);
    const QString name = pathText(document.filename());
    const auto notFound = [&] { return RulesError::documentNotFound(pathText(document)); };
    if (ec)
        throw notFound();
    if (parent == root) {
        if (!isGeneralFileName(name))
            throw notFound();
    } else if (parent.parent_path() == root) {
        const QString ruleSet = pathText(parent.filename());
        if (!isValidRulesItemName(ruleSet))
            throw RulesError::invalidRuleSetName(ruleSet);
        const QString extension = pathText(document.extension());
        if (extension.compare(QStringLiteral(".toml"), Qt::CaseInsensitive) != 0)
            throw notFound();
        if (name.compare(QLatin1String(kRulesStateFileName), Qt::CaseInsensitive) == 0)
            throw notFound();
        validateRuleName(pathText(document.stem()));
    } else {
        throw notFound();
    }
    const fs::path candidate = parent / document.filename();
    requireDocumentFile(candidate, forWriting);
    return candidate;
}

QString RulesProfileStore::readDocumentText(const fs::path& url) const
{
    const fs::path file = validatedDocumentURL(url, false);
    if (!itemExists(file))
        throw RulesError::documentNotFound(pathText(file));
    const std::string bytes = platform::readFile(file);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        throw DomainError(QString::fromLatin1(kPosixErrorDomain), EILSEQ,
                          QStringLiteral("The file “%1” is not UTF-8 text.").arg(pathText(file.filename())));
    return text;
}

std::vector<std::optional<RuleFileRevision>> RulesProfileStore::writeDocuments(
    const std::vector<RulesDocumentWrite>& writes)
{
    if (writes.empty())
        return {};
    std::vector<fs::path> files;
    for (const auto& write : writes) {
        const fs::path file = validatedDocumentURL(write.fileURL, true);
        if (std::find(files.begin(), files.end(), file) != files.end())
            throw RulesError::duplicateDocumentWrite(file);
        const auto current = RuleFileRevision::of(file);
        // A document whose file vanished is written back only when asked to.
        if (!write.overwrite && (!current || current != write.expectedRevision))
            throw RulesError::fileChanged(file);
        files.push_back(file);
    }
    auto transaction = this->transaction();
    transaction.run([&] {
        for (size_t i = 0; i < writes.size(); ++i)
            transaction.writeFile(writes[i].content, files[i]);
    });
    std::vector<std::optional<RuleFileRevision>> revisions;
    for (const auto& file : files)
        revisions.push_back(RuleFileRevision::of(file));
    return revisions;
}

std::optional<fs::path> RulesProfileStore::findRuleFile(const QString& ruleSetName, const QString& ruleName) const
{
    const fs::path folder = ruleSetDirectory(ruleSetName);
    // A link to a folder is no rule set and holds no rules: a rename or
    // move would change files wherever it leads.
    if (!isRealDirectory(folder))
        return std::nullopt;
    const fs::path candidate = folder / pathOf(ruleName + QStringLiteral(".toml"));
    if (isRealRegularFile(candidate))
        return candidate;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto name = utf8Name(it->path().filename());
        if (!name || name->startsWith(QLatin1Char('.')))
            continue;
        std::error_code statusError;
        if (it->symlink_status(statusError).type() != fs::file_type::regular || statusError)
            continue;
        if (ruleNameOfFile(*name) == ruleName)
            return it->path();
    }
    return std::nullopt;
}

} // namespace vardun
