#include "rules/RulesError.h"
#include "rules/RulesItemNames.h"
#include "tests/rules/RulesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::TemporaryDirectory;
using testing::writeText;

TEST(RulesItemNames, NameRules)
{
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".hidden"),
                               QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a") + QChar(0)}) {
        EXPECT_FALSE(isValidRulesItemName(bad)) << bad.toStdString();
    }
    for (const QString& good :
         {QStringLiteral("My rules"), QStringLiteral("Правила"), QStringLiteral("State"), QStringLiteral("a.b!")}) {
        EXPECT_TRUE(isValidRulesItemName(good)) << good.toStdString();
    }
    for (const QString& state : {QStringLiteral("state"), QStringLiteral("STATE"), QStringLiteral("sTaTe")}) {
        try {
            validateRuleName(state);
            ADD_FAILURE() << state.toStdString();
        } catch (const RulesError& error) {
            EXPECT_EQ(error.kind(), RulesError::Kind::invalidRuleName);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Invalid Rule name: ") + state);
        }
    }
    EXPECT_NO_THROW(validateRuleName(QStringLiteral("states")));
}

TEST(RulesItemNames, ListingsKeepOnlyRealRuleSetsAndRules)
{
    TemporaryDirectory dir;
    const fs::path profile = dir.path() / "P";
    fs::create_directories(profile / "Examples");
    fs::create_directories(profile / ".hidden");
    fs::create_directory_symlink(profile / "Examples", profile / "Link");
    writeText(profile / "logging.toml", "");
    fs::create_directories(profile / std::string("bad\xff"));
    EXPECT_EQ(listRuleSetNames(profile), QSet<QString> {"Examples"});

    const fs::path ruleSet = profile / "Examples";
    for (const char* name : {"A.toml", "b.TOML", "state.toml", "State.TOML", ".x.toml", "c.txt"})
        writeText(ruleSet / name, "");
    fs::create_directories(ruleSet / "d.toml");
    fs::create_symlink(ruleSet / "A.toml", ruleSet / "e.toml");
    EXPECT_EQ(listRuleNames(ruleSet), (QSet<QString> {"A", "b"}));
    EXPECT_TRUE(listRuleNames(dir.path() / "gone").isEmpty());

    EXPECT_TRUE(ruleFileExists(QStringLiteral("b"), ruleSet)); // b.TOML
    EXPECT_TRUE(ruleFileExists(QStringLiteral("d"), ruleSet)); // anything at d.toml
    EXPECT_FALSE(ruleFileExists(QStringLiteral("B"), ruleSet));
}

TEST(RulesItemNames, DisplayOrderAndStoredOrder)
{
    EXPECT_EQ(orderedNames({"b", "a", "C"}, {"C", "x", "C"}), (QStringList {"C", "a", "b"}));
    EXPECT_EQ(orderedNames({"Banana", "apple"}, {}), (QStringList {"apple", "Banana"}));
    // The engine's order: ASCII letters without case, then bytes, so that
    // the order shown is the order rules apply in.
    EXPECT_EQ(sortedForDisplay({"Zeta", "\u00c9clair", "_x", "b", "B"}),
              (QStringList {"_x", "B", "b", "Zeta", "\u00c9clair"}));

    EXPECT_EQ(orderAfterRename({"A", "C", "Z"}, {}, "B", "Z"), (QStringList {"A", "C", "Z"}));
    EXPECT_EQ(orderAfterRename({"A", "C", "Z"}, {"A", "B", "C"}, "B", "Z"), (QStringList {"A", "Z", "C"}));
    EXPECT_EQ(orderAfterRename({"A", "C", "Z"}, {"C", "B", "A", "B"}, "B", "Z"), (QStringList {"C", "Z", "A"}));
    EXPECT_EQ(orderAfterRename({"A", "C", "Z"}, {"C", "A"}, "B", "Z"), (QStringList {"C", "A", "Z"}));

    QStringList list {"A", "B", "C"};
    insertName("B Copy", "B", list);
    EXPECT_EQ(list, (QStringList {"A", "B", "B Copy", "C"}));
    insertName("A", "C", list);
    EXPECT_EQ(list, (QStringList {"B", "B Copy", "C", "A"}));
    insertName("N", "missing", list);
    EXPECT_EQ(list.last(), QStringLiteral("N"));
}

TEST(RulesItemNames, CopyNamesTakeTheFirstFreeNumber)
{
    TemporaryDirectory dir;
    EXPECT_EQ(uniqueRuleCopyName("Rules", dir.path()), QStringLiteral("Rules Copy"));
    writeText(dir.path() / "Rules Copy.toml", "");
    EXPECT_EQ(uniqueRuleCopyName("Rules", dir.path()), QStringLiteral("Rules Copy 2"));
    writeText(dir.path() / "Rules Copy 2.TOML", "");
    EXPECT_EQ(uniqueRuleCopyName("Rules", dir.path()), QStringLiteral("Rules Copy 3"));
    EXPECT_EQ(uniqueRuleCopyName("Rules Copy", dir.path()), QStringLiteral("Rules Copy Copy"));

    fs::create_directories(dir.path() / "Examples Copy");
    EXPECT_EQ(uniqueRuleSetCopyName("Examples", dir.path()), QStringLiteral("Examples Copy 2"));
    EXPECT_EQ(uniqueCopyName("a", {"a Copy", "a Copy 2"}), QStringLiteral("a Copy 3"));

    EXPECT_EQ(caseFoldedNames({QStringLiteral("E\u0301T\u00c9")}), QStringList {QStringLiteral("\u00e9t\u00e9")});
    const QSet<RuleIdentifier> rules {{"Gone", "a"}, {"Kept", "b"}};
    EXPECT_EQ(rulesOutsideRuleSets(rules, {"Gone"}), (QSet<RuleIdentifier> {{"Kept", "b"}}));
}

TEST(RulesItemNames, DocumentFilesMustBeRealFiles)
{
    TemporaryDirectory dir;
    const fs::path rule = dir.path() / "Welcome.toml";
    writeText(rule, "");
    fs::create_symlink(rule, dir.path() / "Link.toml");
    EXPECT_NO_THROW(requireDocumentFile(rule, false));
    EXPECT_NO_THROW(requireDocumentFile(dir.path() / "New.toml", true));
    EXPECT_THROW(requireDocumentFile(dir.path() / "New.toml", false), RulesError);
    EXPECT_THROW(requireDocumentFile(dir.path() / "gone" / "New.toml", true), RulesError);
    try {
        requireDocumentFile(dir.path() / "Link.toml", true);
        FAIL();
    } catch (const RulesError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("Rule document does not exist at: ") + pathText(dir.path() / "Link.toml"));
    }
}

} // namespace
} // namespace vardun
