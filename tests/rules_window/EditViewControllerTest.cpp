// The rules editor pane against the real editor page and a real rules
// folder: cached page models per document, edits into drafts, refreshes
// after outside changes, saving with its conflict prompts, formatting,
// finding, and the display settings.

#include "editor/EditorTypes.h"
#include "editor/EditorView.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules_window/EditViewController.h"
#include "tests/rules_window/RulesWindowTestSupport.h"
#include "tests/support/EditorRenderer.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWebEngineScript>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;
using testing::RulesRoot;

// The page answers on the event loop; a busy machine may take its time.
bool spinUntil(const std::function<bool()>& done)
{
    return testing::spinUntil(done, std::chrono::seconds(60));
}

const ID kWelcome = ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")});
const ID kLogging = ID::generalRule(RulesGeneralRuleID::logging);

class EditViewControllerTest : public ::testing::Test {
protected:
    RulesRoot root;
    fs::path profile = root.makeProfile(QStringLiteral("P"));
    RulesWorkspaceModel workspace {root.libraryStore(), root.remover()};
    testing::ScriptedPrompter prompter;
    testing::ContinuingAlerts alerts;
    QWidget window;
    EditViewController* pane = nullptr;
    int beeps = 0;

    void SetUp() override
    {
        testing::keepEditorRendererRunning();
        setSystemBeepForTesting([this] { ++beeps; });
        workspace.reload();
        pane = new EditViewController(workspace, alerts, &window);
        workspace.onRemoveEditorModels = [this](const QStringList& ids) { pane->removeCachedModels(ids); };
        window.resize(700, 500);
        pane->resize(700, 500);
        window.show();
    }
    void TearDown() override
    {
        setSystemBeepForTesting({});
        Keys::editorFont().reset();
        Keys::editorFontSize().reset();
        Keys::editorTabWidth().reset();
        Keys::editorIndentStyle().reset();
    }

    RuleDocumentPtr show(const ID& id)
    {
        auto document = workspace.openDocument(id);
        pane->showDocument(document);
        return document;
    }
    QString pageText() { return pane->editorController().getText(); }
    // The key presses the page has seen, against those the view handed it.
    qint64 pageKeys()
    {
        std::optional<qint64> keys;
        pane->editorController().view()->page()->runJavaScript(
            QStringLiteral("window.editorController.getTextState().keys"), QWebEngineScript::MainWorld,
            [&](const QVariant& value) { keys = value.toLongLong(); });
        spinUntil([&] { return keys.has_value(); });
        return keys.value_or(-1);
    }
    std::optional<QString> pageModel() { return pane->editorController().getCurrentModelID(); }
    // Types into the page as the user would; the draft follows.
    bool type(const RuleDocumentPtr& document, const QString& text)
    {
        pane->editorController().replaceText(text);
        return spinUntil([&] { return document->draftText == text; });
    }
    fs::path file(const char* relative) const { return profile / relative; }
    // A save asks the page for its text and writes when the answer comes.
    bool save()
    {
        pane->saveEditingDocument();
        return spinUntil([&] { return !pane->isSavePending(); });
    }
};

TEST_F(EditViewControllerTest, ShowingADocumentLoadsItsTextOnceIntoACachedModel)
{
    const auto document = show(kWelcome);
    ASSERT_TRUE(document->modelID);
    EXPECT_EQ(pageText(), document->savedText);
    EXPECT_EQ(pageModel(), document->modelID);
    EXPECT_EQ(pane->loadedContentGeneration(), document->contentGeneration);

    const auto model = document->modelID;
    pane->showDocument(document);
    EXPECT_EQ(document->modelID, model) << "in step: nothing sent";
    EXPECT_EQ(pageModel(), model);
}

TEST_F(EditViewControllerTest, SwitchingBackRestoresTheCachedModelWithItsEdits)
{
    const auto welcome = show(kWelcome);
    ASSERT_TRUE(type(welcome, QStringLiteral("edited = true\n")));
    const auto welcomeModel = welcome->modelID;
    const auto logging = show(kLogging);
    EXPECT_EQ(pageText(), logging->savedText);
    EXPECT_NE(pageModel(), welcomeModel);

    pane->showDocument(welcome);
    EXPECT_EQ(welcome->modelID, welcomeModel);
    EXPECT_EQ(pageModel(), welcomeModel);
    EXPECT_EQ(pageText(), QStringLiteral("edited = true\n"));
    EXPECT_EQ(welcome->draftText, QStringLiteral("edited = true\n"));
}

TEST_F(EditViewControllerTest, ARefreshLoadsAnOutsideChangeUnlessEditsConflict)
{
    const auto document = show(kWelcome);
    const auto model = document->modelID;
    RulesRoot::replace(file("Examples/Welcome.toml"), "# from outside\n");
    workspace.reload();
    pane->refreshDocument();
    EXPECT_EQ(pageText(), QStringLiteral("# from outside\n"));
    EXPECT_NE(document->modelID, model) << "new content, new model";

    ASSERT_TRUE(type(document, QStringLiteral("mine = 1\n")));
    RulesRoot::replace(file("Examples/Welcome.toml"), "# outside again\n");
    workspace.reload();
    pane->refreshDocument();
    ASSERT_TRUE(document->backingIssue);
    EXPECT_EQ(document->backingIssue->kind, RuleDocumentBackingIssue::Kind::conflict);
    EXPECT_EQ(pageText(), QStringLiteral("mine = 1\n"));
}

TEST_F(EditViewControllerTest, SavingWritesTheEditorText)
{
    const auto document = show(kWelcome);
    ASSERT_TRUE(type(document, QStringLiteral("saved = 1\n")));
    ASSERT_TRUE(save());
    EXPECT_EQ(RulesRoot::read(file("Examples/Welcome.toml")), "saved = 1\n");
    EXPECT_FALSE(document->hasUnsavedChanges());
    EXPECT_TRUE(prompter.alerts.empty());
}

// Save right after a burst of typing, the page's change notices still on
// their way or held back: the file gets exactly what the editor shows, and
// the document is clean exactly when the file and the editor agree, also
// once the late notices have come.
TEST_F(EditViewControllerTest, SavingRightAfterTypingWritesWhatTheEditorShows)
{
    const auto document = show(kWelcome);
    QWidget* keys = pane->editorController().view()->webView()->focusProxy();
    ASSERT_NE(keys, nullptr);
    QApplication::setActiveWindow(&window);
    pane->editorController().focus();
    EditorScriptMessageRouter* router = pane->editorController().view()->messageRouter();
    struct Case {
        const char* name;
        bool held; // the notices held back until after the save
        const char* typed;
    };
    const Case cases[] = {
        {"notices on their way", false, "burst = 1"},
        {"notices held back", true, "late = 2"},
        {"again, held back", true, "x"},
    };
    for (const Case& c : cases) {
        router->setHeldForTesting(c.held);
        QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(keys, Qt::Key_Return);
        QTest::keyClicks(keys, QString::fromUtf8(c.typed));
        if (c.held) // the keys have reached the page; their notices have not reached the pane
            ASSERT_TRUE(spinUntil([&] { return pageText().endsWith(QString::fromUtf8(c.typed)); })) << c.name;
        ASSERT_TRUE(save()) << c.name;
        // The save waited for keys still on their way; it can only if the
        // view counts every key it hands over as the page does.
        EXPECT_EQ(pageKeys(), pane->editorController().view()->webView()->keysSent()) << c.name;
        const QString shown = pageText();
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.typed))) << c.name;
        EXPECT_EQ(QString::fromStdString(RulesRoot::read(file("Examples/Welcome.toml"))), shown) << c.name;
        EXPECT_FALSE(document->hasUnsavedChanges()) << c.name;
        router->setHeldForTesting(false);
        QTest::qWait(200);
        EXPECT_FALSE(document->hasUnsavedChanges()) << c.name << ": the late notices leave it clean";
        EXPECT_EQ(document->draftText, shown) << c.name;
    }
    EXPECT_TRUE(prompter.alerts.empty());
}

TEST_F(EditViewControllerTest, AFileChangedOnDiskAsksBeforeSaving)
{
    struct Case {
        const char* name;
        int answer;
        std::string onDisk;
        const char* draft;
    };
    const Case cases[] = {
        {"Overwrite", testing::kFirstButton, "mine = 1\n", "mine = 1\n"},
        {"Discard Changes", testing::kFirstButton + 1, "# theirs\n", "# theirs\n"},
        {"Cancel", testing::kFirstButton + 2, "# theirs\n", "mine = 1\n"},
    };
    for (const Case& c : cases) {
        RulesRoot::replace(file("Examples/Welcome.toml"), "# start\n");
        workspace.reload();
        const auto document = show(kWelcome);
        ASSERT_TRUE(type(document, QStringLiteral("mine = 1\n"))) << c.name;
        RulesRoot::replace(file("Examples/Welcome.toml"), "# theirs\n");
        prompter.alerts.clear();
        prompter.answers = {c.answer};

        ASSERT_TRUE(save()) << c.name;
        ASSERT_EQ(prompter.alerts.size(), 1u) << c.name;
        EXPECT_EQ(prompter.alerts[0].messageText, QStringLiteral("File Changed on Disk")) << c.name;
        EXPECT_EQ(
            prompter.alerts[0].buttons,
            (QStringList {QStringLiteral("Overwrite"), QStringLiteral("Discard Changes"), QStringLiteral("Cancel")}));
        EXPECT_EQ(RulesRoot::read(file("Examples/Welcome.toml")), c.onDisk) << c.name;
        EXPECT_EQ(document->draftText, QString::fromUtf8(c.draft)) << c.name;
        EXPECT_EQ(pageText(), QString::fromUtf8(c.draft)) << c.name;
        workspace.closeAllDocuments();
    }
}

TEST_F(EditViewControllerTest, AFileDeletedOnDiskIsRecreatedWhenAsked)
{
    const auto document = show(kWelcome);
    ASSERT_TRUE(type(document, QStringLiteral("mine = 1\n")));
    fs::remove(file("Examples/Welcome.toml"));
    workspace.reload();
    ASSERT_TRUE(document->backingIssue);
    prompter.answers = {testing::kFirstButton};

    ASSERT_TRUE(save());
    ASSERT_EQ(prompter.alerts.size(), 1u) << "asked before any write";
    EXPECT_EQ(prompter.alerts[0].messageText, QStringLiteral("File Deleted on Disk"));
    EXPECT_EQ(prompter.alerts[0].buttons, (QStringList {QStringLiteral("Recreate"), QStringLiteral("Cancel")}));
    EXPECT_EQ(RulesRoot::read(file("Examples/Welcome.toml")), "mine = 1\n");
    EXPECT_FALSE(document->backingIssue);
}

TEST_F(EditViewControllerTest, AnUnreadableFileIsSavedWithoutAsking)
{
    const auto document = show(kWelcome);
    ASSERT_TRUE(type(document, QStringLiteral("mine = 1\n")));
    document->setBackingIssue(RuleDocumentBackingIssue::unreadable(document->fileURL, QStringLiteral("bad")));
    ASSERT_TRUE(save());
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(RulesRoot::read(file("Examples/Welcome.toml")), "mine = 1\n");
}

TEST_F(EditViewControllerTest, AnotherSaveFailureIsShownAndTheEditsStay)
{
    const auto document = show(kWelcome);
    ASSERT_TRUE(type(document, QStringLiteral("mine = 1\n")));
    fs::remove_all(file("Examples"));
    fs::create_directories(file("Examples/Welcome.toml"));
    document->clearBackingIssue();

    ASSERT_TRUE(save());
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].messageText, QStringLiteral("Unable to Save"));
    EXPECT_EQ(prompter.alerts[0].style, AlertStyle::critical);
    EXPECT_FALSE(prompter.alerts[0].informativeText.isEmpty());
    EXPECT_TRUE(document->hasUnsavedChanges());
}

TEST_F(EditViewControllerTest, FormattingChangesOnlyWhatIsNotFormattedAndBeepsOnBadTOML)
{
    const auto document = show(kWelcome);
    ASSERT_TRUE(type(document, QStringLiteral("a   =   1\n")));
    pane->formatText();
    ASSERT_TRUE(spinUntil([&] { return document->draftText == QStringLiteral("a = 1\n"); }));
    const auto generation = document->contentGeneration;
    pane->formatText();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(document->contentGeneration, generation) << "already formatted";

    ASSERT_TRUE(type(document, QStringLiteral("[broken\n")));
    pane->formatText();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(pageText(), QStringLiteral("[broken\n"));
}

TEST_F(EditViewControllerTest, UseSelectionForFindDropsOneTrailingLineBreak)
{
    show(kWelcome);
    QAction useSelection;
    useSelection.setProperty(kMenuItemTagProperty, 7);
    struct Case {
        const char* text;
        const char* searched;
    };
    // The page keeps line feeds only (carriage returns are the table below).
    const Case cases[] = {{"match\n", "match"}, {"\n", "\n"}};
    for (const Case& c : cases) {
        pane->editorController().replaceText(QString::fromUtf8(c.text) + QStringLiteral("tail"));
        pane->editorController().view()->setFocus();
        // Select the text before "tail" in the page.
        ASSERT_GT(pane->editorController().searchContent(QString::fromUtf8(c.text), true, false, false, 10, true).total,
                  0);
        pane->findBarController().hideFindBar();
        pane->performFindPanelAction(&useSelection);
        EXPECT_EQ(pane->findBarController().searchField()->text(), QString::fromUtf8(c.searched)) << c.text;
    }
    pane->editorController().replaceText(QStringLiteral("nothing selected"));
    const int before = beeps;
    pane->performFindPanelAction(&useSelection);
    EXPECT_EQ(beeps, before + 1);
}

TEST_F(EditViewControllerTest, FindCommandsAreEnabledByTheirTags)
{
    auto item = [](const char* selector, int tag) {
        auto* action = new QAction();
        action->setProperty(kMenuItemSelectorProperty, QString::fromUtf8(selector));
        action->setProperty(kMenuItemTagProperty, tag);
        return std::unique_ptr<QAction>(action);
    };
    for (int tag = -1; tag <= 9; ++tag) {
        const bool enabled = tag == 1 || tag == 2 || tag == 3 || tag == 7;
        EXPECT_EQ(pane->validateMenuItem(item("performFindPanelAction:", tag).get()), enabled) << tag;
    }
    EXPECT_TRUE(pane->validateMenuItem(item("saveDocument:", 0).get()));
    EXPECT_TRUE(pane->validateMenuItem(item("formatDocument:", 0).get()));
    EXPECT_TRUE(pane->validateMenuItem(item("centerSelectionInVisibleArea:", 0).get()));
}

TEST_F(EditViewControllerTest, DisplayOptionsFollowTheSettingsThatChanged)
{
    EditorDisplayOptionsWatcher watcher;
    int changes = 0;
    auto subscription = watcher.changesPublisher().sink([&](const std::monostate&) { ++changes; });
    watcher.startObserving();
    const EditorOptions defaults = watcher.editorOptions();
    // The stored default, "Menlo", is not installed: the desktop's
    // fixed-width font is drawn.
    EXPECT_EQ(defaults.at(RemoteEditorOptionKey::fontFamily).toString(),
              QLatin1Char('"') + QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family()
                  + QStringLiteral("\", monospace"));
    EXPECT_EQ(defaults.at(RemoteEditorOptionKey::insertSpaces).toBool(), true);

    Keys::editorFontSize().set(FontSize(13));
    EXPECT_EQ(changes, 0) << "the value it had";
    Keys::editorFont().set(QStringLiteral("DejaVu Sans Mono"));
    Keys::editorTabWidth().set(IndentSize(2));
    EXPECT_EQ(changes, 2);
    const EditorOptions options = watcher.editorOptions();
    EXPECT_EQ(options.at(RemoteEditorOptionKey::fontFamily).toString(),
              QStringLiteral("\"DejaVu Sans Mono\", monospace"));
    EXPECT_EQ(options.at(RemoteEditorOptionKey::tabSize).toInteger(), 2);
    EXPECT_EQ(options.size(), 5u);
    Keys::editorIndentWidth().set(IndentSize(8));
    EXPECT_EQ(changes, 2) << "only formatting reads the indent width";
}

TEST_F(EditViewControllerTest, FormattingUsesTheIndentWidthAndTabs)
{
    const auto document = show(kWelcome);
    Keys::editorIndentStyle().set(IndentStyle::tab);
    // Too long for one line of 100: one element a line, indented.
    const QString text = QStringLiteral("hosts = [\"%1\", \"%1\", \"%1\"]\n").arg(QString(40, QLatin1Char('x')));
    ASSERT_TRUE(type(document, text));
    pane->formatText();
    ASSERT_TRUE(spinUntil([&] { return document->draftText != text; }));
    EXPECT_TRUE(document->draftText.contains(QLatin1Char('\t'))) << document->draftText.toStdString();
}

TEST_F(EditViewControllerTest, AClosedDocumentsModelLeavesThePage)
{
    const auto welcome = show(kWelcome);
    const auto model = *welcome->modelID;
    show(kLogging);
    fs::remove(file("Examples/Welcome.toml"));
    workspace.reload();
    EXPECT_FALSE(pane->modelContentGenerations().contains(model));
    EXPECT_FALSE(pane->editorController().restoreCachedModel(model));
}

TEST_F(EditViewControllerTest, APageThatCannotLoadKeepsThePreviousDocument)
{
    const auto welcome = show(kWelcome);
    testing::TemporaryDirectory empty;
    setEditorResourceBundlePathForTesting(QString::fromStdString(empty.path().string()));
    EditViewController other(workspace, alerts, &window);
    other.showDocument(welcome);
    setEditorResourceBundlePathForTesting(QString());
    EXPECT_FALSE(other.editingDocument());
    EXPECT_FALSE(other.editorController().isRemoteEdtiorLoaded());
}

} // namespace
} // namespace vardun
