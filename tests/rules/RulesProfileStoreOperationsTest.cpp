#include "rules/RulesError.h"
#include "rules/RulesProfileStore.h"
#include "tests/rules/RulesProfileStoreFixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::folderContents;
using testing::ProfileFolder;
using testing::readText;
using testing::rulesErrorOf;
using testing::writeText;

TEST(RulesProfileStoreRuleSets, CreatingKeepsTheOrderTheUserChose)
{
    struct Case {
        const char* storedOrder; // profile state.toml, or none
        QStringList expected;
    };
    const Case cases[] = {
        {nullptr, {"A", "b", "c"}},
        {"[rulesets]\norder = [\"c\", \"A\"]\n", {"c", "A", "b"}},
        // Once stored, even a sorted order is the user's: the new one goes last.
        {"[rulesets]\norder = [\"A\", \"c\"]\n", {"A", "c", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedOrder ? c.storedOrder : "none");
        ProfileFolder folder;
        folder.makeRuleSet("A");
        folder.makeRuleSet("c");
        if (c.storedOrder)
            writeText(folder.profile / "state.toml", c.storedOrder);
        EXPECT_EQ(folder.store.createRuleSet("b"), QStringLiteral("b"));
        EXPECT_EQ(folder.profileState().ruleSetOrder, c.expected);
        EXPECT_EQ(folder.stateText("b"), "\n[ruleset]\nenabled = true\n");
    }
}

TEST(RulesProfileStoreRuleSets, NamesThatCannotBeUsed)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    writeText(folder.profile / "File", "x");
    fs::create_directories(folder.ruleSet("Set") / "Folder.toml");
    struct Case {
        const char* name;
        std::function<void()> run;
        RulesError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"a rule named state", [&] { folder.store.createRule("StAtE", "Set"); }, RulesError::Kind::invalidRuleName,
         "Invalid Rule name: StAtE"},
        {"a hidden rule set", [&] { folder.store.createRuleSet(".x"); }, RulesError::Kind::invalidRuleSetName,
         "Invalid Rule Set name: .x"},
        {"a rule set over a file", [&] { folder.store.createRuleSet("File"); }, RulesError::Kind::ruleSetAlreadyExists,
         "Rule Set already exists: File"},
        {"a rule over a folder", [&] { folder.store.createRule("Folder", "Set"); }, RulesError::Kind::ruleAlreadyExists,
         "Rule already exists: Set/Folder"},
        {"a rule in no rule set", [&] { folder.store.createRule("R", "Gone"); }, RulesError::Kind::ruleSetNotFound,
         "RuleSet not found: Gone"},
        {"renaming a missing rule",
         [&] {
             folder.store.renameRule({"Set", "Gone"}, "New");
         },
         RulesError::Kind::ruleNotFound, "Rule not found: Set/Gone"},
        {"renaming a rule set onto a file", [&] { folder.store.renameRuleSet("Set", "File"); },
         RulesError::Kind::ruleSetAlreadyExists, "Rule Set already exists: File"},
    };
    const auto before = folderContents(folder.profile);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = rulesErrorOf(c.run);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    }
    EXPECT_EQ(folderContents(folder.profile), before);
    // Renaming to its own name changes nothing and asks nothing of the disk.
    folder.store.renameRuleSet("Gone", "Gone");
}

TEST(RulesProfileStoreRuleSets, CreatingARuleWritesTheTemplateAndTheOrder)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    folder.makeRule("Set", "b.toml");
    EXPECT_EQ(folder.store.createRule("a", "Set"), (RuleIdentifier {"Set", "a"}));
    EXPECT_EQ(readText(folder.ruleSet("Set") / "a.toml").size(), 4262u);
    EXPECT_EQ(folder.ruleSetState("Set").ruleOrder, (QStringList {"a", "b"}));
}

TEST(RulesProfileStoreRuleSets, RenamingKeepsPlacesStatesAndExtensions)
{
    ProfileFolder folder;
    for (const char* name : {"A", "B", "C"})
        folder.makeRuleSet(name);
    folder.store.renameRuleSet("B", "Z");
    EXPECT_EQ(folder.profileState().ruleSetOrder, (QStringList {"A", "C", "Z"}));
    folder.store.reorderRuleSets({"C", "Z", "A"});
    folder.store.renameRuleSet("Z", "B");
    EXPECT_EQ(folder.profileState().ruleSetOrder, (QStringList {"C", "B", "A"}));

    folder.makeRuleSet("Set", "[ruleset]\ndisabled_rules = [\"Old\"]\norder = [\"x\", \"Old\", \"a\"]\n");
    for (const char* name : {"Old.TOML", "x.toml", "a.toml"})
        folder.makeRule("Set", name);
    EXPECT_EQ(folder.store.renameRule({"Set", "Old"}, "New"), (RuleIdentifier {"Set", "New"}));
    EXPECT_TRUE(fs::exists(folder.ruleSet("Set") / "New.TOML"));
    EXPECT_EQ(folder.ruleSetState("Set"), (RuleSetState {true, {"New"}, {"x", "New", "a"}}));
    // The target's extension in another case, as a folder: taken too.
    fs::create_directories(folder.ruleSet("Set") / "Taken.TOML");
    EXPECT_EQ(rulesErrorOf([&] {
                  folder.store.renameRule({"Set", "New"}, "Taken");
              }).kind,
              RulesError::Kind::ruleAlreadyExists);
}

TEST(RulesProfileStoreRuleSets, DuplicatesComeRightAfterTheirSource)
{
    ProfileFolder folder;
    for (const char* name : {"Examples", "Examples Copy", "Examples Copy 2", "Z"})
        folder.makeRuleSet(name);
    folder.makeRuleSet("Examples", "[ruleset]\nenabled = false\norder = [\"b\"]\n");
    folder.store.reorderRuleSets({"Z", "Examples", "Examples Copy", "Examples Copy 2"});
    EXPECT_EQ(folder.store.duplicateRuleSet("Examples"), QStringLiteral("Examples Copy 3"));
    EXPECT_EQ(folder.profileState().ruleSetOrder,
              (QStringList {"Z", "Examples", "Examples Copy 3", "Examples Copy", "Examples Copy 2"}));
    EXPECT_EQ(folder.stateText("Examples Copy 3"), folder.stateText("Examples"));

    folder.makeRuleSet("Set", "[ruleset]\ndisabled_rules = [\"Rules\"]\n");
    folder.makeRule("Set", "Rules.TOML", "r\n");
    folder.makeRule("Set", "Other.toml");
    EXPECT_EQ(folder.store.duplicateRule({"Set", "Rules"}), (RuleIdentifier {"Set", "Rules Copy"}));
    EXPECT_EQ(readText(folder.ruleSet("Set") / "Rules Copy.TOML"), "r\n");
    // Anything under the next name (a link) takes it.
    fs::create_symlink("nowhere", folder.ruleSet("Set") / "Rules Copy 2.TOML");
    EXPECT_EQ(folder.store.duplicateRule({"Set", "Rules"}), (RuleIdentifier {"Set", "Rules Copy 3"}));
    EXPECT_EQ(folder.store.duplicateRule({"Set", "Rules Copy"}), (RuleIdentifier {"Set", "Rules Copy Copy"}));
    const RuleSetState state = folder.ruleSetState("Set");
    EXPECT_EQ(state.disabledRuleNames, (QSet<QString> {"Rules", "Rules Copy", "Rules Copy 3", "Rules Copy Copy"}));
    // The first copy stored the sorted order; the next ones follow their sources.
    EXPECT_EQ(state.ruleOrder, (QStringList {"Other", "Rules", "Rules Copy 3", "Rules Copy", "Rules Copy Copy"}));
}

TEST(RulesProfileStoreRuleSets, Reordering)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    folder.store.reorderRuleSets({"Set", "Gone"});
    EXPECT_EQ(readText(folder.profile / "state.toml"),
              "\n[general_rules]\ncertificates = true\ndecryption = true\ndns_override = true\nlogging = true\n"
              "content_mapping = true\n\n[rulesets]\norder = [\"Set\", \"Gone\"]\n");
    folder.store.reorderRuleSets({});
    EXPECT_EQ(folder.profileState(), RulesGeneralState {});
    EXPECT_EQ(readText(folder.profile / "state.toml").find("rulesets"), std::string::npos);
    folder.store.reorderRules("Set", {"b", "a", "b"});
    EXPECT_EQ(folder.ruleSetState("Set").ruleOrder, (QStringList {"b", "a"}));
    EXPECT_EQ(rulesErrorOf([&] { RulesProfileStore(folder.root / "Gone").reorderRuleSets({}); }).kind,
              RulesError::Kind::rulesStorageDirectoryMissing);
}

TEST(RulesProfileStoreMoves, ConflictsByPolicy)
{
    ProfileFolder folder;
    folder.makeRuleSet("One");
    folder.makeRuleSet("Two");
    folder.makeRuleSet("Dest", "[ruleset]\ndisabled_rules = [\"R\"]\n");
    folder.makeRule("One", "R.toml", "one\n");
    folder.makeRule("Two", "R.toml", "two\n");
    folder.makeRule("Dest", "R.toml", "dest\n");
    // The first of the name replaces, the second takes a copy name.
    const auto moved = folder.store.moveRules({{"One", "R"}, {"Two", "R"}}, "Dest", std::nullopt,
                                              RulesMoveConflictPolicy::replace);
    EXPECT_EQ(moved, (std::vector<RuleIdentifier> {{"Dest", "R"}, {"Dest", "R Copy"}}));
    EXPECT_EQ(readText(folder.ruleSet("Dest") / "R.toml"), "one\n");
    EXPECT_EQ(readText(folder.ruleSet("Dest") / "R Copy.toml"), "two\n");
    EXPECT_EQ(readText(folder.trash / "1" / "R.toml"), "dest\n");
    // The replaced rule's disabled mark went with it.
    EXPECT_EQ(folder.ruleSetState("Dest"), (RuleSetState {true, {}, {"R", "R Copy"}}));

    folder.makeRule("One", "R.TOML", "again\n");
    EXPECT_EQ(folder.store.moveRules({{"One", "R"}}, "Dest", std::nullopt, RulesMoveConflictPolicy::keepBoth),
              (std::vector<RuleIdentifier> {{"Dest", "R Copy 2"}}));
    EXPECT_EQ(readText(folder.ruleSet("Dest") / "R Copy 2.TOML"), "again\n");
    folder.makeRule("One", "Free.TOML");
    EXPECT_EQ(folder.store.moveRules({{"One", "Free"}}, "Dest", std::nullopt, RulesMoveConflictPolicy::keepBoth),
              (std::vector<RuleIdentifier> {{"Dest", "Free"}}));
    EXPECT_TRUE(fs::exists(folder.ruleSet("Dest") / "Free.TOML"));
}

TEST(RulesProfileStoreMoves, DisabledStatesOrdersAndTheInsertionPoint)
{
    ProfileFolder folder;
    folder.makeRuleSet("Source", "[ruleset]\ndisabled_rules = [\"X\"]\norder = [\"Y\", \"X\"]\n");
    folder.makeRule("Source", "X.toml");
    folder.makeRule("Source", "Y.toml");
    folder.makeRule("Source", "B.toml", "source B\n");
    folder.makeRuleSet("Dest", "[ruleset]\norder = [\"A\", \"B\", \"C\"]\n");
    for (const char* name : {"A.toml", "B.toml", "C.toml"})
        folder.makeRule("Dest", name);
    const auto untouched = RuleFileRevision::of(folder.ruleSet("Dest") / "A.toml");

    folder.store.moveRules({{"Source", "X"}, {"Dest", "A"}, {"Source", "Y"}}, "Dest", 2,
                           RulesMoveConflictPolicy::keepBoth);
    EXPECT_EQ(folder.ruleSetState("Source"), (RuleSetState {true, {}, {}}));
    EXPECT_EQ(folder.ruleSetState("Dest"), (RuleSetState {true, {"X"}, {"A", "B", "X", "Y", "C"}}));
    // The entry already in the destination is neither moved nor touched.
    EXPECT_EQ(RuleFileRevision::of(folder.ruleSet("Dest") / "A.toml"), untouched);

    // B is replaced by the moved B: the point moves down one, still before C.
    folder.store.moveRules({{"Source", "B"}}, "Dest", 2, RulesMoveConflictPolicy::replace);
    EXPECT_EQ(folder.ruleSetState("Dest").ruleOrder, (QStringList {"A", "B", "X", "Y", "C"}));
    EXPECT_EQ(readText(folder.ruleSet("Dest") / "B.toml"), "source B\n");
}

TEST(RulesProfileStoreMoves, ARuleThatVanishedPutsEveryMoveBack)
{
    ProfileFolder folder;
    folder.makeRuleSet("Source");
    folder.makeRuleSet("Dest");
    folder.makeRule("Source", "A.toml");
    const auto before = folderContents(folder.profile);
    const auto error = rulesErrorOf([&] {
        folder.store.moveRules({{"Source", "A"}, {"Source", "Gone"}}, "Dest", std::nullopt,
                               RulesMoveConflictPolicy::keepBoth);
    });
    EXPECT_EQ(error.kind, RulesError::Kind::ruleNotFound);
    EXPECT_EQ(folderContents(folder.profile), before);
}

// A link to a folder is no rule set: its rules are neither renamed nor moved
// out, whatever folder it leads to.
TEST(RulesProfileStoreMoves, ALinkedRuleSetIsNoSource)
{
    struct Case {
        const char* name;
        std::function<void(RulesProfileStore&)> change;
    };
    const Case cases[] = {
        {"renaming a rule",
         [](RulesProfileStore& s) {
             s.renameRule({"Linked", "R"}, "Renamed");
         }},
        {"moving a rule",
         [](RulesProfileStore& s) {
             s.moveRules({{"Linked", "R"}}, "Dest", std::nullopt, RulesMoveConflictPolicy::keepBoth);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFolder folder;
        folder.makeRuleSet("Dest");
        const fs::path outside = folder.dir.path() / "outside";
        writeText(outside / "R.toml", "# not the store's\n");
        fs::create_directory_symlink(outside, folder.ruleSet("Linked"));
        const auto before = folderContents(folder.dir.path());

        const auto error = rulesErrorOf([&] { c.change(folder.store); });
        EXPECT_EQ(error.kind, RulesError::Kind::ruleNotFound);
        EXPECT_EQ(error.message, QStringLiteral("Rule not found: Linked/R"));
        EXPECT_EQ(folderContents(folder.dir.path()), before);
    }
}

TEST(RulesProfileStoreBatch, EnablingAndDisabling)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    folder.makeRule("Set", "R.toml");
    folder.makeRule("Set", "S.toml");
    folder.store.setItemsEnabled({}, {"Set"}, {{"Set", "R"}}, false);
    EXPECT_EQ(folder.stateText("Set"), "\n[ruleset]\nenabled = false\ndisabled_rules = [\"R\"]\n");
    EXPECT_FALSE(fs::exists(folder.profile / "state.toml"));
    // Enabling a rule that is not disabled still writes the file.
    fs::remove(folder.ruleSet("Set") / "state.toml");
    folder.store.setItemsEnabled({}, {}, {{"Set", "S"}}, true);
    EXPECT_EQ(folder.stateText("Set"), "\n[ruleset]\nenabled = true\n");
    folder.store.setItemsEnabled({RulesGeneralRuleID::logging, RulesGeneralRuleID::decryption}, {}, {}, false);
    EXPECT_EQ(readText(folder.profile / "state.toml"),
              "\n[general_rules]\ncertificates = true\ndecryption = false\ndns_override = true\nlogging = false\n"
              "content_mapping = true\n");
    folder.store.setItemsEnabled({}, {}, {}, false); // nothing asked: nothing read
    EXPECT_EQ(rulesErrorOf([&] {
                  folder.store.setItemsEnabled({}, {}, {{"Set", "Gone"}}, false);
              }).kind,
              RulesError::Kind::ruleNotFound);
}

TEST(RulesProfileStoreBatch, Deleting)
{
    ProfileFolder folder;
    for (const char* name : {"A", "B", "C"})
        folder.makeRuleSet(name);
    folder.makeRule("B", "In.toml");
    folder.makeRuleSet("Rules", "[ruleset]\ndisabled_rules = [\"x\", \"y\"]\norder = [\"y\", \"x\", \"z\"]\n");
    for (const char* name : {"x.toml", "y.toml", "z.toml"})
        folder.makeRule("Rules", name);
    // The rule set and one of its rules: the folder goes once, no ruleNotFound.
    folder.store.deleteItems({"B"}, {{"B", "In"}, {"Rules", "x"}});
    EXPECT_FALSE(fs::exists(folder.ruleSet("B")));
    EXPECT_FALSE(fs::exists(folder.ruleSet("Rules") / "x.toml"));
    EXPECT_TRUE(fs::exists(folder.trash / "1" / "B" / "In.toml"));
    EXPECT_TRUE(fs::exists(folder.trash / "1" / "x.toml"));
    EXPECT_EQ(folder.ruleSetState("Rules"), (RuleSetState {true, {"y"}, {"y", "z"}}));
    // No stored order: the remaining rule sets' sorted list is stored.
    EXPECT_EQ(folder.profileState().ruleSetOrder, (QStringList {"A", "C", "Rules"}));
    EXPECT_EQ(rulesErrorOf([&] { folder.store.deleteItems({"Gone"}, {}); }).kind, RulesError::Kind::ruleSetNotFound);
}

TEST(RulesProfileStoreBatch, Importing)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    folder.makeRule("Set", "rule.toml");
    fs::create_directories(folder.ruleSet("Set") / "Folder.TOML");
    const auto imported = folder.store.importRuleFiles(
        {{"one\n", "Rule"}, {"two\n", "A"}, {"three\n", "A"}, {"four\n", "folder"}}, "Set");
    EXPECT_EQ(imported, (std::vector<RuleIdentifier> {
                            {"Set", "Rule Copy"}, {"Set", "A"}, {"Set", "A Copy"}, {"Set", "folder Copy"}}));
    EXPECT_EQ(readText(folder.ruleSet("Set") / "Rule Copy.toml"), "one\n");
    EXPECT_EQ(readText(folder.ruleSet("Set") / "A Copy.toml"), "three\n");
    // The first import stored the sorted order; the others come last.
    EXPECT_EQ(folder.ruleSetState("Set").ruleOrder, (QStringList {"rule", "Rule Copy", "A", "A Copy", "folder Copy"}));

    const auto before = folderContents(folder.profile);
    EXPECT_EQ(rulesErrorOf([&] {
                  folder.store.importRuleFiles({{"ok\n", "Fine"}, {"x\n", "STATE"}}, "Set");
              }).kind,
              RulesError::Kind::invalidRuleName);
    const auto large = rulesErrorOf([&] {
        folder.store.importRuleFiles({{QString(kMaxImportedRuleFileSize + 1, QLatin1Char('#')), "Big"}}, "Set");
    });
    EXPECT_EQ(large.kind, RulesError::Kind::ruleFileTooLarge);
    EXPECT_EQ(large.message, QStringLiteral("Rule file is too large to import (more than 10 MiB): Big"));
    EXPECT_EQ(folderContents(folder.profile), before);
    EXPECT_TRUE(folder.store.importRuleFiles({}, "Gone").empty());
}

} // namespace
} // namespace vardun
