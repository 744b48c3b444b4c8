#include "tests/support/TestSupport.h"
#include "ostra.h"
#include "query/QuickQuery.h"
#include "text/LiteralText.h"
#include "text/Regex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ostra::query;

std::string fieldName(Field field)
{
    return std::string(fields()[static_cast<size_t>(field) - 1].name);
}

std::string comparison(ComparisonOperator op)
{
    switch (op) {
    case ComparisonOperator::equalTo:
        return "=";
    case ComparisonOperator::greaterThan:
        return ">";
    case ComparisonOperator::greaterThanOrEqualTo:
        return ">=";
    case ComparisonOperator::lessThan:
        return "<";
    case ComparisonOperator::lessThanOrEqualTo:
        return "<=";
    }
    return "?";
}

std::string patternOperator(PatternOperator op)
{
    switch (op) {
    case PatternOperator::wildcardEquals:
        return "w=";
    case PatternOperator::wildcardContains:
        return "w~";
    case PatternOperator::directEquals:
        return "d=";
    case PatternOperator::directContains:
        return "d~";
    }
    return "?";
}

std::string valuesText(const std::vector<uint64_t>& values)
{
    std::string out;
    for (uint64_t v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

// A one-line summary of an expression: kind, field, operator and value.
std::string describe(const Expression& e)
{
    switch (e.kind) {
    case ExpressionKind::invalid:
        return "invalid";
    case ExpressionKind::text:
        return "text " + fieldName(e.field) + " " + patternOperator(e.pattern.op) + " " + e.pattern.source;
    case ExpressionKind::pair:
        return "pair " + fieldName(e.field) + " " + patternOperator(e.key.op) + " " + e.key.source + " "
               + patternOperator(e.value.op) + " " + e.value.source;
    case ExpressionKind::size:
        return "size " + fieldName(e.field) + " " + comparison(e.comparison) + " " + std::to_string(e.bytes);
    case ExpressionKind::numeric:
        return "numeric " + fieldName(e.field) + " " + comparison(e.comparison) + " " + valuesText(e.values);
    case ExpressionKind::ordinal:
        return "ordinal " + comparison(e.comparison) + " " + valuesText(e.values);
    case ExpressionKind::command:
        return "command help";
    }
    return "?";
}

std::vector<std::string> describeAll(std::string_view text)
{
    std::vector<std::string> out;
    for (const Expression& e : parse(text))
        out.push_back(describe(e));
    return out;
}

bool hasInvalid(std::string_view text)
{
    for (const Expression& e : parse(text)) {
        if (e.kind == ExpressionKind::invalid)
            return true;
    }
    return false;
}

TEST(QuickQuery, ParsesEachKindAndField)
{
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\n ", {}},
        {"api", {"text url d~ api"}},
        {"api v2", {"text url d~ api", "text url d~ v2"}},
        {"api*v2", {"text url w~ api*v2"}},
        {"#url:example", {"text url d~ example"}},
        {"#url=https://a.test/", {"text url d= https://a.test/"}},
        {"#host:example.com", {"text host d~ example.com"}},
        {"#host=*.example.com", {"text host w= *.example.com"}},
        {"#path:/api/v?", {"text path w~ /api/v?"}},
        {"#query:page=2", {"text query d~ page=2"}},
        {"#query[page]=2", {"pair query d= page d= 2"}},
        {"#query[utm_*]", {"pair query w= utm_* d~ "}},
        {"#header:json", {"pair header d~  d~ json"}},
        {"#header[content-type]:json", {"pair header d= content-type d~ json"}},
        {"#request-header[x-*]=1", {"pair request-header w= x-* d= 1"}},
        {"#response-header[Server]", {"pair response-header d= Server d~ "}},
        {"#request-body:token", {"text request-body d~ token"}},
        {"#response-body:\"a b\"", {"text response-body d~ \"a b\""}},
        {"#status:200", {"numeric status = 200"}},
        {"#status=200,301", {"numeric status = 200,301"}},
        {"#status>=400", {"numeric status >= 400"}},
        {"#status<300", {"numeric status < 300"}},
        {"#status=200-203", {"numeric status = 200,201,202,203"}},
        {"#mime-type:json", {"text mime-type d~ json"}},
        {"#remote-ip=127.0.0.1", {"text remote-ip d= 127.0.0.1"}},
        {"#notes:todo", {"text notes d~ todo"}},
        {"#size>1KB", {"size size > 1000"}},
        {"#upload<=2KiB", {"size upload <= 2048"}},
        {"#download:0", {"size download = 0"}},
        {"#12", {"ordinal = 12"}},
        {"#3-5,9", {"ordinal = 3,4,5,9"}},
        {"#>100", {"ordinal > 100"}},
        {"#<=5", {"ordinal <= 5"}},
        {"#help", {"command help"}},
        {"#HELP", {"command help"}},
        {"#Host:x", {"text host d~ x"}},
        {"#help #status>=500 api", {"command help", "numeric status >= 500", "text url d~ api"}},
        // Quotes and escapes: literal wildcards, separators and "#".
        {"\"a*b\"", {"text url d~ \"a*b\""}},
        {"a\\*b", {"text url d~ a\\*b"}},
        {"\"#host:x\"", {"text url d~ \"#host:x\""}},
        {"#host:\"a b\" c", {"text host d~ \"a b\"", "text url d~ c"}},
        {"#request-header[\"x ]\"]:v", {"pair request-header d= \"x ]\" d~ v"}},
        {"#host:\"\"", {"text host d~ \"\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeAll(c.query), c.expected) << c.query;
}

TEST(QuickQuery, WhatCannotBeReadIsAnInvalidExpressionInItsPlace)
{
    const std::vector<std::string> invalid = {
        "#",
        "#nope:x",
        "#host",
        "#host:",
        "#host>x",
        "#request_header:x",
        "#header",
        "#header[]:x",
        "#header[name:x",
        "#header[a]x",
        "#header[a]:",
        "#status",
        "#status:abc",
        "#status:2*",
        "#status>200,300",
        "#status>4xx",
        "#status=300-200",
        "#status=200,",
        "#status=18446744073709551616",
        "#size>",
        "#size>1XB",
        "#size>1.5",
        "#size>1.5B",
        "#size:-1",
        "#size>99999999999TB",
        "#size[a]:1",
        "#help:x",
        "#helpme",
        "#:5",
        "#5-",
        "#>",
        "#1-20000",
        "\"unclosed",
        "#host:\"unclosed",
        "a\xff"
        "b",
        "#url:\xc3",
    };
    for (const std::string& text : invalid) {
        const auto parsed = parse(text);
        ASSERT_EQ(parsed.size(), 1u) << text;
        EXPECT_EQ(parsed[0].kind, ExpressionKind::invalid) << text;
        EXPECT_EQ(parsed[0].source, (Range {0, static_cast<int64_t>(text.size())})) << text;
    }
    // The other terms keep their meaning.
    EXPECT_EQ(describeAll("api #nope:x #status:200"),
              (std::vector<std::string> {"text url d~ api", "invalid", "numeric status = 200"}));
}

TEST(QuickQuery, SizesAndLists)
{
    struct Case {
        std::string size;
        uint64_t bytes;
    };
    const std::vector<Case> sizes = {
        {"0", 0},
        {"1500", 1500},
        {"1500b", 1500},
        {"1k", 1000},
        {"1.5KB", 1500},
        {"1.0005kb", 1000},
        {"2MB", 2'000'000},
        {"1GB", 1'000'000'000},
        {"1TB", 1'000'000'000'000},
        {"1KiB", 1024},
        {"1.5MiB", 1'572'864},
        {"2gib", 2'147'483'648},
        {"1TiB", 1'099'511'627'776},
        {"18446744073709551615", 18446744073709551615u},
        {"\"5KB\"", 5000},
    };
    for (const Case& c : sizes) {
        const auto parsed = parse("#size=" + c.size);
        ASSERT_EQ(parsed.size(), 1u);
        ASSERT_EQ(parsed[0].kind, ExpressionKind::size) << c.size;
        EXPECT_EQ(parsed[0].bytes, c.bytes) << c.size;
    }
    const auto classes = parse("#status=4xx,5XX");
    ASSERT_EQ(classes[0].kind, ExpressionKind::numeric);
    ASSERT_EQ(classes[0].values.size(), 200u);
    EXPECT_EQ(classes[0].values.front(), 400u);
    EXPECT_EQ(classes[0].values.back(), 599u);
    // The most values one list may hold, and one more.
    EXPECT_EQ(parse("#1-" + std::to_string(kMaxListValues))[0].values.size(), kMaxListValues);
    EXPECT_TRUE(hasInvalid("#1-" + std::to_string(kMaxListValues) + ",0"));
    EXPECT_TRUE(hasInvalid("#0-18446744073709551615"));
}

// Each pattern matched as the search bar does: a direct one as its text
// (anywhere, or the whole text for "="), a wildcard one by its regular
// expression; case-insensitive, "." across lines for bodies and notes.
TEST(QuickQuery, PatternsMatchWhatTheyPromise)
{
    struct Case {
        std::string query;
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"api", "https://x.test/API/v1", true},
        {"api", "https://x.test/v1", false},
        {"a.c", "abc", false}, // a dot is a dot
        {"a*c", "xxabbbcxx", true},
        {"a?c",
         "xa\xc3\xa9"
         "cx",
         true}, // one character, two bytes
        {"a?c", "xacx", false},
        {"*", "", true},
        {"\"a*c\"", "abc", false},
        {"\"a*c\"", "xa*cx", true},
        {"a\\?c", "a?c", true},
        {"a\\?c", "abc", false},
        {"#host=*.example.com", "api.example.com", true},
        {"#host=*.example.com", "example.com", false},
        {"#host=*.example.com", "api.example.com.evil.test", false},
        {"#host=example.com", "EXAMPLE.com", true},
        {"#host=example.com", "example.com.test", false},
        {"#host=example.com", "example.com\n", false},
        {"#host:example", "www.example.com", true},
        {"#path=/a/?", "/a/b", true},
        {"#path=/a/?", "/a/bc", false},
        {"#url:(a|b)[", "x(a|b)[y", true},
        {"#host=\"\"", "", true},
        {"#host=\"\"", "a", false},
        {"#request-body:a*b", "a\nb", true},
        {"#host:a*b", "a\nb", false},
        {"#host:\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true}, // Unicode case folding
        // Longer than any expression PCRE2 compiles, found as written.
        {std::string(40'000, '.') + "(x)", "a" + std::string(40'000, '.') + "(X)b", true},
        {std::string(40'000, '.') + "(x)", std::string(39'999, '.') + "(x)", false},
        {"#host=" + std::string(40'000, 'a'), std::string(40'000, 'A'), true},
        {"#host=" + std::string(40'000, 'a'), std::string(40'001, 'a'), false},
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.query);
        ASSERT_EQ(parsed.size(), 1u) << c.query;
        ASSERT_EQ(parsed[0].kind, ExpressionKind::text) << c.query;
        const Pattern& pattern = parsed[0].pattern;
        const bool direct = pattern.op == PatternOperator::directContains
                            || pattern.op == PatternOperator::directEquals;
        if (direct) {
            const ostra::LiteralText text(pattern.text, {true, false});
            const auto anchor = pattern.op == PatternOperator::directEquals ? ostra::LiteralText::Anchor::whole
                                                                            : ostra::LiteralText::Anchor::anywhere;
            EXPECT_EQ(text.matches(c.text, anchor), c.expected) << c.query.substr(0, 80);
            continue;
        }
        ostra_regex_config config = ostra::Regex::defaultConfig();
        config.case_insensitive = 1;
        const Field f = parsed[0].field;
        config.dot_matches_new_line = f == Field::requestBody || f == Field::responseBody || f == Field::notes;
        ostra::Regex regex(pattern.regex, config);
        EXPECT_EQ(regex.isMatch(c.text), c.expected) << c.query << " / " << pattern.regex;
    }
}

// A pattern with wildcards is an expression the engine must compile; text
// without them is found as it is written, whatever its length.
TEST(QuickQuery, OnlyAWildcardPatternTheEngineCannotCompileIsInvalid)
{
    // 200,000 characters are more than the engine's regular expressions
    // hold (a text of 100,000 letters already is).
    const std::string longText(200'000, '.');
    EXPECT_TRUE(hasInvalid(longText + "*x"));
    EXPECT_TRUE(hasInvalid("#host:" + longText + "?"));
    EXPECT_FALSE(hasInvalid(longText));
    EXPECT_FALSE(hasInvalid("#host:" + longText));
    EXPECT_FALSE(hasInvalid("#request-header[" + longText + "]=\"" + longText + "\""));
    const auto parsed = parse("#host=\"" + longText + "\"");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].pattern.op, PatternOperator::directEquals);
    EXPECT_EQ(parsed[0].pattern.text, longText);
    EXPECT_EQ(parse("a\\*b\"c\"")[0].pattern.text, "a*bc");
    EXPECT_EQ(parse("a*b")[0].pattern.text, "");
}

TEST(QuickQuery, RangesAreUtf8ByteOffsets)
{
    struct Case {
        std::string query;
        size_t index;
        Range source;
        std::optional<Range> prefix;
    };
    const std::vector<Case> cases = {
        {"api", 0, {0, 3}, std::nullopt},
        {"  #host:x ", 0, {2, 9}, Range {2, 7}},
        {"\xc3\xa9t\xc3\xa9 #host:x", 1, {6, 13}, Range {6, 11}},     // "été " is 6 bytes
        {"\xf0\x9f\x98\x80 #status>=500", 1, {5, 17}, Range {5, 12}}, // an emoji of 4 bytes
        {"#request-header[a]:b", 0, {0, 20}, Range {0, 15}},
        {"x #help", 1, {2, 7}, Range {2, 7}},
        {"#12-20", 0, {0, 6}, std::nullopt}, // flow numbers: no prefix
        {"#host", 0, {0, 5}, Range {0, 5}},  // invalid, field known
        {"#nope:x", 0, {0, 7}, std::nullopt},
        {"\xc3\xa9 #host:\"a b", 1, {3, 13}, Range {3, 8}}, // unclosed quote
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.query);
        ASSERT_GT(parsed.size(), c.index) << c.query;
        EXPECT_EQ(parsed[c.index].source, c.source) << c.query;
        EXPECT_EQ(parsed[c.index].prefix, c.prefix) << c.query;
    }
}

// Any text parses into terms that lie in order inside it, prefixes inside
// their terms, and patterns whose expressions compile.
TEST(QuickQuery, AnyTextParsesIntoOrderedTerms)
{
    const std::vector<std::string> atoms = {
        "#",        "\"",
        "\\",       "[",
        "]",        ":",
        "=",        "<",
        ">",        "*",
        "?",        ",",
        "-",        " ",
        "\t",       "1",
        "9",        "xx",
        "kb",       ".",
        "host",     "header",
        "status",   "size",
        "help",     "request-header",
        "\xc3\xa9", "\xff",
        "\xe2\x82", "a",
    };
    std::mt19937 random(20261212);
    ostra_regex_config config = ostra::Regex::defaultConfig();
    config.case_insensitive = 1;
    for (int round = 0; round < 1000; ++round) {
        std::string text;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i)
            text += atoms[random() % atoms.size()];
        int64_t previousEnd = 0;
        for (const Expression& e : parse(text)) {
            EXPECT_LE(previousEnd, e.source.start) << text;
            EXPECT_LT(e.source.start, e.source.end) << text;
            EXPECT_LE(e.source.end, static_cast<int64_t>(text.size())) << text;
            previousEnd = e.source.end;
            if (e.prefix) {
                EXPECT_EQ(e.prefix->start, e.source.start) << text;
                EXPECT_LE(e.prefix->end, e.source.end) << text;
            }
            for (const Pattern* p : {&e.pattern, &e.key, &e.value}) {
                if (e.kind == ExpressionKind::text || e.kind == ExpressionKind::pair) {
                    EXPECT_NO_THROW(ostra::Regex(p->regex, config)) << text;
                }
            }
            if (e.kind == ExpressionKind::numeric || e.kind == ExpressionKind::ordinal) {
                EXPECT_FALSE(e.values.empty()) << text;
                EXPECT_LE(e.values.size(), kMaxListValues) << text;
            }
        }
    }
}

std::vector<std::string> describeSuggestions(std::string_view typed)
{
    std::vector<std::string> out;
    for (const Suggestion& s : suggestions(typed)) {
        if (s.kind == Suggestion::Kind::command) {
            out.push_back("help");
            continue;
        }
        static const char* forms[] = {"", "text", "pair", "size", "numeric"};
        out.push_back(fieldName(s.field) + " " + forms[static_cast<size_t>(s.form)]);
    }
    return out;
}

TEST(QuickQuery, Suggestions)
{
    struct Case {
        std::string typed;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"h", {"host text", "header pair", "request-header pair", "response-header pair", "help"}},
        {"HO", {"host text"}},
        {"host", {"host text"}},
        {"q", {"query text", "query pair"}},
        {"re",
         {"request-header pair", "response-header pair", "request-body text", "response-body text", "remote-ip text"}},
        {"header", {"header pair", "request-header pair", "response-header pair"}},
        {"body", {"request-body text", "response-body text"}},
        {"ip", {"remote-ip text"}},
        {"s", {"status numeric", "size size"}},
        {"d", {"download size"}},
        {"he", {"header pair", "request-header pair", "response-header pair", "help"}},
        {"help", {"help"}},
        {"x", {}},
        {"host:", {}},
        {"12", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeSuggestions(c.typed), c.expected) << c.typed;
    // Everything for "#" alone: each field once per form, then help.
    const auto all = describeSuggestions("");
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all.front(), "url text");
    EXPECT_EQ(all[3], "query text");
    EXPECT_EQ(all[4], "query pair");
    EXPECT_EQ(all.back(), "help");
}

// What the suggestions offer parses: a field suggested in a form yields an
// expression of that form once a value follows.
TEST(QuickQuery, SuggestedFormsParseAsThatForm)
{
    for (const Suggestion& s : suggestions("")) {
        if (s.kind == Suggestion::Kind::command) {
            EXPECT_EQ(parse("#help")[0].kind, ExpressionKind::command);
            continue;
        }
        const std::string name = "#" + fieldName(s.field);
        std::string query;
        ExpressionKind expected = ExpressionKind::invalid;
        switch (s.form) {
        case FieldForm::text:
            query = name + ":x";
            expected = ExpressionKind::text;
            break;
        case FieldForm::pair:
            query = name + "[n]:v";
            expected = ExpressionKind::pair;
            break;
        case FieldForm::size:
            query = name + ">1KB";
            expected = ExpressionKind::size;
            break;
        case FieldForm::numeric:
            query = name + "=200";
            expected = ExpressionKind::numeric;
            break;
        }
        const auto parsed = parse(query);
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0].kind, expected) << query;
        EXPECT_EQ(parsed[0].field, s.field) << query;
    }
}

std::string_view bytesOf(const uint8_t* p, size_t n)
{
    return std::string_view(reinterpret_cast<const char*>(p), n);
}

TEST(QuickQueryC, RecordsOfEachKind)
{
    const std::string text = "#host=a* #request-header[k]:v #size>=2KB #1,3 #status=404 #help #x";
    ostra_quick_query* q = ostra_quick_query_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(ostra_quick_query_get_expression_count(q), 7);
    const uint32_t kinds[] = {2, 3, 4, 6, 5, 7, 1};
    for (int64_t i = 0; i < 7; ++i)
        EXPECT_EQ(ostra_quick_query_get_expression_kind(q, i), kinds[i]);

    const auto t = ostra_quick_query_get_text_expression(q, 0);
    EXPECT_EQ(t.header.kind, 2u);
    EXPECT_EQ(t.field, 2u);
    EXPECT_EQ(bytesOf(t.pattern.source, t.pattern.source_len), "a*");
    EXPECT_EQ(bytesOf(t.pattern.regex, t.pattern.regex_len), "\\A(?:a.*)\\z");
    EXPECT_EQ(t.pattern.text_len, 0u);
    EXPECT_EQ(t.pattern.pattern_operator, 1u);
    EXPECT_TRUE(t.header.prefix_present);
    EXPECT_EQ(t.header.prefix_start, 0);
    EXPECT_EQ(t.header.prefix_end, 5);

    const auto p = ostra_quick_query_get_pair_expression(q, 1);
    EXPECT_EQ(p.field, 6u);
    EXPECT_EQ(bytesOf(p.key_pattern.source, p.key_pattern.source_len), "k");
    EXPECT_EQ(p.key_pattern.pattern_operator, 3u);
    EXPECT_EQ(bytesOf(p.value_pattern.regex, p.value_pattern.regex_len), "v");
    EXPECT_EQ(bytesOf(p.value_pattern.text, p.value_pattern.text_len), "v");
    EXPECT_EQ(p.value_pattern.pattern_operator, 4u);

    const auto s = ostra_quick_query_get_size_expression(q, 2);
    EXPECT_EQ(s.field, 14u);
    EXPECT_EQ(s.comparison_operator, 3u);
    EXPECT_EQ(s.bytes, 2000u);

    const auto o = ostra_quick_query_get_ordinal_expression(q, 3);
    EXPECT_EQ(o.comparison_operator, 1u);
    ASSERT_EQ(o.values_len, 2u);
    EXPECT_EQ(o.values[0], 1u);
    EXPECT_EQ(o.values[1], 3u);
    EXPECT_FALSE(o.header.prefix_present);

    const auto n = ostra_quick_query_get_numeric_expression(q, 4);
    EXPECT_EQ(n.field, 10u);
    ASSERT_EQ(n.values_len, 1u);
    EXPECT_EQ(n.values[0], 404u);

    const auto c = ostra_quick_query_get_command_expression(q, 5);
    EXPECT_EQ(c.command, 1u);
    EXPECT_EQ(c.header.source_start, 58);
    EXPECT_EQ(c.header.source_end, 63);

    const auto inv = ostra_quick_query_get_invalid_expression(q, 6);
    EXPECT_EQ(inv.header.kind, 1u);
    EXPECT_EQ(inv.header.source_start, 64);
    // The invalid getter reads the header of any expression.
    EXPECT_EQ(ostra_quick_query_get_invalid_expression(q, 0).header.kind, 2u);

    // A getter of another kind, or out of range: an empty record of kind 1.
    const auto wrong = ostra_quick_query_get_text_expression(q, 1);
    EXPECT_EQ(wrong.header.kind, 1u);
    EXPECT_EQ(wrong.field, 0u);
    EXPECT_EQ(wrong.pattern.source, nullptr);
    EXPECT_EQ(ostra_quick_query_get_numeric_expression(q, 7).header.kind, 1u);
    EXPECT_EQ(ostra_quick_query_get_ordinal_expression(q, -1).values, nullptr);
    EXPECT_EQ(ostra_quick_query_get_expression_kind(q, 99), 1u);
    ostra_quick_query_free(q);

    ostra_quick_query* empty = ostra_quick_query_parse(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ostra_quick_query_get_expression_count(empty), 0);
    ostra_quick_query_free(empty);
    ostra_quick_query_free(nullptr);
    EXPECT_EQ(ostra_quick_query_get_expression_count(nullptr), 0);
}

TEST(QuickQueryC, SuggestionVector)
{
    const std::string typed = "q";
    auto vec = ostra_quick_query_suggestions(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
    ASSERT_EQ(vec.len, 2u);
    EXPECT_EQ(sizeof(ostra_quick_query_suggestion), 16u);
    EXPECT_EQ(vec.ptr[0].kind, 0u);
    EXPECT_EQ(vec.ptr[0].field_kind, 1u);
    EXPECT_EQ(vec.ptr[0].field, 4u);
    EXPECT_EQ(vec.ptr[1].field_kind, 2u);
    ostra_quick_query_suggestions_free(&vec);
    EXPECT_EQ(vec.ptr, nullptr);
    ostra_quick_query_suggestions_free(&vec); // a second time does nothing

    auto help = ostra_quick_query_suggestions(reinterpret_cast<const uint8_t*>("hel"), 3);
    ASSERT_EQ(help.len, 1u);
    EXPECT_EQ(help.ptr[0].kind, 1u);
    EXPECT_EQ(help.ptr[0].command, 1u);
    ostra_quick_query_suggestions_free(&help);

    auto none = ostra_quick_query_suggestions(reinterpret_cast<const uint8_t*>("zz"), 2);
    EXPECT_NE(none.ptr, nullptr);
    EXPECT_EQ(none.len, 0u);
    ostra_quick_query_suggestions_free(&none);
}

// The user's help document, the parser and the suggestions agree: every
// field is documented with the forms the engine gives it, every operator is
// explained, every example in the document's tables parses, and the
// examples of what is not understood do not.
TEST(QuickQueryHelpDocument, AgreesWithTheParserAndTheSuggestions)
{
    const auto help = vardun::testing::sourceRoot() / "resources/help/query-syntax.md";
    std::ifstream in(help);
    ASSERT_TRUE(in) << help;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string doc = buffer.str();

    std::map<std::string, std::set<std::string>> documentedForms; // from the fields table
    std::vector<std::string> validExamples;
    std::vector<std::string> invalidExamples;
    std::string section;
    std::istringstream lines(doc);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("## ")) {
            section = line.substr(3);
            continue;
        }
        if (!line.starts_with("| `"))
            continue;
        // The first cell's code span is the example (or the field).
        const size_t open = line.find('`');
        const size_t close = line.find('`', open + 1);
        ASSERT_NE(close, std::string::npos) << line;
        const std::string code = line.substr(open + 1, close - open - 1);
        if (section == "Fields") {
            const size_t bar = line.find('|', close);
            const size_t next = line.find('|', bar + 1);
            const std::string form = line.substr(bar + 1, next - bar - 1);
            for (const char* name : {"text", "pair", "size", "number"}) {
                if (form.find(name) != std::string::npos)
                    documentedForms[code].insert(name);
            }
        } else if (section == "What is not understood") {
            invalidExamples.push_back(code);
        } else {
            validExamples.push_back(code);
        }
    }

    std::map<std::string, std::set<std::string>> engineForms;
    bool helpSuggested = false;
    for (const Suggestion& s : suggestions("")) {
        if (s.kind == Suggestion::Kind::command) {
            helpSuggested = true;
            continue;
        }
        static const char* names[] = {"", "text", "pair", "size", "number"};
        engineForms["#" + fieldName(s.field)].insert(names[static_cast<size_t>(s.form)]);
    }
    EXPECT_TRUE(helpSuggested);
    EXPECT_EQ(documentedForms, engineForms);
    EXPECT_EQ(engineForms.size(), fields().size());

    for (const char* op : {"`:`", "`=`", "`>`", "`>=`", "`<`", "`<=`", "`*`", "`?`", "`#help`", "`\"`", "`\\`"})
        EXPECT_NE(doc.find(op), std::string::npos) << op;

    // Every field appears in at least one example, and so does each form.
    std::set<Field> exampleFields;
    std::set<ExpressionKind> exampleKinds;
    for (const std::string& example : validExamples) {
        const auto parsed = parse(example);
        EXPECT_FALSE(parsed.empty()) << example;
        for (const Expression& e : parsed) {
            EXPECT_NE(e.kind, ExpressionKind::invalid) << example;
            exampleKinds.insert(e.kind);
            if (e.kind != ExpressionKind::ordinal && e.kind != ExpressionKind::command && e.prefix)
                exampleFields.insert(e.field);
        }
    }
    EXPECT_EQ(exampleFields.size(), fields().size());
    EXPECT_EQ(exampleKinds.size(), 6u); // every kind but invalid
    EXPECT_GE(invalidExamples.size(), 3u);
    for (const std::string& example : invalidExamples)
        EXPECT_TRUE(hasInvalid(example)) << example;
}

} // namespace
