#include "rules_window/RulesWindowController.h"

#include "core/services/RuntimeService.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "rules/RulesError.h"
#include "rules_window/RulesPrompter.h"
#include "rules_window/RulesWindowLog.h"
#include "rules_window/model/RulesSidebarMemory.h"
#include "ui_common/SplitViewAutosave.h"
#include "ui_common/TitleBarTextButton.h"
#include "ui_common/WebViewWindows.h"
#include "ui_common/WindowFrameAutosave.h"
#include "ui_common/WindowSplitView.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QToolBar>
#include <QUrl>

namespace vardun {

namespace {

QPointer<RulesWindowController>& sharedController()
{
    static QPointer<RulesWindowController> controller;
    return controller;
}

Alert warning(QString message, QString informative, QStringList buttons)
{
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = std::move(message);
    alert.informativeText = std::move(informative);
    alert.buttons = std::move(buttons);
    return alert;
}

constexpr int kFirst = Alert::firstButtonReturn;

// What the log says of a reload that failed after the given change.
QString reloadFailureLogMessage(RulesReloadFailure::Trigger trigger)
{
    switch (trigger) {
    case RulesReloadFailure::Trigger::fileSystemChange:
        return QStringLiteral("Failed to reload rules after a file system change");
    case RulesReloadFailure::Trigger::save:
        return QStringLiteral("Failed to reload rules after saving");
    case RulesReloadFailure::Trigger::revert:
        return QStringLiteral("Failed to reload rules after reverting");
    }
    return QStringLiteral("Failed to reload rules");
}

} // namespace

RulesWindow::RulesWindow(RulesWindowController& controller) : controller_(controller)
{
    setWindowTitle(QStringLiteral("Rules"));
    resize(960, 640);
    setMinimumSize(640, 400);
    // A rule's text shows in the code editor once one is chosen.
    prepareForWebViews(*this);
}

void RulesWindow::closeEvent(QCloseEvent* event)
{
    if (!controller_.windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    controller_.windowWillClose();
}

RulesWindowController::RulesWindowController(WindowServices services, std::optional<std::filesystem::path> rulesRoot,
                                             RulesItemRemover itemRemover)
    : services_(std::move(services))
{
    const auto root = rulesRoot.value_or(RulesStorageLocation::rulesRootDirectory());
    workspace_ = std::make_unique<RulesWorkspaceModel>(RulesLibraryStore(root, itemRemover), itemRemover);
    viewModel_ = std::make_unique<RulesOutlineViewModel>(workspace_->documentStore());
    buildWindow();
    QPointer<RulesWindowController> self(this);
    subscriptions_.push_back(workspace_->snapshots().sink([self](const RulesWorkspaceSnapshot& snapshot) {
        if (self)
            self->applyWorkspaceSnapshot(snapshot);
    }));
    subscriptions_.push_back(workspace_->reloadFailures().sink([self](const RulesReloadFailure& failure) {
        if (self)
            self->handleReloadFailure(failure);
    }));
    subscriptions_.push_back(workspace_->currentDocuments().sink([self](const RuleDocumentPtr&) {
        if (self)
            self->updateSaveButton();
    }));
    subscriptions_.push_back(workspace_->documentStore().changes().sink([self](const RuleDocumentPtr&) {
        if (self)
            self->updateSaveButton();
    }));
}

RulesWindowController::~RulesWindowController()
{
    isTearingDown_ = true;
    for (auto& subscription : subscriptions_)
        subscription.cancel();
    // The window goes with the controller: a close asked for is done.
    answerCloseRequest(true);
    if (window_) {
        window_->hide();
        delete window_.data();
    }
    workspace_->onRemoveEditorModels = nullptr;
}

RulesWindowController& RulesWindowController::shared(const WindowServices& services)
{
    auto& controller = sharedController();
    if (!controller)
        controller = new RulesWindowController(services);
    return *controller;
}

RulesWindowController* RulesWindowController::current()
{
    return sharedController().data();
}

bool RulesWindowController::hasOpenWindow()
{
    const auto& controller = sharedController();
    return controller && controller->window_ && controller->window_->isVisible();
}

void RulesWindowController::buildWindow()
{
    window_ = new RulesWindow(*this);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    ResponderChain::setNextResponder(window_, this);

    auto* toolbar = new QToolBar(window_);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    saveButton_ = new LegacyTitlebarButton(QStringLiteral("Save"), nullptr, nullptr, toolbar);
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveButtonClicked(saveButton_); });
    saveButton_->setToolTip(QStringLiteral("Save"));
    saveButton_->setObjectName(QStringLiteral("OSTRulesSaveButton"));
    saveItem_ = toolbar->addWidget(saveButton_);
    saveItem_->setVisible(false);
    // The same height with the button hidden: the content does not jump
    // when the first edit shows it.
    toolbar->setMinimumHeight(saveButton_->sizeHint().height() + 2 * toolbar->layout()->contentsMargins().top() + 4);
    window_->addToolBar(toolbar);

    splitView_ = new LegacyWindowSplitView(Qt::Horizontal, window_);
    splitView_->setChildrenCollapsible(false);
    sidebarController_ = new RulesSidebarController(*workspace_, *viewModel_, splitView_);
    sidebarController_->setMinimumWidth(180);
    sidebarController_->setMaximumWidth(300);
    detailViewController_ = new RulesDetailViewController(*workspace_, services_.alerts(), splitView_);
    splitView_->addWidget(sidebarController_);
    splitView_->addWidget(detailViewController_);
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    splitView_->setSizes({220, 740});
    window_->setCentralWidget(splitView_);
    setSplitViewAutosaveName(*splitView_, QLatin1String(kSplitViewAutosaveName));

    sidebarController_->setDelegate(this);
    sidebarController_->profilePickerController()->setDelegate(this);
    installApplicationMenuBar(*window_, services_.makeMenuBar);
}

QWidget* RulesWindowController::presentingWindow() const
{
    return window_.data();
}

void RulesWindowController::showWindow(QObject* sender)
{
    if (!isWindowShown_) {
        // Where it goes the first time; a frame saved since takes over.
        centerOnScreen(*window_, screenOfOpener(sender));
        setWindowFrameAutosaveName(*window_, QLatin1String(kFrameAutosaveName));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (isWindowShown_)
        return;
    isWindowShown_ = true;
    // The keyboard starts in the sidebar, not on the profile pop-up.
    sidebarController_->outlineView()->setFocus(Qt::OtherFocusReason);
    loadWorkspace();
}

void RulesWindowController::showWindow(QObject* sender, const std::filesystem::path& file)
{
    showWindow(sender);
    const auto& profile = workspace_->snapshot().profile;
    if (!profile)
        return;
    for (const auto& document : allDocuments(*profile)) {
        if (isSameRealPath(document.fileURL, file)) {
            sidebarController_->selectItems({document.id});
            return;
        }
    }
}

void RulesWindowController::loadWorkspace()
{
    isPerformingInitialWorkspaceSetup_ = true;
    try {
        workspace_->reload();
    } catch (...) {
        const auto error = std::current_exception();
        logRulesEditorError(QStringLiteral("Failed to load rules"), error);
        presentMetadataErrorAlert(error, initialSetupContinuation());
        return;
    }
    finishInitialWorkspaceSetup();
}

std::function<void(bool)> RulesWindowController::initialSetupContinuation()
{
    QPointer<RulesWindowController> self(this);
    return [self](bool retry) {
        if (!self || self->isTearingDown_)
            return;
        if (retry)
            self->finishInitialWorkspaceSetup();
        else
            self->endInitialSetup();
    };
}

void RulesWindowController::endInitialSetup()
{
    isPerformingInitialWorkspaceSetup_ = false;
    applyWorkspaceSnapshot(workspace_->snapshot());
    showMissingActiveProfileAlertIfNeeded();
    workspace_->startWatchingFiles();
}

void RulesWindowController::finishInitialWorkspaceSetup()
{
    for (;;) {
        const RulesWorkspaceSnapshot snapshot = workspace_->snapshot();
        if (const auto issue = snapshot.metadataIssue()) {
            lastPresentedMetadataError_ = localizedDescription(*issue);
            presentMetadataErrorAlert(*issue, initialSetupContinuation());
            return;
        }
        if (!snapshot.library.profileNames.isEmpty()) {
            endInitialSetup();
            return;
        }
        if (!confirmCreateDefaultProfile()) {
            isPerformingInitialWorkspaceSetup_ = false;
            hasShownMissingActiveProfileAlert_ = false;
            isClosing_ = true;
            window_->close();
            return;
        }
        try {
            workspace_->libraryStore().createProfile(QStringLiteral("Default"));
            workspace_->reload();
        } catch (...) {
            isPerformingInitialWorkspaceSetup_ = false;
            const auto error = std::current_exception();
            logRulesEditorError(QStringLiteral("Failed to create the default profile"), error);
            presentErrorAlert(QStringLiteral("Failed to Create Profile"), error);
            return;
        }
    }
}

void RulesWindowController::applyWorkspaceSnapshot(const RulesWorkspaceSnapshot& snapshot)
{
    if (pendingProfileRename_) {
        const auto& [from, to] = *pendingProfileRename_;
        if (snapshot.library.profileNames.contains(to) && !snapshot.library.profileNames.contains(from))
            RulesSidebarMemory::renameState(from, to);
    }
    // Every reload follows a change of the files (a save among them), so
    // the check the engine's own loading makes is run again here: a file
    // the engine skips shows why in this window too.
    if (snapshot.profile && rulesCheck)
        viewModel_->setFindings(RulesFileFindings(rulesCheck(workspace_->libraryStore().rootDirectoryURL()),
                                                  snapshot.displayedProfileName));
    else
        viewModel_->setFindings({});
    viewModel_->rebuild(snapshot.profile);
    RulesSidebarMemory::pruneState(snapshot.library.profileNames);
    sidebarController_->profilePickerController()->reloadProfiles();
    detailViewController_->refreshEditorIfSelected();
    detailViewController_->updateFindings(viewModel_->findings());
    if (!isPerformingInitialWorkspaceSetup_)
        presentMetadataIssueIfNeeded(snapshot);
}

void RulesWindowController::handleReloadFailure(const RulesReloadFailure& failure)
{
    logRulesEditorError(reloadFailureLogMessage(failure.trigger), failure.error);
    presentErrorAlert(QStringLiteral("Failed to Reload Rules"), failure.error);
}

void RulesWindowController::updateSaveButton()
{
    if (!saveButton_)
        return;
    const auto& document = workspace_->currentDocument();
    const bool unsaved = document && document->hasUnsavedChanges();
    if (saveItem_)
        saveItem_->setVisible(unsaved);
}

void RulesWindowController::sidebarSelectionDidChange(const std::vector<RulesOutlineItemPtr>& items)
{
    updateWindowTitle(items);
    if (items.empty())
        detailViewController_->showPlaceholder();
    else if (items.size() > 1)
        detailViewController_->showMultiSelectionDetails(items);
    else if (items.front()->id.kind() == RuleItemKind::ruleSet)
        detailViewController_->showRuleSetDetails(items.front());
    else
        detailViewController_->showEditor(items.front());
}

void RulesWindowController::updateWindowTitle(const std::vector<RulesOutlineItemPtr>& items)
{
    if (items.size() == 1 && items.front()->fileURL) {
        window_->setWindowTitle(pathText(items.front()->fileURL->filename()));
        window_->setWindowFilePath(pathText(*items.front()->fileURL));
        window_->setWindowIcon(rulesItemIcon(items.front()->icon));
        return;
    }
    window_->setWindowTitle(QStringLiteral("Rules"));
    window_->setWindowFilePath(QString());
    window_->setWindowIcon(QIcon());
}

// ---- Profile requests ----

bool RulesWindowController::switchToProfile(const QString& name)
{
    if (workspace_->snapshot().displayedProfileName == name)
        return true;
    const UnsavedChangesOutcome outcome = resolveUnsavedChanges();
    if (outcome == UnsavedChangesOutcome::cancel)
        return false;
    if (workspace_->snapshot().displayedProfileName != name) {
        try {
            workspace_->reload(name);
        } catch (...) {
            presentErrorAlert(QStringLiteral("Failed to Switch Profile"), std::current_exception());
            return false;
        }
    }
    if (outcome == UnsavedChangesOutcome::discard)
        workspace_->closeAllDocuments();
    return true;
}

bool RulesWindowController::renameProfile(const QString& from, const QString& to)
{
    const bool displayed = workspace_->snapshot().displayedProfileName == from;
    UnsavedChangesOutcome outcome = UnsavedChangesOutcome::proceed;
    if (displayed) {
        outcome = resolveUnsavedChanges();
        if (outcome == UnsavedChangesOutcome::cancel)
            return false;
    }
    pendingProfileRename_ = std::pair {from, to};
    bool done = false;
    try {
        workspace_->libraryStore().renameProfile(from, to);
        workspace_->reload(displayed ? std::optional(to) : std::nullopt);
        if (outcome == UnsavedChangesOutcome::discard)
            workspace_->closeAllDocuments();
        done = true;
    } catch (...) {
        presentErrorAlert(QStringLiteral("Failed to Rename Profile"), std::current_exception());
    }
    pendingProfileRename_.reset();
    return done;
}

bool RulesWindowController::makeProfileCurrent(const QString& name)
{
    const UnsavedChangesOutcome outcome = resolveUnsavedChanges();
    if (outcome == UnsavedChangesOutcome::cancel)
        return false;
    try {
        workspace_->libraryStore().setActiveProfile(name);
        workspace_->reload(name);
    } catch (...) {
        presentErrorAlert(QStringLiteral("Failed to Set Current Profile"), std::current_exception());
        return false;
    }
    if (outcome == UnsavedChangesOutcome::discard)
        workspace_->closeAllDocuments();
    return true;
}

bool RulesWindowController::deleteProfile(const QString& name)
{
    try {
        if (workspace_->snapshot().displayedProfileName == name) {
            const UnsavedChangesOutcome outcome = resolveUnsavedChanges();
            if (outcome == UnsavedChangesOutcome::cancel)
                return false;
            workspace_->libraryStore().deleteProfile(name);
            workspace_->reload(std::nullopt, outcome == UnsavedChangesOutcome::discard);
            if (outcome == UnsavedChangesOutcome::discard)
                workspace_->closeAllDocuments();
        } else {
            workspace_->libraryStore().deleteProfile(name);
            workspace_->reload();
        }
    } catch (...) {
        presentErrorAlert(QStringLiteral("Failed to Delete Profile"), std::current_exception());
        return false;
    }
    RulesSidebarMemory::removeState(name);
    return true;
}

bool RulesWindowController::createProfile(const QString& name, const std::optional<QString>& copying)
{
    try {
        workspace_->createProfile(name, copying);
    } catch (...) {
        presentErrorAlert(QStringLiteral("Failed to Create Profile"), std::current_exception());
        return false;
    }
    return switchToProfile(name);
}

// ---- Actions ----

void RulesWindowController::saveButtonClicked(QObject*)
{
    detailViewController_->saveEditorIfSelected();
}

void RulesWindowController::saveDocument(QObject*)
{
    detailViewController_->saveEditorIfSelected();
}

void RulesWindowController::focusSidebar(QObject*)
{
    sidebarController_->outlineView()->setFocus(Qt::OtherFocusReason);
}

void RulesWindowController::newRuleSet(QObject*)
{
    sidebarController_->actionHandler()->promptForNewRuleSet();
}

void RulesWindowController::newRule(QObject*)
{
    if (auto ruleSet = sidebarController_->ruleSetForNewRule())
        sidebarController_->actionHandler()->promptForNewRule(ruleSet);
    else
        systemBeep();
}

bool RulesWindowController::validateMenuItem(QAction* item)
{
    const QString selector = menuItemSelector(*item);
    if (selector == QLatin1String("newRule:"))
        return sidebarController_->ruleSetForNewRule() != nullptr;
    if (selector == QLatin1String("toggleToolbarShown:"))
        return false;
    return true;
}

// ---- Closing ----

bool RulesWindowController::windowShouldClose()
{
    if (isClosing_)
        return true;
    if (closeWaitsForEditor_)
        return false;
    if (detailViewController_->editorHasUnreportedEdits()) {
        // A key typed just before the close may not have reached the
        // editor's copy of its text: the question is decided on the page's
        // answer, which comes after it.
        closeWaitsForEditor_ = true;
        const QPointer<RulesWindowController> self(this);
        detailViewController_->fetchEditorDraft([self] {
            if (!self || self->isTearingDown_)
                return;
            self->closeWaitsForEditor_ = false;
            if (self->window_)
                self->window_->close();
        });
        return false;
    }
    switch (resolveUnsavedChanges()) {
    case UnsavedChangesOutcome::proceed:
        return true;
    case UnsavedChangesOutcome::discard:
        workspace_->closeAllDocuments();
        return true;
    case UnsavedChangesOutcome::cancel:
        answerCloseRequest(false);
        return false;
    }
    return false;
}

void RulesWindowController::windowWillClose()
{
    setWindowFrameAutosaveName(*window_, QString());
    if (sharedController() == this)
        sharedController() = nullptr;
    deleteLater();
    answerCloseRequest(true);
    if (services_.windowClosed)
        services_.windowClosed();
}

void RulesWindowController::requestClose(std::function<void(bool closed)> reply)
{
    // An earlier request still waiting gives way.
    answerCloseRequest(false);
    if (!window_) {
        reply(true);
        return;
    }
    closeReply_ = std::move(reply);
    window_->close();
}

void RulesWindowController::answerCloseRequest(bool closed)
{
    if (auto reply = std::exchange(closeReply_, nullptr))
        reply(closed);
}

void RulesWindowController::confirmClose(std::function<void(bool mayEnd)> reply)
{
    if (detailViewController_->editorHasUnreportedEdits()) {
        const QPointer<RulesWindowController> self(this);
        detailViewController_->fetchEditorDraft([self, reply = std::move(reply)]() mutable {
            if (!self || self->isTearingDown_) {
                reply(true);
                return;
            }
            self->confirmClose(std::move(reply));
        });
        return;
    }
    if (!hasUnsavedChanges()) {
        reply(true);
        return;
    }
    showWindow(nullptr);
    requestClose(std::move(reply));
}

// ---- Dialogs ----

bool RulesWindowController::hasUnsavedChanges()
{
    detailViewController_->syncEditorDraft();
    return !workspace_->documentStore().dirtyDocuments().empty();
}

bool RulesWindowController::mayHaveUnsavedChanges()
{
    return hasUnsavedChanges() || detailViewController_->editorHasUnreportedEdits();
}

UnsavedChangesOutcome RulesWindowController::resolveUnsavedChanges()
{
    detailViewController_->syncEditorDraft();
    const auto dirty = workspace_->documentStore().dirtyDocuments();
    if (dirty.empty())
        return UnsavedChangesOutcome::proceed;
    const auto answer = RulesPrompter::shared().runSheet(
        warning(QStringLiteral("Do you want to save your changes before closing?"),
                QStringLiteral("Your changes will be lost if you don’t save them."),
                {QStringLiteral("Save"), QStringLiteral("Don’t Save"), QStringLiteral("Cancel")}),
        presentingWindow());
    if (answer == kFirst + 1)
        return UnsavedChangesOutcome::discard;
    if (answer != kFirst)
        return UnsavedChangesOutcome::cancel;
    std::vector<std::pair<RuleDocumentPtr, bool>> saves;
    std::vector<RuleDocumentPtr> discarding;
    for (const auto& document : dirty) {
        const auto& issue = document->backingIssue;
        const bool asks = issue
                          && (issue->kind == RuleDocumentBackingIssue::Kind::missing
                              || issue->kind == RuleDocumentBackingIssue::Kind::conflict);
        if (!asks) {
            saves.push_back({document, false});
            continue;
        }
        switch (resolveDiskConflict(*document)) {
        case ConflictResolution::writeAnyway:
            saves.push_back({document, true});
            break;
        case ConflictResolution::discardChanges:
            discarding.push_back(document);
            break;
        case ConflictResolution::cancel:
            return UnsavedChangesOutcome::cancel;
        }
    }
    try {
        workspace_->saveDocuments(saves, discarding);
    } catch (...) {
        presentErrorAlert(QStringLiteral("Unable to Save"), std::current_exception());
        return UnsavedChangesOutcome::cancel;
    }
    return UnsavedChangesOutcome::proceed;
}

ConflictResolution RulesWindowController::resolveDiskConflict(const RuleDocument& document)
{
    const QString name = QStringLiteral("“%1”").arg(pathText(document.fileURL.filename()));
    const bool missing = document.backingIssue
                         && document.backingIssue->kind == RuleDocumentBackingIssue::Kind::missing;
    if (missing) {
        const auto answer = RulesPrompter::shared().runSheet(
            warning(QStringLiteral("File Deleted on Disk"),
                    name + QStringLiteral(" was deleted outside the editor. Recreate it with your changes?"),
                    {QStringLiteral("Recreate"), QStringLiteral("Cancel")}),
            presentingWindow());
        return answer == kFirst ? ConflictResolution::writeAnyway : ConflictResolution::cancel;
    }
    const auto answer = RulesPrompter::shared().runSheet(
        warning(QStringLiteral("File Changed on Disk"), name + QStringLiteral(" was modified outside the editor."),
                {QStringLiteral("Overwrite"), QStringLiteral("Discard Changes"), QStringLiteral("Cancel")}),
        presentingWindow());
    if (answer == kFirst)
        return ConflictResolution::writeAnyway;
    if (answer == kFirst + 1)
        return ConflictResolution::discardChanges;
    return ConflictResolution::cancel;
}

void RulesWindowController::presentErrorAlert(const QString& title, const std::exception_ptr& error)
{
    presentErrorSheet(presentingWindow(), title, error);
}

void RulesWindowController::presentMetadataErrorAlert(const RulesLoadProblem& problem,
                                                      std::function<void(bool)> completion)
{
    QWidget* window = presentingWindow();
    if (!window) {
        if (completion)
            completion(false);
        return;
    }
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = QStringLiteral("Failed to Load Rules Metadata");
    alert.informativeText = localizedDescription(problem);
    alert.buttons = {QStringLiteral("Show in Folder"), QStringLiteral("Reset to Defaults"), QStringLiteral("Cancel")};
    QPointer<RulesWindowController> self(this);
    RulesPrompter::shared().beginSheet(alert, *window, [self, problem, completion](int response) {
        // The window going takes the sheet with it: nothing is carried out.
        if (!self || self->isTearingDown_) {
            if (completion)
                completion(false);
            return;
        }
        self->handleMetadataResponse(response, problem, completion);
    });
}

void RulesWindowController::handleMetadataResponse(int response, const RulesLoadProblem& problem,
                                                   const std::function<void(bool)>& completion)
{
    bool retry = false;
    if (response == kFirst) {
        const auto& profile = workspace_->snapshot().profile;
        const auto folder = profile ? profile->directoryURL : workspace_->libraryStore().rootDirectoryURL();
        showInRulesFolder(revealer, {QUrl::fromLocalFile(pathText(folder)).toString(QUrl::FullyEncoded)},
                          pathText(folder.parent_path()), window_);
    } else if (response == kFirst + 1) {
        retry = resetToDefaults(problem);
    }
    if (completion)
        completion(retry);
}

bool RulesWindowController::resetToDefaults(const RulesLoadProblem& problem)
{
    const UnsavedChangesOutcome outcome = resolveUnsavedChanges();
    if (outcome == UnsavedChangesOutcome::cancel)
        return false;
    RulesLibraryStore& library = workspace_->libraryStore();
    const auto root = library.rootDirectoryURL();
    const auto failing = failingMetadataFile(problem);
    const auto failingKind = failing ? stateFileKind(*failing, root) : std::nullopt;
    const std::optional<QString> profileName = workspace_->failedProfileName()
                                                   ? workspace_->failedProfileName()
                                                   : workspace_->snapshot().displayedProfileName;
    const auto createDefaultIfEmpty = [&] {
        workspace_->reload();
        if (workspace_->snapshot().library.profileNames.isEmpty()) {
            library.createProfile(QStringLiteral("Default"));
            workspace_->reload();
        }
    };
    // The whole profile; asked for in a second step, since it replaces every rule.
    const auto resetProfile = [&] {
        if (const auto failed = workspace_->failedProfileName()) {
            workspace_->resetProfileToDefaults(*failed);
        } else if (!workspace_->snapshot().displayedProfileName) {
            library.createProfile(QStringLiteral("Default"));
            workspace_->reload();
        } else if (const auto& store = workspace_->profileStore()) {
            store->initializeProfile();
            workspace_->reload();
        } else {
            throw RulesError::noProfileAvailable();
        }
    };
    try {
        if (failing && isSameRealPath(*failing, root / kRulesStateFileName)) {
            resetStateFile(*failing, root, workspace_->itemRemover());
            createDefaultIfEmpty();
        } else if (failingKind) {
            std::error_code error;
            const auto realRoot = std::filesystem::weakly_canonical(root, error);
            const QString file = pathText(failing->lexically_relative(error ? root : realRoot));
            QString informative = QStringLiteral("“%1” is replaced by its default settings and the damaged file is "
                                                 "moved to the Trash.")
                                      .arg(file.startsWith(QLatin1String("..")) ? pathText(*failing) : file);
            if (profileName)
                informative += QStringLiteral(" Reset Profile replaces every rule of “%1” with the default rules "
                                              "instead.")
                                   .arg(*profileName);
            const auto answer = RulesPrompter::shared().runSheet(
                warning(QStringLiteral("Reset the Damaged File?"), informative,
                        {QStringLiteral("Reset File"), QStringLiteral("Reset Profile"), QStringLiteral("Cancel")}),
                presentingWindow());
            if (answer == kFirst) {
                resetStateFile(*failing, root, workspace_->itemRemover());
                workspace_->reload(workspace_->failedProfileName());
            } else if (answer == kFirst + 1) {
                resetProfile();
            } else {
                return false;
            }
        } else if (!workspace_->failedProfileName() && !workspace_->snapshot().displayedProfileName) {
            library.createProfile(QStringLiteral("Default"));
            workspace_->reload();
        } else {
            const auto answer = RulesPrompter::shared().runSheet(
                warning(QStringLiteral("Reset Profile “%1”?").arg(profileName.value_or(QString())),
                        QStringLiteral("Every rule of the profile is replaced by the default rules; the old ones are "
                                       "moved to the Trash."),
                        {QStringLiteral("Reset Profile"), QStringLiteral("Cancel")}),
                presentingWindow());
            if (answer != kFirst)
                return false;
            resetProfile();
        }
    } catch (...) {
        presentErrorAlert(QStringLiteral("Failed to Reset Rules"), std::current_exception());
        return false;
    }
    if (outcome == UnsavedChangesOutcome::discard)
        workspace_->closeAllDocuments();
    return true;
}

void RulesWindowController::presentMetadataIssueIfNeeded(const RulesWorkspaceSnapshot& snapshot)
{
    const auto issue = snapshot.metadataIssue();
    if (!issue) {
        lastPresentedMetadataError_.reset();
        return;
    }
    const QString description = localizedDescription(*issue);
    if (lastPresentedMetadataError_ == description)
        return;
    lastPresentedMetadataError_ = description;
    presentMetadataErrorAlert(*issue);
}

bool RulesWindowController::confirmCreateDefaultProfile()
{
    return RulesPrompter::shared().runSheet(
               warning(QStringLiteral("No Profiles Found"),
                       QStringLiteral("The rules editor needs a profile. Create “Default” now?"),
                       {QStringLiteral("Create"), QStringLiteral("Close")}),
               presentingWindow())
           == kFirst;
}

void RulesWindowController::showMissingActiveProfileAlertIfNeeded()
{
    const auto& library = workspace_->snapshot().library;
    if (hasShownMissingActiveProfileAlert_ || library.profileNames.isEmpty() || library.persistedActiveProfileName)
        return;
    QWidget* window = presentingWindow();
    if (!window)
        return;
    hasShownMissingActiveProfileAlert_ = true;
    RulesPrompter::shared().beginSheet(warning(QStringLiteral("No Active Profile"),
                                               QStringLiteral("Rules require an active profile."),
                                               {QStringLiteral("OK")}),
                                       *window, [](int) {});
}

} // namespace vardun

#include "moc_RulesWindowController.cpp"
