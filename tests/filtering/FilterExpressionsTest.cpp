#include "filtering/FilterExpressions.h"
#include "filtering/FilterText.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vardun;

namespace {

using Op = FilterStringExtOperator;

// Whether the pattern built for the operator and value finds `text`; none
// when no pattern was built.
std::optional<bool> finds(Op op, const QString& value, bool wildcards, const QString& text)
{
    const auto matcher = filterMatcher(op, value, wildcards);
    if (!matcher)
        return std::nullopt;
    return matcher->isMatch(text);
}

} // namespace

TEST(FilterTextPatterns, OperatorsWithAndWithoutWildcards)
{
    struct Case {
        Op op;
        const char* value;
        bool wildcards;
        const char* text;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {Op::equals, "abc", false, "ABC", true},
        {Op::equals, "abc", false, "abcd", false},
        {Op::contains, "a.b", false, "xA.By", true},
        {Op::contains, "a.b", false, "axb", false},
        {Op::startsWith, "api", false, "API/v1", true},
        {Op::startsWith, "api", false, "/api", false},
        {Op::endsWith, ".json", false, "x.JSON", true},
        {Op::notContains, "x", false, "x", true}, // the positive pattern: the matcher inverts
        {Op::equals, "*.json", true, "data.JSON", true},
        {Op::equals, "*.json", true, "data.jsonp", false},
        {Op::startsWith, "api?v", true, "apixv2", true},
        {Op::contains, "a*b", true, "a\nb", true},
        {Op::contains, "a*b", false, "a\nb", false},
        {Op::contains, "a*b", false, "xa*by", true},
        {Op::equals, "\\*", true, "*", true},
        {Op::equals, "\\*", true, "x", false},
        {Op::equals, "\\\\", true, "\\", true},
        {Op::equals, "\\d", true, "\\d", true},
        {Op::equals, "\\d", true, "5", false},
        {Op::equals, "a\\", true, "a\\", true},
        {Op::matches, "a*", true, "b", true}, // a regular expression as written: "a*" finds the empty text
        {Op::matches, "^A+$", false, "aaa", true},
        {Op::matches, "(", false, "(", std::nullopt},
        {Op::contains, "", false, "x", std::nullopt},
        {Op::isEmpty, "x", false, "x", std::nullopt},
        {Op::isNotEmpty, "x", true, "x", std::nullopt},
        // Text without wildcards is found as written, however long.
        {Op::endsWith, "ab", false, "abab", true},
        {Op::endsWith, "\\?", true, "why?", true},
        {Op::equals, "\u00e9t\u00e9", false, "\u00c9T\u00c9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(finds(c.op, QString::fromUtf8(c.value), c.wildcards, QString::fromUtf8(c.text)), c.expected)
            << rawValue(c.op).toStdString() << " " << c.value << (c.wildcards ? " (wildcards) " : " ") << c.text;

    EXPECT_EQ(wildcardPatternBody("api?v"),
              EngineRegex::escapedPattern("api") + "." + EngineRegex::escapedPattern("v"));

    const QString longText = QStringLiteral("(a|b)*[c].").repeated(6000);
    const QString shouted = longText.toUpper();
    for (const bool wildcards : {false, true}) {
        SCOPED_TRACE(wildcards);
        const QString value = wildcards ? QString(longText).replace(QLatin1Char('*'), QStringLiteral("\\*")) : longText;
        EXPECT_EQ(finds(Op::equals, value, wildcards, shouted), true);
        EXPECT_EQ(finds(Op::equals, value, wildcards, shouted + "x"), false);
        EXPECT_EQ(finds(Op::startsWith, value, wildcards, shouted + "x"), true);
        EXPECT_EQ(finds(Op::endsWith, value, wildcards, "x" + shouted), true);
        EXPECT_EQ(finds(Op::endsWith, value, wildcards, shouted + "x"), false);
        EXPECT_EQ(finds(Op::contains, value, wildcards, "x" + shouted + "x"), true);
    }
    EXPECT_EQ(finds(Op::contains, longText, true, "x"), std::nullopt) << "a pattern too large to compile";
}

TEST(FilterTextExpressions, ValidityAndCleanUp)
{
    FilterStringExpression string;
    EXPECT_FALSE(string.isValid()) << "a new expression";
    string.value = "  ";
    EXPECT_TRUE(string.isValid());
    string.sanitize();
    EXPECT_FALSE(string.isValid());
    string.value = "  x\t\n";
    string.sanitize();
    EXPECT_EQ(string.value, "x\t\n") << "a trailing line break stays";
    string.value = QString::fromUtf8("\u00a0 x\t");
    string.sanitize();
    EXPECT_EQ(string.value, "x");
    string.comparisonOperator = FilterStringOperator::matches;
    string.value = "(";
    EXPECT_FALSE(string.isValid());

    FilterStringExtExpression ext {Op::isEmpty, "anything"};
    EXPECT_TRUE(ext.isValid());
    EXPECT_EQ(ext, (FilterStringExtExpression {Op::isEmpty, "other"}));
    EXPECT_NE((FilterStringExtExpression {Op::contains, "a"}), (FilterStringExtExpression {Op::contains, "b"}));

    FilterPairExpression pair {Op::isEmpty, "", ""};
    EXPECT_FALSE(pair.isValid()) << "no name";
    pair = {Op::isNotEmpty, "x-debug", ""};
    EXPECT_TRUE(pair.isValid());
    pair = {Op::contains, " x-debug ", " v "};
    pair.sanitize();
    EXPECT_EQ(pair.key, "x-debug");
    EXPECT_EQ(pair.value, "v");
}

namespace {

// The places of a menu's separators, counting from 0.
template <class E>
std::vector<size_t> separatorsOf(const std::vector<FilterMenuItem<E>>& items)
{
    std::vector<size_t> positions;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].isSeparator())
            positions.push_back(i);
    }
    return positions;
}

} // namespace

TEST(FilterTextExpressions, OperatorMenus)
{
    // Each type's menu carries its own separators; its caller names none.
    EXPECT_EQ(filterMenuItems<FilterStringOperator>().size(), 8u);
    EXPECT_TRUE(separatorsOf(filterMenuItems<FilterStringOperator>()).empty());
    const auto ext = filterMenuItems<FilterStringExtOperator>();
    ASSERT_EQ(ext.size(), 11u);
    EXPECT_EQ(separatorsOf(ext), std::vector<size_t> {8});
    EXPECT_EQ(ext[7].title, "does not match");
    EXPECT_EQ(ext[10].title, "is not empty");
    EXPECT_EQ(ext[10].representedObject, Op::isNotEmpty);
    const auto methods = filterMenuItems<FilterHTTPMethod>();
    ASSERT_EQ(methods.size(), 11u);
    EXPECT_EQ(separatorsOf(methods), std::vector<size_t> {9});
    EXPECT_EQ(methods[8].title, "OPTIONS");
    EXPECT_EQ(methods[10].title, "in");
    EXPECT_EQ(methods[10].representedObject, FilterHTTPMethod::inList);
    // The other kinds' menus have none.
    EXPECT_TRUE(separatorsOf(filterMenuItems<FilterVersionOperator>()).empty());
    EXPECT_EQ(filterMenuItems<FilterVersionOperator>().size(), 6u);
}

TEST(FilterExpressionsJSON, RoundTripsAndRefusesWhatDoesNotRead)
{
    const auto object = [](const char* json) { return QJsonDocument::fromJson(json).object(); };

    EXPECT_EQ(FilterListExpression<FilterHTTPScheme>::fromJSON(object(R"({"value":"https"})")).value,
              FilterHTTPScheme::https);
    EXPECT_THROW(FilterListExpression<FilterHTTPScheme>::fromJSON(object(R"({"value":"HTTPS"})")), FilterDecodingError);
    const FilterListExpression<FilterResponseContentType> sse {FilterResponseContentType::sseOrJSONL};
    EXPECT_EQ(sse.toJSON().value("value").toString(), "SSE/JSONL");
    EXPECT_EQ(FilterListExpression<FilterResponseContentType>::fromJSON(sse.toJSON()), sse);

    EXPECT_THROW(FilterBooleanExpression::fromJSON(object(R"({"value":"true"})")), FilterDecodingError);
    EXPECT_FALSE(FilterBooleanExpression::fromJSON(object(R"({"value":false})")).value);

    const FilterNumericExpression fresh;
    EXPECT_EQ(fresh.toJSON(), object(R"({"comparisonOperator":"equal to"})"));
    EXPECT_EQ(FilterNumericExpression::fromJSON(fresh.toJSON()), fresh);
    EXPECT_THROW(FilterNumericExpression::fromJSON(object(R"({"comparisonOperator":"Equal to"})")),
                 FilterDecodingError);
    EXPECT_EQ(FilterNumericExpression::fromJSON(
                  object(R"({"comparisonOperator":"in range","baseline":200,"upperBound":null})"))
                  .upperBound,
              std::nullopt);

    EXPECT_THROW(FilterSizeExpression::fromJSON(object(R"({"comparisonOperator":"equal to","baseline":1})")),
                 FilterDecodingError)
        << "no unit";
    EXPECT_FALSE(FilterSizeExpression::fromJSON(object(R"({"comparisonOperator":"equal to","unit":"KB"})")).isValid());

    EXPECT_THROW(FilterHTTPVersionExpression::fromJSON(object(R"({"comparisonOperator":"equal to","value":"HTTP/3"})")),
                 FilterDecodingError);
    EXPECT_THROW(FilterHTTPMethodExpression::fromJSON(object(R"({"selection":"get","listValue":""})")),
                 FilterDecodingError);
    const FilterHTTPMethodExpression post {FilterHTTPMethod::POST, "kept"};
    EXPECT_EQ(FilterHTTPMethodExpression::fromJSON(post.toJSON()).listValue, "kept");
    EXPECT_THROW(FilterStringExpression::fromJSON(object(R"({"comparisonOperator":"is empty","value":""})")),
                 FilterDecodingError)
        << "an emptiness test is not a plain text operator";
}

TEST(FilterNumericExpressions, ValidityAndEquality)
{
    FilterNumericExpression range {FilterNumericOperator::inRange, 200, 200};
    EXPECT_TRUE(range.isValid());
    range.upperBound = 199;
    EXPECT_FALSE(range.isValid());
    range.upperBound.reset();
    EXPECT_FALSE(range.isValid());
    const FilterNumericExpression a {FilterNumericOperator::equalTo, std::nullopt, 5};
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(a, (FilterNumericExpression {FilterNumericOperator::equalTo, std::nullopt, 9}));
    EXPECT_EQ(multiplier(FilterSizeUnit::kilobytes), 1000);
    EXPECT_EQ(multiplier(FilterSizeUnit::gigabytes), 1'000'000'000);
    EXPECT_TRUE((FilterSizeExpression {FilterSizeOperator::equalTo, -1, FilterSizeUnit::bytes}).isValid());
}

TEST(FilterDateTimeExpressions, DaysAndBetween)
{
    const FilterDateTimeExpression fresh;
    EXPECT_EQ(fresh.baseline().toLocalTime().time(), QTime(0, 0, 0));
    EXPECT_EQ(fresh.upperBound().toLocalTime().time(), QTime(23, 59, 59));
    EXPECT_EQ(fresh.baseline().toLocalTime().date(), fresh.upperBound().toLocalTime().date());

    FilterDateTimeExpression e;
    const QDate day(2026, 3, 14);
    e.setBaseline(QDateTime(day, QTime(14, 30)));
    e.setUpperBound(QDateTime(day.addDays(3), QTime(8, 0)));
    e.setComparisonOperator(FilterDateTimeOperator::between);
    EXPECT_EQ(e.baseline(), QDateTime(day, QTime(0, 0, 0)));
    EXPECT_EQ(e.upperBound(), QDateTime(day, QTime(23, 59, 59)));
    e.setUpperBound(QDateTime(day.addDays(1), QTime(1, 0)));
    e.setComparisonOperator(FilterDateTimeOperator::between);
    EXPECT_EQ(e.upperBound(), QDateTime(day, QTime(23, 59, 59)));

    auto json = e.toJSON();
    json.insert("upperBound", QDateTime(day.addDays(-1), QTime(1, 0)).toUTC().toString(Qt::ISODate));
    const auto backwards = FilterDateTimeExpression::fromJSON(json);
    EXPECT_EQ(backwards.baseline(), e.baseline()) << "decoding does not normalise";
    EXPECT_FALSE(backwards.isValid());
}

TEST(FilterMethodExpressions, ListsTrimAndCompareExactly)
{
    EXPECT_EQ(methodListNames("  GET , post,, PUT  "), QStringList({"GET", "post", "PUT"}));
    EXPECT_EQ(methodListNames("GET, ,PUT"), QStringList({"GET", "", "PUT"}));
    EXPECT_EQ(methodListNames("A\n,B"), QStringList({"A\n", "B"})) << "line breaks are not trimmed";

    FilterHTTPMethodExpression list {FilterHTTPMethod::inList, ""};
    EXPECT_FALSE(list.isValid());
    list.listValue = "   ";
    EXPECT_TRUE(list.isValid());
    list.sanitize();
    EXPECT_FALSE(list.isValid());
    list.listValue = "  GET, POST  ";
    list.sanitize();
    EXPECT_EQ(list.listValue, "GET, POST");

    FilterHTTPMethodExpression single {FilterHTTPMethod::POST, "  old  "};
    single.sanitize();
    EXPECT_EQ(single.listValue, "  old  ");
    EXPECT_EQ(single, (FilterHTTPMethodExpression {FilterHTTPMethod::POST, "other"}));
    EXPECT_NE((FilterHTTPMethodExpression {FilterHTTPMethod::inList, "A,B"}),
              (FilterHTTPMethodExpression {FilterHTTPMethod::inList, "A, B"}));
}
