#include "core/flows/RequestURL.h"
#include "session_search/model/SessionSearchResultTree.h"
#include "tests/session_search/model/SessionSearchTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

namespace vardun {
namespace {

// A flow's matches: `counts` matches in successive scope entries.
SessionSearchFlowMatches flowMatches(const std::string& url, std::vector<int> counts)
{
    auto flow = testing::recordedFlow({"GET", url, {}, "", std::nullopt, "", {}});
    SessionSearchFlowMatches out {flow->flowID(), flow->url(), {}, {}};
    uint32_t bit = 1;
    for (int count : counts) {
        FlowScopeMatches entry {FlowSearchScope(bit), {}};
        for (int i = 0; i < count; ++i)
            entry.matches.push_back({QString("%1-%2").arg(bit).arg(i), 0, 1});
        out.matches.push_back(entry);
        bit <<= 1;
    }
    return out;
}

TEST(SessionSearchHostGroup, GroupsByOriginInOrderOfFirstAppearance)
{
    const SessionSearchFlowMatchesList results {
        flowMatches("http://a.test/1", {1}),     flowMatches("http://b.test/", {2}),
        flowMatches("http://a.test/2", {3}),     flowMatches("https://a.test/", {1}),
        flowMatches("http://a.test:8080/", {1}), flowMatches("/no-origin", {5}),
    };
    const auto groups = SessionSearchHostGroup::groups(results);
    std::vector<std::pair<QString, size_t>> seen;
    for (const auto& g : groups)
        seen.emplace_back(g.host, g.matchesList.size());
    EXPECT_EQ(seen, (std::vector<std::pair<QString, size_t>> {
                        {"http://a.test", 2}, {"http://b.test", 1}, {"https://a.test", 1}, {"http://a.test:8080", 1}}));
    EXPECT_EQ(groups[0].matchesList[0], &results[0]);
    EXPECT_EQ(groups[0].matchesList[1], &results[2]);
    EXPECT_EQ(groups[0].matchCount(), 4);

    // Grouped again: the same groups under new ids.
    const auto again = SessionSearchHostGroup::groups(results);
    ASSERT_EQ(again.size(), groups.size());
    EXPECT_EQ(again[0].host, groups[0].host);
    EXPECT_NE(again[0].id, groups[0].id);
    EXPECT_NE(SessionSearchOutlineItem::host(again[0]), SessionSearchOutlineItem::host(groups[0]));
}

TEST(SessionSearchFlowMatches, MatchIndicesCountAcrossScopes)
{
    const auto flow = flowMatches("http://a.test/", {4, 8});
    EXPECT_EQ(flow.matchCount(), 12);
    struct Case {
        int64_t index;
        std::optional<QString> context;
    };
    for (const auto& c : std::vector<Case> {
             {0, "1-0"}, {3, "1-3"}, {4, "2-0"}, {10, "2-6"}, {11, "2-7"}, {12, std::nullopt}, {-1, std::nullopt}}) {
        SCOPED_TRACE(c.index);
        const auto found = flow.match(c.index);
        ASSERT_EQ(found.has_value(), c.context.has_value());
        if (found) {
            EXPECT_EQ(found->second.context, *c.context);
        }
    }
    EXPECT_EQ(flow.match(10)->first, FlowSearchScope::requestHeader);
}

TEST(SessionSearchOutlineItem, ChildrenOfAFlowPageAfterTen)
{
    struct Case {
        int matches;
        bool pagedIn;
        size_t matchRows;
        std::optional<int64_t> remaining;
    };
    for (const auto& c : std::vector<Case> {{1, false, 1, std::nullopt},
                                            {10, false, 10, std::nullopt},
                                            {11, false, 10, 1},
                                            {999, false, 10, 989},
                                            {25, true, 25, std::nullopt},
                                            {3, true, 3, std::nullopt}}) {
        SCOPED_TRACE(c.matches);
        const auto flow = flowMatches("http://a.test/", {c.matches});
        const auto items = sessionSearchMatchItems(flow, c.pagedIn);
        ASSERT_EQ(items.size(), c.matchRows + (c.remaining ? 1 : 0));
        for (size_t i = 0; i < c.matchRows; ++i)
            EXPECT_EQ(items[i], SessionSearchOutlineItem::match(flow.flow, static_cast<int64_t>(i)));
        if (c.remaining) {
            EXPECT_EQ(items.back().kind, SessionSearchOutlineItem::Kind::showMore);
            EXPECT_EQ(items.back().number, *c.remaining);
        }
    }
}

TEST(SessionSearchOutlineItem, Identity)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    using I = SessionSearchOutlineItem;
    struct Case {
        const char* name;
        I left, right;
        bool equal;
    };
    const SessionSearchHostGroup group {a, "http://a.test", {}};
    for (const auto& c :
         std::vector<Case> {{"show-more ignores the count", I::showMore(a, 3), I::showMore(a, 7), true},
                            {"matches differ by index", I::match(a, 1), I::match(a, 2), false},
                            {"matches of one index", I::match(a, 1), I::match(a, 1), true},
                            {"paths by flow", I::path(a), I::path(b), false},
                            {"a path is no show-more of its flow", I::path(a), I::showMore(a, 0), false},
                            {"a host is no path of the same id", I::host(group), I::path(a), false},
                            {"match 0 is no path", I::match(a, 0), I::path(a), false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        if (c.equal) {
            EXPECT_EQ(qHash(c.left), qHash(c.right));
        }
    }
    EXPECT_EQ((QSet<I> {I::showMore(a, 1), I::showMore(a, 2), I::match(a, 1), I::match(a, 2)}).size(), 3);
}

TEST(SessionSearchSelection, WhatEachNodeHandsOn)
{
    const auto flow = flowMatches("http://a.test/", {4, 8});
    using I = SessionSearchOutlineItem;
    const auto path = sessionSearchSelection(I::path(flow.flow), &flow);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->flowID, flow.flow);
    EXPECT_FALSE(path->match);
    EXPECT_FALSE(path->scope);

    const auto match = sessionSearchSelection(I::match(flow.flow, 10), &flow);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->match->context, "2-6");
    EXPECT_EQ(*match->scope, FlowSearchScope::requestHeader);

    const SessionSearchHostGroup group {QUuid::createUuid(), "http://a.test", {&flow}};
    EXPECT_FALSE(sessionSearchSelection(I::match(flow.flow, 12), &flow));
    EXPECT_FALSE(sessionSearchSelection(I::showMore(flow.flow, 2), &flow));
    EXPECT_FALSE(sessionSearchSelection(I::host(group), &flow));
    EXPECT_FALSE(sessionSearchSelection(I::match(flow.flow, 0), nullptr));
    EXPECT_FALSE(sessionSearchSelection(I::match(QUuid::createUuid(), 0), &flow));
}

} // namespace
} // namespace vardun
