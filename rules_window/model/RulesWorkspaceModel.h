#pragma once

// The model of the rules window, between the rules folder and the window:
// the library's profiles, the one profile the window displays (as read from
// disk), its store, the open documents and the one shown in the editor. It
// reloads on request and after each settled change in the rules folder,
// opens, reverts and saves documents with conflict checks, creates profiles
// and restores a profile's default content. Main thread only, no locks;
// its streams deliver inside the call that sends.

#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"
#include "rules/RulesFileWatcher.h"
#include "rules/RulesLibraryStore.h"
#include "rules/RulesProfileStore.h"
#include "rules_window/model/RuleDocumentSessionStore.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vardun {

// Every document of a profile: the five general files, then each rule set's
// rules in order.
std::vector<RulesDocumentSnapshot> allDocuments(const RulesProfileSnapshot& profile);

// "Unable to read metadata at <path>: <description>" or "Invalid metadata at ...".
QString localizedDescription(const RulesMetadataIssue& issue);

struct RulesWorkspaceSnapshot {
    RulesLibrarySnapshot library;
    std::optional<QString> displayedProfileName;
    std::optional<RulesProfileSnapshot> profile;

    // The library's, else the profile's, else the first rule set's with one.
    std::optional<RulesMetadataIssue> metadataIssue() const;

    bool operator==(const RulesWorkspaceSnapshot&) const = default;
};

// A reload that failed where no caller could be told: after a change in the
// rules folder, or after a save or revert that itself succeeded (the files
// are written; only the new state could not be read).
struct RulesReloadFailure {
    enum class Trigger { fileSystemChange, save, revert };

    std::exception_ptr error;
    Trigger trigger = Trigger::fileSystemChange;
};

class RulesWorkspaceModel {
public:
    // The profile stores it makes hand removed items to `itemRemover` (the
    // Trash); the folder watcher, once started, delivers on `scheduler`.
    explicit RulesWorkspaceModel(RulesLibraryStore libraryStore, RulesItemRemover itemRemover = trashItemRemover(),
                                 Scheduler& scheduler = CustomScheduler::main());
    ~RulesWorkspaceModel();
    RulesWorkspaceModel(const RulesWorkspaceModel&) = delete;
    RulesWorkspaceModel& operator=(const RulesWorkspaceModel&) = delete;

    RuleDocumentSessionStore& documentStore() { return documentStore_; }
    const RuleDocumentSessionStore& documentStore() const { return documentStore_; }
    const RulesWorkspaceSnapshot& snapshot() const { return snapshot_; }
    const RuleDocumentPtr& currentDocument() const { return currentDocument_; }
    // The profile the last reload chose but could not open or load.
    const std::optional<QString>& failedProfileName() const { return failedProfileName_; }
    RulesLibraryStore& libraryStore() { return libraryStore_; }
    // The displayed profile's store; none exactly while none is displayed.
    const std::shared_ptr<RulesProfileStore>& profileStore() const { return profileStore_; }
    const RulesItemRemover& itemRemover() const { return itemRemover_; }

    // Told the editor-model ids of the documents the model closes.
    std::function<void(const QStringList&)> onRemoveEditorModels;

    // A new snapshot each time it changes.
    Publisher<RulesWorkspaceSnapshot> snapshots() const { return snapshotSubject_.publisher(); }
    // The current document at once, then each change.
    Publisher<RuleDocumentPtr> currentDocuments() const { return currentDocumentSubject_.publisher(); }
    Publisher<RulesReloadFailure> reloadFailures() const { return reloadFailureSubject_.publisher(); }

    // Reads the library and shows `profileName`, else the profile shown
    // (while it exists), else the effective active profile. A shown profile
    // that has gone is not left while documents have unsaved changes unless
    // `discardingUnsavedChanges` (RulesError::profileNotFound). A failure
    // leaves everything as it was (but failedProfileName).
    void reload(const std::optional<QString>& profileName = std::nullopt, bool discardingUnsavedChanges = false);
    // Reloads after each settled change in the rules root; once only. A
    // failure is sent on reloadFailures(), each distinct one once until a
    // reload succeeds (any reload, also one asked for).
    void startWatchingFiles();
    bool isWatchingFiles() const { return fileWatcher_ != nullptr; }
    RulesFileWatcher* fileWatcher() const { return fileWatcher_.get(); }

    // Throws RulesError::documentNotFound with the id's text form when the
    // displayed profile has no such item, or the file's path when absent.
    RuleDocumentPtr openDocument(const RulesOutlineItemID& id);
    // Reads the file into both texts and reloads. A failure of that reload
    // is sent on reloadFailures(), not thrown: the revert took place.
    void revertDocument(const RuleDocumentPtr& document);
    // Writes each document's draft (overwriting a changed file only where
    // asked) in one transaction, then gives the discarded documents their
    // saved text back and reloads. A file changed or gone since it was read
    // sets its document's issue and throws RulesError::fileChanged; nothing
    // is written then. A failure of the reload afterwards is sent on
    // reloadFailures(), not thrown: the files are saved.
    std::vector<std::optional<RuleFileRevision>> saveDocuments(
        const std::vector<std::pair<RuleDocumentPtr, bool>>& documents,
        const std::vector<RuleDocumentPtr>& discarding = {});
    void discardDocuments(const std::vector<RuleDocumentPtr>& documents);
    void closeAllDocuments();
    // A different object (by identity) is stored and sent; the same is not.
    void setCurrentDocument(const RuleDocumentPtr& document);

    // The new profile is shown only when none was.
    void createProfile(const QString& name, const std::optional<QString>& copying = std::nullopt);
    // Writes the profile's whole default content again, then shows it.
    void resetProfileToDefaults(const QString& name);

    // Tests: how the displayed profile is read (RulesProfileSnapshot::load).
    using ProfileLoader = std::function<RulesProfileSnapshot(const std::filesystem::path&)>;
    void setProfileLoaderForTesting(ProfileLoader loader) { profileLoader_ = std::move(loader); }

private:
    void removeEditorModels(const QStringList& ids);
    void reloadAfter(RulesReloadFailure::Trigger trigger);
    void reloadAfterFileSystemChange();

    RuleDocumentSessionStore documentStore_;
    RulesWorkspaceSnapshot snapshot_;
    RuleDocumentPtr currentDocument_;
    std::optional<QString> failedProfileName_;
    RulesLibraryStore libraryStore_;
    RulesItemRemover itemRemover_;
    Scheduler& scheduler_;
    std::shared_ptr<RulesProfileStore> profileStore_;
    ProfileLoader profileLoader_ = &RulesProfileSnapshot::load;
    PassthroughSubject<RulesWorkspaceSnapshot> snapshotSubject_;
    CurrentValueSubject<RuleDocumentPtr> currentDocumentSubject_ {nullptr};
    PassthroughSubject<RulesReloadFailure> reloadFailureSubject_;
    // The last failure sent from a watcher's reload, so that it is not sent
    // again on every change while it lasts.
    std::optional<QString> reportedReloadFailure_;
    std::unique_ptr<RulesFileWatcher> fileWatcher_;
    AnyCancellable fileWatcherSubscription_;
};

} // namespace vardun
