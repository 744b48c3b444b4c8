#pragma once

// The pane of the rules window that edits one rule file or general file at
// a time: the code editor in its TOML mode with the find bar under it. It
// moves text between the page and the workspace's documents, keeping one
// cached page model per document (a document's text goes to the page only
// when no cached model holds its current content: switching back and forth
// sends nothing), formats, saves the shown document with a prompt for a file
// changed or deleted on disk, and applies the editor settings.
//
// The shown document is in step when the page holds its current content
// generation: only then do edits flow into its draft and saves go straight
// ahead; out of step, a refresh or a save loads its text first. A document
// whose file changed under unsaved edits (a conflict) keeps the user's text
// until a save asks what to do. Main thread only.

#include "editor/EditorController.h"
#include "editor/EditorFindBarController.h"
#include "editor/EditorFinderClient.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"
#include "editor/EditorDisplayOptionsWatcher.h"
#include "rules_window/RulesPrompter.h"
#include "rules_window/model/RulesWorkspaceModel.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vardun {

class EditViewController final : public QWidget,
                                 public EditorControllerDelegate,
                                 public EditorFinderClient,
                                 public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr int kSearchLimit = 9999;
    static constexpr int kFormatLineWidth = 100;

    // `workspace` and `alerts` (the editor's questions) outlive the pane.
    EditViewController(RulesWorkspaceModel& workspace, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~EditViewController() override;

    EditorController& editorController() { return *editorController_; }
    EditorFindBarController& findBarController() { return *findBarController_; }
    EditorDisplayOptionsWatcher& displayOptionsWatcher() { return displayOptionsWatcher_; }
    const RuleDocumentPtr& editingDocument() const { return editingDocument_; }
    const std::optional<std::int64_t>& loadedContentGeneration() const { return loadedContentGeneration_; }
    const QHash<QString, std::int64_t>& modelContentGenerations() const { return modelContentGenerations_; }

    void showDocument(const RuleDocumentPtr& document);
    // After a workspace reload: loads the document's new content, unless it
    // is in a conflict (the user's text stays until a save).
    void refreshDocument();
    // Asks the page for its text without waiting and writes it when the
    // answer comes, so keys typed just before the command count.
    void saveEditingDocument();
    bool isSavePending() const { return savePending_; }
    // The editor's text into the shown document's draft while in step, from
    // the copy its change notices keep (the notices already arrived count);
    // false when that text is not known.
    bool syncDraftFromEditor();
    // Whether the page may hold text the shown document's draft has not
    // taken (input went to it since it was last asked).
    bool hasUnreportedEdits() const;
    // Asks the page for its text without waiting; the draft takes it, and
    // `done` runs once the answer has come (or the page was waited for in
    // vain), on a later turn of the event loop, unless the pane is gone.
    void fetchDraftFromEditor(std::function<void()> done);
    // The workspace closed the documents of these page models.
    void removeCachedModels(const QStringList& ids);
    void formatText();

    // "File Deleted on Disk" or "File Changed on Disk"; cancel without a window.
    ConflictResolution resolveDiskConflict(const RuleDocument& document);

    // EditorControllerDelegate
    void editorDidChangeContent(const EditorContentChange& change) override;
    void editorRequiresCancelSearch() override;
    void editorRequiresSetSearchString(const QString& text) override;

    bool validateMenuItem(QAction* item) override;

public slots:
    void saveDocument(QObject* sender);
    void formatDocument(QObject* sender);
    void performFindPanelAction(QObject* sender);
    void centerSelectionInVisibleArea(QObject* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The window the pane is placed in; none while it is in none.
    QWidget* hostWindow();
    bool loadEditorIfNeeded();
    void applyDisplayOptions();
    QString readEditorText();
    void loadDocumentText(const RuleDocumentPtr& document);
    void finishSave(const RuleDocumentPtr& document);
    void writeEditingDocument(const RuleDocumentPtr& document, bool overwrite);
    void presentSaveError(const std::exception_ptr& error);
    void layoutEditor();

    RulesWorkspaceModel& workspace_;
    EditorConfiguration configuration_;
    std::unique_ptr<EditorController> editorController_;
    std::unique_ptr<EditorFindBarController> findBarController_;
    EditorDisplayOptionsWatcher displayOptionsWatcher_;
    AnyCancellable displayOptionsSubscription_;
    QWidget* container_ = nullptr;
    RuleDocumentPtr editingDocument_;
    std::optional<std::int64_t> loadedContentGeneration_;
    QHash<QString, std::int64_t> modelContentGenerations_;
    bool savePending_ = false;
};

} // namespace vardun
