#include "rules_window/model/RulesSidebarMemory.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

class RulesSidebarMemoryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        RulesSidebarMemory::expandedRuleSetsKey().reset();
        RulesSidebarMemory::selectedItemKey().reset();
    }
    using Expanded = std::map<QString, QStringList>;
    using Selected = std::map<QString, QString>;
};

TEST_F(RulesSidebarMemoryTest, ExpandedRuleSetsAreStoredSortedAndAnEmptySetRemovesTheEntry)
{
    RulesSidebarMemory::storeExpandedRuleSets(QStringLiteral("P"), {QStringLiteral("B"), QStringLiteral("A")});
    EXPECT_EQ(RulesSidebarMemory::expandedRuleSetsKey().get(), (Expanded {{"P", {"A", "B"}}}));
    EXPECT_EQ(RulesSidebarMemory::expandedRuleSets(QStringLiteral("P")), (QSet<QString> {"A", "B"}));
    RulesSidebarMemory::storeExpandedRuleSets(QStringLiteral("P"), {});
    EXPECT_EQ(RulesSidebarMemory::expandedRuleSetsKey().get(), Expanded {});
    EXPECT_TRUE(RulesSidebarMemory::expandedRuleSets(QStringLiteral("Q")).isEmpty());
}

TEST_F(RulesSidebarMemoryTest, ASelectionIsOneItemOrNone)
{
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("P"), QStringLiteral("rule:Examples/Welcome"));
    EXPECT_EQ(RulesSidebarMemory::selectedItem(QStringLiteral("P")), QStringLiteral("rule:Examples/Welcome"));
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("P"), std::nullopt);
    EXPECT_EQ(RulesSidebarMemory::selectedItemKey().get(), Selected {});
}

TEST_F(RulesSidebarMemoryTest, ProfilesAreRenamedRemovedAndPruned)
{
    RulesSidebarMemory::storeExpandedRuleSets(QStringLiteral("Work"), {QStringLiteral("A")});
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("Work"), QStringLiteral("ruleSet:A"));
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("Other"), QStringLiteral("ruleSet:B"));

    RulesSidebarMemory::renameState(QStringLiteral("Work"), QStringLiteral("Work"));
    EXPECT_EQ(RulesSidebarMemory::selectedItem(QStringLiteral("Work")), QStringLiteral("ruleSet:A"));
    RulesSidebarMemory::renameState(QStringLiteral("Work"), QStringLiteral("Home"));
    EXPECT_EQ(RulesSidebarMemory::expandedRuleSetsKey().get(), (Expanded {{"Home", {"A"}}}));
    EXPECT_EQ(RulesSidebarMemory::selectedItemKey().get(), (Selected {{"Home", "ruleSet:A"}, {"Other", "ruleSet:B"}}));

    RulesSidebarMemory::pruneState({QStringLiteral("Home")});
    EXPECT_EQ(RulesSidebarMemory::selectedItemKey().get(), (Selected {{"Home", "ruleSet:A"}}));
    RulesSidebarMemory::removeState(QStringLiteral("Home"));
    EXPECT_EQ(RulesSidebarMemory::expandedRuleSetsKey().get(), Expanded {});
    EXPECT_EQ(RulesSidebarMemory::selectedItemKey().get(), Selected {});
}

} // namespace
} // namespace vardun
