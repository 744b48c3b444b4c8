#include "filtering/FilterRule.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vardun;

namespace {

const char* kRuleTemplate = R"({
  "id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
  "icon": {"baseColor": "teal"},
  "name": "Mine",
  "modifier": "Any",
  "criteria": %1
})";

QJsonValue ruleJSON(const QString& criteria)
{
    return QJsonDocument::fromJson(QString::fromUtf8(kRuleTemplate).arg(criteria).toUtf8()).object();
}

QString criterion(const char* subject, const char* expression)
{
    return QStringLiteral(R"({"enabled": true, "subject": "%1", "expression": %2})")
        .arg(QString::fromUtf8(subject), QString::fromUtf8(expression));
}

} // namespace

TEST(FilterRule, ANewRule)
{
    const FilterRule rule;
    EXPECT_EQ(rule.name(), "New Filter");
    EXPECT_EQ(rule.icon(), FilterIcon(FilterIconColor::red, "baseball.fill"));
    EXPECT_EQ(rule.modifier(), FilterRuleModifier::all);
    EXPECT_FALSE(rule.evaluatesSameSubjectAsAny());
    EXPECT_FALSE(rule.usesWildcardMatching());
    ASSERT_EQ(rule.criteria().size(), 1u);
    const auto& only = *rule.criteria().front();
    EXPECT_TRUE(only.isEnabled());
    EXPECT_EQ(only.subject(), FilterSubject::url);
    EXPECT_EQ(*only.expression().as<FilterStringExpression>(), FilterStringExpression {});
}

TEST(FilterRule, ReadsLenientlyWhereAllowed)
{
    const auto rule = FilterRule::fromJSON(
        ruleJSON(QStringLiteral("[%1, %2]")
                     .arg(criterion("Host", R"({"string": {"comparisonOperator": "contains", "value": "a"}})"),
                          criterion("host", R"({"string": {"comparisonOperator": "contains", "value": "b"}})"))));
    EXPECT_FALSE(rule->evaluatesSameSubjectAsAny());
    EXPECT_FALSE(rule->usesWildcardMatching());
    EXPECT_EQ(rule->icon(), FilterIcon(FilterIconColor::teal, "baseball.fill"));
    EXPECT_EQ(rule->id(), QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    ASSERT_EQ(rule->criteria().size(), 1u) << "the criterion with an unknown subject is dropped";
    EXPECT_EQ(rule->criteria().front()->expression().as<FilterStringExpression>()->value, "a");

    const auto written = rule->toJSON();
    EXPECT_TRUE(written.contains("evaluateSameSubjectAsAny"));
    EXPECT_TRUE(written.contains("usesWildcardMatching"));
    EXPECT_EQ(written.value("id").toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");

    for (const char* criteria : {"[]", R"([{"enabled": true, "subject": "url", "expression": {}}])"}) {
        const auto fallback = FilterRule::fromJSON(ruleJSON(QString::fromUtf8(criteria)));
        ASSERT_EQ(fallback->criteria().size(), 1u) << criteria;
        EXPECT_EQ(fallback->criteria().front()->subject(), FilterSubject::url) << criteria;
    }
}

TEST(FilterRule, IconsReadWithDefaults)
{
    const auto icon = [](const char* json) { return FilterIcon::fromJSON(QJsonDocument::fromJson(json).object()); };
    EXPECT_EQ(icon(R"({"baseColor": "Teal", "symbolName": "cat.fill"})"), FilterIcon(FilterIconColor::red, "cat.fill"));
    EXPECT_EQ(icon(R"({"baseColor": "teal"})"), FilterIcon(FilterIconColor::teal, "baseball.fill"));
    EXPECT_EQ(icon("{}"), FilterIcon());
    EXPECT_EQ(icon(R"({"symbolName": ""})").symbolName(), "");

    auto json = ruleJSON("[]").toObject();
    json.insert("icon", "red");
    EXPECT_THROW(FilterRule::fromJSON(json), FilterDecodingError);

    FilterIcon observed;
    int announced = 0;
    auto subscription = observed.changes().sink([&](const std::monostate&) { ++announced; });
    observed.setBaseColor(FilterIconColor::red);
    EXPECT_EQ(announced, 1) << "an equal colour is announced too";
}

// Any UUID text names a rule, the nil UUID included; anything else is no id.
TEST(FilterRule, IdsAreUUIDTexts)
{
    for (const auto& [text, valid] : {std::pair {"00000000-0000-0000-0000-000000000000", true},
                                      std::pair {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
                                      std::pair {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
                                      std::pair {"0f8fad5b-d9cb-469f-a165-70867728950", false},
                                      std::pair {"not a uuid", false}, std::pair {"", false}}) {
        auto json = ruleJSON("[]").toObject();
        json.insert("id", QString::fromLatin1(text));
        if (valid)
            EXPECT_EQ(FilterRule::fromJSON(json)->id(), QUuid::fromString(QString::fromLatin1(text))) << text;
        else
            EXPECT_THROW(FilterRule::fromJSON(json), FilterDecodingError) << text;
    }
}

TEST(FilterRule, AWholeFileFailsWithOneBadRule)
{
    auto bad = ruleJSON("[]").toObject();
    bad.insert("modifier", "any");
    QJsonArray file {ruleJSON("[]"), bad};
    EXPECT_THROW(decodeFilterRules(QJsonDocument(file).toJson()), FilterDecodingError);
    EXPECT_THROW(decodeFilterRules("{}"), FilterDecodingError);
    EXPECT_THROW(decodeFilterRules("not json"), FilterDecodingError);

    const auto a = std::make_shared<FilterRule>(QStringLiteral("A"), FilterIcon(FilterIconColor::purple, "cat.fill"));
    const auto rules = decodeFilterRules(encodeFilterRules({a, std::make_shared<FilterRule>()}));
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules[0]->isSame(*a));
    EXPECT_EQ(*rules[0], *a);
    EXPECT_NE(rules[0]->criteria().front()->id(), a->criteria().front()->id()) << "criterion ids are never stored";
    EXPECT_FALSE(encodeFilterRules({a}).contains("\\/"));

    // Members in the model's order, not Qt's alphabetical one.
    a->setName(QStringLiteral("a/b \"q\""));
    const QByteArray text = encodeFilterRules({a});
    qsizetype previous = -1;
    for (const char* key :
         {"\"id\"", "\"icon\"", "\"name\"", "\"modifier\"", "\"evaluateSameSubjectAsAny\"", "\"usesWildcardMatching\"",
          "\"criteria\"", "\"enabled\"", "\"subject\"", "\"expression\""}) {
        const qsizetype at = text.indexOf(key);
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
    EXPECT_LT(text.indexOf("\"baseColor\""), text.indexOf("\"symbolName\""));
    EXPECT_LT(text.indexOf("\"comparisonOperator\""), text.indexOf("\"value\""));
    EXPECT_TRUE(text.contains("\"a/b \\\"q\\\"\"")) << text.toStdString();
    EXPECT_TRUE(decodeFilterRules(text).front()->isSame(*a));
}

TEST(FilterRule, EnvelopesReadTheFirstKindThatReads)
{
    const auto read = [](const char* json) {
        return FilterCriterionExpression::fromJSON(QJsonDocument::fromJson(json).object());
    };
    EXPECT_EQ(
        read(R"({"string": {"comparisonOperator": "contains", "value": "x"}, "boolean": {"value": true}})").kindKey(),
        "boolean");
    EXPECT_EQ(read(R"({"boolean": {"value": 1}, "pair": {"comparisonOperator": "contains", "key": "k", "value": ""}})")
                  .kindKey(),
              "pair");
    try {
        read("{}");
        FAIL() << "an empty envelope read";
    } catch (const FilterDecodingError& error) {
        EXPECT_STREQ(error.what(), "Unable to decode FilterCriterionExpression");
    }
    // The subject does not pick the kind when reading.
    const auto rule = FilterRule::fromJSON(
        ruleJSON(QStringLiteral("[%1]").arg(criterion("Host", R"({"boolean": {"value": true}})"))));
    EXPECT_EQ(rule->criteria().front()->expression().kindKey(), "boolean");
}

TEST(FilterRule, SubjectsInstallTheirDefaults)
{
    FilterCriterion criterion(FilterSubject::url);
    criterion.setSubject(FilterSubject::scheme);
    EXPECT_EQ(criterion.expression().as<FilterListExpression<FilterHTTPScheme>>()->value, FilterHTTPScheme::https);

    criterion.setSubject(FilterSubject::requestHeader);
    auto pair = criterion.expression().as<FilterPairExpression>();
    pair->key = "x";
    pair->value = "y";
    criterion.setSubject(FilterSubject::responseCookie);
    EXPECT_EQ(*criterion.expression().as<FilterPairExpression>(), FilterPairExpression {});
    const auto held = criterion.expression().as<FilterPairExpression>();
    criterion.setSubject(FilterSubject::responseCookie);
    EXPECT_EQ(criterion.expression().as<FilterPairExpression>(), held) << "the same subject keeps the object";

    const auto defaults = [](FilterSubject s) { return FilterCriterionExpression::defaultFor(s); };
    EXPECT_EQ(defaults(FilterSubject::method).as<FilterHTTPMethodExpression>()->selection, FilterHTTPMethod::GET);
    EXPECT_EQ(defaults(FilterSubject::clientHTTPVersion).as<FilterHTTPVersionExpression>()->value,
              FilterHTTPVersion::http2);
    EXPECT_EQ(defaults(FilterSubject::requestContentType).as<FilterListExpression<FilterRequestContentType>>()->value,
              FilterRequestContentType::nonempty);
    EXPECT_EQ(defaults(FilterSubject::responseContentType).as<FilterListExpression<FilterResponseContentType>>()->value,
              FilterResponseContentType::json);
    EXPECT_EQ(defaults(FilterSubject::notes).kindKey(), "stringExt");
    EXPECT_EQ(defaults(FilterSubject::rulesModified).kindKey(), "boolean");
    EXPECT_EQ(defaults(FilterSubject::requestDateTime).kindKey(), "dateTime");
}

TEST(FilterRule, ClonesComparesAndSorts)
{
    FilterRule rule;
    FilterRule::Criteria criteria;
    for (auto subject : {FilterSubject::notes, FilterSubject::url, FilterSubject::host, FilterSubject::url})
        criteria.push_back(std::make_shared<FilterCriterion>(subject));
    criteria[1]->expression().as<FilterStringExpression>()->value = "first";
    criteria[3]->expression().as<FilterStringExpression>()->value = "second";
    rule.setCriteria(criteria);

    const auto copy = rule.clone();
    EXPECT_NE(copy->id(), rule.id());
    EXPECT_TRUE(copy->isSame(rule));
    EXPECT_FALSE(*copy == rule);
    for (size_t i = 0; i < criteria.size(); ++i)
        EXPECT_NE(copy->criteria()[i]->id(), criteria[i]->id());

    copy->icon().setSymbolName("cat.fill");
    EXPECT_FALSE(copy->isSame(rule));
    const auto toggled = rule.clone();
    toggled->criteria()[2]->setEnabled(false);
    EXPECT_FALSE(toggled->isSame(rule));
    EXPECT_EQ(toggled->activeCriteria().size(), 3u);
    toggled->criteria()[2]->setEnabled(true);
    EXPECT_EQ(toggled->activeCriteria().size(), 4u) << "a criterion turned on again counts again";

    int announced = 0;
    auto subscription = rule.changes().sink([&](const std::monostate&) { ++announced; });
    rule.sortCriteriaBySubject();
    EXPECT_EQ(announced, 1);
    std::vector<FilterSubject> subjects;
    for (const auto& c : rule.criteria())
        subjects.push_back(c->subject());
    EXPECT_EQ(subjects,
              (std::vector {FilterSubject::url, FilterSubject::url, FilterSubject::host, FilterSubject::notes}));
    EXPECT_EQ(rule.criteria()[0]->expression().as<FilterStringExpression>()->value, "first");
    EXPECT_TRUE(rule.isSame(*rule.clone()->clone()));
}

TEST(FilterRule, SubjectMenu)
{
    const auto items = filterSubjectMenuItems();
    ASSERT_EQ(items.size(), 35u);
    std::vector<size_t> separators;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].isSeparator())
            separators.push_back(i + 1);
    }
    EXPECT_EQ(separators, (std::vector<size_t> {7, 13, 17, 22, 27, 29, 33}));
    EXPECT_EQ(items.front().title, "URL");
    EXPECT_EQ(items.back().representedObject, FilterSubject::notes);
    EXPECT_EQ(fromRawValue<FilterSubject>("Path and Query"), FilterSubject::pathAndQuery);
    EXPECT_EQ(fromRawValue<FilterSubject>("path and query"), std::nullopt);
}
