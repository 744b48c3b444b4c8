// Every operation that changes the rules folder, failed at each of its
// steps in turn: the folder is left exactly as it was, byte for byte.

#include "rules/RulesFileTransaction.h"
#include "rules/RulesLibraryStore.h"
#include "rules/RulesProfileStore.h"
#include "tests/rules/RulesProfileStoreFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::folderContents;
using testing::ProfileFolder;
using testing::writeText;

// A profile with something of everything.
void fillProfile(const ProfileFolder& folder)
{
    writeText(folder.profile / "state.toml", "[rulesets]\norder = [\"Set\", \"Other\"]\n");
    writeText(folder.profile / "logging.toml", "log = true\n");
    folder.makeRuleSet("Set", "[ruleset]\ndisabled_rules = [\"A\"]\norder = [\"B\", \"A\"]\n");
    folder.makeRule("Set", "A.toml", "set A\n");
    folder.makeRule("Set", "B.toml", "set B\n");
    folder.makeRuleSet("Other");
    folder.makeRule("Other", "A.toml", "other A\n");
    folder.makeRule("Other", "C.TOML", "other C\n");
    writeText(folder.root / "state.toml", "[profile]\nactive = \"P\"\n");
}

struct StepCounter {
    int steps = 0;
    int failAt = 0; // 0: none
    StepCounter()
    {
        RulesFileTransaction::setStepHookForTesting([this](const char* step) {
            if (++steps == failAt)
                throw std::runtime_error(std::string("injected at ") + step);
        });
    }
    ~StepCounter() { RulesFileTransaction::setStepHookForTesting({}); }
};

using Operation = std::function<void(ProfileFolder&)>;

void expectEveryStepRollsBack(const char* name, const Operation& operation)
{
    SCOPED_TRACE(name);
    int steps = 0;
    {
        ProfileFolder folder;
        fillProfile(folder);
        StepCounter counter;
        operation(folder);
        steps = counter.steps;
        EXPECT_NE(folderContents(folder.root), [&] {
            ProfileFolder fresh;
            fillProfile(fresh);
            return folderContents(fresh.root);
        }()) << "the operation changes nothing";
    }
    ASSERT_GT(steps, 0);
    for (int failAt = 1; failAt <= steps; ++failAt) {
        SCOPED_TRACE(failAt);
        ProfileFolder folder;
        fillProfile(folder);
        const auto before = folderContents(folder.root);
        StepCounter counter;
        counter.failAt = failAt;
        try {
            operation(folder);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("injected at ", 0), 0u) << error.what();
        }
        EXPECT_EQ(folderContents(folder.root), before);
        EXPECT_FALSE(fs::exists(folder.trash));
    }
}

TEST(RulesTransactionFaults, EveryOperationChangesAllOrNothing)
{
    const std::pair<const char*, Operation> operations[] = {
        {"create rule set", [](ProfileFolder& f) { f.store.createRuleSet("New"); }},
        {"create rule", [](ProfileFolder& f) { f.store.createRule("New", "Set"); }},
        {"rename rule set", [](ProfileFolder& f) { f.store.renameRuleSet("Set", "Renamed"); }},
        {"rename rule",
         [](ProfileFolder& f) {
             f.store.renameRule({"Set", "A"}, "Renamed");
         }},
        {"duplicate rule set", [](ProfileFolder& f) { f.store.duplicateRuleSet("Set"); }},
        {"duplicate rule",
         [](ProfileFolder& f) {
             f.store.duplicateRule({"Set", "A"});
         }},
        {"reorder rule sets",
         [](ProfileFolder& f) {
             f.store.reorderRuleSets({"Other", "Set"});
         }},
        {"reorder rules",
         [](ProfileFolder& f) {
             f.store.reorderRules("Set", {"A", "B"});
         }},
        {"move, replacing",
         [](ProfileFolder& f) {
             f.store.moveRules({{"Set", "A"}, {"Other", "C"}, {"Set", "B"}}, "Other", 0,
                               RulesMoveConflictPolicy::replace);
         }},
        {"move, keeping both",
         [](ProfileFolder& f) {
             f.store.moveRules({{"Set", "A"}}, "Other", std::nullopt, RulesMoveConflictPolicy::keepBoth);
         }},
        {"enable",
         [](ProfileFolder& f) {
             f.store.setItemsEnabled({RulesGeneralRuleID::logging}, {"Other"}, {{"Set", "A"}}, true);
         }},
        {"disable",
         [](ProfileFolder& f) {
             f.store.setItemsEnabled({RulesGeneralRuleID::dnsOverride}, {"Set"}, {{"Other", "C"}}, false);
         }},
        {"delete",
         [](ProfileFolder& f) {
             f.store.deleteItems({"Other"}, {{"Set", "A"}, {"Other", "A"}});
         }},
        {"import",
         [](ProfileFolder& f) {
             f.store.importRuleFiles({{"x\n", "a"}, {"y\n", "New"}}, "Set");
         }},
        {"initialise", [](ProfileFolder& f) { f.store.initializeProfile(); }},
        {"write documents",
         [](ProfileFolder& f) {
             const fs::path a = f.ruleSet("Set") / "A.toml";
             const fs::path logging = f.profile / "logging.toml";
             f.store.writeDocuments({{a, "new A\n", RuleFileRevision::of(a), false},
                                     {logging, "log = false\n", RuleFileRevision::of(logging), false},
                                     {f.profile / "decryption.toml", "x\n", std::nullopt, true}});
         }},
        {"create profile", [](ProfileFolder& f) { RulesLibraryStore(f.root).createProfile("Q"); }},
        {"copy profile", [](ProfileFolder& f) { RulesLibraryStore(f.root).createProfile("Q", QStringLiteral("P")); }},
        {"rename profile", [](ProfileFolder& f) { RulesLibraryStore(f.root).renameProfile("P", "Q"); }},
        {"delete profile", [](ProfileFolder& f) { RulesLibraryStore(f.root, [](const auto&) {}).deleteProfile("P"); }},
    };
    for (const auto& [name, operation] : operations)
        expectEveryStepRollsBack(name, operation);
}

TEST(RulesTransactionFaults, ARemoverThatFailsPutsEverythingBack)
{
    const std::pair<const char*, std::function<void(RulesProfileStore&)>> operations[] = {
        {"delete",
         [](RulesProfileStore& s) {
             s.deleteItems({"Other"}, {{"Set", "A"}});
         }},
        {"move, replacing",
         [](RulesProfileStore& s) {
             s.moveRules({{"Set", "A"}}, "Other", std::nullopt, RulesMoveConflictPolicy::replace);
         }},
        {"initialise", [](RulesProfileStore& s) { s.initializeProfile(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        ProfileFolder folder;
        fillProfile(folder);
        const auto before = folderContents(folder.root);
        RulesProfileStore failing(folder.profile, [](const auto&) { throw std::runtime_error("no Trash"); });
        EXPECT_THROW(operation(failing), std::runtime_error);
        EXPECT_EQ(folderContents(folder.root), before);
    }
}

// What someone else makes at a new item's name while an operation runs is
// neither taken over (and later handed to the Trash) nor removed by the
// operation's clean-up: the step that would make it fails instead.
TEST(RulesTransactionFaults, AnItemMadeMeanwhileIsLeftAlone)
{
    struct Case {
        const char* name;
        const char* step;      // the step at which the item appears
        const char* appearing; // relative to the profile
        bool folder;
        Operation operation;
    };
    const Case cases[] = {
        {"create profile", "create directory", "../New", true,
         [](ProfileFolder& f) { RulesLibraryStore(f.root, [](const auto&) {}).createProfile("New"); }},
        {"create rule set", "create directory", "New", true, [](ProfileFolder& f) { f.store.createRuleSet("New"); }},
        {"duplicate rule set", "copy", "Set Copy", true, [](ProfileFolder& f) { f.store.duplicateRuleSet("Set"); }},
        {"duplicate rule", "copy", "Set/A Copy.toml", false,
         [](ProfileFolder& f) {
             f.store.duplicateRule({"Set", "A"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFolder folder;
        fillProfile(folder);
        const fs::path item = (folder.profile / c.appearing).lexically_normal();
        std::map<std::string, std::string> whenMade;
        RulesFileTransaction::setStepHookForTesting([&](const char* step) {
            if (whenMade.empty() && std::string_view(step) == c.step) {
                writeText(c.folder ? item / "mine.txt" : item, "someone else's\n");
                whenMade = folderContents(folder.root);
            }
        });
        EXPECT_THROW(c.operation(folder), fs::filesystem_error);
        RulesFileTransaction::setStepHookForTesting({});
        EXPECT_FALSE(whenMade.empty());
        EXPECT_EQ(folderContents(folder.root), whenMade);
        EXPECT_FALSE(fs::exists(folder.trash));
    }
}

} // namespace
} // namespace vardun
