#include "filtering/QuickFilters.h"
#include "filtering/QuickFiltersMatcher.h"

#include "tests/sessions/SessionTestSupport.h"
#include "tests/filtering/FilteringTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vardun;
using namespace vardun::testing;

namespace {

using RC = QuickFilterRequestContent;
using RS = QuickFilterResponseContent;
using M = QuickFilterMethod;
using StatusRange = QuickFilterStatusRange;

class QuickFiltersModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        filters = QuickFilters::make(scheduler);
        changesSubscription = filters->changes().sink([this](const std::monostate&) { ++changes; });
        optionSubscription = filters->optionChanges().sink([this](const std::monostate&) { ++optionChanges; });
    }
    void runLoop() { scheduler.runPending(); }

    ManualScheduler scheduler;
    std::shared_ptr<QuickFilters> filters;
    int changes = 0;
    int optionChanges = 0;
    AnyCancellable changesSubscription;
    AnyCancellable optionSubscription;
};

} // namespace

TEST_F(QuickFiltersModel, StartsOffAndSilent)
{
    runLoop();
    EXPECT_TRUE(filters->isDefault());
    EXPECT_FALSE(filters->isOn());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(optionChanges, 0);
    const auto json = QJsonDocument::fromJson(filters->debugDescription().toUtf8()).object();
    EXPECT_EQ(json.value("activeCategory").toInt(), 0);
    EXPECT_TRUE(json.value("requestExclusions").toArray().isEmpty());
    for (const char* key : {"requestContents", "responseContents", "methods", "statuses"}) {
        EXPECT_TRUE(json.value(key).toObject().value("selections").toArray().isEmpty()) << key;
        EXPECT_FALSE(json.value(key).toObject().value("isNegated").toBool()) << key;
    }
}

TEST_F(QuickFiltersModel, IsOnFollowsTheOptionsOnALaterPassOfTheLoop)
{
    filters->requestContents().insert(RC::json);
    EXPECT_FALSE(filters->isOn()) << "not before the loop runs";
    runLoop();
    EXPECT_TRUE(filters->isOn());
    filters->requestContents().remove(RC::json);
    runLoop();
    EXPECT_FALSE(filters->isOn());

    filters->setActiveCategory(QuickFilterCategory::webSocket);
    runLoop();
    EXPECT_TRUE(filters->isOn());
    filters->setActiveCategory(QuickFilterCategory::http);
    runLoop();
    EXPECT_FALSE(filters->isOn());

    // A direct toggle lasts until the options change again.
    filters->statuses().insert(StatusRange::serverError);
    runLoop();
    filters->setOn(false);
    EXPECT_EQ(filters->statuses().selections(), std::set<StatusRange>({StatusRange::serverError}));
    filters->methods().insert(M::GET);
    runLoop();
    EXPECT_TRUE(filters->isOn());
}

TEST_F(QuickFiltersModel, NonemptyStaysAlone)
{
    auto& contents = filters->requestContents();
    contents.insert(RC::json);
    contents.insert(RC::nonempty);
    EXPECT_EQ(contents.selections(), std::set<RC>({RC::nonempty}));
    contents.insert(RC::form);
    EXPECT_EQ(contents.selections(), std::set<RC>({RC::form}));

    contents.setSelections({});
    contents.setSelections({RC::nonempty, RC::json});
    EXPECT_EQ(contents.selections(), std::set<RC>({RC::nonempty, RC::json})) << "nothing selected before";

    contents.setSelections({RC::nonempty});
    contents.setSelections({RC::nonempty});
    EXPECT_EQ(contents.selections(), std::set<RC>({RC::nonempty})) << "storing the same selection keeps it";
}

TEST_F(QuickFiltersModel, EmitsOncePerBurstAndNothingForRepeatsOrTheRequestNegation)
{
    filters->requestContents().setNegated(true);
    EXPECT_EQ(optionChanges, 0);
    filters->responseContents().setNegated(true);
    EXPECT_EQ(optionChanges, 1);
    runLoop();
    EXPECT_FALSE(filters->isOn()) << "an inversion alone selects nothing";
    EXPECT_EQ(changes, 1);

    changes = 0;
    filters->methods().insert(M::POST);
    filters->statuses().insert(StatusRange::clientError);
    filters->setRequestExclusions({QuickFilterRequestExclusion::clientClosed});
    runLoop(); // the debounce and isOn's update
    runLoop(); // isOn's change, debounced again
    EXPECT_TRUE(filters->isOn());
    EXPECT_EQ(changes, 2) << "the options' burst, then isOn";

    const int before = optionChanges;
    filters->setActiveCategory(QuickFilterCategory::http);
    filters->setRequestExclusions({QuickFilterRequestExclusion::clientClosed});
    EXPECT_EQ(optionChanges, before);
}

TEST(QuickFilterOptions, TitlesAndCounts)
{
    EXPECT_EQ(QuickFilterOptionTraits<StatusRange>::title(StatusRange::informational), "100-199");
    EXPECT_EQ(QuickFilterOptionTraits<StatusRange>::title(StatusRange::serverError), "500-599");
    EXPECT_EQ(QuickFilterOptionTraits<RS>::title(RS::sseOrJSONL), "SSE/JSONL");
    EXPECT_EQ(QuickFilterOptionTraits<M>::title(M::other), "Other");
    EXPECT_EQ(allQuickFilterOptions<RC>().size(), 8u);
    EXPECT_EQ(allQuickFilterOptions<RS>().size(), 12u);
    EXPECT_EQ(quickFilterOption<M>(10), std::nullopt);
}

namespace {

const std::string kPlainJSONResponse =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n{\"a\": 1}\n";
const std::string kFormJSONRequest =
    "POST /f HTTP/1.1\r\nHost: h.test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Content-Length: 8\r\n\r\n{\"a\": 1}";

SessionFilterEvaluation evaluate(const std::function<void(QuickFilters&)>& setUp, const Flow& flow)
{
    ManualScheduler scheduler;
    auto filters = QuickFilters::make(scheduler);
    setUp(*filters);
    return filters->makeMatcher()->evaluate(flow);
}

std::string response(int status, const char* type = "application/json")
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type + "\r\nContent-Length: 2\r\n\r\n{}";
}

} // namespace

TEST(QuickFiltersMatcher, CategoriesIgnoreTheHTTPOptions)
{
    const auto webSocketOnly = [](QuickFilters& f) {
        f.setActiveCategory(QuickFilterCategory::webSocket);
        f.methods().insert(M::POST);
        f.statuses().insert(StatusRange::serverError);
    };
    auto handshake = requestOnly("GET /ws HTTP/1.1\r\nHost: h.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(evaluate(webSocketOnly, *handshake.flow), kMatch);
    EXPECT_EQ(evaluate(webSocketOnly, *requestOnly().flow), kNoMatch);

    const auto gRPCOnly = [](QuickFilters& f) { f.setActiveCategory(QuickFilterCategory::gRPC); };
    auto grpc = requestOnly("POST /svc/Call HTTP/1.1\r\nHost: h.test\r\nContent-Type: application/grpc\r\n"
                            "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(evaluate(gRPCOnly, *grpc.flow), kMatch);
    EXPECT_EQ(evaluate(gRPCOnly, *requestOnly().flow), kNoMatch);
}

TEST(QuickFiltersMatcher, MethodsStatusesAndExclusions)
{
    auto get = answeredFlow(response(404));
    auto lowerGet = answeredFlow(response(200), "get /x HTTP/1.1\r\nHost: h.test\r\n\r\n");
    auto propfind = answeredFlow(response(207), "PROPFIND /x HTTP/1.1\r\nHost: h.test\r\n\r\n");
    auto closed = answeredFlow(response(499));
    struct Case {
        const char* name;
        std::function<void(QuickFilters&)> setUp;
        const Flow& flow;
        SessionFilterEvaluation expected;
    };
    const Case cases[] = {
        {"nothing set", [](QuickFilters&) {}, *get.flow, kMatch},
        {"GET", [](QuickFilters& f) { f.methods().insert(M::GET); }, *get.flow, kMatch},
        {"GET, lower case", [](QuickFilters& f) { f.methods().insert(M::GET); }, *lowerGet.flow, kNoMatch},
        {"other, lower case", [](QuickFilters& f) { f.methods().insert(M::other); }, *lowerGet.flow, kMatch},
        {"other, WebDAV", [](QuickFilters& f) { f.methods().insert(M::other); }, *propfind.flow, kMatch},
        {"other, GET", [](QuickFilters& f) { f.methods().insert(M::other); }, *get.flow, kNoMatch},
        {"GET hidden",
         [](QuickFilters& f) {
             f.methods().insert(M::GET);
             f.methods().setNegated(true);
         },
         *get.flow, kNoMatch},
        {"GET hidden, WebDAV",
         [](QuickFilters& f) {
             f.methods().insert(M::GET);
             f.methods().setNegated(true);
         },
         *propfind.flow, kMatch},
        {"4xx, 404", [](QuickFilters& f) { f.statuses().insert(StatusRange::clientError); }, *get.flow, kMatch},
        {"4xx, 499", [](QuickFilters& f) { f.statuses().insert(StatusRange::clientError); }, *closed.flow, kMatch},
        {"4xx, 207", [](QuickFilters& f) { f.statuses().insert(StatusRange::clientError); }, *propfind.flow, kNoMatch},
        {"4xx hidden, 404",
         [](QuickFilters& f) {
             f.statuses().insert(StatusRange::clientError);
             f.statuses().setNegated(true);
         },
         *get.flow, kNoMatch},
        {"4xx, client-closed hidden, 499",
         [](QuickFilters& f) {
             f.statuses().insert(StatusRange::clientError);
             f.setRequestExclusions({QuickFilterRequestExclusion::clientClosed});
         },
         *closed.flow, kNoMatch},
        {"4xx, client-closed hidden, 404",
         [](QuickFilters& f) {
             f.statuses().insert(StatusRange::clientError);
             f.setRequestExclusions({QuickFilterRequestExclusion::clientClosed});
         },
         *get.flow, kMatch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(c.setUp, c.flow), c.expected) << c.name;
}

TEST(QuickFiltersMatcher, StatusBoundaries)
{
    for (const auto& [status, expected] : std::vector<std::pair<int, SessionFilterEvaluation>> {
             {399, kNoMatch}, {400, kMatch}, {499, kMatch}, {500, kNoMatch}}) {
        auto t = answeredFlow(response(status));
        EXPECT_EQ(evaluate([](QuickFilters& f) { f.statuses().insert(StatusRange::clientError); }, *t.flow), expected)
            << status;
    }
}

TEST(QuickFiltersMatcher, ContentClassesAndTheirWaits)
{
    const auto nonempty = [](QuickFilters& f) { f.requestContents().insert(RC::nonempty); };
    const auto json = [](QuickFilters& f) { f.requestContents().insert(RC::json); };
    const auto responseJSON = [](QuickFilters& f) { f.responseContents().insert(RS::json); };
    const auto responseJSONHidden = [](QuickFilters& f) {
        f.responseContents().insert(RS::json);
        f.responseContents().setNegated(true);
    };

    auto notStarted = streamingRequest("POST /u HTTP/1.1\r\nHost: h.test\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(evaluate(nonempty, *notStarted.flow), pendingOn(kPoll));
    auto started = streamingRequest("POST /u HTTP/1.1\r\nHost: h.test\r\nContent-Length: 10\r\n\r\nab");
    EXPECT_EQ(evaluate(nonempty, *started.flow), kMatch) << "a first byte is enough";
    EXPECT_EQ(evaluate(nonempty, *requestOnly("POST /u HTTP/1.1\r\nHost: h.test\r\nContent-Length: 0\r\n\r\n").flow),
              kNoMatch);
    EXPECT_EQ(evaluate(nonempty, *requestOnly("HEAD /u HTTP/1.1\r\nHost: h.test\r\n\r\n", false).flow), kNoMatch)
        << "a HEAD request can have no body";

    EXPECT_EQ(evaluate(json, *requestOnly(kFormJSONRequest).flow), kMatch) << "a form that looks like JSON";
    EXPECT_EQ(evaluate(json, *streamingRequest(kFormJSONRequest).flow), pendingOn(kRequestDone));

    EXPECT_EQ(evaluate(responseJSON, *requestOnly().flow), pendingOn(kHead));
    EXPECT_EQ(evaluate(responseJSON, *answeredFlow().flow), kMatch);
    EXPECT_EQ(evaluate(responseJSON, *answeredFlow(kPlainJSONResponse).flow), kMatch);
    EXPECT_EQ(evaluate(responseJSON, *answeredFlow(kPlainJSONResponse, kGet, false).flow), pendingOn(kResponseDone));
    EXPECT_EQ(evaluate(responseJSONHidden, *answeredFlow(kPlainJSONResponse, kGet, false).flow),
              pendingOn(kResponseDone));
    EXPECT_EQ(evaluate(responseJSONHidden, *answeredFlow().flow), kNoMatch);

    const auto plain = answeredFlow(kPlainJSONResponse);
    EXPECT_EQ(evaluate([](QuickFilters& f) { f.responseContents().insert(RS::plaintext); }, *plain.flow), kMatch);
    EXPECT_EQ(evaluate([](QuickFilters& f) { f.responseContents().insert(RS::other); }, *plain.flow), kMatch);
    const auto untyped = answeredFlow("HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_EQ(evaluate([](QuickFilters& f) { f.responseContents().insert(RS::other); }, *untyped.flow), kNoMatch);
}

TEST(QuickFiltersMatcher, ARejectDecidesOverWaitsAndWaitsAddUp)
{
    auto post = requestOnly("POST /u HTTP/1.1\r\nHost: h.test\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(evaluate(
                  [](QuickFilters& f) {
                      f.methods().insert(M::GET);
                      f.statuses().insert(StatusRange::successful);
                  },
                  *post.flow),
              kNoMatch);

    auto streaming = streamingRequest(kFormJSONRequest);
    EXPECT_EQ(evaluate(
                  [](QuickFilters& f) {
                      f.requestContents().insert(RC::json);
                      f.statuses().insert(StatusRange::successful);
                  },
                  *streaming.flow),
              pendingOn(kRequestDone | kHead));
}

TEST(QuickFiltersMatcher, AFinishedFlowWithoutAResponseDoesNotWait)
{
    auto t = withoutResponseForever();
    EXPECT_EQ(evaluate([](QuickFilters& f) { f.statuses().insert(StatusRange::successful); }, *t.flow), kNoMatch);
    EXPECT_EQ(evaluate(
                  [](QuickFilters& f) {
                      f.statuses().insert(StatusRange::successful);
                      f.statuses().setNegated(true);
                  },
                  *t.flow),
              kMatch);
    EXPECT_EQ(evaluate([](QuickFilters& f) { f.responseContents().insert(RS::json); }, *t.flow), kNoMatch);
    EXPECT_EQ(
        evaluate([](QuickFilters& f) { f.setRequestExclusions({QuickFilterRequestExclusion::clientClosed}); }, *t.flow),
        kMatch);
}

TEST(QuickFiltersMatcher, IsASnapshot)
{
    ManualScheduler scheduler;
    auto filters = QuickFilters::make(scheduler);
    filters->methods().insert(M::POST);
    const auto matcher = filters->makeMatcher();
    filters->methods().setSelections({});
    EXPECT_EQ(matcher->evaluate(*requestOnly().flow), kNoMatch);
}
