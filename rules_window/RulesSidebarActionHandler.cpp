#include "rules_window/RulesSidebarActionHandler.h"

#include "foundation/alerts/ErrorDescription.h"
#include "foundation/utils/DomainError.h"
#include "foundation/widgets/SystemBeep.h"
#include "platform/Identifiers.h"
#include "rules/RulesError.h"
#include "rules/RulesFileTransaction.h"
#include "rules_window/RulesPrompter.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardun {

namespace {

using Items = RulesSidebarActionHandler::Items;

bool isKind(const RulesOutlineItemPtr& item, RuleItemKind kind)
{
    return item && item->id.kind() == kind;
}

bool allOfKind(const Items& items, RuleItemKind kind)
{
    return !items.empty() && std::all_of(items.begin(), items.end(), [kind](const auto& i) { return isKind(i, kind); });
}

bool isRuleFileName(const QString& name, bool skipHidden)
{
    if (QFileInfo(name).suffix().toLower() != QLatin1String("toml"))
        return false;
    if (name.compare(QLatin1String("state.toml"), Qt::CaseInsensitive) == 0)
        return false;
    return !(skipHidden && name.startsWith(QLatin1Char('.')));
}

[[noreturn]] void throwUnreadable(int code, const QString& fileName)
{
    QString reason;
    switch (code) {
    case ENOENT:
        reason = QStringLiteral("there is no such file");
        break;
    case EACCES:
    case EPERM:
        reason = QStringLiteral("you don’t have permission to view it");
        break;
    case EINVAL:
        reason = QStringLiteral("it is not a regular file");
        break;
    default:
        reason = QString::fromLocal8Bit(std::strerror(code));
    }
    throw DomainError(QString::fromLatin1(kPosixErrorDomain), code,
                      QStringLiteral("The file “%1” couldn’t be opened because %2.").arg(fileName, reason));
}

// A rule file brought in from outside: refused before it is read when it is
// not a regular file (reading a FIFO would wait for a writer forever) or
// larger than the store takes, so a huge file is never held in memory.
RulesImportItem readRuleFile(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    const QString name = info.completeBaseName();
    // Not blocking: a FIFO opens at once and is then refused by its type.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throwUnreadable(errno, info.fileName());
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throwUnreadable(EIO, info.fileName());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throwUnreadable(errno, info.fileName());
    if (!S_ISREG(status.st_mode))
        throwUnreadable(EINVAL, info.fileName());
    if (status.st_size > kMaxImportedRuleFileSize)
        throw RulesError::ruleFileTooLarge(info.fileName());
    const QByteArray bytes = file.read(kMaxImportedRuleFileSize + 1);
    if (bytes.size() > kMaxImportedRuleFileSize)
        throw RulesError::ruleFileTooLarge(info.fileName());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw DomainError(QString::fromLatin1(kPosixErrorDomain), EILSEQ,
                          QStringLiteral("The file “%1” is not UTF-8 text.").arg(info.fileName()));
    return {std::move(text), name};
}

QList<QUrl> fileURLsOf(const Items& items)
{
    QList<QUrl> urls;
    for (const auto& item : items) {
        if (item && item->fileURL)
            urls.append(QUrl::fromLocalFile(pathText(*item->fileURL)));
    }
    return urls;
}

QString counted(qsizetype count, const char* one, const char* many)
{
    return count == 1 ? QString::fromUtf8(one) : QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(many);
}

} // namespace

RulesSidebarActionHandler::RulesSidebarActionHandler(RulesWorkspaceModel& workspace, RulesOutlineViewModel& viewModel,
                                                     QWidget* presentingView)
    : QObject(presentingView), workspace_(workspace), viewModel_(viewModel), presentingView_(presentingView)
{
    observeAddRuleRequests();
}

QString RulesSidebarActionHandler::pasteboardType()
{
    static const QString type = QString::fromLatin1(platform::kApplicationIdentifier) + ".RulesOutlineItem";
    return type;
}

QList<QUrl> RulesSidebarActionHandler::ruleFileURLs(const QMimeData* data, bool skipHidden)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return !url.isLocalFile(); }))
        return {};
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (isRuleFileName(QFileInfo(url.toLocalFile()).fileName(), skipHidden))
            files.append(url);
    }
    return files;
}

void RulesSidebarActionHandler::observeAddRuleRequests()
{
    connect(&RulesNotificationCenter::shared(), &RulesNotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap& userInfo) {
                if (name != QLatin1String(kRulesAddRuleRequestedNotification))
                    return;
                const QVariant value = userInfo.value(QLatin1String(RulesItemActionNotificationKeys::ruleSetName));
                if (value.typeId() != QMetaType::QString)
                    return;
                auto item = viewModel_.item(RulesOutlineItemID::ruleSet(value.toString()));
                if (isKind(item, RuleItemKind::ruleSet))
                    promptForNewRule(item);
            });
}

QWidget* RulesSidebarActionHandler::presentingWindow() const
{
    return presentingView_ ? presentingView_->window() : nullptr;
}

void RulesSidebarActionHandler::showError(const QString& title, const std::exception_ptr& error)
{
    presentErrorSheet(presentingWindow(), title, error);
}

RulesProfileStore& RulesSidebarActionHandler::requireProfileStore() const
{
    if (!workspace_.profileStore())
        throw RulesError::noProfileAvailable();
    return *workspace_.profileStore();
}

void RulesSidebarActionHandler::finishChange(const QString& failureTitle, const ExpansionChange& expansion,
                                             const std::vector<RuleDocumentPtr>& staleDocuments,
                                             const QList<RulesOutlineItemID>& select)
{
    if (expansion && onUpdateExpandedRuleSets)
        onUpdateExpandedRuleSets(expansion);
    workspace_.discardDocuments(staleDocuments);
    try {
        workspace_.reload();
    } catch (...) {
        showError(failureTitle, std::current_exception());
        return;
    }
    if (!select.isEmpty() && onSelectItems)
        onSelectItems(select);
}

bool RulesSidebarActionHandler::runChange(const QString& failureTitle, const std::function<void()>& change)
{
    try {
        change();
        return true;
    } catch (...) {
        showError(failureTitle, std::current_exception());
        return false;
    }
}

void RulesSidebarActionHandler::promptForName(const RulesNamePrompt& prompt, std::function<void(const QString&)> run)
{
    QWidget* window = presentingWindow();
    if (!window)
        return;
    QPointer<RulesSidebarActionHandler> self(this);
    RulesPrompter::shared().beginNamePrompt(prompt, *window,
                                            [self, run = std::move(run)](int response, const QString& text) {
                                                if (!self)
                                                    return;
                                                if (auto name = confirmedName(response, text))
                                                    run(*name);
                                            });
}

void RulesSidebarActionHandler::promptForNewRuleSet()
{
    promptForName({QStringLiteral("New Rule Set"),
                   {QStringLiteral("Create"), QStringLiteral("Cancel")},
                   QString(),
                   QStringLiteral("Rule Set Name")},
                  [this](const QString& name) { createRuleSet(name); });
}

void RulesSidebarActionHandler::promptForNewRule(const RulesOutlineItemPtr& ruleSet)
{
    if (!isKind(ruleSet, RuleItemKind::ruleSet))
        return;
    const QString ruleSetName = ruleSet->title;
    promptForName({QStringLiteral("New Rule"),
                   {QStringLiteral("Create"), QStringLiteral("Cancel")},
                   QString(),
                   QStringLiteral("Rule Name")},
                  [this, ruleSetName](const QString& name) { createRule(name, ruleSetName); });
}

void RulesSidebarActionHandler::promptToRenameRuleSet(const RulesOutlineItemPtr& ruleSet)
{
    if (!isKind(ruleSet, RuleItemKind::ruleSet))
        return;
    const QString old = ruleSet->title;
    promptForName({QStringLiteral("Rename Rule Set"),
                   {QStringLiteral("OK"), QStringLiteral("Cancel")},
                   old,
                   QStringLiteral("Rule Set Name")},
                  [this, old](const QString& name) { renameRuleSet(old, name); });
}

void RulesSidebarActionHandler::promptToRenameRule(const RulesOutlineItemPtr& rule)
{
    if (!isKind(rule, RuleItemKind::rule))
        return;
    const RuleIdentifier identifier = rule->id.ruleIdentifier();
    promptForName({QStringLiteral("Rename Rule"),
                   {QStringLiteral("OK"), QStringLiteral("Cancel")},
                   rule->title,
                   QStringLiteral("Rule Name")},
                  [this, identifier](const QString& name) { renameRule(identifier, name); });
}

void RulesSidebarActionHandler::createRuleSet(const QString& name)
{
    const QString title = QStringLiteral("Failed to create Rule Set");
    QString created;
    if (runChange(title, [&] { created = requireProfileStore().createRuleSet(name); }))
        finishChange(title, {}, {}, {RulesOutlineItemID::ruleSet(created)});
}

void RulesSidebarActionHandler::createRule(const QString& name, const QString& ruleSetName)
{
    const QString title = QStringLiteral("Failed to create Rule");
    std::optional<RuleIdentifier> created;
    if (!runChange(title, [&] { created = requireProfileStore().createRule(name, ruleSetName); }))
        return;
    finishChange(title,
                 [ruleSetName](QSet<QString> expanded) {
                     expanded.insert(ruleSetName);
                     return expanded;
                 },
                 {}, {RulesOutlineItemID::rule(*created)});
}

void RulesSidebarActionHandler::renameRuleSet(const QString& from, const QString& to)
{
    const QString title = QStringLiteral("Failed to rename Rule Set");
    if (!runChange(title, [&] { requireProfileStore().renameRuleSet(from, to); }))
        return;
    finishChange(title,
                 [from, to](QSet<QString> expanded) {
                     if (expanded.remove(from))
                         expanded.insert(to);
                     return expanded;
                 },
                 {}, {RulesOutlineItemID::ruleSet(to)});
}

void RulesSidebarActionHandler::renameRule(const RuleIdentifier& rule, const QString& to)
{
    const QString title = QStringLiteral("Failed to rename Rule");
    std::optional<RuleIdentifier> renamed;
    if (runChange(title, [&] { renamed = requireProfileStore().renameRule(rule, to); }))
        finishChange(title, {}, {}, {RulesOutlineItemID::rule(*renamed)});
}

void RulesSidebarActionHandler::duplicateRuleSet(const RulesOutlineItemPtr& ruleSet)
{
    if (!isKind(ruleSet, RuleItemKind::ruleSet))
        return;
    const QString title = QStringLiteral("Failed to duplicate Rule Set");
    QString copy;
    if (runChange(title, [&] { copy = requireProfileStore().duplicateRuleSet(ruleSet->title); }))
        finishChange(title, {}, {}, {RulesOutlineItemID::ruleSet(copy)});
}

void RulesSidebarActionHandler::duplicateRule(const RulesOutlineItemPtr& rule)
{
    if (!isKind(rule, RuleItemKind::rule))
        return;
    const QString title = QStringLiteral("Failed to duplicate Rule");
    const RuleIdentifier identifier = rule->id.ruleIdentifier();
    std::optional<RuleIdentifier> copy;
    if (!runChange(title, [&] { copy = requireProfileStore().duplicateRule(identifier); }))
        return;
    finishChange(title,
                 [ruleSet = identifier.ruleSetName](QSet<QString> expanded) {
                     expanded.insert(ruleSet);
                     return expanded;
                 },
                 {}, {RulesOutlineItemID::rule(*copy)});
}

void RulesSidebarActionHandler::setItemsEnabled(const Items& items, bool enabled)
{
    if (items.empty()) {
        systemBeep();
        return;
    }
    QSet<RulesGeneralRuleID> general;
    QSet<QString> ruleSets;
    QSet<RuleIdentifier> rules;
    for (const auto& item : items) {
        switch (item->id.kind()) {
        case RuleItemKind::generalRule:
            general.insert(item->id.generalRuleID());
            break;
        case RuleItemKind::ruleSet:
            ruleSets.insert(item->title);
            break;
        case RuleItemKind::rule:
            rules.insert(item->id.ruleIdentifier());
            break;
        }
    }
    const QString title = QStringLiteral("Failed to update items");
    if (!runChange(title, [&] { requireProfileStore().setItemsEnabled(general, ruleSets, rules, enabled); }))
        return;
    finishChange(title, {}, {}, {});
}

void RulesSidebarActionHandler::showInFileManager(const Items& items)
{
    const QList<QUrl> urls = fileURLsOf(items);
    if (urls.isEmpty()) {
        systemBeep();
        return;
    }
    QStringList uris;
    for (const QUrl& url : urls)
        uris.append(url.toString(QUrl::FullyEncoded));
    // No file manager answered: the folder holding the first item.
    showInRulesFolder(revealer, uris, QFileInfo(urls.front().toLocalFile()).absolutePath(),
                      presentingView_ ? presentingView_->window() : nullptr);
}

void RulesSidebarActionHandler::copyItems(const Items& items)
{
    const QList<QUrl> urls = fileURLsOf(items);
    if (urls.isEmpty()) {
        systemBeep();
        return;
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

bool RulesSidebarActionHandler::canPaste(const RulesOutlineItemPtr& item) const
{
    return isKind(item, RuleItemKind::ruleSet)
           && !ruleFileURLs(QGuiApplication::clipboard()->mimeData(), false).isEmpty();
}

void RulesSidebarActionHandler::pasteRules(const RulesOutlineItemPtr& item)
{
    if (!isKind(item, RuleItemKind::ruleSet))
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls()) {
        systemBeep();
        return;
    }
    importFiles(ruleFileURLs(data), item, QStringLiteral("Failed to paste rules"));
}

bool RulesSidebarActionHandler::importRuleFiles(const QList<QUrl>& urls, const RulesOutlineItemPtr& item)
{
    if (!isKind(item, RuleItemKind::ruleSet))
        return false;
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && isRuleFileName(QFileInfo(url.toLocalFile()).fileName(), true))
            files.append(url);
    }
    return importFiles(files, item, QStringLiteral("Failed to import rules"));
}

bool RulesSidebarActionHandler::importFiles(const QList<QUrl>& urls, const RulesOutlineItemPtr& ruleSet,
                                            const QString& failureTitle)
{
    if (urls.isEmpty()) {
        systemBeep();
        return false;
    }
    const QString ruleSetName = ruleSet->title;
    const bool imported = runChange(failureTitle, [&] {
        std::vector<RulesImportItem> items;
        for (const QUrl& url : urls)
            items.push_back(readRuleFile(url));
        requireProfileStore().importRuleFiles(items, ruleSetName);
    });
    if (!imported)
        return false;
    finishChange(failureTitle,
                 [ruleSetName](QSet<QString> expanded) {
                     expanded.insert(ruleSetName);
                     return expanded;
                 },
                 {}, {});
    return true;
}

namespace {

// Moves the items at `positions` (ascending) of `list` to `target`, an index
// of the list as it was.
template <class T>
std::vector<T> reordered(std::vector<T> list, const std::vector<qsizetype>& positions, qsizetype target)
{
    qsizetype insertion = target;
    for (qsizetype position : positions) {
        if (position < target)
            --insertion;
    }
    std::vector<T> moved;
    for (qsizetype position : positions)
        moved.push_back(list[size_t(position)]);
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        list.erase(list.begin() + *it);
    insertion = std::clamp<qsizetype>(insertion, 0, qsizetype(list.size()));
    list.insert(list.begin() + insertion, moved.begin(), moved.end());
    return list;
}

// The positions of the dragged items in `current` (those found), ascending.
std::vector<qsizetype> positionsIn(const RulesOutlineItemList& current, const Items& dragged)
{
    std::vector<qsizetype> positions;
    for (const auto& item : dragged) {
        const qsizetype position = current.indexOf(item->id);
        if (position >= 0 && std::find(positions.begin(), positions.end(), position) == positions.end())
            positions.push_back(position);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

QStringList titlesAfterMove(const RulesOutlineItemList& current, const std::vector<qsizetype>& positions,
                            qsizetype index)
{
    std::vector<QString> titles;
    for (const auto& item : current)
        titles.push_back(item->title);
    const qsizetype target = index < 0 ? qsizetype(titles.size()) : index;
    const auto order = reordered(titles, positions, target);
    return QStringList(order.begin(), order.end());
}

} // namespace

bool RulesSidebarActionHandler::reorderRuleSets(const Items& items, qsizetype index)
{
    if (!allOfKind(items, RuleItemKind::ruleSet))
        return false;
    const auto category = viewModel_.category(RulesSidebarCategoryKey::ruleSets);
    if (!category)
        return false;
    const auto positions = positionsIn(category->items, items);
    if (positions.empty())
        return false;
    const QStringList order = titlesAfterMove(category->items, positions, index);
    const QString title = QStringLiteral("Failed to reorder Rule Sets");
    if (!runChange(title, [&] { requireProfileStore().reorderRuleSets(order); }))
        return false;
    QList<RulesOutlineItemID> select;
    for (const auto& item : items)
        select.append(RulesOutlineItemID::ruleSet(item->title));
    finishChange(title, {}, {}, select);
    return true;
}

bool RulesSidebarActionHandler::reorderRules(const Items& items, const RulesOutlineItemPtr& ruleSet, qsizetype index)
{
    if (!isKind(ruleSet, RuleItemKind::ruleSet) || !allOfKind(items, RuleItemKind::rule))
        return false;
    const auto positions = positionsIn(ruleSet->children, items);
    if (positions.empty())
        return false;
    const QStringList order = titlesAfterMove(ruleSet->children, positions, index);
    const QString title = QStringLiteral("Failed to reorder Rules");
    const QString ruleSetName = ruleSet->title;
    if (!runChange(title, [&] { requireProfileStore().reorderRules(ruleSetName, order); }))
        return false;
    QList<RulesOutlineItemID> select;
    for (const auto& item : items)
        select.append(item->id);
    finishChange(title, {}, {}, select);
    return true;
}

bool RulesSidebarActionHandler::moveRules(const Items& items, const RulesOutlineItemPtr& destination,
                                          std::optional<qsizetype> index)
{
    if (!isKind(destination, RuleItemKind::ruleSet) || !allOfKind(items, RuleItemKind::rule))
        return false;
    const QString destinationName = destination->title;
    std::vector<RuleIdentifier> rules;
    for (const auto& item : items)
        rules.push_back(item->id.ruleIdentifier());
    QSet<QString> existing;
    for (const auto& child : destination->children)
        existing.insert(child->title);
    std::vector<RuleIdentifier> conflicts;
    for (const auto& rule : rules) {
        if (rule.ruleSetName != destinationName && existing.contains(rule.ruleName))
            conflicts.push_back(rule);
    }
    QSet<RulesOutlineItemID> replacedIDs;
    for (const auto& conflict : conflicts)
        replacedIDs.insert(RulesOutlineItemID::rule({destinationName, conflict.ruleName}));
    const auto replaced = workspace_.documentStore().documents(replacedIDs, {});

    RulesMoveConflictPolicy policy = RulesMoveConflictPolicy::keepBoth;
    std::vector<RuleDocumentPtr> stale;
    if (!conflicts.empty()) {
        const bool unsaved = std::any_of(replaced.begin(), replaced.end(),
                                         [](const RuleDocumentPtr& d) { return d->hasUnsavedChanges(); });
        switch (askMoveConflictPolicy(destinationName, qsizetype(conflicts.size()),
                                      conflicts.size() == 1 ? conflicts.front().ruleName : QString(), unsaved)) {
        case RulesMoveConflictChoice::cancel:
            return false;
        case RulesMoveConflictChoice::keepBoth:
            break;
        case RulesMoveConflictChoice::replace:
            policy = RulesMoveConflictPolicy::replace;
            stale = replaced;
            break;
        }
    }
    const QString title = QStringLiteral("Failed to move rules");
    std::vector<RuleIdentifier> moved;
    if (!runChange(title, [&] { moved = requireProfileStore().moveRules(rules, destinationName, index, policy); }))
        return false;
    QList<RulesOutlineItemID> select;
    for (const auto& rule : moved)
        select.append(RulesOutlineItemID::rule(rule));
    finishChange(
        title,
        [destinationName](QSet<QString> expanded) {
            expanded.insert(destinationName);
            return expanded;
        },
        stale, select);
    return true;
}

RulesMoveConflictChoice RulesSidebarActionHandler::askMoveConflictPolicy(const QString& destination,
                                                                         qsizetype conflicts,
                                                                         const QString& conflictingRule,
                                                                         bool hasUnsavedChanges)
{
    Alert alert;
    alert.style = AlertStyle::warning;
    if (conflicts == 1) {
        alert.messageText =
            QStringLiteral("An item named “%1.toml” already exists in “%2”.").arg(conflictingRule, destination);
        alert.informativeText = QStringLiteral("Do you want to replace it with the one you’re moving?");
    } else {
        alert.messageText = QStringLiteral("Some items already exist in “%1”.").arg(destination);
        alert.informativeText = QString::number(conflicts)
                                + QStringLiteral(" items you’re moving have the same name as items in the destination. "
                                                 "Choose what to do for all conflicts.");
    }
    if (hasUnsavedChanges)
        alert.informativeText += QStringLiteral(
            " Replacing them will discard unsaved changes in the destination items.");
    alert.buttons = {QStringLiteral("Keep Both"), QStringLiteral("Replace"), QStringLiteral("Cancel")};
    const auto answer = RulesPrompter::shared().runSheet(alert, presentingWindow());
    if (answer == Alert::firstButtonReturn)
        return RulesMoveConflictChoice::keepBoth;
    if (answer == Alert::firstButtonReturn + 1)
        return RulesMoveConflictChoice::replace;
    return RulesMoveConflictChoice::cancel;
}

std::pair<QString, QString> RulesSidebarActionHandler::deleteAlertTexts(const Items& ruleSets, const Items& rules,
                                                                        bool hasUnsavedChanges)
{
    const qsizetype n = qsizetype(ruleSets.size());
    const qsizetype m = qsizetype(rules.size());
    const bool ruleSetsHoldRules = std::any_of(ruleSets.begin(), ruleSets.end(),
                                               [](const auto& item) { return !item->children.empty(); });
    QString message;
    QString informative;
    if (n >= 1 && m >= 1) {
        message = QStringLiteral("Delete %1 and %2?")
                      .arg(counted(n, "1 Rule Set", "Rule Sets"), counted(m, "1 Rule", "Rules"));
        informative = QStringLiteral("The rules inside the rule sets will also be deleted.");
    } else if (n == 1) {
        message = QStringLiteral("Delete \"%1\"?").arg(ruleSets.front()->title);
        if (ruleSetsHoldRules)
            informative = QStringLiteral("The rules inside this rule set will also be deleted.");
    } else if (n >= 2) {
        message = QStringLiteral("Delete %1 Rule Sets?").arg(n);
        if (ruleSetsHoldRules)
            informative = QStringLiteral("The rules inside these rule sets will also be deleted.");
    } else if (m == 1) {
        message = QStringLiteral("Delete \"%1\"?").arg(rules.front()->title);
    } else {
        message = QStringLiteral("Delete %1 Rules?").arg(m);
    }
    if (hasUnsavedChanges) {
        const QString note = QStringLiteral("Unsaved changes in the selected items will be discarded.");
        informative = informative.isEmpty() ? note : informative + QLatin1Char(' ') + note;
    }
    return {message, informative};
}

void RulesSidebarActionHandler::deleteItems(const Items& items)
{
    Items ruleSets, rules;
    for (const auto& item : items) {
        if (isKind(item, RuleItemKind::ruleSet))
            ruleSets.push_back(item);
        else if (isKind(item, RuleItemKind::rule))
            rules.push_back(item);
    }
    QWidget* window = presentingWindow();
    if ((ruleSets.empty() && rules.empty()) || !window) {
        systemBeep();
        return;
    }
    QSet<RulesOutlineItemID> ids;
    QSet<QString> names;
    for (const auto& rule : rules)
        ids.insert(rule->id);
    for (const auto& ruleSet : ruleSets)
        names.insert(ruleSet->title);
    const auto documents = workspace_.documentStore().documents(ids, names);
    const bool unsaved = std::any_of(documents.begin(), documents.end(),
                                     [](const RuleDocumentPtr& d) { return d->hasUnsavedChanges(); });
    const auto [message, informative] = deleteAlertTexts(ruleSets, rules, unsaved);
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.buttons = {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")};
    QPointer<RulesSidebarActionHandler> self(this);
    RulesPrompter::shared().beginSheet(alert, *window, [self, ruleSets, rules, documents](int response) {
        if (self && response == Alert::firstButtonReturn)
            self->performDelete(ruleSets, rules, documents);
    });
}

void RulesSidebarActionHandler::performDelete(const Items& ruleSets, const Items& rules,
                                              const std::vector<RuleDocumentPtr>& documents)
{
    QSet<QString> names;
    for (const auto& ruleSet : ruleSets)
        names.insert(ruleSet->title);
    QSet<RuleIdentifier> kept;
    for (const auto& rule : rules) {
        const auto parent = rule->parent.lock();
        if (!parent || !names.contains(parent->title))
            kept.insert(rule->id.ruleIdentifier());
    }
    const QString title = QStringLiteral("Failed to delete items");
    if (!runChange(title, [&] { requireProfileStore().deleteItems(names, kept); }))
        return;
    finishChange(title,
                 [names](QSet<QString> expanded) {
                     expanded.subtract(names);
                     return expanded;
                 },
                 documents, {});
}

bool RulesSidebarActionHandler::confirmDiscardingChanges(const QString& title, const QString& message)
{
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("Discard Changes"), QStringLiteral("Cancel")};
    alert.destructiveButton = 0;
    return RulesPrompter::shared().runSheet(alert, presentingWindow()) == Alert::firstButtonReturn;
}

void RulesSidebarActionHandler::restoreGeneralRuleToDefault(const RulesOutlineItemPtr& item)
{
    if (!isKind(item, RuleItemKind::generalRule)) {
        systemBeep();
        return;
    }
    const auto documents = workspace_.documentStore().documents({item->id}, {});
    for (const auto& document : documents) {
        if (!document->hasUnsavedChanges())
            continue;
        if (!confirmDiscardingChanges(QStringLiteral("Restore “%1” to Default?").arg(item->title),
                                      QStringLiteral("The unsaved changes in this document will be discarded.")))
            return;
        break;
    }
    const QString title = QStringLiteral("Failed to restore default");
    const RulesGeneralRuleID id = item->id.generalRuleID();
    const bool restored = runChange(title, [&] {
        const RulesProfileStore& store = requireProfileStore();
        RulesFileTransaction transaction(store.directoryURL(), workspace_.itemRemover());
        const auto file = store.directoryURL() / fileName(id).toStdString();
        try {
            // The user's text goes to the Trash, not away: a mis-click can be undone.
            transaction.stageRemoval(file);
            transaction.writeFile(rulesGeneralRuleTemplate(id), file);
            transaction.commit();
        } catch (...) {
            transaction.rollback(std::current_exception());
        }
    });
    if (restored)
        finishChange(title, {}, documents, {item->id});
}

} // namespace vardun

#include "moc_RulesSidebarActionHandler.cpp"
