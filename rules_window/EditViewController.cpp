#include "rules_window/EditViewController.h"

#include "core/text/TextFormatting.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules/RulesError.h"
#include "rules_window/RulesWindowLog.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>

namespace vardun {

EditViewController::EditViewController(RulesWorkspaceModel& workspace, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), EditorFinderClient(kSearchLimit), workspace_(workspace)
{
    configuration_.mode = EditorConfiguration::EditorMode::toml;
    configuration_.fontSize = int(Keys::editorFontSize().get().intValue);
    editorController_ = std::make_unique<EditorController>(configuration_, alerts);

    EditorFindBarConfiguration findBarConfiguration;
    findBarConfiguration.separatorColor = requiredNamedViewColor(QStringLiteral("EditorFindBarSeparator"), palette());
    findBarConfiguration.recentsAutosaveName = QStringLiteral("RulesEditorRecentSearches");
    findBarController_ = std::make_unique<EditorFindBarController>(findBarConfiguration);

    editorController_->setDelegate(this);
    setFinderTargets(editorController_.get(), findBarController_.get());
    findBarController_->setFinderClient(this);

    container_ = new QWidget(this);
    editorController_->view()->setParent(container_);
    findBarController_->view()->setParent(container_);
    findBarController_->setViewBottomConstraint(findBarController_->view()->sizeHint().height());
    connect(findBarController_.get(), &EditorFindBarController::viewBottomConstraintChanged, this,
            [this](double) { layoutEditor(); });

    displayOptionsSubscription_ = displayOptionsWatcher_.changesPublisher().sink(
        [this](const std::monostate&) { applyDisplayOptions(); });
    displayOptionsWatcher_.startObserving();
}

EditViewController::~EditViewController()
{
    displayOptionsSubscription_.cancel();
    editorController_->setDelegate(nullptr);
    findBarController_->setFinderClient(nullptr);
}

void EditViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutEditor();
}

void EditViewController::layoutEditor()
{
    container_->setGeometry(rect());
    QWidget* bar = findBarController_->view();
    const int barHeight = bar->sizeHint().height();
    const double below = findBarController_->viewBottomConstraint().value_or(barHeight);
    const int barTop = height() - barHeight + int(below);
    bar->setGeometry(0, barTop, width(), barHeight);
    editorController_->view()->setGeometry(0, 0, width(), std::max(0, barTop));
}

QWidget* EditViewController::hostWindow()
{
    QWidget* top = window();
    return top == this ? nullptr : top;
}

bool EditViewController::loadEditorIfNeeded()
{
    if (!editorController_->isRemoteEdtiorLoaded()) {
        try {
            editorController_->loadRemoteEditor();
        } catch (...) {
            logRulesEditorError(QStringLiteral("Unable to setup remote editor"), std::current_exception());
            return false;
        }
    }
    applyDisplayOptions();
    return true;
}

void EditViewController::applyDisplayOptions()
{
    if (!editorController_->isRemoteEdtiorLoaded() || !hostWindow())
        return;
    try {
        editorController_->updateOptions(displayOptionsWatcher_.editorOptions());
    } catch (...) {
        logRulesEditorError(QStringLiteral("Unable to apply editor display options"), std::current_exception());
    }
}

void EditViewController::showDocument(const RuleDocumentPtr& document)
{
    if (!loadEditorIfNeeded())
        return;
    syncDraftFromEditor();
    editingDocument_ = document;
    loadedContentGeneration_.reset();
    if (!document->modelID) {
        loadDocumentText(document);
        return;
    }
    std::optional<QString> currentModel;
    try {
        currentModel = editorController_->getCurrentModelID();
    } catch (...) {
        logRulesEditorError(QStringLiteral("Unable to get current editor model ID"), std::current_exception());
    }
    const QString modelID = *document->modelID;
    const auto cached = modelContentGenerations_.constFind(modelID);
    const bool cachedInStep = cached != modelContentGenerations_.constEnd() && *cached == document->contentGeneration;
    if (cachedInStep && currentModel == modelID) {
        loadedContentGeneration_ = document->contentGeneration;
        return;
    }
    if (cachedInStep) {
        bool restored = false;
        try {
            restored = editorController_->restoreCachedModel(modelID);
        } catch (...) {
            logRulesEditorError(QStringLiteral("Unable to restore editor model"), std::current_exception());
        }
        if (restored) {
            loadedContentGeneration_ = document->contentGeneration;
            return;
        }
    }
    loadDocumentText(document);
}

void EditViewController::loadDocumentText(const RuleDocumentPtr& document)
{
    if (document->modelID) {
        editorController_->removeCachedModel(*document->modelID);
        modelContentGenerations_.remove(*document->modelID);
        document->modelID.reset();
    }
    loadedContentGeneration_.reset();
    try {
        editorController_->setText(document->draftText, QStringLiteral("toml"), {}, false);
    } catch (...) {
        logRulesEditorError(QStringLiteral("Unable to set text in editor"), std::current_exception());
        return;
    }
    loadedContentGeneration_ = document->contentGeneration;
    QString modelID;
    try {
        modelID = editorController_->cacheCurrentModel();
    } catch (...) {
        // The next showing loads the text again.
        logRulesEditorError(QStringLiteral("Unable to cache editor model"), std::current_exception());
        return;
    }
    document->modelID = modelID;
    modelContentGenerations_.insert(modelID, document->contentGeneration);
}

QString EditViewController::readEditorText()
{
    // The copy the page's change notices keep: reading never waits for the
    // page, which may be busy with the very keys that changed the text.
    if (const std::optional<QString> text = editorController_->mirroredText())
        return *text;
    const auto error = std::make_exception_ptr(
        EditorError(EditorError::Kind::runtimeError, QStringLiteral("The editor's text is not known yet.")));
    logRulesEditorError(QStringLiteral("Unable to get text from editor"), error);
    throw RulesError::editorGetTextFailed(errorDescription(error));
}

bool EditViewController::syncDraftFromEditor()
{
    const RuleDocumentPtr document = editingDocument_;
    if (!document || loadedContentGeneration_ != document->contentGeneration)
        return false;
    QString text;
    try {
        text = readEditorText();
    } catch (...) {
        return false; // logged; the draft keeps what it had
    }
    document->updateDraftText(text);
    loadedContentGeneration_ = document->contentGeneration;
    if (document->modelID)
        modelContentGenerations_.insert(*document->modelID, document->contentGeneration);
    return true;
}

bool EditViewController::hasUnreportedEdits() const
{
    return editingDocument_ && editorController_->hasUnreportedInput();
}

void EditViewController::fetchDraftFromEditor(std::function<void()> done)
{
    const QPointer<EditViewController> self(this);
    editorController_->fetchText([self, done = std::move(done)](const std::optional<QString>&) {
        if (!self)
            return;
        self->syncDraftFromEditor();
        done();
    });
}

void EditViewController::refreshDocument()
{
    const RuleDocumentPtr document = editingDocument_;
    if (!document)
        return;
    if (document->backingIssue && document->backingIssue->kind == RuleDocumentBackingIssue::Kind::conflict)
        return;
    if (loadedContentGeneration_ != document->contentGeneration)
        loadDocumentText(document);
}

void EditViewController::saveEditingDocument()
{
    const RuleDocumentPtr document = editingDocument_;
    if (!document)
        return;
    if (loadedContentGeneration_ != document->contentGeneration) {
        loadDocumentText(document);
        if (loadedContentGeneration_ != document->contentGeneration)
            return;
    }
    // A save already waiting for the page writes the newest text anyway.
    if (savePending_)
        return;
    savePending_ = true;
    // Keys typed just before the command may still be on their way to the
    // page: the page's answer comes after them and carries its text.
    const QPointer<EditViewController> self(this);
    editorController_->fetchText([self, document](const std::optional<QString>&) {
        if (!self)
            return;
        self->savePending_ = false;
        self->finishSave(document);
    });
}

void EditViewController::finishSave(const RuleDocumentPtr& document)
{
    if (document != editingDocument_ || loadedContentGeneration_ != document->contentGeneration)
        return; // another document was shown meanwhile; it took this one's text along
    if (!syncDraftFromEditor()) {
        presentSaveError(std::make_exception_ptr(
            RulesError::editorGetTextFailed(QStringLiteral("The editor did not report its text."))));
        return;
    }
    const bool askFirst = document->backingIssue
                          && (document->backingIssue->kind == RuleDocumentBackingIssue::Kind::missing
                              || document->backingIssue->kind == RuleDocumentBackingIssue::Kind::conflict);
    if (!askFirst) {
        writeEditingDocument(document, false);
        return;
    }
    switch (resolveDiskConflict(*document)) {
    case ConflictResolution::writeAnyway:
        writeEditingDocument(document, true);
        break;
    case ConflictResolution::discardChanges:
        try {
            workspace_.revertDocument(document);
            loadDocumentText(document);
        } catch (...) {
            presentSaveError(std::current_exception());
        }
        break;
    case ConflictResolution::cancel:
        break;
    }
}

void EditViewController::writeEditingDocument(const RuleDocumentPtr& document, bool overwrite)
{
    for (;;) {
        try {
            workspace_.saveDocuments({{document, overwrite}});
            loadedContentGeneration_ = document->contentGeneration;
            return;
        } catch (const RulesError& error) {
            if (error.kind() != RulesError::Kind::fileChanged) {
                logRulesEditorError(QStringLiteral("Unable to save rule content"), std::current_exception());
                presentSaveError(std::current_exception());
                return;
            }
        } catch (...) {
            logRulesEditorError(QStringLiteral("Unable to save rule content"), std::current_exception());
            presentSaveError(std::current_exception());
            return;
        }
        switch (resolveDiskConflict(*document)) {
        case ConflictResolution::writeAnyway:
            overwrite = true;
            continue;
        case ConflictResolution::discardChanges:
            try {
                workspace_.revertDocument(document);
                loadDocumentText(document);
            } catch (...) {
                presentSaveError(std::current_exception());
            }
            return;
        case ConflictResolution::cancel:
            return;
        }
    }
}

ConflictResolution EditViewController::resolveDiskConflict(const RuleDocument& document)
{
    QWidget* window = hostWindow();
    if (!window)
        return ConflictResolution::cancel;
    Alert alert;
    alert.style = AlertStyle::warning;
    const bool missing = document.backingIssue
                         && document.backingIssue->kind == RuleDocumentBackingIssue::Kind::missing;
    if (missing) {
        alert.messageText = QStringLiteral("File Deleted on Disk");
        alert.informativeText = QStringLiteral(
            "The file was deleted outside the editor. Recreate it with your changes?");
        alert.buttons = {QStringLiteral("Recreate"), QStringLiteral("Cancel")};
    } else {
        alert.messageText = QStringLiteral("File Changed on Disk");
        alert.informativeText = QStringLiteral("The file has been modified outside the editor. Overwrite it, discard "
                                               "your changes and reload, or cancel?");
        alert.buttons = {QStringLiteral("Overwrite"), QStringLiteral("Discard Changes"), QStringLiteral("Cancel")};
    }
    const std::optional<int> answer = RulesPrompter::shared().runSheet(alert, window);
    if (answer == Alert::firstButtonReturn)
        return ConflictResolution::writeAnyway;
    if (!missing && answer == Alert::firstButtonReturn + 1)
        return ConflictResolution::discardChanges;
    return ConflictResolution::cancel;
}

void EditViewController::presentSaveError(const std::exception_ptr& error)
{
    presentErrorSheet(hostWindow(), QStringLiteral("Unable to Save"), error);
}

void EditViewController::removeCachedModels(const QStringList& ids)
{
    for (const QString& id : ids)
        modelContentGenerations_.remove(id);
    if (!editorController_->isRemoteEdtiorLoaded())
        return;
    for (const QString& id : ids)
        editorController_->removeCachedModel(id);
}

void EditViewController::formatText()
{
    QString text;
    try {
        text = readEditorText();
    } catch (...) {
        logRulesEditorError(QStringLiteral("Unable to read rule content for formatting"), std::current_exception());
        systemBeep();
        return;
    }
    const TextFormattingOptions options {Keys::editorIndentStyle().get() == IndentStyle::tab,
                                         Keys::editorIndentWidth().get().intValue, kFormatLineWidth};
    QString formatted;
    try {
        formatted = formatTOML(text, options);
    } catch (...) {
        logRulesEditorError(QStringLiteral("Unable to format TOML rule content"), std::current_exception());
        systemBeep();
        return;
    }
    if (formatted == text)
        return;
    try {
        editorController_->replaceText(formatted);
    } catch (...) {
        logRulesEditorError(QStringLiteral("Unable to replace text in editor"), std::current_exception());
        systemBeep();
    }
}

void EditViewController::editorDidChangeContent(const EditorContentChange& change)
{
    if (change.changeType == EditorContentChange::ChangeType::modelContent)
        syncDraftFromEditor();
}

void EditViewController::editorRequiresCancelSearch()
{
    findBarController_->hideFindBar();
}

void EditViewController::editorRequiresSetSearchString(const QString& text)
{
    findBarController_->setSearchText(text, false);
}

void EditViewController::saveDocument(QObject*)
{
    saveEditingDocument();
}

void EditViewController::formatDocument(QObject*)
{
    formatText();
}

void EditViewController::performFindPanelAction(QObject* sender)
{
    findBarController_->performFindPanelAction(sender, this);
}

void EditViewController::centerSelectionInVisibleArea(QObject*)
{
    findBarController_->centerSelectionInVisibleArea();
}

bool EditViewController::validateMenuItem(QAction* item)
{
    const QString selector = menuItemSelector(*item);
    if (selector.isEmpty() || selector == QLatin1String("saveDocument:"))
        return true;
    if (const std::optional<bool> findable = findBarController_->validateFindMenuItem(item))
        return *findable;
    return true;
}

} // namespace vardun

#include "moc_EditViewController.cpp"
