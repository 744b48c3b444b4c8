#include "rules_window/model/RulesOutlineViewModel.h"
#include "rules_window/model/RulesWorkspaceModel.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;
using testing::RulesRoot;

class RulesOutlineViewModelTest : public ::testing::Test {
protected:
    RulesRoot root;
    fs::path profile = root.makeProfile(QStringLiteral("P"));
    RulesWorkspaceModel workspace {root.libraryStore(), root.remover()};
    RulesOutlineViewModel outline {workspace.documentStore()};
    int reloads = 0;
    AnyCancellable subscription = outline.reloads().sink([this](const std::monostate&) { ++reloads; });

    void rebuild()
    {
        workspace.reload();
        outline.rebuild(workspace.snapshot().profile);
    }
    QStringList titles(const RulesOutlineItemList& items) const
    {
        QStringList list;
        for (const auto& item : items)
            list.append(item->title);
        return list;
    }
};

TEST_F(RulesOutlineViewModelTest, WithoutAProfileThereAreNoCategoriesButAReloadAllTheSame)
{
    outline.rebuild(std::nullopt);
    EXPECT_TRUE(outline.categories().empty());
    EXPECT_EQ(reloads, 1);
}

TEST_F(RulesOutlineViewModelTest, BuildsTheGeneralRulesAndTheRuleSetsInOrder)
{
    fs::remove_all(profile / "Examples");
    RulesRoot::replace(profile / "B/b.toml", "b = 1\n");
    RulesRoot::replace(profile / "A/z.toml", "z = 1\n");
    RulesRoot::replace(profile / "A/y.toml", "y = 1\n");
    RulesRoot::replace(profile / "A/state.toml", "[ruleset]\nenabled = false\ndisabled_rules = [\"z\"]\n");
    RulesRoot::replace(profile / "state.toml", "[general_rules]\ncertificates = true\ndecryption = true\n"
                                               "dns_override = false\nlogging = true\ncontent_mapping = true\n");
    fs::remove(profile / "logging.toml");
    rebuild();

    ASSERT_EQ(outline.categories().size(), 2u);
    const auto& general = *outline.categories()[0];
    const auto& ruleSets = *outline.categories()[1];
    EXPECT_EQ(general.title, QStringLiteral("General Rules"));
    EXPECT_EQ(ruleSets.title, QStringLiteral("Rule Sets"));
    EXPECT_EQ(titles(general.items),
              (QStringList {"Certificates", "Decryption", "DNS Override", "Logging", "Content Mapping"}));
    const auto dns = general.items.at(2);
    EXPECT_FALSE(dns->isEnabled);
    EXPECT_EQ(dns->icon, (RulesItemIcon {QStringLiteral("RuleDocDisabled"), QStringLiteral("DNS Override")}));
    const auto logging = general.items.at(3);
    EXPECT_TRUE(logging->isEnabled) << "a missing file keeps its row, by the profile's flag";
    EXPECT_EQ(logging->fileURL, profile / "logging.toml");

    EXPECT_EQ(titles(ruleSets.items), (QStringList {"A", "B"}));
    const auto a = ruleSets.items.at(0);
    EXPECT_FALSE(a->isEnabled);
    EXPECT_EQ(a->icon.imageName, QStringLiteral("RuleSetDisabled"));
    EXPECT_EQ(a->fileURL, profile / "A");
    EXPECT_EQ(titles(a->children), (QStringList {"y", "z"}));
    const auto y = a->children.at(0);
    EXPECT_TRUE(y->isEnabled) << "a rule keeps its own switch";
    EXPECT_EQ(y->icon.imageName, QStringLiteral("RuleDocDisabled")) << "its set is off: it takes no part";
    EXPECT_EQ(y->parent.lock(), a);
    EXPECT_FALSE(a->children.at(1)->isEnabled);
    EXPECT_EQ(a->children.at(1)->icon.imageName, QStringLiteral("RuleDocDisabled"));
    const auto b = ruleSets.items.at(1)->children.at(0);
    EXPECT_TRUE(b->isEnabled);
    EXPECT_EQ(b->icon.imageName, QStringLiteral("RuleDoc"));
}

TEST_F(RulesOutlineViewModelTest, AProfileWithoutRuleSetsHasAnEmptyRuleSetsCategory)
{
    fs::remove_all(profile / "Examples");
    rebuild();
    ASSERT_EQ(outline.categories().size(), 2u);
    EXPECT_TRUE(outline.categories()[1]->items.empty());
}

TEST_F(RulesOutlineViewModelTest, MarksOnlyRowsWhoseOpenDocumentHasUnsavedChanges)
{
    rebuild();
    const ID welcome = ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")});
    EXPECT_FALSE(outline.item(welcome)->hasUnsavedChanges);
    workspace.openDocument(welcome)->updateDraftText(QStringLiteral("edited"));
    workspace.openDocument(ID::generalRule(RulesGeneralRuleID::logging));
    rebuild();
    EXPECT_TRUE(outline.item(welcome)->hasUnsavedChanges);
    EXPECT_FALSE(outline.item(ID::generalRule(RulesGeneralRuleID::logging))->hasUnsavedChanges);
    EXPECT_FALSE(outline.item(ID::ruleSet(QStringLiteral("Examples")))->hasUnsavedChanges);
}

TEST_F(RulesOutlineViewModelTest, FindsItemsOfBothLevelsAndNothingElse)
{
    rebuild();
    EXPECT_EQ(outline.item(ID::generalRule(RulesGeneralRuleID::decryption))->title, QStringLiteral("Decryption"));
    EXPECT_EQ(outline.item(ID::ruleSet(QStringLiteral("Examples")))->title, QStringLiteral("Examples"));
    EXPECT_EQ(outline.item(ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")}))->title,
              QStringLiteral("Welcome"));
    EXPECT_FALSE(outline.item(ID::ruleSet(QStringLiteral("Other"))));
    const auto before = outline.item(ID::ruleSet(QStringLiteral("Examples")));
    rebuild();
    EXPECT_NE(outline.item(ID::ruleSet(QStringLiteral("Examples"))), before) << "new items on every rebuild";
    EXPECT_EQ(reloads, 2);
}

TEST_F(RulesOutlineViewModelTest, CategoriesAreEqualByKeyAndKeysReadBackExactly)
{
    RulesSidebarCategory a(RulesSidebarCategoryKey::ruleSets), b(RulesSidebarCategoryKey::ruleSets);
    b.items.insert(RulesOutlineItem::makeRuleSet(QStringLiteral("x"), true));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == RulesSidebarCategory(RulesSidebarCategoryKey::general));
    EXPECT_EQ(sidebarCategoryKeyFromRawValue(QStringLiteral("Rule Sets")), RulesSidebarCategoryKey::ruleSets);
    EXPECT_EQ(sidebarCategoryKeyFromRawValue(QStringLiteral("rule sets")), std::nullopt);
}

} // namespace
} // namespace vardun
