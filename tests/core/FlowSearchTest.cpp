#include "core/flows/Flow.h"
#include "core/flows/FlowSearch.h"

#include "flow/Flow.h"
#include "http/MessageFactory.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(FlowSearchScope, SetOperationsWorkOnTheBits)
{
    using S = FlowSearchScope;
    EXPECT_EQ(S::all.rawValue(), 63u);
    EXPECT_EQ((S {S::url, S::responseBody}).rawValue(), 17u);
    EXPECT_TRUE(S().isEmpty());
    EXPECT_TRUE(S::all.contains(S::webSocket));
    EXPECT_TRUE((S {S::url, S::requestBody}).isSubset(S::all));
    EXPECT_TRUE(S::all.isSuperset(S {S::url, S::requestBody}));
    EXPECT_EQ(S::url.unionWith(S::requestHeader).rawValue(), 3u);
    EXPECT_EQ(S::all.intersection(S {S::url, S::webSocket}).rawValue(), 33u);
    EXPECT_EQ((S {S::url, S::requestHeader}).symmetricDifference(S {S::requestHeader, S::requestBody}).rawValue(), 5u);
    EXPECT_EQ(S::all.subtracting(S::webSocket).rawValue(), 31u);
    S set;
    set.insert(S::responseHeader);
    set.insert(S::url);
    set.remove(S::url);
    EXPECT_EQ(set, S::responseHeader);
}

TEST(FlowSearch, ReadsTheEnginesMatchesWithTheirByteOffsets)
{
    ostra::flow::FlowRecord record;
    ostra::http::MessageParts request;
    request.method = "POST";
    request.url = "http://example.test/b";
    request.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    request.body = "a\xC3\xA9 b";
    record.request = ostra::http::buildMessage(request);
    ostra_flow flow {ostra::flow::Flow::restore(std::move(record))};
    const EngineRegex b(QStringLiteral("b"));

    const auto all = searchFlow(&flow, b, b, FlowSearchScope::all, 10, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].scope, FlowSearchScope::url);
    EXPECT_EQ(all[1].scope, FlowSearchScope::requestBody);
    EXPECT_EQ(all[1].matches[0], (FlowSearchMatch {QStringLiteral("aé b"), 4, 5}));

    // A negative limit searches no body bytes; one above the engine's text
    // limit is lowered to it.
    EXPECT_EQ(searchFlow(&flow, b, b, FlowSearchScope::requestBody, 10, -5).size(), 0u);
    EXPECT_EQ(searchFlow(&flow, b, b, FlowSearchScope::requestBody, 10, maximumSearchBodyBytes() * 4).size(), 1u);
    EXPECT_GT(maximumSearchBodyBytes(), 0);
    EXPECT_TRUE(searchFlow(&flow, b, b, FlowSearchScope(), 10, std::nullopt).empty());

    // The same through the application's flow.
    auto appFlow = std::make_shared<Flow>(ostra_flow_clone(&flow));
    const auto viaFlow = appFlow->search(b, b, Flow::SearchScope::requestBody, 10, std::nullopt);
    ASSERT_EQ(viaFlow.size(), 1u);
    EXPECT_EQ(viaFlow[0].matches[0].start, 4);
    EXPECT_EQ(Flow::maximumSearchBodyBytes(), maximumSearchBodyBytes());
}

} // namespace
} // namespace vardun
