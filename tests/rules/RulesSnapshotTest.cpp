#include "rules/RulesError.h"
#include "rules/RulesSnapshot.h"
#include "tests/rules/RulesProfileStoreFixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::ProfileFolder;
using testing::readText;
using testing::rulesErrorOf;
using testing::writeText;

QStringList ruleSetNamesOf(const RulesProfileSnapshot& snapshot)
{
    QStringList names;
    for (const auto& ruleSet : snapshot.ruleSets)
        names << ruleSet.name;
    return names;
}

QStringList ruleNamesOf(const RulesRuleSetSnapshot& ruleSet)
{
    QStringList names;
    for (const auto& rule : ruleSet.rules)
        names << rule.id.ruleIdentifier().ruleName;
    return names;
}

TEST(RulesProfileSnapshot, ADefaultProfile)
{
    ProfileFolder folder;
    folder.store.initializeProfile();
    const RulesProfileSnapshot snapshot = RulesProfileSnapshot::load(folder.profile);
    EXPECT_EQ(snapshot.directoryURL, folder.profile);
    EXPECT_EQ(snapshot.generalState.ruleSetOrder, QStringList {"Examples"});
    EXPECT_EQ(snapshot.metadataIssue, std::nullopt);
    ASSERT_EQ(snapshot.generalRules.size(), 5u);
    for (const auto& [id, document] : snapshot.generalRules) {
        EXPECT_EQ(document.id, RulesOutlineItemID::generalRule(id));
        EXPECT_EQ(document.fileURL, folder.profile / fileName(id).toStdString());
        EXPECT_TRUE(document.isPresent);
        EXPECT_EQ(document.revision, RuleFileRevision::of(document.fileURL));
        EXPECT_TRUE(document.revision.has_value());
    }
    ASSERT_EQ(snapshot.ruleSets.size(), 1u);
    const RulesRuleSetSnapshot& examples = snapshot.ruleSets[0];
    EXPECT_EQ(examples.name, QStringLiteral("Examples"));
    EXPECT_EQ(examples.state, (RuleSetState {true, {}, {"Welcome"}}));
    ASSERT_EQ(examples.rules.size(), 1u);
    EXPECT_EQ(examples.rules[0].id, RulesOutlineItemID::rule({"Examples", "Welcome"}));
    EXPECT_EQ(examples.rules[0].fileURL, folder.profile / "Examples" / "Welcome.toml");
    EXPECT_TRUE(examples.rules[0].isPresent);
}

TEST(RulesProfileSnapshot, WhatCountsAsARuleSetOrARule)
{
    ProfileFolder folder;
    for (const char* name : {"a", "b", "C", "d", ".hidden", "back\\slash"})
        folder.makeRuleSet(name);
    fs::create_directory_symlink(folder.ruleSet("a"), folder.ruleSet("linked"));
    writeText(folder.profile / "state.toml", "[rulesets]\norder = [\"b\", \"a\", \"x\", \"b\"]\n");
    for (const char* name : {"Alpha.TOML", "beta.toml", "State.toml", "notes.txt", ".x.toml", "state.TOML"})
        folder.makeRule("b", name);
    fs::create_directories(folder.ruleSet("b") / "sub.toml");
    fs::create_symlink(folder.ruleSet("b") / "beta.toml", folder.ruleSet("b") / "link.toml");

    const RulesProfileSnapshot snapshot = RulesProfileSnapshot::load(folder.profile);
    EXPECT_EQ(ruleSetNamesOf(snapshot), (QStringList {"b", "a", "C", "d"}));
    EXPECT_EQ(ruleNamesOf(snapshot.ruleSets[0]), (QStringList {"Alpha", "beta"}));
    EXPECT_EQ(snapshot.ruleSets[0].rules[0].fileURL, folder.ruleSet("b") / "Alpha.TOML");
    // A rule set without state.toml: enabled, nothing disabled, no order.
    EXPECT_EQ(snapshot.ruleSets[1].state, RuleSetState {});
}

// Two files of one rule, "A.toml" and "A.TOML": the rule is "A.toml", as
// for findRuleFile and the engine, whichever the folder lists last.
TEST(RulesProfileSnapshot, TheExactExtensionWinsAmongFilesOfOneRule)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    const char* stems[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (size_t i = 0; i < std::size(stems); ++i) {
        const std::string exact = std::string(stems[i]) + ".toml";
        const std::string other = std::string(stems[i]) + (i % 2 ? ".TOML" : ".Toml");
        // Made in both orders, since some file systems list newest first.
        folder.makeRule("Set", (i < 4 ? exact : other).c_str());
        folder.makeRule("Set", (i < 4 ? other : exact).c_str());
    }
    const RulesProfileSnapshot snapshot = RulesProfileSnapshot::load(folder.profile);
    ASSERT_EQ(snapshot.ruleSets.size(), 1u);
    const RulesRuleSetSnapshot& set = snapshot.ruleSets[0];
    ASSERT_EQ(ruleNamesOf(set), (QStringList {"A", "B", "C", "D", "E", "F", "G", "H"}));
    for (const auto& rule : set.rules) {
        SCOPED_TRACE(rule.id.ruleIdentifier().ruleName.toStdString());
        EXPECT_EQ(rule.fileURL.extension(), ".toml");
        EXPECT_EQ(rule.fileURL, folder.store.findRuleFile("Set", rule.id.ruleIdentifier().ruleName));
        EXPECT_EQ(rule.revision, RuleFileRevision::of(rule.fileURL));
    }
}

TEST(RulesProfileSnapshot, MissingGeneralFilesAndBadStateFiles)
{
    ProfileFolder folder;
    writeText(folder.profile / "logging.toml", "log = true\n");
    fs::create_symlink(folder.profile / "logging.toml", folder.profile / "decryption.toml");
    writeText(folder.profile / "state.toml", "[general_rules]\nlogging = 1\n");
    folder.makeRuleSet("Broken", "[ruleset\n");
    folder.makeRuleSet("Bytes", "\xff");

    const RulesProfileSnapshot snapshot = RulesProfileSnapshot::load(folder.profile);
    ASSERT_EQ(snapshot.generalRules.size(), 5u);
    EXPECT_TRUE(snapshot.generalRules.at(RulesGeneralRuleID::logging).isPresent);
    for (const auto id : {RulesGeneralRuleID::decryption, RulesGeneralRuleID::certificates}) {
        EXPECT_FALSE(snapshot.generalRules.at(id).isPresent);
        EXPECT_EQ(snapshot.generalRules.at(id).revision, std::nullopt);
    }
    // The defaults apply and the issue carries the decoder's own text.
    EXPECT_EQ(snapshot.generalState, RulesGeneralState {});
    ASSERT_TRUE(snapshot.metadataIssue);
    EXPECT_EQ(snapshot.metadataIssue->kind, RulesMetadataIssue::Kind::invalid);
    EXPECT_EQ(snapshot.metadataIssue->fileURL, folder.profile / "state.toml");
    EXPECT_EQ(snapshot.metadataIssue->description,
              QStringLiteral("Type mismatch at 'general_rules.logging': Expected Bool, found integer"));
    ASSERT_EQ(snapshot.ruleSets.size(), 2u);
    EXPECT_EQ(snapshot.ruleSets[0].metadataIssue->kind, RulesMetadataIssue::Kind::invalid);
    EXPECT_TRUE(snapshot.ruleSets[0].metadataIssue->description.startsWith("Invalid TOML syntax at line 1, column "));
    EXPECT_EQ(snapshot.ruleSets[1].metadataIssue->kind, RulesMetadataIssue::Kind::unreadable);
    EXPECT_EQ(snapshot.ruleSets[1].state, RuleSetState {});
}

TEST(RulesProfileSnapshot, AProfileThatIsNoRealFolder)
{
    ProfileFolder folder;
    fs::create_directory_symlink(folder.profile, folder.root / "Linked");
    for (const auto& path : {folder.root / "Linked", folder.root / "Missing"}) {
        const auto error = rulesErrorOf([&] { RulesProfileSnapshot::load(path); });
        EXPECT_EQ(error.kind, RulesError::Kind::rulesStorageDirectoryMissing);
        EXPECT_EQ(error.message, QStringLiteral("Rules storage directory does not exist or is not a directory at: ")
                                     + QString::fromStdString(path.string()));
    }
}

TEST(RuleFileRevision, FollowsEveryChangeOfAFile)
{
    ProfileFolder folder;
    const fs::path file = folder.profile / "logging.toml";
    EXPECT_EQ(RuleFileRevision::of(file), std::nullopt);
    writeText(file, "log = true\n");
    const auto first = RuleFileRevision::of(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fileSize, 11);
    EXPECT_TRUE(first->fileIdentity.has_value());
    EXPECT_EQ(RuleFileRevision::of(file), first);
    // Saved through a temporary file: another file, whatever the clock says.
    writeText(file, "log = true\n");
    EXPECT_NE(RuleFileRevision::of(file), first);
}

TEST(RulesProfileStore, ReadingADocument)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    folder.makeRule("Set", "Rule.TOML", "a = \"\u00e9\"\n");
    EXPECT_EQ(folder.store.readDocumentText(folder.ruleSet("Set") / "Rule.TOML"), QStringLiteral("a = \"\u00e9\"\n"));
    const auto missing = rulesErrorOf([&] { folder.store.readDocumentText(folder.profile / "logging.toml"); });
    EXPECT_EQ(missing.kind, RulesError::Kind::documentNotFound);
    EXPECT_EQ(missing.message, QStringLiteral("Rule document does not exist at: ")
                                   + QString::fromStdString((folder.profile / "logging.toml").string()));
    writeText(folder.profile / "logging.toml", "\xff\n");
    EXPECT_THROW(folder.store.readDocumentText(folder.profile / "logging.toml"), DomainError);
}

} // namespace
} // namespace vardun
