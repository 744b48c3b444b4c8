#include "core/handles/EngineRegex.h"
#include "core/text/QuickQuery.h"
#include "core/text/QuickQuerySuggestion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vardun {
namespace {

using ExpressionKind = ParsedQuickQueryExpressionKind;
using Op = ParsedQuickQueryComparisonOperator;
using Field = ParsedQuickQueryField;

template <class T>
std::shared_ptr<const T> as(const std::shared_ptr<const ParsedQuickQueryExpression>& e)
{
    return std::dynamic_pointer_cast<const T>(e);
}

TEST(ParsedQuickQuery, CopiesEveryKindFromTheEngine)
{
    // "é" is two bytes, so every range below is a UTF-8 byte offset.
    const ParsedQuickQuery query(
        QStringLiteral("\u00e9 #host=*.Example.com #request-header[x-id]:7 #size>=1.5KB #2-4 #status=404,410 #nope"));
    ASSERT_EQ(query.expressions.size(), 7u);

    auto text = as<ParsedQuickQueryTextExpression>(query.expressions[0]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind, ExpressionKind::text);
    EXPECT_EQ(text->field, Field::url);
    EXPECT_EQ(text->sourceRange, (ParsedQuickQueryRange {0, 2}));
    EXPECT_FALSE(text->prefixRange);
    EXPECT_EQ(text->pattern.source, QStringLiteral("\u00e9"));

    auto host = as<ParsedQuickQueryTextExpression>(query.expressions[1]);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->field, Field::host);
    EXPECT_EQ(host->sourceRange, (ParsedQuickQueryRange {3, 22}));
    EXPECT_EQ(host->prefixRange, (ParsedQuickQueryRange {3, 8}));
    EXPECT_EQ(host->pattern.source, QStringLiteral("*.Example.com"));
    EXPECT_EQ(host->pattern.patternOperator, ParsedQuickQueryPatternOperator::wildcardEquals);
    // Compiled the way the search bar does.
    const EngineRegex hostRegex(host->pattern.regexPattern, EngineRegex::defaultOptions(true));
    EXPECT_TRUE(hostRegex.isMatch(QStringLiteral("api.example.COM")));
    EXPECT_FALSE(hostRegex.isMatch(QStringLiteral("example.com")));

    auto pair = as<ParsedQuickQueryPairExpression>(query.expressions[2]);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->field, Field::requestHeader);
    EXPECT_EQ(pair->keyPattern.source, QStringLiteral("x-id"));
    EXPECT_EQ(pair->keyPattern.patternOperator, ParsedQuickQueryPatternOperator::directEquals);
    EXPECT_EQ(pair->keyPattern.text, QStringLiteral("x-id"));
    EXPECT_TRUE(host->pattern.text.isEmpty()) << "a wildcard pattern is its expression";
    EXPECT_EQ(pair->valuePattern.source, QStringLiteral("7"));
    EXPECT_EQ(pair->valuePattern.patternOperator, ParsedQuickQueryPatternOperator::directContains);

    auto size = as<ParsedQuickQuerySizeExpression>(query.expressions[3]);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->field, Field::size);
    EXPECT_EQ(size->comparisonOperator, Op::greaterThanOrEqualTo);
    EXPECT_EQ(size->bytes, 1500u);

    auto ordinal = as<ParsedQuickQueryOrdinalExpression>(query.expressions[4]);
    ASSERT_TRUE(ordinal);
    EXPECT_EQ(ordinal->kind, ExpressionKind::ordinal);
    EXPECT_EQ(ordinal->values, (std::vector<uint64_t> {2, 3, 4}));
    EXPECT_FALSE(ordinal->prefixRange);

    auto numeric = as<ParsedQuickQueryNumericExpression>(query.expressions[5]);
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->field, Field::status);
    EXPECT_EQ(numeric->values, (std::vector<uint64_t> {404, 410}));

    // "#help" is a command; "#nope" names no field.
    EXPECT_EQ(query.expressions[6]->kind, ExpressionKind::invalid);
    EXPECT_TRUE(as<ParsedQuickQueryInvalidExpression>(query.expressions[6]));

    const ParsedQuickQuery help(QStringLiteral("#help"));
    ASSERT_EQ(help.expressions.size(), 1u);
    auto helpCommand = as<ParsedQuickQueryCommandExpression>(help.expressions[0]);
    ASSERT_TRUE(helpCommand);
    EXPECT_EQ(helpCommand->command, ParsedQuickQueryCommand::help);

    EXPECT_TRUE(ParsedQuickQuery(QString()).expressions.empty());
    EXPECT_TRUE(ParsedQuickQuery(QStringLiteral("   ")).expressions.empty());
}

TEST(ParsedQuickQuery, BodyPatternsSpanLinesWhenCompiledWithTheirOption)
{
    const ParsedQuickQuery query(QStringLiteral("#response-body:a*b #host:a*b"));
    ASSERT_EQ(query.expressions.size(), 2u);
    for (const auto& e : query.expressions) {
        auto text = as<ParsedQuickQueryTextExpression>(e);
        ASSERT_TRUE(text);
        auto options = EngineRegex::defaultOptions(true);
        if (matchesNewlines(text->field))
            options |= EngineRegex::Options::dotMatchesNewLine;
        const EngineRegex regex(text->pattern.regexPattern, options);
        EXPECT_EQ(regex.isMatch(QStringLiteral("A\nB")), text->field == Field::responseBody);
    }
}

// Records made by hand, to reach what the engine never answers.
class FakeRecords : public QuickQueryRecordSource {
public:
    std::vector<uint32_t> kinds;
    std::function<void(int64_t, ostra_quick_query_text_expression&)> textEdit;
    std::function<void(int64_t, ostra_quick_query_size_expression&)> sizeEdit;
    std::function<void(int64_t, ostra_quick_query_ordinal_expression&)> ordinalEdit;
    std::function<void(int64_t, ostra_quick_query_command_expression&)> commandEdit;
    std::vector<uint64_t> values {7, 9};
    std::string source = "src";
    std::string regex = "re";
    std::string text = "tx";

    static ostra_quick_query_expression_header header(int64_t i, uint32_t kind)
    {
        return {kind, i * 10, i * 10 + 5, true, i * 10, i * 10 + 1};
    }
    ostra_quick_query_pattern pattern() const
    {
        return {reinterpret_cast<const uint8_t*>(source.data()),
                source.size(),
                reinterpret_cast<const uint8_t*>(regex.data()),
                regex.size(),
                reinterpret_cast<const uint8_t*>(text.data()),
                text.size(),
                4};
    }

    int64_t expressionCount() const override { return static_cast<int64_t>(kinds.size()); }
    uint32_t expressionKind(int64_t i) const override { return kinds[static_cast<size_t>(i)]; }
    ostra_quick_query_invalid_expression invalidExpression(int64_t i) const override
    {
        return {header(i, kinds[static_cast<size_t>(i)])};
    }
    ostra_quick_query_text_expression textExpression(int64_t i) const override
    {
        ostra_quick_query_text_expression r {header(i, 2), 2, pattern()};
        if (textEdit)
            textEdit(i, r);
        return r;
    }
    ostra_quick_query_pair_expression pairExpression(int64_t i) const override
    {
        return {header(i, 3), 5, pattern(), pattern()};
    }
    ostra_quick_query_size_expression sizeExpression(int64_t i) const override
    {
        ostra_quick_query_size_expression r {header(i, 4), 14, 2, 100};
        if (sizeEdit)
            sizeEdit(i, r);
        return r;
    }
    ostra_quick_query_ordinal_expression ordinalExpression(int64_t i) const override
    {
        ostra_quick_query_ordinal_expression r {header(i, 6), 1, values.data(), values.size()};
        if (ordinalEdit)
            ordinalEdit(i, r);
        return r;
    }
    ostra_quick_query_numeric_expression numericExpression(int64_t i) const override
    {
        return {header(i, 5), 10, 1, values.data(), values.size()};
    }
    ostra_quick_query_command_expression commandExpression(int64_t i) const override
    {
        ostra_quick_query_command_expression r {header(i, 7), 1};
        if (commandEdit)
            commandEdit(i, r);
        return r;
    }
};

bool isStandIn(const std::shared_ptr<const ParsedQuickQueryExpression>& e)
{
    return e->kind == ExpressionKind::invalid && as<ParsedQuickQueryInvalidExpression>(e)
           && e->sourceRange == ParsedQuickQueryRange {0, 0} && !e->prefixRange;
}

TEST(ParsedQuickQuery, RecordsItCannotRepresentBecomeInvalidInTheirPlace)
{
    struct Case {
        const char* name;
        uint32_t kind;
        std::function<void(FakeRecords&)> edit;
    };
    const std::vector<Case> cases = {
        {"field 0", 2, [](FakeRecords& f) { f.textEdit = [](int64_t, auto& r) { r.field = 0; }; }},
        {"field 17", 2, [](FakeRecords& f) { f.textEdit = [](int64_t, auto& r) { r.field = 17; }; }},
        {"pattern operator 5", 2,
         [](FakeRecords& f) { f.textEdit = [](int64_t, auto& r) { r.pattern.pattern_operator = 5; }; }},
        {"no source", 2, [](FakeRecords& f) { f.textEdit = [](int64_t, auto& r) { r.pattern.source = nullptr; }; }},
        {"no regex", 2, [](FakeRecords& f) { f.textEdit = [](int64_t, auto& r) { r.pattern.regex = nullptr; }; }},
        {"source not UTF-8", 2, [](FakeRecords& f) { f.source = "a\xff"; }},
        {"comparison 0", 4, [](FakeRecords& f) { f.sizeEdit = [](int64_t, auto& r) { r.comparison_operator = 0; }; }},
        {"comparison 6", 6,
         [](FakeRecords& f) { f.ordinalEdit = [](int64_t, auto& r) { r.comparison_operator = 6; }; }},
        {"command 2", 7, [](FakeRecords& f) { f.commandEdit = [](int64_t, auto& r) { r.command = 2; }; }},
    };
    for (const Case& c : cases) {
        FakeRecords records;
        c.edit(records);
        // The faulty record sits between two good ones.
        records.kinds = {4, c.kind, 5};
        // Edits apply to the middle record only.
        auto text = records.textEdit;
        auto size = records.sizeEdit;
        records.textEdit = [text](int64_t i, auto& r) {
            if (i == 1 && text)
                text(i, r);
        };
        records.sizeEdit = [size](int64_t i, auto& r) {
            if (i == 1 && size)
                size(i, r);
        };
        const auto query = ParsedQuickQuery::fromRecords(records);
        ASSERT_EQ(query.expressions.size(), 3u) << c.name;
        EXPECT_TRUE(isStandIn(query.expressions[1])) << c.name;
        EXPECT_EQ(query.expressions[0]->kind, ExpressionKind::size) << c.name;
        EXPECT_EQ(query.expressions[2]->kind, ExpressionKind::numeric) << c.name;
        EXPECT_EQ(query.expressions[2]->sourceRange, (ParsedQuickQueryRange {20, 25})) << c.name;
    }
}

TEST(ParsedQuickQuery, UnknownKindsAreBuiltFromTheInvalidRecord)
{
    FakeRecords records;
    records.kinds = {0, 8, 1};
    const auto query = ParsedQuickQuery::fromRecords(records);
    ASSERT_EQ(query.expressions.size(), 3u);
    for (int64_t i = 0; i < 3; ++i) {
        const auto& e = query.expressions[static_cast<size_t>(i)];
        EXPECT_EQ(e->kind, ExpressionKind::invalid);
        EXPECT_TRUE(as<ParsedQuickQueryInvalidExpression>(e));
        EXPECT_EQ(e->sourceRange, (ParsedQuickQueryRange {i * 10, i * 10 + 5}));
        EXPECT_EQ(e->prefixRange, (ParsedQuickQueryRange {i * 10, i * 10 + 1}));
    }
}

class FailedParse : public FakeRecords {
public:
    int64_t expressionCount() const override { return -1; }
};

TEST(ParsedQuickQuery, AFailedParseIsOneInvalidExpression)
{
    const auto query = ParsedQuickQuery::fromRecords(FailedParse());
    ASSERT_EQ(query.expressions.size(), 1u);
    EXPECT_TRUE(isStandIn(query.expressions[0]));
}

TEST(ParsedQuickQuery, ValuesAreCopiedOnlyWithAPointerAndACount)
{
    FakeRecords records;
    records.kinds = {6, 6, 6};
    records.ordinalEdit = [](int64_t i, auto& r) {
        if (i == 1)
            r.values = nullptr; // a count without a pointer
        if (i == 2)
            r.values_len = 0;
    };
    const auto query = ParsedQuickQuery::fromRecords(records);
    ASSERT_EQ(query.expressions.size(), 3u);
    EXPECT_EQ(as<ParsedQuickQueryOrdinalExpression>(query.expressions[0])->values, (std::vector<uint64_t> {7, 9}));
    EXPECT_TRUE(as<ParsedQuickQueryOrdinalExpression>(query.expressions[1])->values.empty());
    EXPECT_TRUE(as<ParsedQuickQueryOrdinalExpression>(query.expressions[2])->values.empty());
    // The copies outlive the records.
    records.values = {1};
    EXPECT_EQ(as<ParsedQuickQueryOrdinalExpression>(query.expressions[0])->values.front(), 7u);
}

TEST(ParsedQuickQueryComparison, Operators)
{
    struct Case {
        Op op;
        uint64_t value;
        uint64_t reference;
        bool expected;
    };
    const uint64_t big = 0xFFFF'FFFF'FFFF'FFFFu;
    const std::vector<Case> cases = {
        {Op::equalTo, 5, 5, true},
        {Op::equalTo, 5, 6, false},
        {Op::greaterThan, 6, 5, true},
        {Op::greaterThan, 5, 5, false},
        {Op::greaterThanOrEqualTo, 5, 5, true},
        {Op::greaterThanOrEqualTo, 4, 5, false},
        {Op::lessThan, 4, 5, true},
        {Op::lessThan, 5, 5, false},
        {Op::lessThanOrEqualTo, 5, 5, true},
        {Op::lessThanOrEqualTo, 6, 5, false},
        {Op::greaterThan, big, big - 1, true}, // unsigned throughout
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(c.op, c.value, c.reference), c.expected);
        EXPECT_EQ(matches(c.op, c.value, std::vector<uint64_t> {c.reference}), c.expected);
    }
    // A negative value never matches, whatever the operator.
    for (Op op : {Op::equalTo, Op::greaterThan, Op::greaterThanOrEqualTo, Op::lessThan, Op::lessThanOrEqualTo}) {
        EXPECT_FALSE(matches(op, int64_t {-1}, uint64_t {0}));
        EXPECT_FALSE(matches(op, int64_t {-1}, big)); // not read as 2^64 - 1
        EXPECT_FALSE(matches(op, uint64_t {0}, std::vector<uint64_t> {}));
    }
    EXPECT_TRUE(matches(Op::lessThan, int64_t {3}, uint64_t {4}));
    // With a list, all but "equal to" compare with the first element.
    EXPECT_TRUE(matches(Op::greaterThan, uint64_t {250}, std::vector<uint64_t> {200, 300}));
    EXPECT_TRUE(matches(Op::greaterThan, uint64_t {301}, std::vector<uint64_t> {200, 300}));
    EXPECT_TRUE(matches(Op::equalTo, uint64_t {300}, std::vector<uint64_t> {200, 300}));
    EXPECT_FALSE(matches(Op::equalTo, uint64_t {250}, std::vector<uint64_t> {200, 300}));
}

TEST(ParsedQuickQueryComparison, ExpressionTests)
{
    FakeRecords records;
    records.kinds = {5, 6, 4};
    records.values = {200, 300};
    const auto query = ParsedQuickQuery::fromRecords(records);
    auto numeric = as<ParsedQuickQueryNumericExpression>(query.expressions[0]);
    ASSERT_TRUE(numeric);
    EXPECT_TRUE(numeric->matches(300));
    EXPECT_FALSE(numeric->matches(250));

    auto ordinal = as<ParsedQuickQueryOrdinalExpression>(query.expressions[1]);
    ASSERT_TRUE(ordinal);
    EXPECT_TRUE(ordinal->matches(200));
    EXPECT_FALSE(ordinal->matches(0));
    EXPECT_FALSE(ordinal->matches(-200));

    records.values.clear();
    const auto empty = ParsedQuickQuery::fromRecords(records);
    EXPECT_FALSE(as<ParsedQuickQueryNumericExpression>(empty.expressions[0])->matches(0));
    EXPECT_FALSE(as<ParsedQuickQueryOrdinalExpression>(empty.expressions[1])->matches(1));

    auto size = as<ParsedQuickQuerySizeExpression>(query.expressions[2]); // "> 100"
    ASSERT_TRUE(size);
    EXPECT_EQ(size->comparisonOperator, Op::greaterThan);
    EXPECT_TRUE(size->matches(101));
    EXPECT_FALSE(size->matches(100));
    EXPECT_FALSE(size->matches(-1));
    EXPECT_FALSE(size->matches(std::numeric_limits<int64_t>::min()));
}

TEST(ParsedQuickQueryField, RawValuesAndNewlines)
{
    EXPECT_EQ(fromRawValue<Field>(QStringLiteral("request-header")), Field::requestHeader);
    EXPECT_FALSE(fromRawValue<Field>(QStringLiteral("Host")));
    EXPECT_FALSE(fromRawValue<Field>(QStringLiteral("request_header")));
    EXPECT_FALSE(parsedQuickQueryField(0));
    EXPECT_FALSE(parsedQuickQueryField(17));
    int withNewlines = 0;
    uint32_t engineValue = 1;
    for (Field field : allCases<Field>()) {
        EXPECT_EQ(fromRawValue<Field>(rawValue(field)), field);
        EXPECT_EQ(parsedQuickQueryField(engineValue++), field);
        if (matchesNewlines(field))
            ++withNewlines;
    }
    EXPECT_EQ(withNewlines, 3);
    EXPECT_TRUE(matchesNewlines(Field::requestBody));
    EXPECT_TRUE(matchesNewlines(Field::responseBody));
    EXPECT_TRUE(matchesNewlines(Field::notes));
    EXPECT_EQ(qHash(Field::host), qHash(QStringLiteral("host")));
}

TEST(QuickQuerySuggestion, FromTheEngine)
{
    using SK = QuickQueryFieldSuggestionKind;
    EXPECT_EQ(QuickQuerySuggestion::suggestions(QStringLiteral("q")),
              (std::vector<QuickQuerySuggestion> {QuickQuerySuggestion::field({SK::text, Field::query}),
                                                  QuickQuerySuggestion::field({SK::pair, Field::query})}));
    EXPECT_EQ(QuickQuerySuggestion::suggestions(QStringLiteral("hel")),
              (std::vector<QuickQuerySuggestion> {QuickQuerySuggestion::command(ParsedQuickQueryCommand::help)}));
    EXPECT_TRUE(QuickQuerySuggestion::suggestions(QStringLiteral("zz")).empty());
    const auto all = QuickQuerySuggestion::suggestions(QString());
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all.front(), QuickQuerySuggestion::field({SK::text, Field::url}));
    EXPECT_EQ(all[10], QuickQuerySuggestion::field({SK::numeric, Field::status}));
    EXPECT_EQ(all[14], QuickQuerySuggestion::field({SK::size, Field::size}));
}

TEST(QuickQuerySuggestion, RecordsOutOfRangeAreSkipped)
{
    using SK = QuickQueryFieldSuggestionKind;
    const std::vector<ostra_quick_query_suggestion> records = {
        {0, 1, 2, 0},  // host, text
        {0, 5, 2, 0},  // field kind 5
        {0, 2, 0, 0},  // field 0
        {0, 0, 3, 0},  // field kind 0
        {0, 3, 17, 0}, // field 17
        {1, 0, 0, 2},  // command 2
        {2, 1, 1, 1},  // another suggestion kind
        {0, 2, 6, 0},  // request-header, pair
        {0, 1, 6, 0},  // the same field in another form counts again
        {1, 0, 0, 1},  // help
    };
    EXPECT_EQ(QuickQuerySuggestion::fromRecords(records.data(), records.size()),
              (std::vector<QuickQuerySuggestion> {
                  QuickQuerySuggestion::field({SK::text, Field::host}),
                  QuickQuerySuggestion::field({SK::pair, Field::requestHeader}),
                  QuickQuerySuggestion::field({SK::text, Field::requestHeader}),
                  QuickQuerySuggestion::command(ParsedQuickQueryCommand::help),
              }));
    EXPECT_TRUE(QuickQuerySuggestion::fromRecords(nullptr, 3).empty());
    EXPECT_TRUE(QuickQuerySuggestion::fromRecords(records.data(), 0).empty());
}

} // namespace
} // namespace vardun
