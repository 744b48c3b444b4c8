#include "filtering/SearchBarBodySearch.h"

#include "tests/sessions/SessionTestSupport.h"
#include "tests/filtering/FilteringTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vardun;
using namespace vardun::testing;

namespace {

std::shared_ptr<const SearchBarFilterMatcher> matcherFor(const char* query)
{
    return SearchBarFilterMatcher::make(ParsedQuickQuery(QString::fromUtf8(query)));
}

// Runs the scheduler until `done` or 10 s.
bool runUntil(ManualScheduler& scheduler, const std::function<bool()>& done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        scheduler.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

TEST(SearchBarBodySearch, AnswersAsTheMatcherWouldOnTheMainThread)
{
    std::vector<TestFlow> flows {answeredFlow(), answeredFlow("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nother"),
                                 requestOnly(), withoutResponseForever()};
    std::vector<std::shared_ptr<Flow>> snapshot;
    for (const auto& t : flows)
        snapshot.push_back(t.flow);
    ManualScheduler scheduler;
    for (const char* query : {"#response-body:YES", "#response-body:ok #request-body:x", "items #response-body:oth"}) {
        const auto live = matcherFor(query);
        std::shared_ptr<const SearchBarFilterMatcher> searched;
        SearchBarBodySearch search(snapshot, live, scheduler, {},
                                   [&](std::shared_ptr<const SearchBarFilterMatcher> m) { searched = std::move(m); });
        ASSERT_TRUE(runUntil(scheduler, [&] { return searched != nullptr; })) << query;
        EXPECT_TRUE(search.isFinished());
        for (const auto& t : flows)
            EXPECT_EQ(searched->evaluate(*t.flow), live->evaluate(*t.flow)) << query;
    }
}

TEST(SearchBarBodySearch, AnAnswerCountsOnlyForABodyOfTheLengthThatWasRead)
{
    auto t = answeredFlow(); // the body {"ok":"yes"} and a line break: 13 bytes
    const auto live = matcherFor("#response-body:nothere");
    using Answers = SearchBarFilterMatcher::BodyAnswers;
    auto answers = std::make_shared<Answers>(1, 1);
    answers->add(*t.flow, {Answers::Answer {13, true}});
    EXPECT_EQ(live->withBodyAnswers(answers)->evaluate(*t.flow), kMatch) << "taken from the answers";
    answers = std::make_shared<Answers>(1, 1);
    answers->add(*t.flow, {Answers::Answer {12, true}});
    EXPECT_EQ(live->withBodyAnswers(answers)->evaluate(*t.flow), kNoMatch) << "a body that grew is read again";
    auto other = answeredFlow();
    EXPECT_EQ(answers->find(*other.flow, 0), nullptr) << "a flow not searched";
    EXPECT_EQ(answers->find(*t.flow, 1), nullptr) << "no such condition";
}

TEST(SearchBarBodySearch, ACancelledSearchDeliversNothing)
{
    std::vector<std::shared_ptr<Flow>> snapshot;
    std::vector<TestFlow> flows;
    for (int i = 0; i < 200; ++i) {
        flows.push_back(answeredFlow());
        snapshot.push_back(flows.back().flow);
    }
    ManualScheduler scheduler;
    bool delivered = false;
    {
        SearchBarBodySearch search(snapshot, matcherFor("#response-body:yes"), scheduler, {},
                                   [&](auto) { delivered = true; });
        search.cancel();
    } // joins the thread
    scheduler.runPending();
    EXPECT_FALSE(delivered);
}
