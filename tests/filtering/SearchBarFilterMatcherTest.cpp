#include "filtering/SearchBarFilterMatcher.h"

#include "core/flows/HAR.h"

#include "tests/filtering/FilteringTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vardun;
using namespace vardun::testing;

namespace {

SessionFilterEvaluation evaluate(const QString& query, const Flow& flow)
{
    SearchBarFilterMatcher matcher(ParsedQuickQuery(query).expressions);
    return matcher.evaluate(flow);
}

struct QueryCase {
    const char* query;
    SessionFilterEvaluation expected;
};

void expectTable(const Flow& flow, std::initializer_list<QueryCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(QString::fromUtf8(c.query), flow), c.expected) << c.query;
}

} // namespace

TEST(SearchBarFilterMatcher, CompleteExchangeAgainstEveryField)
{
    auto t = answeredFlow();
    t.engine->setDestination("198.51.100.7:443", "198.51.100.7");
    t.engine->setNotes("first line\nsecond LINE");
    expectTable(*t.flow, {
                             {"items", kMatch},
                             {"ITEMS", kMatch},
                             {"nothere", kNoMatch},
                             {"#url=https://api.example.test/v1/items?id=42&Mode=Full", kMatch},
                             {"#url=https://api.example.test/v1/items", kNoMatch},
                             {"#host:API.example", kMatch},
                             {"#host=*.example.test", kMatch},
                             {"#path:/V1/", kMatch},
                             {"#path:items?id", kNoMatch},
                             {"#query:mode=FULL", kMatch},
                             {"#query[mode]:full", kMatch},
                             {"#query[id]=43", kNoMatch},
                             {"#header[accept]:JSON", kMatch},
                             {"#header[x-cache]:hit", kMatch},
                             {"#request-header[x-cache]:hit", kNoMatch},
                             {"#response-header[X-CACHE]=hit", kMatch},
                             {"#response-header[accept]", kNoMatch},
                             {"#status:200", kMatch},
                             {"#status=2xx", kMatch},
                             {"#status>=400", kNoMatch},
                             {"#mime-type=application/json", kMatch},
                             {"#mime-type:html", kNoMatch},
                             {"#response-body:YES", kMatch},
                             {"#response-body:no", kNoMatch},
                             {"#request-body:anything", kNoMatch},
                             {"#remote-ip=198.51.100.7", kMatch},
                             {"#remote-ip:10.", kNoMatch},
                             {"#notes:line*second", kMatch}, // "." runs across the line break in notes
                             {"#notes:line*nowhere", kNoMatch},
                             {"items #status:200 #header[accept]:json", kMatch},
                             {"items #status:404", kNoMatch},
                         });
}

// Header fields are matched on the engine's bytes, never made into texts:
// the answers must be those of the texts the inspector shows (names UTF-8,
// values UTF-8 where their bytes are, else ISO 8859-1), for literal and
// wildcard patterns alike.
TEST(SearchBarFilterMatcher, HeaderFieldsAnswerAsTheirTexts)
{
    auto t = answeredFlow(kJSONResponse, "GET https://h.test/ HTTP/1.1\r\nHost: h.test\r\n"
                                         "X-Name: Caf\xe9 au lait\r\nX-Empty:\r\n"
                                         "X-Utf8: Zo\xc3\xab \xe2\x9c\x93\r\nX-Broken: Zo\xc3\xab \xe9\r\n\r\n");
    expectTable(*t.flow, {
                             {"#header[x-name]:caf", kMatch},
                             {"#header[X-NAME]=\"caf\u00e9 au lait\"", kMatch},
                             {"#header[x-name]:CAF\u00c9", kMatch}, // case folded beyond ASCII, as in the text
                             {"#header[x-name]:cafe", kNoMatch},
                             {"#header[x-name]:caf*lait", kMatch},
                             {"#header[x-*]:au", kMatch},
                             {"#header[x-empty]", kMatch},
                             {"#header[x-empty]=\"\"", kMatch},
                             {"#header[name]:caf", kNoMatch}, // a name matches whole
                             {"#request-header[x-name]=caf", kNoMatch},
                             {"#response-header[x-name]:caf", kNoMatch},
                             // UTF-8 bytes as the text they spell.
                             {"#header[x-utf8]:Zoë", kMatch},
                             {"#header[x-utf8]=\"Zoë ✓\"", kMatch},
                             {"#header[x-utf8]:ZOË", kMatch},
                             {"#header[x-utf8]:zo*✓", kMatch},
                             {"#header[x-utf8]:Ã", kNoMatch},
                             // Bytes that are not UTF-8 as a whole, a character each.
                             {"#header[x-broken]=\"ZoÃ« é\"", kMatch},
                             {"#header[x-broken]:Zoë", kNoMatch},
                         });
    const Request& request = *t.flow->request();
    EXPECT_EQ(request.firstHeaderValue(QStringLiteral("X-Name")), QStringLiteral("Caf\u00e9 au lait"))
        << "the bytes read as ISO 8859-1";
    EXPECT_EQ(request.firstHeaderValue(QStringLiteral("X-Utf8")), QStringLiteral("Zo\u00eb \u2713"));
    EXPECT_EQ(request.firstHeaderValue(QStringLiteral("X-Broken")), QStringLiteral("Zo\u00c3\u00ab \u00e9"));
}

// A browser's HAR file gives header text: each value answers as the
// Headers show it, text beyond U+00FF as that text, the rest a character a
// byte (its own text, not what its bytes would spell as UTF-8).
TEST(SearchBarFilterMatcher, ImportedHeaderTextAnswersAsItIsShown)
{
    const auto flows = HAR::importFile(
        QString::fromStdString((sourceRoot() / "tests/engine/data/har/browser-entries.har").string()));
    ASSERT_FALSE(flows.empty());
    expectTable(*flows[0], {
                               {"#request-header[x-user]:日本語", kMatch},
                               {"#request-header[x-user]:zoë", kMatch},
                               {"#request-header[x-user]=\"Zoë Ünïcødé 日本語 😀\"", kMatch},
                               {"#request-header[x-user]:Zo*😀", kMatch},
                               {"#request-header[x-user]:Ã", kNoMatch},
                               {"#request-header[x-latin]:Ünïcødé", kMatch},
                               {"#request-header[x-mojibake]=ZoÃ«", kMatch},
                               {"#request-header[x-mojibake]:Zoë", kNoMatch},
                               {"#header[x-*]:日本", kMatch},
                           });
}

TEST(SearchBarFilterMatcher, DotMatchesLineBreaksInBodiesAndNotesOnly)
{
    auto t = answeredFlow(kJSONResponse, "POST https://upload.example.test/a HTTP/1.1\r\nHost: upload.example.test\r\n"
                                         "X-Note: one\r\nContent-Length: 11\r\n\r\nalpha\nomega");
    expectTable(*t.flow, {
                             {"#request-body:alpha*omega", kMatch},
                             {"#request-body:ALPHA", kMatch},
                             {"#request-body:omega*alpha", kNoMatch},
                             {"#url:upload*a", kMatch},
                         });
}

TEST(SearchBarFilterMatcher, WaitsForTheRightPartOfTheExchange)
{
    auto t = requestOnly();
    expectTable(*t.flow, {
                             {"#status:200", pendingOn(kHead)},
                             {"#mime-type:json", pendingOn(kHead)},
                             {"#notes:x", pendingOn(kHead)},
                             {"#remote-ip:1", pendingOn(kHead)},
                             {"#response-header[x-cache]:hit", pendingOn(kHead)},
                             {"#response-body:ok", pendingOn(kResponseDone)},
                             // A request header that is hit decides before any response.
                             {"#header[accept]:json", kMatch},
                             {"#header[x-cache]:hit", pendingOn(kHead)},
                             {"#request-body:x", kNoMatch}, // a complete GET without a body
                             {"#url:items", kMatch},
                             // A failing condition decides whatever waits before or after it.
                             {"#status:200 nothere", kNoMatch},
                             {"nothere #status:200", kNoMatch},
                             {"#status:200 #response-body:ok", pendingOn(kHead | kResponseDone)},
                         });

    auto streaming = streamingRequest("POST /up HTTP/1.1\r\nHost: h.test\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_EQ(evaluate("#request-body:abc", *streaming.flow), pendingOn(kRequestDone));

    auto responding = answeredFlow(kJSONResponse, kGet, false);
    EXPECT_EQ(evaluate("#response-body:yes", *responding.flow), pendingOn(kResponseDone));
    EXPECT_EQ(evaluate("#status:200", *responding.flow), kMatch);
}

TEST(SearchBarFilterMatcher, AFinishedFlowWithoutAResponseIsJudgedWithoutWaiting)
{
    auto t = withoutResponseForever();
    expectTable(*t.flow, {
                             {"#status:200", kNoMatch},
                             {"#response-body:ok", kNoMatch},
                             {"#mime-type:json", kNoMatch},
                             {"#notes:x", kNoMatch},
                             {"#remote-ip:1", kNoMatch},
                             {"#header[x-cache]:hit", kNoMatch},
                             {"#response-header[x-cache]:hit", kNoMatch},
                             {"#download<10", kMatch},
                             {"#size<10", kMatch},
                             {"items", kMatch},
                         });
}

TEST(SearchBarFilterMatcher, GrowingSizesDecideAsSoonAsTheOutcomeIsFixed)
{
    auto t = answeredFlow(kJSONResponse, kGet, false);
    t.engine->addDownloaded(1001);
    expectTable(*t.flow, {
                             {"#download>1000", kMatch},
                             {"#download>=1001", kMatch},
                             {"#download=1000", kNoMatch},
                             {"#download<=1000", kNoMatch},
                             {"#download<1001", kNoMatch},
                             {"#download<5000", pendingOn(kPoll)},
                             {"#download=5000", pendingOn(kPoll)},
                             {"#upload<1", kMatch}, // the request is complete: its size is final
                         });

    auto waiting = requestOnly();
    EXPECT_EQ(evaluate("#download<10", *waiting.flow), pendingOn(kHead));
    EXPECT_EQ(evaluate("#size<10", *waiting.flow), pendingOn(kHead));

    auto uploading = streamingRequest("POST /up HTTP/1.1\r\nHost: h.test\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(evaluate("#upload<10", *uploading.flow), pendingOn(kPoll));
    EXPECT_EQ(evaluate("#size<10", *uploading.flow), pendingOn(kPoll));
}

TEST(SearchBarFilterMatcher, FlowNumbersNeedANumber)
{
    auto t = answeredFlow();
    EXPECT_EQ(evaluate("#3", *t.flow), kNoMatch);
    t.flow->setNumber(3);
    expectTable(*t.flow, {{"#3", kMatch}, {"#=1,3,5", kMatch}, {"#>2", kMatch}, {"#<3", kNoMatch}, {"#4", kNoMatch}});
}

TEST(SearchBarFilterMatcher, CommandsAreSkippedAndAQueryOfCommandsFiltersNothing)
{
    EXPECT_EQ(SearchBarFilterMatcher::make(ParsedQuickQuery(QString())), nullptr);
    EXPECT_EQ(SearchBarFilterMatcher::make(ParsedQuickQuery(QStringLiteral("#help"))), nullptr);
    const auto matcher = SearchBarFilterMatcher::make(ParsedQuickQuery(QStringLiteral("#help items")));
    ASSERT_NE(matcher, nullptr);
    EXPECT_EQ(matcher->conditionCount(), 1u);
    auto t = answeredFlow();
    EXPECT_EQ(matcher->evaluate(*t.flow), kMatch);
}

TEST(SearchBarFilterMatcher, AQueryThatCannotBeParsedHidesEveryFlow)
{
    auto answered = answeredFlow();
    auto waiting = requestOnly();
    for (const char* text : {"#status:abc", "items #nosuchfield:x", "#size>1.5", "\"open quote", "#help #status:"}) {
        const auto matcher = SearchBarFilterMatcher::make(ParsedQuickQuery(QString::fromUtf8(text)));
        ASSERT_NE(matcher, nullptr) << text;
        EXPECT_TRUE(matcher->isInvalid()) << text;
        EXPECT_TRUE(matcher->matchesNothing()) << text;
        EXPECT_FALSE(matcher->searchesBodies()) << text;
        EXPECT_EQ(matcher->evaluate(*answered.flow), kNoMatch) << text;
        EXPECT_EQ(matcher->evaluate(*waiting.flow), kNoMatch) << text;
    }
    const SearchBarFilterMatcher::Expressions broken {nullptr};
    EXPECT_EQ(SearchBarFilterMatcher(broken).evaluate(*answered.flow), kNoMatch);
}

namespace {

// A term of `query` whose pattern the engine will not compile: the parser
// compiles its wildcard patterns itself, so a failing one is made by hand
// (a text without wildcards is no expression).
SearchBarFilterMatcher::Expressions withUncompilablePattern(const char* query, size_t term)
{
    auto expressions = ParsedQuickQuery(QString::fromUtf8(query)).expressions;
    const auto& original = expressions.at(term);
    if (const auto* text = dynamic_cast<const ParsedQuickQueryTextExpression*>(original.get())) {
        auto spoiled = std::make_shared<ParsedQuickQueryTextExpression>(*text);
        spoiled->pattern.regexPattern = QStringLiteral("(");
        spoiled->pattern.patternOperator = ParsedQuickQueryPatternOperator::wildcardContains;
        expressions[term] = spoiled;
    } else if (const auto* pair = dynamic_cast<const ParsedQuickQueryPairExpression*>(original.get())) {
        auto spoiled = std::make_shared<ParsedQuickQueryPairExpression>(*pair);
        spoiled->valuePattern.regexPattern = QStringLiteral("[");
        spoiled->valuePattern.patternOperator = ParsedQuickQueryPatternOperator::wildcardContains;
        expressions[term] = spoiled;
    }
    return expressions;
}

} // namespace

TEST(SearchBarFilterMatcher, AnUncompilablePatternSpoilsOnlyItsOwnCondition)
{
    auto answered = answeredFlow();
    auto waiting = requestOnly();
    auto streaming = streamingRequest("POST https://api.example.test/upload HTTP/1.1\r\nHost: api.example.test\r\n"
                                      "Content-Length: 10\r\n\r\nabc");
    struct Case {
        const char* query;
        size_t term; // the spoiled one
        size_t conditions;
    };
    for (const Case& c :
         {Case {"items", 0, 1}, Case {"items #status:200", 0, 2}, Case {"#status:200 #host:example", 1, 2},
          Case {"#help #header[accept]:json items", 1, 2}, Case {"#response-body:yes", 0, 1},
          Case {"#status:500 #notes:x", 1, 2}, Case {"#request-body:a #host:example", 1, 2}}) {
        const SearchBarFilterMatcher matcher(withUncompilablePattern(c.query, c.term));
        EXPECT_FALSE(matcher.isInvalid()) << c.query;
        EXPECT_TRUE(matcher.matchesNothing()) << c.query;
        EXPECT_EQ(matcher.conditionCount(), c.conditions) << c.query << ": the other terms keep their conditions";
        EXPECT_FALSE(matcher.searchesBodies()) << c.query << ": no body needs reading";
        EXPECT_EQ(matcher.evaluate(*answered.flow), kNoMatch) << c.query;
        // Not even a flow whose other terms still wait passes or waits.
        EXPECT_EQ(matcher.evaluate(*waiting.flow), kNoMatch) << c.query;
        EXPECT_EQ(matcher.evaluate(*streaming.flow), kNoMatch) << c.query;
    }
    // The same queries, compiled, decide by their terms.
    EXPECT_EQ(evaluate("items #status:200", *answered.flow), kMatch);
    EXPECT_EQ(evaluate("#status:200 #host:example", *waiting.flow), pendingOn(kHead));
}

// A body is read on the main thread; everything else may be judged on
// several threads at once.
TEST(SearchBarFilterMatcher, ReportsWhetherItSearchesBodies)
{
    for (const auto& [query, bodies] : {std::pair {"a #response-body:x", true}, std::pair {"#request-body:y", true},
                                        std::pair {"a #header:x #status:2xx #size>3 #notes:n", false}}) {
        const SearchBarFilterMatcher matcher(ParsedQuickQuery(QString::fromUtf8(query)).expressions);
        EXPECT_EQ(matcher.searchesBodies(), bodies) << query;
        EXPECT_EQ(matcher.evaluatesConcurrently(), !bodies) << query;
    }
}

TEST(SearchBarFilterMatcher, PlainTextIsComparedAsTextWithTheEnginesAnswer)
{
    using L = SearchBarFilterPattern::Literal;
    const std::pair<const char*, L> cases[] = {
        {"items", L::contains}, {"#url=https://a.test/", L::equals}, {"#host:ex*", L::none}, {"\"a b\"", L::none},
        {"a\\*b", L::none},     {"#header[accept]", L::anything}, // the missing value
    };
    const QStringList texts {"ITEMS/1",
                             "https://A.test/",
                             "xitemsx",
                             "https://a.test/x",
                             QString::fromUtf8("\u212Atems"),
                             "ex",
                             "a b",
                             "a*b",
                             "",
                             "accept"};
    for (const auto& [text, literal] : cases) {
        const ParsedQuickQuery query {QString::fromUtf8(text)};
        CompiledQuickQueryPattern parsed;
        if (const auto* t = dynamic_cast<const ParsedQuickQueryTextExpression*>(query.expressions.front().get()))
            parsed = t->pattern;
        else if (const auto* p = dynamic_cast<const ParsedQuickQueryPairExpression*>(query.expressions.front().get()))
            parsed = p->valuePattern;
        else
            FAIL() << text;
        const auto pattern = SearchBarFilterPattern::compile(parsed, false);
        ASSERT_TRUE(pattern) << text;
        EXPECT_EQ(pattern->literal, literal) << text;
        // The engine's answer, and the one of the escaped pattern that its
        // text stands for.
        const EngineRegex expression(parsed.regexPattern, EngineRegex::defaultOptions(true));
        for (const auto& t : texts) {
            EXPECT_EQ(pattern->finds(t), pattern->matcher.isMatch(t)) << text << " on " << t.toStdString();
            EXPECT_EQ(pattern->finds(t), expression.isMatch(t)) << text << " on " << t.toStdString();
        }
    }
}
