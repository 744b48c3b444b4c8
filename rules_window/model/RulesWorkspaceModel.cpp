#include "rules_window/model/RulesWorkspaceModel.h"

#include "foundation/alerts/ErrorDescription.h"
#include "rules/RulesError.h"

#include <algorithm>

namespace vardun {

namespace {

// The store names a file by its real path (links in its folders resolved);
// the documents keep the path they were listed under, maybe through a link.
bool isSameFilePath(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (a.lexically_normal() == b.lexically_normal())
        return true;
    std::error_code aError, bError;
    const auto realA = std::filesystem::weakly_canonical(a, aError);
    const auto realB = std::filesystem::weakly_canonical(b, bError);
    return !aError && !bError && realA == realB;
}

// A damaged state file is reported by its real path, whichever link the
// rules folder was reached through: the path the user can find it under.
void resolveIssuePath(std::optional<RulesMetadataIssue>& issue)
{
    if (!issue)
        return;
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(issue->fileURL, error);
    if (!error)
        issue->fileURL = std::move(real);
}

} // namespace

std::vector<RulesDocumentSnapshot> allDocuments(const RulesProfileSnapshot& profile)
{
    std::vector<RulesDocumentSnapshot> documents;
    for (const auto& [id, document] : profile.generalRules)
        documents.push_back(document);
    for (const auto& ruleSet : profile.ruleSets)
        documents.insert(documents.end(), ruleSet.rules.begin(), ruleSet.rules.end());
    return documents;
}

QString localizedDescription(const RulesMetadataIssue& issue)
{
    const QString prefix = issue.kind == RulesMetadataIssue::Kind::unreadable
                               ? QStringLiteral("Unable to read metadata at ")
                               : QStringLiteral("Invalid metadata at ");
    return prefix + pathText(issue.fileURL) + QStringLiteral(": ") + issue.description;
}

std::optional<RulesMetadataIssue> RulesWorkspaceSnapshot::metadataIssue() const
{
    if (library.metadataIssue)
        return library.metadataIssue;
    if (!profile)
        return std::nullopt;
    if (profile->metadataIssue)
        return profile->metadataIssue;
    for (const auto& ruleSet : profile->ruleSets) {
        if (ruleSet.metadataIssue)
            return ruleSet.metadataIssue;
    }
    return std::nullopt;
}

RulesWorkspaceModel::RulesWorkspaceModel(RulesLibraryStore libraryStore, RulesItemRemover itemRemover,
                                         Scheduler& scheduler)
    : libraryStore_(std::move(libraryStore)), itemRemover_(std::move(itemRemover)), scheduler_(scheduler)
{
}

RulesWorkspaceModel::~RulesWorkspaceModel()
{
    fileWatcherSubscription_.cancel();
}

void RulesWorkspaceModel::removeEditorModels(const QStringList& ids)
{
    if (!ids.isEmpty() && onRemoveEditorModels)
        onRemoveEditorModels(ids);
}

void RulesWorkspaceModel::setCurrentDocument(const RuleDocumentPtr& document)
{
    if (document == currentDocument_)
        return;
    currentDocument_ = document;
    currentDocumentSubject_.send(document);
}

void RulesWorkspaceModel::closeAllDocuments()
{
    setCurrentDocument(nullptr);
    removeEditorModels(documentStore_.removeDocuments(documentStore_.allDocuments()));
}

void RulesWorkspaceModel::discardDocuments(const std::vector<RuleDocumentPtr>& documents)
{
    if (documents.empty())
        return;
    if (std::find(documents.begin(), documents.end(), currentDocument_) != documents.end())
        setCurrentDocument(nullptr);
    removeEditorModels(documentStore_.removeDocuments(documents));
}

void RulesWorkspaceModel::reload(const std::optional<QString>& profileName, bool discardingUnsavedChanges)
{
    failedProfileName_.reset();
    RulesLibrarySnapshot library = libraryStore_.snapshot();

    const std::optional<QString>& displayed = snapshot_.displayedProfileName;
    std::optional<QString> target;
    if (profileName) {
        if (!library.profileNames.contains(*profileName))
            throw RulesError::profileNotFound(*profileName);
        target = profileName;
    } else if (displayed && library.profileNames.contains(*displayed)) {
        target = displayed;
    } else if (displayed) {
        const auto dirty = documentStore_.dirtyDocuments();
        if (!dirty.empty() && !discardingUnsavedChanges)
            throw RulesError::profileNotFound(*displayed);
        target = library.effectiveActiveProfileName;
    } else {
        target = library.effectiveActiveProfileName;
    }

    std::shared_ptr<RulesProfileStore> store;
    std::optional<RulesProfileSnapshot> profile;
    if (target) {
        const bool sameProfile = displayed == target;
        std::filesystem::path directory;
        try {
            directory = libraryStore_.profileDirectoryURL(*target);
            store = std::make_shared<RulesProfileStore>(directory, itemRemover_);
            profile = profileLoader_(store->directoryURL());
        } catch (...) {
            failedProfileName_ = target;
            throw;
        }
        if (!sameProfile)
            closeAllDocuments();
    } else if (displayed) {
        closeAllDocuments();
    }

    profileStore_ = store;
    if (store) {
        removeEditorModels(documentStore_.reconcile(allDocuments(*profile), *store));
        if (currentDocument_ && !documentStore_.contains(currentDocument_.get()))
            setCurrentDocument(documentStore_.documentForItem(currentDocument_->itemID));
    }

    // Whoever asked for it, a reload that worked ends the failure reported
    // last: the next one is news again.
    reportedReloadFailure_.reset();
    resolveIssuePath(library.metadataIssue);
    if (profile) {
        resolveIssuePath(profile->metadataIssue);
        for (auto& ruleSet : profile->ruleSets)
            resolveIssuePath(ruleSet.metadataIssue);
    }
    RulesWorkspaceSnapshot next {std::move(library), target, std::move(profile)};
    if (next == snapshot_)
        return;
    snapshot_ = std::move(next);
    snapshotSubject_.send(snapshot_);
}

void RulesWorkspaceModel::reloadAfter(RulesReloadFailure::Trigger trigger)
{
    try {
        reload();
    } catch (...) {
        reloadFailureSubject_.send({std::current_exception(), trigger});
    }
}

void RulesWorkspaceModel::reloadAfterFileSystemChange()
{
    try {
        reload();
    } catch (...) {
        const auto error = std::current_exception();
        const QString description = errorDescription(error);
        if (reportedReloadFailure_ == description)
            return;
        reportedReloadFailure_ = description;
        reloadFailureSubject_.send({error, RulesReloadFailure::Trigger::fileSystemChange});
    }
}

void RulesWorkspaceModel::startWatchingFiles()
{
    if (fileWatcher_)
        return;
    fileWatcher_ = std::make_unique<RulesFileWatcher>(libraryStore_.rootDirectoryURL(), scheduler_);
    // Cancelled in the destructor, on this thread, before the model goes.
    fileWatcherSubscription_ = fileWatcher_->events().sink(
        [this](const std::monostate&) { reloadAfterFileSystemChange(); });
    fileWatcher_->start();
}

RuleDocumentPtr RulesWorkspaceModel::openDocument(const RulesOutlineItemID& id)
{
    if (!snapshot_.profile || !profileStore_)
        throw RulesError::documentNotFound(persistentString(id));
    for (const auto& document : allDocuments(*snapshot_.profile)) {
        if (document.id == id)
            return documentStore_.document(document, *profileStore_);
    }
    throw RulesError::documentNotFound(persistentString(id));
}

void RulesWorkspaceModel::revertDocument(const RuleDocumentPtr& document)
{
    if (!profileStore_)
        throw RulesError::noProfileAvailable();
    const QString text = profileStore_->readDocumentText(document->fileURL);
    document->reloadFromDisk(text, RuleFileRevision::of(document->fileURL));
    reloadAfter(RulesReloadFailure::Trigger::revert);
}

std::vector<std::optional<RuleFileRevision>> RulesWorkspaceModel::saveDocuments(
    const std::vector<std::pair<RuleDocumentPtr, bool>>& documents, const std::vector<RuleDocumentPtr>& discarding)
{
    if (!profileStore_)
        throw RulesError::noProfileAvailable();
    std::vector<RulesDocumentWrite> writes;
    for (const auto& [document, overwrite] : documents)
        writes.push_back({document->fileURL, document->draftText, document->diskRevision, overwrite});

    std::vector<std::optional<RuleFileRevision>> revisions;
    try {
        revisions = profileStore_->writeDocuments(writes);
    } catch (const RulesError& error) {
        if (error.kind() != RulesError::Kind::fileChanged)
            throw;
        const std::filesystem::path changed = pathOf(error.subject());
        for (const auto& [document, overwrite] : documents) {
            if (!isSameFilePath(document->fileURL, changed))
                continue;
            const auto onDisk = RuleFileRevision::of(changed);
            document->setBackingIssue(onDisk ? RuleDocumentBackingIssue::conflict(document->fileURL, onDisk)
                                             : RuleDocumentBackingIssue::missing(document->fileURL));
            break;
        }
        throw;
    }

    for (size_t i = 0; i < documents.size(); ++i)
        documents[i].first->markSaved(i < revisions.size() ? revisions[i] : std::nullopt);
    for (const auto& document : discarding)
        document->updateDraftText(document->savedText);
    reloadAfter(RulesReloadFailure::Trigger::save);
    return revisions;
}

void RulesWorkspaceModel::createProfile(const QString& name, const std::optional<QString>& copying)
{
    libraryStore_.createProfile(name, copying);
    reload();
}

void RulesWorkspaceModel::resetProfileToDefaults(const QString& name)
{
    RulesProfileStore store(libraryStore_.profileDirectoryURL(name), itemRemover_);
    store.initializeProfile();
    reload(name);
}

} // namespace vardun
