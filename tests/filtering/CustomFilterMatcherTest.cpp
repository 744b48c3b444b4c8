#include "filtering/CustomFilterMatcher.h"

#include "tests/filtering/FilteringTestSupport.h"

#include <gtest/gtest.h>

using namespace vardun;
using namespace vardun::testing;

namespace {

using Op = FilterStringExtOperator;
using S = FilterSubject;

struct Criterion {
    FilterSubject subject;
    FilterCriterionExpression expression;
    bool enabled = true;
};

template <class E>
Criterion on(FilterSubject subject, E expression)
{
    return {subject, FilterCriterionExpression(std::make_shared<E>(std::move(expression)))};
}
Criterion text(FilterSubject subject, FilterStringOperator op, const char* value)
{
    return on(subject, FilterStringExpression {op, value});
}
Criterion ext(FilterSubject subject, Op op, const char* value = "")
{
    return on(subject, FilterStringExtExpression {op, value});
}
Criterion pair(FilterSubject subject, Op op, const char* key, const char* value = "")
{
    return on(subject, FilterPairExpression {op, key, value});
}
template <class T>
Criterion choice(FilterSubject subject, T value)
{
    return on(subject, FilterListExpression<T> {value});
}

struct Options {
    FilterRuleModifier modifier = FilterRuleModifier::all;
    bool sameSubjectAsAny = false;
    bool wildcards = false;
};

std::shared_ptr<CustomFilterMatcher> matcher(std::initializer_list<Criterion> criteria, Options options = {})
{
    FilterRule rule;
    rule.setModifier(options.modifier);
    rule.setEvaluatesSameSubjectAsAny(options.sameSubjectAsAny);
    rule.setUsesWildcardMatching(options.wildcards);
    FilterRule::Criteria list;
    for (const auto& c : criteria) {
        auto criterion = std::make_shared<FilterCriterion>(c.subject);
        criterion->setExpression(c.expression);
        criterion->setEnabled(c.enabled);
        list.push_back(criterion);
    }
    rule.setCriteria(list);
    return std::make_shared<CustomFilterMatcher>(rule);
}

SessionFilterEvaluation evaluate(const Criterion& criterion, const Flow& flow, Options options = {})
{
    return matcher({criterion}, options)->evaluate(flow);
}

std::string responseWith(int status, const std::string& headers = "", const std::string& body = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " + std::to_string(body.size())
           + "\r\n\r\n" + body;
}

const std::string kPost = "POST https://api.example.test/u HTTP/1.1\r\nHost: api.example.test\r\n"
                          "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n";

} // namespace

TEST(CustomFilterMatcher, UnusableCriteriaAreLeftOut)
{
    auto t = answeredFlow();
    EXPECT_EQ(matcher({text(S::url, FilterStringOperator::contains, "")})->evaluate(*t.flow), kNoMatch);
    Criterion disabled = text(S::url, FilterStringOperator::contains, "items");
    disabled.enabled = false;
    const auto m = matcher({disabled});
    EXPECT_EQ(m->criterionCount(), 0u);
    EXPECT_EQ(m->evaluate(*t.flow), kNoMatch);
    // An invalid criterion does not count as a non-match under All.
    EXPECT_EQ(
        matcher({text(S::url, FilterStringOperator::contains, "items"), on(S::statusCode, FilterNumericExpression {})})
            ->evaluate(*t.flow),
        kMatch);
}

TEST(CustomFilterMatcher, TextSubjects)
{
    auto t = answeredFlow();
    t.engine->setDestination("198.51.100.7:443", "198.51.100.7");
    using F = FilterStringOperator;
    struct Case {
        Criterion criterion;
        SessionFilterEvaluation expected;
        const char* name;
    };
    const Case cases[] = {
        {text(S::url, F::startsWith, "HTTPS://api"), kMatch, "url starts with"},
        {text(S::host, F::equals, "api.example.test"), kMatch, "host equals"},
        {text(S::host, F::notContains, "api"), kNoMatch, "host does not contain"},
        {text(S::path, F::endsWith, "/items"), kMatch, "path ends with"},
        {ext(S::query, Op::contains, "mode=full"), kMatch, "query contains"},
        {ext(S::query, Op::isNotEmpty), kMatch, "query is not empty"},
        {text(S::pathAndQuery, F::equals, "/v1/items?id=42&Mode=Full"), kMatch, "path and query"},
        {text(S::url, F::matches, "items\\?ID=4\\d"), kMatch, "a user regex is case-insensitive"},
        {text(S::url, F::notMatches, "items"), kNoMatch, "does not match"},
        {text(S::url, F::matches, "("), kNoMatch, "a regex that does not compile is left out"},
        {ext(S::remoteIP, Op::equals, "198.51.100.7"), kMatch, "remote IP"},
        {text(S::clientIP, F::contains, "10.9"), kNoMatch, "client IP"},
        {ext(S::process, Op::isEmpty), kMatch, "a client without a process name"},
        {ext(S::notes, Op::isEmpty), kMatch, "no notes"},
        {ext(S::notes, Op::contains, "x"), kNoMatch, "no notes, contains"},
        {pair(S::queryParameter, Op::equals, "MODE", "full"), kMatch, "query parameter"},
        {pair(S::requestCookie, Op::contains, "Token-ID", "abc"), kMatch, "request cookie"},
        {pair(S::responseCookie, Op::equals, "sid", "1"), kMatch, "response cookie"},
        {pair(S::requestHeader, Op::contains, "accept", "JSON"), kMatch, "request header"},
        {pair(S::requestHeader, Op::notContains, "x-debug", "1"), kMatch, "a missing header, does not contain"},
        {pair(S::requestHeader, Op::isEmpty, "x-debug"), kMatch, "a missing header is empty"},
        {pair(S::requestHeader, Op::isNotEmpty, "x-debug"), kNoMatch, "a missing header is not non-empty"},
        {pair(S::responseHeader, Op::contains, "x-cache", "hit"), kMatch, "response header"},
        {text(S::responseBody, F::contains, "\"YES\""), kMatch, "response body"},
        {on(S::rulesModified, FilterBooleanExpression {false}), kMatch, "rules did not change it"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(c.criterion, *t.flow), c.expected) << c.name;

    auto noHost = answeredFlow(kJSONResponse, "GET /relative HTTP/1.1\r\n\r\n");
    EXPECT_EQ(evaluate(text(S::host, F::notContains, "x"), *noHost.flow), kNoMatch) << "no value is no match";
    EXPECT_EQ(evaluate(ext(S::query, Op::isEmpty), *noHost.flow), kMatch);
    EXPECT_EQ(evaluate(ext(S::query, Op::isNotEmpty), *noHost.flow), kNoMatch);
    EXPECT_EQ(evaluate(ext(S::query, Op::notContains, "x"), *noHost.flow), kNoMatch);
}

TEST(CustomFilterMatcher, WildcardsInValuesAndNames)
{
    auto t = answeredFlow();
    const Options wildcards {FilterRuleModifier::all, false, true};
    EXPECT_EQ(evaluate(pair(S::responseHeader, Op::isNotEmpty, "X-*"), *t.flow, wildcards), kMatch);
    EXPECT_EQ(evaluate(pair(S::responseHeader, Op::isNotEmpty, "X-*"), *t.flow), kNoMatch)
        << "without wildcards the name is plain text";
    EXPECT_EQ(evaluate(text(S::host, FilterStringOperator::equals, "*.example.test"), *t.flow, wildcards), kMatch);
    EXPECT_EQ(evaluate(text(S::host, FilterStringOperator::equals, "*.example.test"), *t.flow), kNoMatch);
}

TEST(CustomFilterMatcher, NumbersSizesVersionsAndMethods)
{
    auto ok = answeredFlow(responseWith(200));
    auto edge = answeredFlow(responseWith(299));
    auto redirect = answeredFlow(responseWith(300));
    const auto range = on(S::statusCode, FilterNumericExpression {FilterNumericOperator::inRange, 200, 299});
    EXPECT_EQ(evaluate(range, *ok.flow), kMatch);
    EXPECT_EQ(evaluate(range, *edge.flow), kMatch);
    EXPECT_EQ(evaluate(range, *redirect.flow), kNoMatch);
    EXPECT_EQ(
        evaluate(on(S::statusCode, FilterNumericExpression {FilterNumericOperator::notEqualTo, 200, {}}), *ok.flow),
        kNoMatch);

    const auto bodyOf = [](size_t bytes) { return answeredFlow(responseWith(200, "", std::string(bytes, 'x'))); };
    auto thousand = bodyOf(1000);
    auto more = bodyOf(1001);
    const auto overKB = on(S::responseBodySize,
                           FilterSizeExpression {FilterSizeOperator::greaterThan, 1, FilterSizeUnit::kilobytes});
    EXPECT_EQ(evaluate(overKB, *thousand.flow), kNoMatch);
    EXPECT_EQ(evaluate(overKB, *more.flow), kMatch);
    EXPECT_EQ(evaluate(on(S::responseBodySize,
                          FilterSizeExpression {FilterSizeOperator::greaterThanOrEqualTo, -1, FilterSizeUnit::bytes}),
                       *more.flow),
              kNoMatch)
        << "a negative baseline never matches";
    EXPECT_EQ(evaluate(on(S::responseBodySize,
                          FilterSizeExpression {FilterSizeOperator::lessThan, std::numeric_limits<qint64>::max() / 10,
                                                FilterSizeUnit::gigabytes}),
                       *more.flow),
              kNoMatch)
        << "an overflowing threshold never matches";

    // HTTP versions in order: 1.0 < 1.1 < 2 < 3.
    const auto version = [](FilterVersionOperator op, FilterHTTPVersion v) {
        return on(S::clientHTTPVersion, FilterHTTPVersionExpression {op, v});
    };
    using V = FilterVersionOperator;
    struct VersionCase {
        const char* requestLine;
        Criterion criterion;
        SessionFilterEvaluation expected;
    };
    const VersionCase versions[] = {
        {"HTTP/1.0", version(V::lessThan, FilterHTTPVersion::http11), kMatch},
        {"HTTP/1.1", version(V::lessThan, FilterHTTPVersion::http11), kNoMatch},
        {"HTTP/1.1", version(V::equalTo, FilterHTTPVersion::http11), kMatch},
        {"HTTP/1.1", version(V::greaterThan, FilterHTTPVersion::http10), kMatch},
        {"HTTP/1.1", version(V::greaterThan, FilterHTTPVersion::http11), kNoMatch},
        {"HTTP/1.1", version(V::lessThanOrEqualTo, FilterHTTPVersion::http2), kMatch},
        {"HTTP/1.0", version(V::notEqualTo, FilterHTTPVersion::http11), kMatch},
        {"HTTP/1.0", version(V::greaterThanOrEqualTo, FilterHTTPVersion::http10), kMatch},
    };
    for (const auto& c : versions) {
        auto t = requestOnly(std::string("GET /v ") + c.requestLine + "\r\nHost: h.test\r\n\r\n");
        EXPECT_EQ(evaluate(c.criterion, *t.flow), c.expected) << c.requestLine;
    }
    // HTTP/2 and HTTP/3 come from the engine's other listeners; the order
    // itself is what the expression compares.
    const CustomFilterExpression above(FilterCriterionExpression(std::make_shared<FilterHTTPVersionExpression>(
                                           FilterHTTPVersionExpression {V::greaterThan, FilterHTTPVersion::http11})),
                                       false);
    EXPECT_TRUE(above.evaluate(HTTPVersion::http2));
    EXPECT_TRUE(above.evaluate(HTTPVersion::http3));
    EXPECT_FALSE(above.evaluate(HTTPVersion::http11));
    const CustomFilterExpression two(FilterCriterionExpression(std::make_shared<FilterHTTPVersionExpression>()), false);
    EXPECT_TRUE(two.evaluate(HTTPVersion::http2));
    EXPECT_FALSE(two.evaluate(HTTPVersion::http3)) << "HTTP/3 equals no selectable version";
    const CustomFilterExpression atMostTwo(
        FilterCriterionExpression(std::make_shared<FilterHTTPVersionExpression>(
            FilterHTTPVersionExpression {V::lessThanOrEqualTo, FilterHTTPVersion::http2})),
        false);
    EXPECT_FALSE(atMostTwo.evaluate(HTTPVersion::http3));

    const auto list = on(S::method, FilterHTTPMethodExpression {FilterHTTPMethod::inList, " GET , POST ,,"});
    EXPECT_EQ(evaluate(list, *requestOnly(kPost).flow), kMatch);
    EXPECT_EQ(evaluate(list, *requestOnly("post /x HTTP/1.1\r\nHost: h.test\r\n\r\n").flow), kNoMatch);
    EXPECT_EQ(evaluate(list, *requestOnly("PUT /x HTTP/1.1\r\nHost: h.test\r\n\r\n").flow), kNoMatch);
    EXPECT_EQ(evaluate(on(S::method, FilterHTTPMethodExpression {}), *requestOnly().flow), kMatch);
}

TEST(CustomFilterMatcher, ModifiersAndPendingAnswers)
{
    const auto hostA = text(S::host, FilterStringOperator::contains, "a");
    const auto ok = on(S::statusCode, FilterNumericExpression {FilterNumericOperator::equalTo, 200, {}});
    auto withA = requestOnly();
    auto withoutA = requestOnly("GET / HTTP/1.1\r\nHost: h.test\r\n\r\n");
    const Options any {FilterRuleModifier::any};
    const Options none {FilterRuleModifier::none};

    EXPECT_EQ(matcher({hostA, ok})->evaluate(*withoutA.flow), kNoMatch);
    EXPECT_EQ(matcher({hostA, ok})->evaluate(*withA.flow), pendingOn(kHead));
    EXPECT_EQ(matcher({ok, hostA})->evaluate(*withoutA.flow), kNoMatch) << "a no match decides over a wait";
    EXPECT_EQ(matcher({hostA, ok}, any)->evaluate(*withA.flow), kMatch);
    EXPECT_EQ(matcher({hostA, ok}, any)->evaluate(*withoutA.flow), pendingOn(kHead));

    const auto cache = pair(S::responseHeader, Op::contains, "x-cache", "hit");
    EXPECT_EQ(matcher({cache}, none)->evaluate(*withA.flow), pendingOn(kHead));
    EXPECT_EQ(matcher({cache}, none)->evaluate(*answeredFlow().flow), kNoMatch);
    EXPECT_EQ(matcher({cache}, none)->evaluate(*answeredFlow(responseWith(200)).flow), kMatch);

    auto answered = answeredFlow(responseWith(200));
    EXPECT_EQ(matcher({hostA, ok})->evaluate(*answered.flow), kMatch);

    // Same subject as any: Host a or Host b, and GET.
    const auto hostB = text(S::host, FilterStringOperator::contains, "b");
    const auto get = on(S::method, FilterHTTPMethodExpression {});
    auto getB = requestOnly("GET / HTTP/1.1\r\nHost: b.test\r\n\r\n");
    auto postA = requestOnly("POST / HTTP/1.1\r\nHost: a.test\r\nContent-Length: 0\r\n\r\n");
    const Options grouped {FilterRuleModifier::all, true};
    EXPECT_EQ(matcher({hostA, hostB, get}, grouped)->evaluate(*getB.flow), kMatch);
    EXPECT_EQ(matcher({hostA, hostB, get}, grouped)->evaluate(*postA.flow), kNoMatch);
    EXPECT_EQ(matcher({hostA, hostB, get})->evaluate(*getB.flow), kNoMatch);
    const auto status404 = on(S::statusCode, FilterNumericExpression {FilterNumericOperator::equalTo, 404, {}});
    EXPECT_EQ(matcher({ok, status404, get}, grouped)->evaluate(*getB.flow), pendingOn(kHead));
}

TEST(CustomFilterMatcher, ReadinessOfEachSubject)
{
    auto t = requestOnly();
    const auto waitsForHead = {S::statusCode,     S::remoteHTTPVersion, S::protocol, S::responseHeader,
                               S::responseCookie, S::remoteIP,          S::notes};
    for (auto subject : waitsForHead) {
        auto criterion = std::make_shared<FilterCriterion>(subject);
        if (auto p = criterion->expression().as<FilterPairExpression>())
            *p = {Op::contains, "k", "v"};
        if (auto s = criterion->expression().as<FilterStringExtExpression>())
            s->value = "v";
        if (auto n = criterion->expression().as<FilterNumericExpression>())
            n->baseline = 200;
        FilterRule rule;
        rule.setCriteria({criterion});
        EXPECT_EQ(CustomFilterMatcher(rule).evaluate(*t.flow), pendingOn(kHead)) << rawValue(subject).toStdString();
    }
    const auto never = withoutResponseForever();
    EXPECT_EQ(
        evaluate(on(S::statusCode, FilterNumericExpression {FilterNumericOperator::equalTo, 200, {}}), *never.flow),
        kNoMatch)
        << "a finished flow without a response does not wait";
    EXPECT_EQ(evaluate(ext(S::notes, Op::isEmpty), *never.flow), kMatch);
    EXPECT_EQ(evaluate(text(S::responseBody, FilterStringOperator::contains, "x"), *never.flow), kNoMatch);
    EXPECT_EQ(evaluate(choice(S::responseContentType, FilterResponseContentType::json), *never.flow), kNoMatch);

    EXPECT_EQ(evaluate(text(S::responseBody, FilterStringOperator::contains, "yes"), *t.flow),
              pendingOn(kResponseDone));
    auto streaming = answeredFlow(kJSONResponse, kGet, false);
    EXPECT_EQ(evaluate(text(S::responseBody, FilterStringOperator::contains, "yes"), *streaming.flow),
              pendingOn(kResponseDone));
    auto noContent = answeredFlow("HTTP/1.1 204 No Content\r\n\r\n", kGet, false);
    EXPECT_EQ(
        evaluate(on(S::responseBodySize, FilterSizeExpression {FilterSizeOperator::equalTo, 0, FilterSizeUnit::bytes}),
                 *noContent.flow),
        kMatch)
        << "a 204 has no body to wait for";

    const auto sizeOver = on(S::requestBodySize,
                             FilterSizeExpression {FilterSizeOperator::greaterThan, 0, FilterSizeUnit::bytes});
    EXPECT_EQ(evaluate(sizeOver, *streamingRequest(kPost).flow), pendingOn(kRequestDone));
    EXPECT_EQ(evaluate(sizeOver, *requestOnly("HEAD / HTTP/1.1\r\nHost: h.test\r\n\r\n", false).flow), kNoMatch);

    const auto unchanged = on(S::rulesModified, FilterBooleanExpression {false});
    EXPECT_EQ(evaluate(unchanged, *streamingRequest(kPost).flow), pendingOn(kRequestDone | kHead));
    EXPECT_EQ(evaluate(unchanged, *streaming.flow), pendingOn(kResponseDone));
    auto changed = requestOnly();
    changed.engine->setRulesModified(true);
    EXPECT_EQ(evaluate(on(S::rulesModified, FilterBooleanExpression {true}), *changed.flow), kMatch);

    for (auto subject : {S::url, S::host, S::method, S::scheme, S::clientHTTPVersion, S::requestHeader,
                         S::requestCookie, S::requestDateTime, S::process, S::clientIP}) {
        FilterRule rule;
        rule.setCriteria({std::make_shared<FilterCriterion>(subject)});
        EXPECT_FALSE(CustomFilterMatcher(rule).evaluate(*t.flow).isPending()) << rawValue(subject).toStdString();
    }
}

TEST(CustomFilterMatcher, ContentTypes)
{
    using RQ = FilterRequestContentType;
    using RS = FilterResponseContentType;
    const auto request = [](RQ type) { return choice(S::requestContentType, type); };
    const auto response = [](RS type) { return choice(S::responseContentType, type); };

    EXPECT_EQ(evaluate(request(RQ::nonempty), *streamingRequest(kPost).flow), pendingOn(kPoll));
    EXPECT_EQ(evaluate(request(RQ::nonempty), *streamingRequest(kPost + "{").flow), kMatch);
    EXPECT_EQ(evaluate(request(RQ::nonempty),
                       *requestOnly("POST / HTTP/1.1\r\nHost: h.test\r\nContent-Length: 0\r\n\r\n").flow),
              kNoMatch);
    EXPECT_EQ(evaluate(request(RQ::json), *requestOnly(kPost).flow), kMatch);

    const std::string form = "POST / HTTP/1.1\r\nHost: h.test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 8\r\n\r\n{\"a\": 1}";
    EXPECT_EQ(evaluate(request(RQ::json), *requestOnly(form).flow), kMatch);
    EXPECT_EQ(evaluate(request(RQ::json), *streamingRequest(form).flow), pendingOn(kRequestDone));
    EXPECT_EQ(evaluate(request(RQ::json), *requestOnly("POST / HTTP/1.1\r\nHost: h.test\r\nContent-Type: text/xml\r\n"
                                                       "Content-Length: 4\r\n\r\n<a/>")
                                               .flow),
              kNoMatch);

    EXPECT_EQ(evaluate(response(RS::json), *requestOnly().flow), pendingOn(kHead));
    const std::string plainJSON = responseWith(200, "Content-Type: text/plain\r\n", "{\"a\": 1}");
    EXPECT_EQ(evaluate(response(RS::json), *answeredFlow(plainJSON, kGet, false).flow), pendingOn(kResponseDone));
    EXPECT_EQ(evaluate(response(RS::json), *answeredFlow(plainJSON).flow), kMatch);
    EXPECT_EQ(evaluate(response(RS::plaintext), *answeredFlow(plainJSON).flow), kMatch);
    EXPECT_EQ(evaluate(response(RS::other), *answeredFlow(plainJSON).flow), kNoMatch)
        << "the custom filters keep plain text out of Other";
    EXPECT_EQ(evaluate(response(RS::other),
                       *answeredFlow(responseWith(200, "Content-Type: application/pdf\r\n", "%PDF")).flow),
              kMatch);
    EXPECT_EQ(
        evaluate(response(RS::media), *answeredFlow(responseWith(200, "Content-Type: audio/mpeg\r\n", "ID3")).flow),
        kMatch);
    EXPECT_EQ(evaluate(response(RS::other), *answeredFlow(responseWith(204)).flow), kNoMatch);

    // A content-type subject holding another kind answers no match.
    EXPECT_EQ(evaluate(on(S::requestContentType, FilterBooleanExpression {}), *requestOnly(kPost).flow), kNoMatch);

    EXPECT_EQ(evaluate(choice(S::scheme, FilterHTTPScheme::https), *requestOnly().flow), kMatch);
    EXPECT_EQ(evaluate(choice(S::scheme, FilterHTTPScheme::http), *requestOnly().flow), kNoMatch);
    EXPECT_EQ(evaluate(choice(S::protocol, FilterTransportProtocol::http), *answeredFlow().flow), kMatch);
}

TEST(CustomFilterMatcher, ARangeOfDatesTakesInTheWholeOfItsLastSecond)
{
    // The whole of a day, as "between" sets it up: 00:00:00 to 23:59:59.
    FilterDateTimeExpression day;
    day.setBaseline(QDateTime(QDate(2026, 3, 4), QTime(12, 0)));
    day.setComparisonOperator(FilterDateTimeOperator::between);
    ASSERT_EQ(day.upperBound().time(), QTime(23, 59, 59));
    const CustomFilterExpression whole(FilterCriterionExpression(std::make_shared<FilterDateTimeExpression>(day)),
                                       false);
    const QDate date(2026, 3, 4);
    const std::vector<std::pair<QDateTime, bool>> cases {
        {QDateTime(date, QTime(0, 0)), true},
        {QDateTime(date.addDays(-1), QTime(23, 59, 59, 999)), false},
        {QDateTime(date, QTime(23, 59, 59)), true},
        {QDateTime(date, QTime(23, 59, 59, 1)), true},
        {QDateTime(date, QTime(23, 59, 59, 999)), true},
        {QDateTime(date.addDays(1), QTime(0, 0)), false},
    };
    for (const auto& [instant, expected] : cases)
        EXPECT_EQ(whole.evaluate(FilterSubjectValue(instant)), expected)
            << instant.toString(Qt::ISODateWithMs).toStdString();

    // An end with milliseconds of its own (an older file) still ends with its second.
    FilterDateTimeExpression odd = day;
    odd.setUpperBound(QDateTime(date, QTime(14, 30, 0, 250)));
    const CustomFilterExpression oddEnd(FilterCriterionExpression(std::make_shared<FilterDateTimeExpression>(odd)),
                                        false);
    EXPECT_TRUE(oddEnd.evaluate(FilterSubjectValue(QDateTime(date, QTime(14, 30, 0, 900)))));
    EXPECT_FALSE(oddEnd.evaluate(FilterSubjectValue(QDateTime(date, QTime(14, 30, 1)))));
}

TEST(CustomFilterMatcher, RequestDatesByLocalDay)
{
    auto t = requestOnly();
    const QDateTime start = t.flow->requestStartTime();
    FilterDateTimeExpression sameDay;
    sameDay.setBaseline(QDateTime(start.toLocalTime().date(), QTime(23, 59)));
    EXPECT_EQ(evaluate(on(S::requestDateTime, sameDay), *t.flow), kMatch);
    FilterDateTimeExpression nextDay;
    nextDay.setBaseline(start.addDays(1));
    EXPECT_EQ(evaluate(on(S::requestDateTime, nextDay), *t.flow), kNoMatch);

    FilterDateTimeExpression between;
    between.setComparisonOperator(FilterDateTimeOperator::between);
    between.setBaseline(start);
    between.setUpperBound(start);
    EXPECT_EQ(evaluate(on(S::requestDateTime, between), *t.flow), kMatch) << "both ends included";
    FilterDateTimeExpression before;
    before.setComparisonOperator(FilterDateTimeOperator::before);
    before.setBaseline(start);
    EXPECT_EQ(evaluate(on(S::requestDateTime, before), *t.flow), kNoMatch);
}
