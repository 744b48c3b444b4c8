#include "filter_editor/model/FilterEditorModel.h"

#include "filter_editor/model/CriterionControls.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

std::shared_ptr<FilterRule> ruleWith(const std::vector<FilterSubject>& subjects)
{
    auto rule = std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon(FilterIconColor::teal, "cat.fill"));
    FilterRule::Criteria criteria;
    for (FilterSubject subject : subjects)
        criteria.push_back(std::make_shared<FilterCriterion>(subject));
    rule->setCriteria(criteria);
    return rule;
}

QString subjects(const FilterRule& rule)
{
    QStringList names;
    for (const auto& c : rule.criteria())
        names << rawValue(c->subject());
    return names.join(QLatin1Char(','));
}

TEST(FilterEditorModel, EditsACopyThatNamesTheSameFilter)
{
    const auto original = ruleWith({FilterSubject::host});
    FilterEditorModel model(original);
    EXPECT_EQ(model.rule()->id(), original->id());
    EXPECT_NE(model.rule().get(), original.get());
    EXPECT_EQ(model.nameText(), "Mine");
    EXPECT_EQ(model.windowTitle(), "Filter Editor \u2014 Mine");

    model.addCriterion(0, false);
    model.setNameText(QStringLiteral("  Other "));
    EXPECT_EQ(model.rule()->name(), "Other");
    EXPECT_EQ(model.windowTitle(), "Filter Editor \u2014   Other ") << "the title shows the name as typed";
    EXPECT_EQ(original->criteria().size(), 1u);
    EXPECT_EQ(original->name(), "Mine");
}

TEST(FilterEditorModel, AddDuplicateAndRemoveRows)
{
    const auto original = ruleWith({FilterSubject::url, FilterSubject::host, FilterSubject::statusCode,
                                    FilterSubject::method, FilterSubject::notes});
    FilterEditorModel model(original);
    auto& rule = *model.rule();
    setCriterionInteger(rule.criteria()[2]->expression(), CriterionField::baseline, QStringLiteral("404"));
    rule.criteria()[2]->setEnabled(false);

    EXPECT_EQ(model.addCriterion(2, false), 3u);
    EXPECT_EQ(rule.criteria()[3]->subject(), FilterSubject::statusCode);
    EXPECT_TRUE(rule.criteria()[3]->isEnabled());
    EXPECT_EQ(rule.criteria()[3]->expression().as<FilterNumericExpression>()->baseline, std::nullopt)
        << "a new row holds the subject's default";

    EXPECT_EQ(model.addCriterion(2, true), 3u);
    EXPECT_TRUE(*rule.criteria()[3] == *rule.criteria()[2]) << "a duplicate holds the same values";
    EXPECT_NE(rule.criteria()[3]->expression().as<FilterNumericExpression>(),
              rule.criteria()[2]->expression().as<FilterNumericExpression>())
        << "but objects of its own";
    EXPECT_EQ(model.addCriterion(7, false), std::nullopt);

    EXPECT_TRUE(model.removeCriterion(6));
    EXPECT_EQ(subjects(rule), "URL,Host,Status Code,Status Code,Status Code,Method");
    EXPECT_FALSE(model.removeCriterion(6));
    while (rule.criteria().size() > 1)
        EXPECT_TRUE(model.removeCriterion(0));
    EXPECT_TRUE(model.isSingleVisible());
    EXPECT_FALSE(model.removeCriterion(0)) << "the last row stays";
}

TEST(FilterEditorModel, DroppingRowsMovesThem)
{
    struct Case {
        size_t dragged;
        size_t proposed;
        bool onRow;
        std::optional<size_t> position;
        const char* order;
    };
    // Rows A..D stand for URL, Host, Path, Query.
    const std::vector<Case> cases {
        {0, 2, true, 3, "Host,Path,URL,Query"},            // on a row below: after it
        {2, 0, true, 0, "Path,URL,Host,Query"},            // on a row above: before it
        {0, 3, true, 4, "Host,Path,Query,URL"},            // on the last row: the end
        {0, 1, false, 1, "URL,Host,Path,Query"},           // before the next row: unchanged
        {1, 1, true, std::nullopt, "URL,Host,Path,Query"}, // on itself: refused
        {3, 0, false, 0, "Query,URL,Host,Path"},
        {1, 4, false, 4, "URL,Path,Query,Host"},
    };
    for (const auto& c : cases) {
        FilterEditorModel model(
            ruleWith({FilterSubject::url, FilterSubject::host, FilterSubject::path, FilterSubject::query}));
        const auto position = model.dropPosition(c.dragged, c.proposed, c.onRow);
        EXPECT_EQ(position, c.position) << c.order;
        if (position)
            model.moveCriterion(c.dragged, *position);
        EXPECT_EQ(subjects(*model.rule()), c.order);
    }
}

TEST(FilterEditorModel, ArrangeSortsBySubjectKeepingEqualSubjectsInOrder)
{
    FilterEditorModel model(ruleWith({FilterSubject::host, FilterSubject::url, FilterSubject::host}));
    const auto firstHost = model.rule()->criteria()[0];
    model.arrange();
    EXPECT_EQ(subjects(*model.rule()), "URL,Host,Host");
    EXPECT_EQ(model.rule()->criteria()[1], firstHost);
}

TEST(FilterEditorModel, SavingTrimsTheNameAndTheTextsOfEveryCriterion)
{
    const auto original = ruleWith({FilterSubject::host, FilterSubject::query, FilterSubject::method,
                                    FilterSubject::method, FilterSubject::requestHeader, FilterSubject::statusCode});
    FilterEditorModel model(original);
    const auto& c = model.rule()->criteria();
    c[0]->expression().as<FilterStringExpression>()->value = QStringLiteral(" a.test\t");
    c[1]->expression().as<FilterStringExtExpression>()->value = QStringLiteral(" q ");
    c[1]->setEnabled(false);
    c[2]->expression().as<FilterHTTPMethodExpression>()->selection = FilterHTTPMethod::inList;
    c[2]->expression().as<FilterHTTPMethodExpression>()->listValue = QStringLiteral(" GET, PUT ");
    c[3]->expression().as<FilterHTTPMethodExpression>()->listValue = QStringLiteral(" kept ");
    c[4]->expression().as<FilterPairExpression>()->key = QStringLiteral(" Accept ");
    c[4]->expression().as<FilterPairExpression>()->value = QStringLiteral(" json ");
    c[5]->expression().as<FilterNumericExpression>()->baseline = 200;
    model.setNameText(QStringLiteral(" Named \n"));

    std::shared_ptr<FilterRule> stored;
    const auto step = model.save([&](const std::shared_ptr<FilterRule>& rule) {
        stored = rule;
        return FilterSaveOutcome::success();
    });
    EXPECT_EQ(step, FilterEditorModel::SaveStep::saved);
    EXPECT_EQ(model.response(), FilterEditorResponse::ok);
    ASSERT_EQ(stored, model.rule());
    EXPECT_EQ(stored->id(), original->id());
    EXPECT_EQ(stored->name(), "Named");
    EXPECT_EQ(model.nameText(), "Named");
    EXPECT_EQ(c[0]->expression().as<FilterStringExpression>()->value, "a.test");
    EXPECT_EQ(c[1]->expression().as<FilterStringExtExpression>()->value, "q") << "disabled criteria too";
    EXPECT_EQ(c[2]->expression().as<FilterHTTPMethodExpression>()->listValue, "GET, PUT");
    EXPECT_EQ(c[3]->expression().as<FilterHTTPMethodExpression>()->listValue, " kept ") << "a single method";
    EXPECT_EQ(c[4]->expression().as<FilterPairExpression>()->key, "Accept");
    EXPECT_EQ(c[4]->expression().as<FilterPairExpression>()->value, "json");
    EXPECT_FALSE(model.needsCloseConfirmation()) << "saved";
}

TEST(FilterEditorModel, AnEmptyNameOrAFailedStoreKeepsTheEditorOpen)
{
    FilterEditorModel model(ruleWith({FilterSubject::host}));
    model.rule()->criteria()[0]->expression().as<FilterStringExpression>()->value = QStringLiteral("a.test");
    int calls = 0;
    const auto counting = [&](const std::shared_ptr<FilterRule>&) {
        ++calls;
        return FilterSaveOutcome::success();
    };
    model.setNameText(QStringLiteral(" \n "));
    EXPECT_EQ(model.save(counting), FilterEditorModel::SaveStep::emptyName);
    EXPECT_EQ(model.nameText(), "");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(model.response(), FilterEditorResponse::cancel);

    model.setNameText(QStringLiteral("Kept"));
    EXPECT_EQ(model.save([](const auto&) { return FilterSaveOutcome::failure(QStringLiteral("disk full")); }),
              FilterEditorModel::SaveStep::failed);
    EXPECT_EQ(model.lastMessage(), "disk full");
    EXPECT_EQ(model.response(), FilterEditorResponse::cancel);
    EXPECT_TRUE(model.needsCloseConfirmation()) << "the renamed copy is still unsaved";

    EXPECT_EQ(model.save([](const auto&) { return FilterSaveOutcome::success(QStringLiteral("added again")); }),
              FilterEditorModel::SaveStep::saved);
    EXPECT_EQ(model.lastMessage(), "added again");
}

TEST(FilterEditorModel, SavingRefusesAnEnabledCriterionTheFilterWouldIgnore)
{
    FilterEditorModel model(ruleWith({FilterSubject::host, FilterSubject::statusCode, FilterSubject::path}));
    const auto& c = model.rule()->criteria();
    c[0]->expression().as<FilterStringExpression>()->value = QStringLiteral("a.test");
    const auto range = c[1]->expression().as<FilterNumericExpression>();
    range->comparisonOperator = FilterNumericOperator::inRange;
    range->baseline = 300;
    range->upperBound = 200;
    c[2]->setEnabled(false); // Empty, but turned off.
    int calls = 0;
    const auto counting = [&](const std::shared_ptr<FilterRule>&) {
        ++calls;
        return FilterSaveOutcome::success();
    };

    EXPECT_EQ(model.save(counting), FilterEditorModel::SaveStep::invalid);
    EXPECT_EQ(
        model.lastMessage(),
        "Row 2: \u201cStatus Code\u201d: the end of the range is below its start. Correct it or turn the row off.");
    EXPECT_EQ(calls, 0) << "nothing stored";
    EXPECT_EQ(model.response(), FilterEditorResponse::cancel);
    EXPECT_TRUE(model.needsCloseConfirmation()) << "the edits are still unsaved";

    range->upperBound = 399;
    EXPECT_EQ(model.save(counting), FilterEditorModel::SaveStep::saved);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model.lastMessage(), "");
}

TEST(FilterEditorModel, ClosingAsksOnlyAboutRealChanges)
{
    FilterEditorModel model(ruleWith({FilterSubject::host}));
    EXPECT_FALSE(model.needsCloseConfirmation());

    model.rule()->setModifier(FilterRuleModifier::any);
    EXPECT_TRUE(model.needsCloseConfirmation());
    model.rule()->setModifier(FilterRuleModifier::all);
    EXPECT_FALSE(model.needsCloseConfirmation()) << "undone by hand";

    model.rule()->icon().setSymbolName(QStringLiteral("dog.fill"));
    EXPECT_TRUE(model.needsCloseConfirmation());
    model.abort();
    EXPECT_FALSE(model.needsCloseConfirmation());
    EXPECT_EQ(model.response(), FilterEditorResponse::abort);
}

} // namespace
} // namespace vardun
