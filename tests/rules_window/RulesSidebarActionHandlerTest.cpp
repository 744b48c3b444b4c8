// The sidebar's changes of the rules library against a real rules folder:
// name prompts, the common end of a change (expansion, reload, selection),
// enabling, copy, paste and import, reordering and moving with the conflict
// sheet, deleting with its confirmation, restoring a general file.

#include "foundation/widgets/SystemBeep.h"
#include "rules/RulesFileTransaction.h"
#include "rules/RulesStateFiles.h"
#include "rules_window/RulesSidebarActionHandler.h"
#include "tests/rules_window/RulesWindowTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;
using testing::RulesRoot;

class RulesSidebarActionHandlerTest : public ::testing::Test {
protected:
    RulesRoot root;
    fs::path profile = root.makeProfile(QStringLiteral("P"));
    RulesWorkspaceModel workspace {root.libraryStore(), root.remover()};
    RulesOutlineViewModel outline {workspace.documentStore()};
    testing::ScriptedPrompter prompter;
    QWidget window;
    RulesSidebarActionHandler handler {workspace, outline, &window};
    QList<QList<ID>> selections;
    QSet<QString> expanded {QStringLiteral("Other")};
    int beeps = 0;
    AnyCancellable rebuilds;

    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        rebuilds = workspace.snapshots().sink(
            [this](const RulesWorkspaceSnapshot& snapshot) { outline.rebuild(snapshot.profile); });
        handler.onSelectItems = [this](const QList<ID>& ids) { selections.append(ids); };
        handler.onUpdateExpandedRuleSets = [this](const auto& change) { expanded = change(expanded); };
        workspace.reload();
    }
    void TearDown() override { setSystemBeepForTesting({}); }

    RulesOutlineItemPtr item(const ID& id) const { return outline.item(id); }
    RulesOutlineItemPtr ruleSet(const char* name) const { return item(ID::ruleSet(QString::fromUtf8(name))); }
    RulesOutlineItemPtr rule(const char* ruleSet, const char* name) const
    {
        return item(ID::rule({QString::fromUtf8(ruleSet), QString::fromUtf8(name)}));
    }
    QStringList ruleSetTitles() const
    {
        QStringList titles;
        for (const auto& item : outline.category(RulesSidebarCategoryKey::ruleSets)->items)
            titles.append(item->title);
        return titles;
    }
    void makeRuleSets(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            RulesRoot::replace(profile / name / "r.toml", "r = 1\n");
        workspace.reload();
    }
};

TEST_F(RulesSidebarActionHandlerTest, ANamePromptCreatesOnlyATrimmedConfirmedName)
{
    prompter.names = {{testing::kFirstButton, QStringLiteral("   ")},
                      {testing::kFirstButton + 1, QStringLiteral("Ignored")},
                      {testing::kFirstButton, QStringLiteral("  Mine \n")}};
    handler.promptForNewRuleSet();
    handler.promptForNewRuleSet();
    EXPECT_TRUE(selections.isEmpty());
    EXPECT_TRUE(prompter.alerts.empty()) << "nothing to report";
    handler.promptForNewRuleSet();
    ASSERT_EQ(prompter.prompts.size(), 3u);
    EXPECT_EQ(prompter.prompts[0], (RulesNamePrompt {QStringLiteral("New Rule Set"),
                                                     {QStringLiteral("Create"), QStringLiteral("Cancel")},
                                                     QString(),
                                                     QStringLiteral("Rule Set Name")}));
    EXPECT_TRUE(fs::is_directory(profile / "Mine"));
    EXPECT_EQ(selections, (QList<QList<ID>> {{ID::ruleSet(QStringLiteral("Mine"))}}));
    EXPECT_TRUE(ruleSet("Mine")) << "reloaded before selecting";
}

TEST_F(RulesSidebarActionHandlerTest, CreatingARuleExpandsItsRuleSetAndSelectsIt)
{
    prompter.names = {{testing::kFirstButton, QStringLiteral("New One")}};
    handler.promptForNewRule(ruleSet("Examples"));
    EXPECT_EQ(prompter.prompts[0].placeholder, QStringLiteral("Rule Name"));
    EXPECT_TRUE(fs::exists(profile / "Examples/New One.toml"));
    EXPECT_TRUE(expanded.contains(QStringLiteral("Examples")));
    EXPECT_EQ(selections.back(), (QList<ID> {ID::rule({QStringLiteral("Examples"), QStringLiteral("New One")})}));
    handler.promptForNewRule(rule("Examples", "Welcome"));
    EXPECT_EQ(prompter.prompts.size(), 1u) << "only for a rule set";
}

TEST_F(RulesSidebarActionHandlerTest, RenamingARuleSetCarriesItsExpansionOver)
{
    makeRuleSets({"Other"});
    prompter.names = {{testing::kFirstButton, QStringLiteral("Renamed")},
                      {testing::kFirstButton, QStringLiteral("Second")}};
    handler.promptToRenameRuleSet(ruleSet("Other"));
    EXPECT_EQ(prompter.prompts[0].text, QStringLiteral("Other"));
    EXPECT_EQ(expanded, (QSet<QString> {QStringLiteral("Renamed")}));
    handler.promptToRenameRuleSet(ruleSet("Examples"));
    EXPECT_EQ(expanded, (QSet<QString> {QStringLiteral("Renamed")})) << "a collapsed one changes nothing";
    EXPECT_EQ(selections.back(), (QList<ID> {ID::ruleSet(QStringLiteral("Second"))}));
}

TEST_F(RulesSidebarActionHandlerTest, FailuresAreShownUnderTheOperationsTitle)
{
    handler.createRuleSet(QStringLiteral("Examples"));
    handler.duplicateRule(rule("Examples", "Welcome"));
    fs::remove_all(profile);
    workspace.reload();
    ASSERT_FALSE(workspace.profileStore());
    handler.createRuleSet(QStringLiteral("X"));
    EXPECT_EQ(prompter.messages(), (QStringList {"Failed to create Rule Set", "Failed to create Rule Set"}));
    EXPECT_EQ(prompter.alerts[0].informativeText, QStringLiteral("Rule Set already exists: Examples"));
    EXPECT_EQ(prompter.alerts[1].informativeText, QStringLiteral("No rules profile is available"));
    EXPECT_EQ(prompter.alerts[1].style, AlertStyle::critical);
}

TEST_F(RulesSidebarActionHandlerTest, AnAddRuleRequestPromptsForANamedRuleSetOnly)
{
    const QString key = QLatin1String(RulesItemActionNotificationKeys::ruleSetName);
    const QString name = QLatin1String(kRulesAddRuleRequestedNotification);
    RulesNotificationCenter::shared().post(name, {{key, QStringLiteral("Nope")}});
    RulesNotificationCenter::shared().post(name, {});
    EXPECT_TRUE(prompter.prompts.empty());
    RulesNotificationCenter::shared().post(name, {{key, QStringLiteral("Examples")}});
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].messageText, QStringLiteral("New Rule"));
}

TEST_F(RulesSidebarActionHandlerTest, EnablingSendsEveryKindInOneCallAndNothingBeeps)
{
    handler.setItemsEnabled({}, false);
    EXPECT_EQ(beeps, 1);
    handler.setItemsEnabled(
        {item(ID::generalRule(RulesGeneralRuleID::logging)), ruleSet("Examples"), rule("Examples", "Welcome")}, false);
    EXPECT_FALSE(readProfileState(profile).loggingEnabled);
    const RuleSetState state = readRuleSetState(profile / "Examples");
    EXPECT_FALSE(state.isEnabled);
    EXPECT_TRUE(state.disabledRuleNames.contains(QStringLiteral("Welcome")));
    EXPECT_FALSE(ruleSet("Examples")->isEnabled) << "reloaded";
    EXPECT_TRUE(selections.isEmpty());
}

TEST_F(RulesSidebarActionHandlerTest, CopyPutsFileURLsOnTheClipboard)
{
    auto noFile = std::make_shared<RulesOutlineItem>(ID::ruleSet(QStringLiteral("x")));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    handler.copyItems({noFile});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    handler.copyItems({rule("Examples", "Welcome"), ruleSet("Examples")});
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
              (QList<QUrl> {QUrl::fromLocalFile(pathText(profile / "Examples/Welcome.toml")),
                            QUrl::fromLocalFile(pathText(profile / "Examples"))}));
}

TEST_F(RulesSidebarActionHandlerTest, PasteImportsOnlyRuleFiles)
{
    testing::TemporaryDirectory outside;
    const auto put = [&](std::initializer_list<const char*> names) {
        QList<QUrl> urls;
        for (const char* name : names)
            urls.append(QUrl::fromLocalFile(pathText(outside.path() / name)));
        auto* data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
    };
    RulesRoot::replace(outside.path() / "STATE.TOML", "state = 1\n");
    RulesRoot::replace(outside.path() / "Rule.TOML", "rule = 1\n");
    RulesRoot::replace(outside.path() / ".hidden.toml", "hidden = 1\n");

    put({".hidden.toml"});
    EXPECT_TRUE(handler.canPaste(ruleSet("Examples")));
    handler.pasteRules(ruleSet("Examples"));
    EXPECT_EQ(beeps, 1) << "pasting a hidden file beeps";

    put({"STATE.TOML", "Rule.TOML"});
    EXPECT_FALSE(handler.canPaste(rule("Examples", "Welcome")));
    handler.pasteRules(ruleSet("Examples"));
    EXPECT_EQ(RulesRoot::read(profile / "Examples/Rule.toml"), "rule = 1\n");
    EXPECT_FALSE(fs::exists(profile / "Examples/STATE.toml"));
    EXPECT_TRUE(expanded.contains(QStringLiteral("Examples")));
    EXPECT_TRUE(selections.isEmpty());
}

TEST_F(RulesSidebarActionHandlerTest, AnUnreadableOrOversizedFileImportsNothing)
{
    testing::TemporaryDirectory outside;
    RulesRoot::replace(outside.path() / "a.toml", "a = 1\n");
    RulesRoot::replace(outside.path() / "b.toml", "\xff\xfe");
    {
        std::ofstream big(outside.path() / "big.toml", std::ios::binary);
        big << std::string(kMaxImportedRuleFileSize + 1, '#');
    }
    const auto url = [&](const char* name) { return QUrl::fromLocalFile(pathText(outside.path() / name)); };

    handler.importRuleFiles({url("a.toml"), url("b.toml")}, ruleSet("Examples"));
    handler.importRuleFiles({url("big.toml")}, ruleSet("Examples"));
    EXPECT_EQ(prompter.messages(), (QStringList {"Failed to import rules", "Failed to import rules"}));
    EXPECT_EQ(prompter.alerts[0].informativeText, QStringLiteral("The file “b.toml” is not UTF-8 text."));
    EXPECT_EQ(prompter.alerts[1].informativeText,
              QStringLiteral("Rule file is too large to import (more than 10 MiB): big.toml"));
    EXPECT_FALSE(fs::exists(profile / "Examples/a.toml")) << "nothing when one fails";

    handler.importRuleFiles({url("notes.txt")}, ruleSet("Examples"));
    EXPECT_EQ(beeps, 1);
}

TEST_F(RulesSidebarActionHandlerTest, WhatIsNotAReadableRegularFileIsRefusedForWhatItIs)
{
    testing::TemporaryDirectory outside;
    ASSERT_EQ(::mkfifo((outside.path() / "pipe.toml").c_str(), 0600), 0) << "nobody writes to it";
    fs::create_directory(outside.path() / "folder.toml");
    RulesRoot::replace(outside.path() / "locked.toml", "locked = 1\n");
    fs::permissions(outside.path() / "locked.toml", fs::perms::none);
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"pipe.toml", "it is not a regular file"},
        {"folder.toml", "it is not a regular file"},
        {"locked.toml", "you don’t have permission to view it"},
        {"gone.toml", "there is no such file"},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.name) == "locked.toml" && ::geteuid() == 0)
            continue; // permissions do not hold for root
        prompter.alerts.clear();
        handler.importRuleFiles({QUrl::fromLocalFile(pathText(outside.path() / c.name))}, ruleSet("Examples"));
        ASSERT_EQ(prompter.messages(), QStringList {"Failed to import rules"}) << c.name;
        EXPECT_EQ(prompter.alerts[0].informativeText, QStringLiteral("The file “%1” couldn’t be opened because %2.")
                                                          .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.reason)))
            << c.name;
    }
    fs::permissions(outside.path() / "locked.toml", fs::perms::owner_all);
}

TEST_F(RulesSidebarActionHandlerTest, ReorderingRuleSetsMovesTheDraggedOnesToTheIndex)
{
    fs::remove_all(profile / "Examples");
    makeRuleSets({"A", "B", "C", "D"});
    struct Case {
        std::vector<const char*> dragged;
        qsizetype index;
        QStringList order;
    };
    const Case cases[] = {
        {{"D", "B"}, 1, {"A", "B", "D", "C"}},
        {{"A", "C"}, 4, {"B", "D", "A", "C"}},
        {{"A", "C"}, -1, {"B", "D", "A", "C"}},
        {{"B"}, 2, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        workspace.profileStore()->reorderRuleSets({"A", "B", "C", "D"});
        workspace.reload();
        RulesSidebarActionHandler::Items items;
        QList<ID> expected;
        for (const char* name : c.dragged) {
            items.push_back(ruleSet(name));
            expected.append(ID::ruleSet(QString::fromUtf8(name)));
        }
        ASSERT_TRUE(handler.reorderRuleSets(items, c.index));
        EXPECT_EQ(ruleSetTitles(), c.order) << c.index;
        EXPECT_EQ(selections.back(), expected);
    }
    EXPECT_FALSE(handler.reorderRuleSets({ruleSet("A"), rule("A", "r")}, 0)) << "a mix is refused";
    EXPECT_TRUE(prompter.alerts.empty());
}

TEST_F(RulesSidebarActionHandlerTest, ReorderingRulesNeedsRulesOfThatRuleSet)
{
    RulesRoot::replace(profile / "Examples/Second.toml", "s = 1\n");
    makeRuleSets({"Other"});
    EXPECT_FALSE(handler.reorderRules({rule("Other", "r")}, ruleSet("Examples"), 0));
    ASSERT_TRUE(handler.reorderRules({rule("Examples", "Welcome")}, ruleSet("Examples"), -1));
    EXPECT_EQ(readRuleSetState(profile / "Examples").ruleOrder, (QStringList {"Second", "Welcome"}));
}

TEST_F(RulesSidebarActionHandlerTest, MovingIntoARuleSetWithTheSameNameAsks)
{
    makeRuleSets({"Y"});
    RulesRoot::replace(profile / "X/r.toml", "mine = 1\n");
    RulesRoot::replace(profile / "X/s.toml", "s = 1\n");
    workspace.reload();
    const auto yDocument = workspace.openDocument(ID::rule({QStringLiteral("Y"), QStringLiteral("r")}));
    yDocument->updateDraftText(QStringLiteral("edited"));

    prompter.answers = {testing::kFirstButton + 2};
    EXPECT_FALSE(handler.moveRules({rule("X", "r")}, ruleSet("Y"), std::nullopt));
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].messageText, QStringLiteral("An item named “r.toml” already exists in “Y”."));
    EXPECT_EQ(prompter.alerts[0].informativeText,
              QStringLiteral("Do you want to replace it with the one you’re moving? Replacing them will discard "
                             "unsaved changes in the destination items."));
    EXPECT_TRUE(fs::exists(profile / "X/r.toml")) << "cancelled: nothing moved";

    prompter.answers = {testing::kFirstButton + 1};
    ASSERT_TRUE(handler.moveRules({rule("X", "r"), rule("X", "s")}, ruleSet("Y"), std::nullopt));
    EXPECT_EQ(RulesRoot::read(profile / "Y/r.toml"), "mine = 1\n");
    EXPECT_FALSE(workspace.documentStore().contains(yDocument.get())) << "the replaced document is closed";
    EXPECT_TRUE(expanded.contains(QStringLiteral("Y")));
    EXPECT_EQ(selections.back().size(), 2);
}

TEST_F(RulesSidebarActionHandlerTest, SeveralConflictsAreAskedAboutOnceAndKeepBothKeepsThem)
{
    makeRuleSets({"Y", "X"});
    RulesRoot::replace(profile / "Y/s.toml", "ys = 1\n");
    RulesRoot::replace(profile / "X/s.toml", "xs = 1\n");
    RulesRoot::replace(profile / "X/t.toml", "xt = 1\n");
    workspace.reload();
    prompter.answers = {testing::kFirstButton};
    ASSERT_TRUE(handler.moveRules({rule("X", "r"), rule("X", "s"), rule("X", "t")}, ruleSet("Y"), 0));
    EXPECT_EQ(prompter.alerts[0].messageText, QStringLiteral("Some items already exist in “Y”."));
    EXPECT_TRUE(prompter.alerts[0].informativeText.startsWith(QStringLiteral("2 items you’re moving")));
    EXPECT_EQ(RulesRoot::read(profile / "Y/s.toml"), "ys = 1\n");
    EXPECT_EQ(RulesRoot::read(profile / "Y/s Copy.toml"), "xs = 1\n");

    prompter.alerts.clear();
    EXPECT_TRUE(handler.moveRules({rule("Y", "t")}, ruleSet("Y"), 0));
    EXPECT_TRUE(prompter.alerts.empty()) << "a rule moved within its rule set is no conflict";
}

TEST_F(RulesSidebarActionHandlerTest, DeleteTextsCountWhatIsDeleted)
{
    auto make = [](const char* name, bool withRule) {
        auto item = RulesOutlineItem::makeRuleSet(QString::fromUtf8(name), true);
        if (withRule)
            item->children.insert(std::make_shared<RulesOutlineItem>(ID::rule({item->title, QStringLiteral("r")})));
        return item;
    };
    auto aRule = [](const char* name) {
        auto item = std::make_shared<RulesOutlineItem>(ID::rule({QStringLiteral("S"), QString::fromUtf8(name)}));
        item->title = QString::fromUtf8(name);
        return item;
    };
    using Texts = std::pair<QString, QString>;
    const auto texts = &RulesSidebarActionHandler::deleteAlertTexts;
    EXPECT_EQ(texts({make("Empty", false)}, {}, false), (Texts {"Delete \"Empty\"?", ""}));
    EXPECT_EQ(texts({make("Full", true)}, {}, false),
              (Texts {"Delete \"Full\"?", "The rules inside this rule set will also be deleted."}));
    EXPECT_EQ(texts({make("A", false), make("B", false)}, {aRule("r")}, false),
              (Texts {"Delete 2 Rule Sets and 1 Rule?", "The rules inside the rule sets will also be deleted."}));
    EXPECT_EQ(texts({make("A", true), make("B", false)}, {}, false),
              (Texts {"Delete 2 Rule Sets?", "The rules inside these rule sets will also be deleted."}));
    EXPECT_EQ(texts({}, {aRule("r")}, true),
              (Texts {"Delete \"r\"?", "Unsaved changes in the selected items will be discarded."}));
    EXPECT_EQ(texts({}, {aRule("r"), aRule("s")}, false), (Texts {"Delete 2 Rules?", ""}));
}

TEST_F(RulesSidebarActionHandlerTest, DeletingMovesToTheTrashOnceConfirmed)
{
    makeRuleSets({"Other"});
    handler.deleteItems({item(ID::generalRule(RulesGeneralRuleID::logging))});
    EXPECT_EQ(beeps, 1) << "general rules are never deleted";

    const auto document = workspace.openDocument(ID::rule({QStringLiteral("Other"), QStringLiteral("r")}));
    prompter.answers = {testing::kFirstButton + 1};
    handler.deleteItems({ruleSet("Other")});
    EXPECT_TRUE(fs::exists(profile / "Other"));

    prompter.answers = {testing::kFirstButton};
    handler.deleteItems({ruleSet("Other"), rule("Other", "r")});
    EXPECT_EQ(prompter.alerts.back().buttons, (QStringList {"Move to Trash", "Cancel"}));
    EXPECT_FALSE(fs::exists(profile / "Other"));
    EXPECT_TRUE(fs::exists(root.trash / "1" / "Other" / "r.toml")) << "the rule set alone went, its rule with it";
    EXPECT_FALSE(workspace.documentStore().contains(document.get()));
    EXPECT_FALSE(expanded.contains(QStringLiteral("Other")));
}

TEST_F(RulesSidebarActionHandlerTest, RestoringAGeneralFileWritesItsTemplate)
{
    const auto logging = item(ID::generalRule(RulesGeneralRuleID::logging));
    RulesRoot::replace(profile / "logging.toml", "mine = 1\n");
    workspace.reload();
    handler.restoreGeneralRuleToDefault(logging);
    EXPECT_EQ(QString::fromStdString(RulesRoot::read(profile / "logging.toml")),
              rulesGeneralRuleTemplate(RulesGeneralRuleID::logging));
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(selections.back(), (QList<ID> {logging->id}));
    // A mis-click is undone from the Trash.
    EXPECT_EQ(root.removals, 1);
    EXPECT_EQ(RulesRoot::read(root.trash / "1" / "logging.toml"), "mine = 1\n");

    // A file that is gone is simply written: nothing to keep.
    fs::remove(profile / "logging.toml");
    workspace.reload();
    handler.restoreGeneralRuleToDefault(logging);
    EXPECT_EQ(QString::fromStdString(RulesRoot::read(profile / "logging.toml")),
              rulesGeneralRuleTemplate(RulesGeneralRuleID::logging));
    EXPECT_EQ(root.removals, 1);

    const auto document = workspace.openDocument(logging->id);
    document->updateDraftText(QStringLiteral("edited"));
    prompter.answers = {testing::kFirstButton + 1};
    handler.restoreGeneralRuleToDefault(logging);
    EXPECT_EQ(prompter.alerts.back().messageText, QStringLiteral("Restore “Logging” to Default?"));
    EXPECT_EQ(prompter.alerts.back().buttons, (QStringList {"Discard Changes", "Cancel"}));
    EXPECT_EQ(prompter.alerts.back().destructiveButton, 0) << "Discard Changes";
    EXPECT_EQ(document->draftText, QStringLiteral("edited"));

    handler.restoreGeneralRuleToDefault(ruleSet("Examples"));
    EXPECT_EQ(beeps, 1);
}

TEST_F(RulesSidebarActionHandlerTest, AFailedRestoreIsRolledBackAndShown)
{
    RulesRoot::replace(profile / "logging.toml", "mine = 1\n");
    workspace.reload();
    RulesFileTransaction::setStepHookForTesting([](const char* step) {
        if (std::string(step) == "commit")
            throw std::runtime_error("the Trash is full");
    });
    handler.restoreGeneralRuleToDefault(item(ID::generalRule(RulesGeneralRuleID::logging)));
    RulesFileTransaction::setStepHookForTesting({});
    ASSERT_EQ(prompter.messages(), QStringList {"Failed to restore default"});
    EXPECT_EQ(prompter.alerts[0].informativeText, QStringLiteral("the Trash is full"));
    EXPECT_EQ(RulesRoot::read(profile / "logging.toml"), "mine = 1\n");
    EXPECT_FALSE(fs::exists(root.trash)) << "nothing went to the Trash";
}

} // namespace
} // namespace vardun
