#include "rules_window/model/RulesItems.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using ID = RulesOutlineItemID;

TEST(RulesItemsTest, TextFormsReadBackOnlyWhenWellFormed)
{
    struct Case {
        const char* text;
        std::optional<ID> id;
    };
    const Case cases[] = {
        {"general:dns_override", ID::generalRule(RulesGeneralRuleID::dnsOverride)},
        {"general:content_mapping", ID::generalRule(RulesGeneralRuleID::contentMapping)},
        {"general:dnsOverride", std::nullopt},
        {"general:", std::nullopt},
        {"General:logging", std::nullopt},
        {"ruleSet:", std::nullopt},
        {"ruleSet:My Set", ID::ruleSet(QStringLiteral("My Set"))},
        {"ruleSet:a/b", ID::ruleSet(QStringLiteral("a/b"))},
        {"ruleSet: x ", ID::ruleSet(QStringLiteral(" x "))},
        {"rule:Set/Rule", ID::rule({QStringLiteral("Set"), QStringLiteral("Rule")})},
        {"rule:Set/", std::nullopt},
        {"rule:/Rule", std::nullopt},
        {"rule:SetRule", std::nullopt},
        {"rule:a/b/c", ID::rule({QStringLiteral("a"), QStringLiteral("b/c")})},
        {"rules:x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outlineItemIDFromPersistentString(QString::fromUtf8(c.text)), c.id) << c.text;
}

TEST(RulesItemsTest, EveryValidItemReadsBackFromItsTextForm)
{
    std::vector<ID> ids {ID::ruleSet(QStringLiteral("Examples")),
                         ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")}),
                         ID::rule({QStringLiteral("Ünïcode set"), QStringLiteral("a:b")})};
    for (RulesGeneralRuleID general : kAllRulesGeneralRuleIDs)
        ids.push_back(ID::generalRule(general));
    for (const ID& id : ids)
        EXPECT_EQ(outlineItemIDFromPersistentString(persistentString(id)), id) << persistentString(id).toStdString();

    const RuleIdentifier welcome {QStringLiteral("Examples"), QStringLiteral("Welcome")};
    EXPECT_EQ(persistentString(ID::rule(welcome)), QStringLiteral("rule:Examples/Welcome"));
    EXPECT_EQ(description(welcome), QStringLiteral("Examples/Welcome"));
    EXPECT_EQ(persistentString(ID::generalRule(RulesGeneralRuleID::dnsOverride)),
              QStringLiteral("general:dns_override"));
}

TEST(RulesItemsTest, GeneralRuleRawValuesAreExact)
{
    EXPECT_EQ(generalRuleIDFromRawValue(QStringLiteral("certificates")), RulesGeneralRuleID::certificates);
    EXPECT_EQ(generalRuleIDFromRawValue(QStringLiteral("logging")), RulesGeneralRuleID::logging);
    EXPECT_EQ(generalRuleIDFromRawValue(QStringLiteral("Logging")), std::nullopt);
    EXPECT_EQ(generalRuleIDFromRawValue(QString()), std::nullopt);
}

TEST(RulesItemsTest, ItemsAreTheSameItemByIdAlone)
{
    auto a = RulesOutlineItem::makeRuleSet(QStringLiteral("x"), true);
    auto b = RulesOutlineItem::makeRuleSet(QStringLiteral("x"), false);
    b->title = QStringLiteral("other");
    EXPECT_EQ(*a, *b);

    QSet<ID> ids {a->id, b->id, ID::rule({QStringLiteral("x"), QStringLiteral("x")})};
    EXPECT_EQ(ids.size(), 2) << "a rule set and a rule of the same names are two items";
}

TEST(RulesItemsTest, RuleSetRowsShowTheirStateInTheirImage)
{
    auto enabled = RulesOutlineItem::makeRuleSet(QStringLiteral("On"), true);
    auto disabled = RulesOutlineItem::makeRuleSet(QStringLiteral("Off"), false);
    EXPECT_EQ(enabled->icon.imageName, QStringLiteral("RuleSet"));
    EXPECT_TRUE(enabled->isEnabled);
    EXPECT_EQ(disabled->icon.imageName, QStringLiteral("RuleSetDisabled"));
    EXPECT_FALSE(disabled->isEnabled);
    EXPECT_EQ(disabled->title, QStringLiteral("Off"));
    EXPECT_TRUE(disabled->children.empty());
    EXPECT_FALSE(disabled->fileURL);
}

TEST(RulesItemsTest, ARuleSetFreesItsRulesAndARuleOutlivingItHasNoParent)
{
    auto ruleSet = RulesOutlineItem::makeRuleSet(QStringLiteral("S"), true);
    auto rule = std::make_shared<RulesOutlineItem>(ID::rule({QStringLiteral("S"), QStringLiteral("r")}));
    rule->parent = ruleSet;
    ruleSet->children.insert(rule);
    std::weak_ptr<RulesOutlineItem> weakRule = rule;

    EXPECT_EQ(rule->parent.lock(), ruleSet);
    ruleSet.reset();
    EXPECT_FALSE(rule->parent.lock());
    rule.reset();
    EXPECT_TRUE(weakRule.expired());
}

TEST(RulesItemsTest, ListsReplaceAnItemInPlace)
{
    RulesOutlineItemList list;
    list.insert(RulesOutlineItem::makeRuleSet(QStringLiteral("a"), true));
    list.insert(RulesOutlineItem::makeRuleSet(QStringLiteral("b"), true));
    list.insert(RulesOutlineItem::makeRuleSet(QStringLiteral("a"), false));
    ASSERT_EQ(list.size(), 2);
    EXPECT_FALSE(list.at(0)->isEnabled);
    EXPECT_EQ(list.indexOf(ID::ruleSet(QStringLiteral("b"))), 1);
    EXPECT_EQ(list.indexOf(ID::ruleSet(QStringLiteral("c"))), -1);
}

} // namespace
} // namespace vardun
