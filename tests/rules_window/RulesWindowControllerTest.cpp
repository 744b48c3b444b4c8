// The rules window over a real rules folder: the first-show load with its
// prompts and recovery, the profile requests, the Save button, closing with
// unsaved changes, and the snapshots passed on.

#include "core/services/RuntimeService.h"
#include "editor/EditorView.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules/RulesLibraryStore.h"
#include "rules/RulesStateFiles.h"
#include "rules_window/EditViewController.h"
#include "rules_window/RulesSidebarItemModel.h"
#include "rules_window/RulesWindowController.h"
#include "rules_window/model/RulesSidebarMemory.h"
#include "tests/rules_window/RulesWindowTestSupport.h"
#include "ui_common/TitleBarTextButton.h"
#include "ui_common/WindowFrameAutosave.h"
#include "platform/UserDefaults.h"
#include "tests/support/EditorRenderer.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;
using testing::kFirstButton;
using testing::RulesRoot;

class RulesWindowControllerTest : public ::testing::Test {
protected:
    RulesRoot root;
    testing::ScriptedPrompter prompter;
    testing::ContinuingAlerts alerts;
    // The alerts alone: no menu bar, nobody told of the close.
    WindowServices plain {alerts};
    std::unique_ptr<RulesWindowController> controller;
    int beeps = 0;

    void SetUp() override
    {
        testing::keepEditorRendererRunning();
        setSystemBeepForTesting([this] { ++beeps; });
        fs::create_directories(root.root);
    }
    void TearDown() override
    {
        controller.reset();
        setSystemBeepForTesting({});
        RulesSidebarMemory::expandedRuleSetsKey().reset();
        RulesSidebarMemory::selectedItemKey().reset();
    }

    RulesWindowController& open(const std::optional<fs::path>& at = std::nullopt)
    {
        controller = std::make_unique<RulesWindowController>(plain, at.value_or(root.root), root.remover());
        controller->revealer = {[](const QStringList&) { return true; }, {}};
        controller->showWindow();
        return *controller;
    }
    RulesWorkspaceModel& workspace() { return controller->workspace(); }
    void selectInSidebar(const ID& id)
    {
        auto& view = *controller->sidebarController()->outlineView();
        const QModelIndex index = view.itemModel()->indexOf(id);
        view.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The Save button's save writes when the editor page has answered.
    bool clickSave()
    {
        controller->saveButtonClicked(nullptr);
        EditViewController* pane = controller->detailViewController()->editViewController();
        return testing::spinUntil([&] { return !pane->isSavePending(); }, std::chrono::seconds(60));
    }
    RuleDocumentPtr editWelcome()
    {
        controller->sidebarController()->selectItems({ID::ruleSet(QStringLiteral("Examples"))});
        controller->sidebarController()->selectItems(
            {ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
        auto document = workspace().currentDocument();
        document->updateDraftText(QStringLiteral("edited = true\n"));
        return document;
    }
};

TEST_F(RulesWindowControllerTest, TheFirstShowLoadsOnceAndStartsWatching)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    EXPECT_EQ(workspace().snapshot().displayedProfileName, QStringLiteral("A"));
    EXPECT_TRUE(workspace().isWatchingFiles());
    EXPECT_FALSE(controller->isPerformingInitialWorkspaceSetup());
    EXPECT_TRUE(prompter.alerts.empty()) << "A is active";
    controller->showWindow();
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Rules"));
}

// Opened from a window with no frame saved, the window is centred on its
// screen (sized to fit it); a frame saved since is where it opens.
TEST_F(RulesWindowControllerTest, TheFirstOpeningIsCentredAndASavedFrameWins)
{
    root.makeProfile(QStringLiteral("A"));
    const QString key = windowFrameDefaultsKey(QLatin1String(RulesWindowController::kFrameAutosaveName));
    platform::UserDefaults::standard().remove(key);
    QWidget opener;
    opener.setGeometry(20, 30, 200, 100);
    opener.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opener));
    controller = std::make_unique<RulesWindowController>(plain, root.root, root.remover());
    controller->showWindow(&opener);
    QWidget* window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect available = opener.screen()->availableGeometry();
    EXPECT_TRUE(window->width() <= available.width() && window->height() <= available.height());
    const QPoint offset = window->geometry().center() - available.center();
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
    controller.reset();

    const QRect saved(40, 50, 700, 450);
    QWidget elsewhere;
    elsewhere.setGeometry(saved);
    platform::UserDefaults::standard().set(key, QString::fromLatin1(elsewhere.saveGeometry().toBase64()));
    controller = std::make_unique<RulesWindowController>(plain, root.root, root.remover());
    controller->showWindow(&opener);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    EXPECT_EQ(controller->window()->geometry(), saved);
    controller.reset();
    platform::UserDefaults::standard().remove(key);
}

TEST_F(RulesWindowControllerTest, AFolderWithoutProfilesOffersToCreateOne)
{
    prompter.answers = {kFirstButton + 1};
    open();
    EXPECT_EQ(prompter.messages(), QStringList {"No Profiles Found"});
    EXPECT_FALSE(controller->window()->isVisible()) << "Close closes the window";
    EXPECT_FALSE(workspace().isWatchingFiles());

    prompter.alerts.clear();
    prompter.answers = {kFirstButton};
    open();
    EXPECT_EQ(workspace().snapshot().displayedProfileName, QStringLiteral("Default"));
    EXPECT_TRUE(fs::exists(root.profile("Default") / "Examples" / "Welcome.toml"));
    EXPECT_TRUE(workspace().isWatchingFiles());
}

TEST_F(RulesWindowControllerTest, NoActiveProfileIsToldOncePerController)
{
    root.makeProfile(QStringLiteral("A"));
    fs::remove(root.root / "state.toml");
    open();
    EXPECT_EQ(prompter.messages(), QStringList {"No Active Profile"});
    workspace().reload();
    controller->showMissingActiveProfileAlertIfNeeded();
    EXPECT_EQ(prompter.alerts.size(), 1u);
}

TEST_F(RulesWindowControllerTest, ADamagedRuleSetStateIsResetAloneWhenAsked)
{
    root.makeProfile(QStringLiteral("A"));
    RulesRoot::replace(root.profile("A") / "Mine" / "r.toml", "r = 1\n");
    RulesRoot::replace(root.profile("A") / "Examples" / "state.toml", "[ruleset\n");
    prompter.answers = {kFirstButton + 1, kFirstButton};
    open();
    ASSERT_EQ(prompter.messages(), (QStringList {"Failed to Load Rules Metadata", "Reset the Damaged File?"}));
    EXPECT_EQ(prompter.alerts[0].buttons, (QStringList {"Show in Folder", "Reset to Defaults", "Cancel"}));
    EXPECT_EQ(prompter.alerts[1].buttons, (QStringList {"Reset File", "Reset Profile", "Cancel"}));
    EXPECT_EQ(readRuleSetState(root.profile("A") / "Examples"), RuleSetState {});
    EXPECT_TRUE(fs::exists(root.profile("A") / "Mine" / "r.toml")) << "the rest of the profile stays";
    EXPECT_TRUE(fs::exists(root.trash / "1" / "state.toml")) << "the damaged file went to the Trash";
    EXPECT_FALSE(workspace().snapshot().metadataIssue());
    EXPECT_TRUE(workspace().isWatchingFiles());
}

TEST_F(RulesWindowControllerTest, ResettingTheWholeProfileIsASecondChoice)
{
    root.makeProfile(QStringLiteral("A"));
    RulesRoot::replace(root.profile("A") / "Mine" / "r.toml", "r = 1\n");
    RulesRoot::replace(root.profile("A") / "state.toml", "[general_rules]\nlogging = 3\n");
    prompter.answers = {kFirstButton + 1, kFirstButton + 1};
    open();
    EXPECT_FALSE(fs::exists(root.profile("A") / "Mine")) << "every rule replaced";
    EXPECT_TRUE(fs::exists(root.profile("A") / "Examples" / "Welcome.toml"));
    EXPECT_EQ(prompter.alerts[1].informativeText,
              QStringLiteral("“A/state.toml” is replaced by its default settings and the damaged file is moved to "
                             "the Trash. Reset Profile replaces every rule of “A” with the default rules instead."));
    EXPECT_FALSE(workspace().snapshot().metadataIssue());
}

TEST_F(RulesWindowControllerTest, ADamagedRootStateIsFoundThroughALinkedFolder)
{
    root.makeProfile(QStringLiteral("A"));
    RulesRoot::replace(root.root / "state.toml", "\xff\xfe");
    const fs::path linked = root.dir.path() / "linked";
    fs::create_directory_symlink(root.root, linked);
    prompter.answers = {kFirstButton + 1};
    open(linked);
    ASSERT_EQ(prompter.messages().first(), QStringLiteral("Failed to Load Rules Metadata"));
    const QString reported = prompter.alerts.front().informativeText;
    EXPECT_TRUE(reported.contains(pathText(fs::canonical(root.root) / "state.toml"))) << reported.toStdString();
    EXPECT_FALSE(reported.contains(pathText(linked))) << "named by its real path";
    EXPECT_FALSE(prompter.messages().contains(QStringLiteral("Reset the Damaged File?"))) << "the root's, no question";
    EXPECT_EQ(RulesRoot::read(root.root / "state.toml"), "");
    EXPECT_EQ(RulesRoot::read(root.trash / "1" / "state.toml"), "\xff\xfe") << "the damaged file went to the Trash";
    EXPECT_TRUE(fs::exists(root.profile("A") / "Examples" / "Welcome.toml")) << "no profile touched";
}

TEST_F(RulesWindowControllerTest, AFirstLoadQuestionEndingWithItsWindowGoesOnWithNothing)
{
    root.makeProfile(QStringLiteral("A"));
    RulesRoot::replace(root.profile("A") / "Examples" / "state.toml", "[ruleset\n");
    fs::remove(root.root / "state.toml"); // going on would tell of no active profile
    prompter.holdQuestions = true;
    open();
    ASSERT_EQ(prompter.messages(), QStringList {"Failed to Load Rules Metadata"});
    ASSERT_EQ(prompter.pending.size(), 1u);
    // As a message box does: the sheet ends with its last button when its
    // window is destroyed, which is while the controller is.
    QObject::connect(controller->window(), &QObject::destroyed, [&] {
        for (auto& done : std::exchange(prompter.pending, {}))
            done(kFirstButton + 2);
    });
    controller.reset();
    EXPECT_TRUE(prompter.pending.empty());
    EXPECT_EQ(prompter.alerts.size(), 1u) << "nothing more was asked";
}

TEST_F(RulesWindowControllerTest, AMetadataIssueIsShownOnceWhileItLasts)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    RulesRoot::replace(root.profile("A") / "Examples" / "state.toml", "[ruleset\n");
    workspace().reload();
    RulesRoot::replace(root.profile("A") / "logging.toml", "log = false\n");
    workspace().reload();
    EXPECT_EQ(prompter.messages(), QStringList {"Failed to Load Rules Metadata"});
    fs::remove(root.profile("A") / "Examples" / "state.toml");
    workspace().reload();
    RulesRoot::replace(root.profile("A") / "Examples" / "state.toml", "[ruleset\n");
    workspace().reload();
    EXPECT_EQ(prompter.alerts.size(), 2u);
}

TEST_F(RulesWindowControllerTest, SwitchingAsksAboutUnsavedChanges)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    open();
    EXPECT_TRUE(controller->switchToProfile(QStringLiteral("A")));
    EXPECT_TRUE(prompter.alerts.empty());
    const auto document = editWelcome();

    prompter.answers = {kFirstButton + 2};
    EXPECT_FALSE(controller->switchToProfile(QStringLiteral("B")));
    EXPECT_EQ(prompter.alerts.back().messageText, QStringLiteral("Do you want to save your changes before closing?"));
    EXPECT_EQ(workspace().snapshot().displayedProfileName, QStringLiteral("A"));

    prompter.answers = {kFirstButton};
    EXPECT_TRUE(controller->switchToProfile(QStringLiteral("B")));
    EXPECT_EQ(RulesRoot::read(root.profile("A") / "Examples" / "Welcome.toml"), "edited = true\n");
    EXPECT_EQ(workspace().snapshot().displayedProfileName, QStringLiteral("B"));

    EXPECT_FALSE(controller->switchToProfile(QStringLiteral("Nope")));
    EXPECT_EQ(prompter.alerts.back().messageText, QStringLiteral("Failed to Switch Profile"));
}

TEST_F(RulesWindowControllerTest, RenamingTheDisplayedProfileCarriesItsSidebarMemory)
{
    root.makeProfile(QStringLiteral("Work"));
    open();
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("Work"), QStringLiteral("ruleSet:Examples"));
    EXPECT_TRUE(controller->renameProfile(QStringLiteral("Work"), QStringLiteral("Home")));
    EXPECT_EQ(workspace().snapshot().displayedProfileName, QStringLiteral("Home"));
    EXPECT_EQ(RulesSidebarMemory::selectedItem(QStringLiteral("Home")), QStringLiteral("ruleSet:Examples"));
    EXPECT_FALSE(RulesSidebarMemory::selectedItem(QStringLiteral("Work")));
}

TEST_F(RulesWindowControllerTest, DeletingTheDisplayedProfileCanDropItsEdits)
{
    root.makeProfile(QStringLiteral("A"));
    root.makeProfile(QStringLiteral("B"));
    open(); // shows A
    editWelcome();
    prompter.answers = {kFirstButton + 1};
    EXPECT_TRUE(controller->deleteProfile(QStringLiteral("A")));
    EXPECT_EQ(workspace().snapshot().displayedProfileName, QStringLiteral("B"));
    EXPECT_TRUE(workspace().documentStore().allDocuments().empty());
    EXPECT_TRUE(fs::exists(root.trash / "1" / "A"));
}

TEST_F(RulesWindowControllerTest, TheSaveButtonShowsWhileTheCurrentDocumentHasEdits)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    EXPECT_FALSE(controller->saveToolbarItem()->isVisible());
    const auto document = editWelcome();
    EXPECT_TRUE(controller->saveToolbarItem()->isVisible());
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Welcome.toml"));
    ASSERT_TRUE(clickSave());
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_FALSE(controller->saveToolbarItem()->isVisible());
}

// A file the engine skips says why in the window, as "Get Ready" does: the
// bar above the editor has each finding's place and message, and the file's
// row is marked, whether the broken text was saved here or came from outside.
TEST_F(RulesWindowControllerTest, ABrokenFileShowsTheChecksFindingsWhenSavedOrReloaded)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    const ID welcome = ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")});
    const ID logging = ID::generalRule(RulesGeneralRuleID::logging);
    const auto bar = [&] { return controller->detailViewController()->findingsBar(); };
    const auto rowMarked = [&](const ID& id) {
        auto& view = *controller->sidebarController()->outlineView();
        return view.itemModel()->indexOf(id).data(RulesSidebarItemModel::issueRole).toBool();
    };
    struct Case {
        const char* name;
        ID item;
        std::string text;
        bool savedHere; // else written by another program, then reloaded
        const char* position;
    };
    const Case cases[] = {
        {"invalid TOML saved in the window", welcome, "oops = \n", true, "Ln 1, Col 8"},
        {"a missing brace from outside", logging, "[logging]\nenabled = true\n\n\n\n\n\n\n\nx = { a = 1\n", false,
         "Ln 10, Col 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->sidebarController()->selectItems({c.item});
        ASSERT_EQ(controller->detailViewController()->selectedPaneIdentifier(), QStringLiteral("editor"));
        EXPECT_FALSE(bar()->isVisibleTo(controller->window()));
        EXPECT_FALSE(rowMarked(c.item));
        const auto file = *controller->viewModel().item(c.item)->fileURL;
        const std::string before = RulesRoot::read(file);
        if (c.savedHere) {
            workspace().currentDocument()->updateDraftText(QString::fromStdString(c.text));
            ASSERT_TRUE(clickSave());
        } else {
            RulesRoot::replace(file, c.text);
            workspace().reload();
        }
        ASSERT_TRUE(bar()->isVisibleTo(controller->window()));
        ASSERT_EQ(bar()->rows().size(), 1u);
        EXPECT_EQ(bar()->rows()[0].first->text(), QString::fromLatin1(c.position));
        EXPECT_FALSE(bar()->rows()[0].second->text().isEmpty());
        EXPECT_TRUE(bar()->titleLabel()->text().startsWith(QStringLiteral("This file is skipped")));
        EXPECT_TRUE(rowMarked(c.item));
        // The same place and message as the check "Get Ready" runs.
        const auto diagnosis = RulesDiagnosticsLoader::load(QUrl::fromLocalFile(pathText(root.root)));
        ASSERT_EQ(diagnosis.ruleIssues.size(), 1u);
        EXPECT_EQ(diagnosticPosition(diagnosis.ruleIssues[0].line, diagnosis.ruleIssues[0].column),
                  QString::fromLatin1(c.position));
        EXPECT_EQ(bar()->rows()[0].second->text(), diagnosticMessageText(diagnosis.ruleIssues[0].message));

        // Another pane has no bar; coming back shows it again.
        controller->sidebarController()->selectItems({ID::ruleSet(QStringLiteral("Examples"))});
        EXPECT_FALSE(bar()->isVisibleTo(controller->window()));
        controller->sidebarController()->selectItems({c.item});
        EXPECT_TRUE(bar()->isVisibleTo(controller->window()));

        // Mended, the marks go.
        RulesRoot::replace(file, before);
        workspace().reload();
        EXPECT_FALSE(bar()->isVisibleTo(controller->window()));
        EXPECT_FALSE(rowMarked(c.item));
    }
}

// The check is of the profile in use: another profile's broken file has no
// findings to show (the engine does not read it).
TEST_F(RulesWindowControllerTest, OnlyTheProfileInUseIsChecked)
{
    root.makeProfile(QStringLiteral("A"));
    const auto other = root.makeProfile(QStringLiteral("B"));
    RulesRoot::replace(other / "Examples" / "Welcome.toml", "oops = \n");
    open();
    ASSERT_TRUE(controller->switchToProfile(QStringLiteral("B")));
    const ID welcome = ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")});
    controller->sidebarController()->selectItems({welcome});
    EXPECT_TRUE(controller->viewModel().item(welcome)->findings.empty());
    EXPECT_FALSE(controller->detailViewController()->findingsBar()->isVisibleTo(controller->window()));
    ASSERT_TRUE(controller->makeProfileCurrent(QStringLiteral("B")));
    EXPECT_FALSE(controller->viewModel().item(welcome)->findings.empty());
    EXPECT_TRUE(controller->detailViewController()->findingsBar()->isVisibleTo(controller->window()));
}

TEST_F(RulesWindowControllerTest, NewRuleNeedsOneRuleSet)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    QAction item;
    item.setProperty(kMenuItemSelectorProperty, QStringLiteral("newRule:"));
    EXPECT_FALSE(controller->validateMenuItem(&item));
    controller->newRule(nullptr);
    EXPECT_EQ(beeps, 1);
    selectInSidebar(ID::ruleSet(QStringLiteral("Examples")));
    EXPECT_TRUE(controller->validateMenuItem(&item));
    item.setProperty(kMenuItemSelectorProperty, QStringLiteral("toggleToolbarShown:"));
    EXPECT_FALSE(controller->validateMenuItem(&item));
}

TEST_F(RulesWindowControllerTest, ClosingAsksAndAChangedFileAsksAgain)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    const auto document = editWelcome();
    fs::remove(root.profile("A") / "Examples" / "Welcome.toml");
    workspace().reload();
    ASSERT_TRUE(document->backingIssue);

    prompter.answers = {kFirstButton, kFirstButton + 1};
    EXPECT_FALSE(controller->windowShouldClose()) << "Cancel on File Deleted on Disk";
    EXPECT_EQ(prompter.alerts.back().messageText, QStringLiteral("File Deleted on Disk"));
    EXPECT_EQ(prompter.alerts.back().informativeText,
              QStringLiteral("“Welcome.toml” was deleted outside the editor. Recreate it with your changes?"));
    EXPECT_FALSE(fs::exists(root.profile("A") / "Examples" / "Welcome.toml"));

    prompter.answers = {kFirstButton, kFirstButton};
    EXPECT_TRUE(controller->windowShouldClose());
    EXPECT_EQ(RulesRoot::read(root.profile("A") / "Examples" / "Welcome.toml"), "edited = true\n");
}

// An edit whose change notice has not reached the pane yet still counts:
// the close question reads the editor's copy of its text first, and its
// Save writes it.
TEST_F(RulesWindowControllerTest, ClosingReadsTheEditorsLatestTextFirst)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    controller->sidebarController()->selectItems({ID::ruleSet(QStringLiteral("Examples"))});
    controller->sidebarController()->selectItems({ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
    const auto document = workspace().currentDocument();
    ASSERT_TRUE(document);
    EditViewController* pane = controller->detailViewController()->editViewController();
    ASSERT_EQ(pane->loadedContentGeneration(), document->contentGeneration) << "the page holds the document";
    // The notice is held back for the whole test.
    pane->editorController().setDelegate(nullptr);
    pane->editorController().replaceText(QStringLiteral("typed = true\n"));
    EXPECT_FALSE(document->hasUnsavedChanges());

    EXPECT_TRUE(controller->hasUnsavedChanges());
    prompter.answers = {kFirstButton}; // Save
    EXPECT_TRUE(controller->windowShouldClose());
    EXPECT_EQ(prompter.messages(), QStringList {"Do you want to save your changes before closing?"});
    EXPECT_EQ(RulesRoot::read(root.profile("A") / "Examples" / "Welcome.toml"), "typed = true\n");
    pane->editorController().setDelegate(pane);
}

// Keys typed into the rule's text and the window closed at once, before the
// page's word of them has reached the window: the close asks about them;
// Cancel keeps them, Save writes them.
TEST_F(RulesWindowControllerTest, ClosingRightAfterTypingAsksAboutTheKeysTyped)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    controller->sidebarController()->selectItems({ID::ruleSet(QStringLiteral("Examples"))});
    controller->sidebarController()->selectItems({ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
    const auto document = workspace().currentDocument();
    ASSERT_TRUE(document);
    EditViewController* pane = controller->detailViewController()->editViewController();
    ASSERT_EQ(pane->loadedContentGeneration(), document->contentGeneration) << "the page holds the document";
    QWidget* keys = pane->editorController().view()->webView()->focusProxy();
    ASSERT_NE(keys, nullptr);
    // A close that goes through deletes the controller later.
    QPointer<RulesWindowController> rules = controller.release();
    const auto cleanUp = qScopeGuard([&] { delete rules.data(); });
    QApplication::setActiveWindow(rules->window());
    pane->editorController().focus();
    // The page's word of the keys stays on its way.
    pane->editorController().view()->messageRouter()->setHeldForTesting(true);
    QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(keys, QStringLiteral("x"));
    // In the page (asked directly, not through the held word), so what is
    // checked is the window's decision, not the engine's own hand-over of a
    // key, which comes in two events a busy machine may keep apart.
    const auto pageEndsWith = [&](QChar last) {
        try {
            return pane->editorController().getText().endsWith(last);
        } catch (const std::exception&) {
            return false;
        }
    };
    ASSERT_TRUE(testing::spinUntil([&] { return pageEndsWith(QLatin1Char('x')); }));

    prompter.answers = {kFirstButton + 2}; // Cancel
    rules->window()->close();
    ASSERT_TRUE(testing::spinUntil([&] { return !prompter.alerts.empty() || !rules; }, std::chrono::seconds(60)));
    ASSERT_TRUE(rules) << "closed without asking";
    EXPECT_EQ(prompter.messages(), QStringList {"Do you want to save your changes before closing?"});
    EXPECT_TRUE(rules->window()->isVisible());
    EXPECT_TRUE(document->draftText.endsWith(QLatin1Char('x'))) << document->draftText.toStdString();

    QTest::keyClicks(keys, QStringLiteral("y"));
    ASSERT_TRUE(testing::spinUntil([&] { return pageEndsWith(QLatin1Char('y')); }));
    prompter.answers = {kFirstButton}; // Save
    rules->window()->close();
    ASSERT_TRUE(testing::spinUntil([&] { return !rules; }, std::chrono::seconds(60))) << "the window stays";
    EXPECT_EQ(prompter.alerts.size(), 2u);
    const std::string saved = RulesRoot::read(root.profile("A") / "Examples" / "Welcome.toml");
    EXPECT_TRUE(saved.ends_with("xy")) << saved;
}

TEST_F(RulesWindowControllerTest, AFailedReloadAfterASaveIsShownAsAFailedReload)
{
    root.makeProfile(QStringLiteral("A"));
    open();
    const auto document = editWelcome();
    workspace().setProfileLoaderForTesting([](const fs::path& folder) -> RulesProfileSnapshot {
        throw RulesError::rulesStorageDirectoryMissing(pathText(folder));
    });
    ASSERT_TRUE(clickSave());
    EXPECT_EQ(RulesRoot::read(root.profile("A") / "Examples" / "Welcome.toml"), "edited = true\n");
    EXPECT_EQ(prompter.messages(), QStringList {"Failed to Reload Rules"});
    workspace().setProfileLoaderForTesting(&RulesProfileSnapshot::load);
}

// The shared window is made with the application's services: its menu bar,
// and word of its close, when it is no longer the shared one.
TEST_F(RulesWindowControllerTest, TheSharedControllerLastsAsLongAsItsWindowAndHasTheApplicationsServices)
{
    root.makeProfile(QStringLiteral("A"));
    EXPECT_EQ(RulesWindowController::current(), nullptr);
    std::vector<bool> closedWhileShared;
    WindowServices services {alerts};
    services.makeMenuBar = [](QWidget* window) { return new QMenuBar(window); };
    services.windowClosed = [&] { closedWhileShared.push_back(RulesWindowController::current() != nullptr); };
    RulesWindowController& shared = RulesWindowController::shared(services);
    EXPECT_EQ(&RulesWindowController::shared(plain), &shared);
    EXPECT_EQ(RulesWindowController::current(), &shared);
    EXPECT_NE(qobject_cast<QMenuBar*>(shared.window()->menuWidget()), nullptr);
    QPointer<RulesWindowController> watched(&shared);
    shared.window()->close();
    EXPECT_EQ(closedWhileShared, std::vector {false});
    EXPECT_EQ(RulesWindowController::current(), nullptr);
    testing::spinUntil([&] { return watched.isNull(); });
    EXPECT_TRUE(watched.isNull());
}

TEST_F(RulesWindowControllerTest, AClosedWindowsSidebarGoesWithItAndHearsNoLaterRequest)
{
    // The shared window edits the user's rules folder (in the test's home).
    const fs::path usersRules = RulesStorageLocation::rulesRootDirectory();
    RulesLibraryStore(usersRules).createProfile(QStringLiteral("Default"));
    RulesWindowController& first = RulesWindowController::shared(plain);
    first.showWindow();
    QPointer<RulesSidebarActionHandler> firstHandler = first.sidebarController()->actionHandler();
    QPointer<RulesWindowController> watched(&first);
    first.window()->close();
    testing::spinUntil([&] { return watched.isNull(); });
    EXPECT_TRUE(firstHandler.isNull()) << "the handler went with its sidebar";

    RulesWindowController& second = RulesWindowController::shared(plain);
    second.showWindow();
    RulesNotificationCenter::shared().post(
        QLatin1String(kRulesAddRuleRequestedNotification),
        {{QLatin1String(RulesItemActionNotificationKeys::ruleSetName), QStringLiteral("Examples")}});
    ASSERT_EQ(prompter.prompts.size(), 1u) << "only the open window's sidebar asks";
    EXPECT_EQ(prompter.prompts[0].messageText, QStringLiteral("New Rule"));
    EXPECT_EQ(prompter.windows.back(), second.window());
    QPointer<RulesWindowController> last(&second);
    second.window()->close();
    testing::spinUntil([&] { return last.isNull(); });
    fs::remove_all(usersRules);
}

} // namespace
} // namespace vardun
