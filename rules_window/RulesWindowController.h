#pragma once

// The rules window and its controller. The controller owns the workspace
// over the rules folder, the sidebar's tree and the window's content (the
// sidebar with the profile strip, the detail pane), loads the workspace on
// the first show with its prompts and recovery, passes every new snapshot
// on (sidebar memory of a renamed profile, tree, pruning, profile strip,
// editor, metadata alert), answers the sidebar's selection, carries out the
// profile requests and asks before closing with unsaved changes.
//
// shared() holds the controller only while its window is open: closing it
// lets the controller go, and the next shared() makes a new one with a new
// workspace, which loads the folder again. Main thread only.

#include "foundation/widgets/ResponderChain.h"
#include "rules_window/ProfilePickerController.h"
#include "rules_window/RulesDetailViewController.h"
#include "rules_window/RulesSidebarController.h"
#include "rules_window/model/RulesMetadataRecovery.h"
#include "ui_common/WindowServices.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSplitter;

namespace vardun {

class LegacyTitlebarButton;
class RulesWindowController;

// The window; its close requests go to its controller. The toolbar cannot
// be hidden.
class RulesWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit RulesWindow(RulesWindowController& controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RulesWindowController& controller_;
};

enum class UnsavedChangesOutcome { proceed, discard, cancel };

class RulesWindowController final : public QObject,
                                    public ProfilePickerControllerDelegate,
                                    public RulesSidebarControllerDelegate,
                                    public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr const char* kFrameAutosaveName = "RulesWindow";
    static constexpr const char* kSplitViewAutosaveName = "RulesSplitView";

    // A new controller on the given rules folder (the user's by default);
    // removed items go to `itemRemover`. Its window gets the menu bar of
    // `services`, its editor's questions go to their alerts, and it tells
    // them when it has closed.
    explicit RulesWindowController(WindowServices services,
                                   std::optional<std::filesystem::path> rulesRoot = std::nullopt,
                                   RulesItemRemover itemRemover = trashItemRemover());
    ~RulesWindowController() override;

    // The controller of the open rules window; made with `services` (the
    // application's) when there is none.
    static RulesWindowController& shared(const WindowServices& services);
    // The shared controller while its window is open, else null; asking
    // makes none.
    static RulesWindowController* current();
    // Whether the shared controller's window is open.
    static bool hasOpenWindow();

    // Shows the window; the first time, loads the workspace.
    void showWindow(QObject* sender = nullptr);
    // Shows the window on the rule or general file at `file` (a rule file
    // the diagnosis found broken, say): its row is selected, in the profile
    // displayed; nothing more when no row holds that file.
    void showWindow(QObject* sender, const std::filesystem::path& file);

    RulesWindow* window() const { return window_; }
    RulesWorkspaceModel& workspace() { return *workspace_; }
    RulesOutlineViewModel& viewModel() { return *viewModel_; }
    RulesSidebarController* sidebarController() const { return sidebarController_; }
    RulesDetailViewController* detailViewController() const { return detailViewController_; }
    LegacyTitlebarButton* saveButton() const { return saveButton_; }
    // The save button's place in the toolbar: visible while the current
    // document has unsaved changes.
    QAction* saveToolbarItem() const { return saveItem_; }
    bool isPerformingInitialWorkspaceSetup() const { return isPerformingInitialWorkspaceSetup_; }
    // A close asked for right after a key waits for the editor page's text
    // before it is decided.
    bool isWaitingForEditorToClose() const { return closeWaitsForEditor_; }

    // ProfilePickerControllerDelegate
    bool switchToProfile(const QString& name) override;
    bool renameProfile(const QString& from, const QString& to) override;
    bool makeProfileCurrent(const QString& name) override;
    bool deleteProfile(const QString& name) override;
    bool createProfile(const QString& name, const std::optional<QString>& copying) override;

    // RulesSidebarControllerDelegate
    void sidebarSelectionDidChange(const std::vector<RulesOutlineItemPtr>& items) override;

    bool validateMenuItem(QAction* item) override;

    // The dialogs.
    UnsavedChangesOutcome resolveUnsavedChanges();
    ConflictResolution resolveDiskConflict(const RuleDocument& document);
    void presentErrorAlert(const QString& title, const std::exception_ptr& error);
    // The completion runs once: true when the rules were reset and the load
    // should be tried again.
    void presentMetadataErrorAlert(const RulesLoadProblem& problem, std::function<void(bool)> completion = {});
    void presentMetadataIssueIfNeeded(const RulesWorkspaceSnapshot& snapshot);
    bool confirmCreateDefaultProfile();
    void showMissingActiveProfileAlertIfNeeded();

    // How a folder is shown in the file manager (tests replace it).
    FileRevealer revealer = FileRevealer::system();
    // The rules check run after each reload; its findings mark the sidebar's
    // rows and show above the editor.
    RulesFileFindings::Check rulesCheck = RulesFileFindings::engineCheck();

    // The window asks before it closes: true to close. While the editor's
    // page may hold keys typed just before (input its text has not been
    // asked for since), it is asked first and the close is made again with
    // its answer: false meanwhile.
    bool windowShouldClose();
    // Whether any open document of the profile shown has unsaved changes,
    // the editor's latest text included (its copy; the page is not asked).
    bool hasUnsavedChanges();
    // hasUnsavedChanges(), or the page may hold text its copy has not taken.
    bool mayHaveUnsavedChanges();
    // Closes the window as its close button does; `reply` is called once,
    // now or later: true when it closed, false when the user kept it open.
    void requestClose(std::function<void(bool closed)> reply);
    // For a quit: with the editor's text asked for first, brings the window
    // forward and closes it asking about unsaved changes, or, with none,
    // leaves it open and replies true at once.
    void confirmClose(std::function<void(bool mayEnd)> reply);

public slots:
    void saveButtonClicked(QObject* sender);
    void focusSidebar(QObject* sender);
    void newRuleSet(QObject* sender);
    void newRule(QObject* sender);
    // The main menu's Save while the rules window is in front.
    void saveDocument(QObject* sender);

private:
    friend class RulesWindow;

    void buildWindow();
    void loadWorkspace();
    void finishInitialWorkspaceSetup();
    void endInitialSetup();
    // Goes on with the first load once a metadata alert has been answered.
    std::function<void(bool retry)> initialSetupContinuation();
    void applyWorkspaceSnapshot(const RulesWorkspaceSnapshot& snapshot);
    void updateWindowTitle(const std::vector<RulesOutlineItemPtr>& items);
    void updateSaveButton();
    void handleReloadFailure(const RulesReloadFailure& failure);
    void handleMetadataResponse(int response, const RulesLoadProblem& problem,
                                const std::function<void(bool)>& completion);
    bool resetToDefaults(const RulesLoadProblem& problem);
    QWidget* presentingWindow() const;
    void windowWillClose();
    void answerCloseRequest(bool closed);

    WindowServices services_;
    std::unique_ptr<RulesWorkspaceModel> workspace_;
    std::unique_ptr<RulesOutlineViewModel> viewModel_;
    QPointer<RulesWindow> window_;
    QSplitter* splitView_ = nullptr;
    RulesSidebarController* sidebarController_ = nullptr;
    RulesDetailViewController* detailViewController_ = nullptr;
    LegacyTitlebarButton* saveButton_ = nullptr;
    QAction* saveItem_ = nullptr; // the save button's place in the toolbar
    std::vector<AnyCancellable> subscriptions_;
    bool isWindowShown_ = false;
    bool isPerformingInitialWorkspaceSetup_ = false;
    bool hasShownMissingActiveProfileAlert_ = false;
    std::optional<QString> lastPresentedMetadataError_;
    std::optional<std::pair<QString, QString>> pendingProfileRename_;
    bool isClosing_ = false;
    // A close waits for the editor page's text.
    bool closeWaitsForEditor_ = false;
    std::function<void(bool closed)> closeReply_;
    // Set as the destructor starts: sheets ending as the window goes find
    // nothing to go on with.
    bool isTearingDown_ = false;
};

} // namespace vardun
