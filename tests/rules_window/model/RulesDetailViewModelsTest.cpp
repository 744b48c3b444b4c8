#include "rules_window/model/RulesDetailViewModels.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using ID = RulesOutlineItemID;

RulesOutlineItemPtr ruleSetWith(int enabled, int disabled, bool setEnabled = true)
{
    auto set = RulesOutlineItem::makeRuleSet(QStringLiteral("Examples"), setEnabled);
    for (int i = 0; i < enabled + disabled; ++i) {
        auto rule = std::make_shared<RulesOutlineItem>(ID::rule({set->title, QString::number(i)}));
        rule->isEnabled = i < enabled;
        set->children.insert(rule);
    }
    return set;
}

TEST(RulesDetailViewModelsTest, TheRuleCountSaysHowManyAreDisabled)
{
    struct Case {
        int enabled, disabled;
        bool setEnabled;
        const char* text;
        std::optional<QString> state;
    };
    const QString off = QStringLiteral("This rule set is disabled: none of its rules apply.");
    const Case cases[] = {
        {0, 0, true, "0 Rules in this set", std::nullopt},
        {1, 0, true, "1 Rule in this set", std::nullopt},
        {2, 1, true, "3 Rules in this set (1 Disabled)", std::nullopt},
        {0, 2, true, "2 Rules in this set (2 Disabled)", std::nullopt},
        // A set that is off says so: its rules' own switches would have it on.
        {4, 1, false, "5 Rules in this set (1 Disabled)", off},
        {0, 0, false, "0 Rules in this set", off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RuleSetDetailsViewModel model;
        model.update(*ruleSetWith(c.enabled, c.disabled, c.setEnabled));
        EXPECT_EQ(model.ruleCountText(), QString::fromUtf8(c.text));
        EXPECT_EQ(model.name(), QStringLiteral("Examples"));
        EXPECT_EQ(model.isRuleSetEnabled(), c.setEnabled);
        EXPECT_EQ(model.ruleSetStateText(), c.state);
    }
}

TEST(RulesDetailViewModelsTest, AnUpdateWithTheSameValuesNotifiesNobody)
{
    RuleSetDetailsViewModel model;
    int changes = 0;
    QObject::connect(&model, &RuleSetDetailsViewModel::changed, [&] { ++changes; });
    model.update(*ruleSetWith(2, 1));
    model.update(*ruleSetWith(2, 1));
    EXPECT_EQ(changes, 1);
    // The set turned off is news, though no count changed.
    model.update(*ruleSetWith(2, 1, false));
    EXPECT_EQ(changes, 2);
}

TEST(RulesDetailViewModelsTest, SeveralItemsAreCountedByKind)
{
    const auto general = std::make_shared<RulesOutlineItem>(ID::generalRule(RulesGeneralRuleID::logging));
    const auto set = RulesOutlineItem::makeRuleSet(QStringLiteral("S"), true);
    const auto rule = std::make_shared<RulesOutlineItem>(ID::rule({QStringLiteral("S"), QStringLiteral("r")}));
    struct Case {
        std::vector<RulesOutlineItemPtr> items;
        const char* title;
        std::optional<QString> summary;
    };
    const Case cases[] = {
        {{general, general}, "2 Items Selected", QStringLiteral("2 Rules")},
        {{set, rule, rule}, "3 Items Selected", QStringLiteral("1 Rule Set \u2022 2 Rules")},
        {{set, set}, "2 Items Selected", QStringLiteral("2 Rule Sets")},
        {{set}, "1 Item Selected", QStringLiteral("1 Rule Set")},
        {{}, "0 Items Selected", std::nullopt},
    };
    for (const Case& c : cases) {
        MultiSelectionDetailsViewModel model;
        model.update(c.items);
        EXPECT_EQ(model.selectionTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(model.selectionSummary(), c.summary) << c.title;
    }
}

} // namespace
} // namespace vardun
