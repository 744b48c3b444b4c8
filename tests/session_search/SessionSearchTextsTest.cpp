#include "session_search/SessionSearchTexts.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using State = SessionSearchState;
using Symbol = SessionSearchStatePage::Symbol;

TEST(SessionSearchTexts, StatePagePerState)
{
    struct Case {
        State state;
        Symbol symbol;
        std::optional<double> progress;
        QString text;
    };
    for (const auto& c : std::vector<Case> {
             {State::idle(), Symbol::none, std::nullopt, "Enter a search term to begin"},
             {State::searching(0), Symbol::none, 0.0, "Searching… 0%"},
             {State::searching(0.999), Symbol::none, 0.999, "Searching… 99%"},
             {State::completed(0), Symbol::magnifier, std::nullopt, "No results found"},
             {State::completed(3), Symbol::none, std::nullopt, ""},
             {State::cancelled(), Symbol::none, std::nullopt, "Search cancelled"},
             {State::failed("No search scope selected"), Symbol::warning, std::nullopt, "No search scope selected"}}) {
        SCOPED_TRACE(c.text.toStdString());
        const auto page = sessionSearchStatePage(c.state);
        EXPECT_EQ(page.symbol, c.symbol);
        EXPECT_EQ(page.progress, c.progress);
        EXPECT_EQ(page.text, c.text);
    }
}

TEST(SessionSearchTexts, MatchCount)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        State state;
        QString text;
        bool shown;
    };
    for (const auto& c : std::vector<Case> {{State::completed(1), "1 match found", true},
                                            {State::completed(2), "2 matches found", true},
                                            {State::completed(1234), "1,234 matches found", true},
                                            {State::completed(999'999), "999,999 matches found", true},
                                            {State::completed(1'000'000), "1,000,000+ matches found", true},
                                            {State::completed(0), "0 matches found", false},
                                            {State::searching(0.5), "0 matches found", false},
                                            {State::cancelled(), "0 matches found", false}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(sessionSearchCountText(c.state, english), c.text);
        EXPECT_EQ(sessionSearchCountBarShown(c.state), c.shown);
    }
}

TEST(SessionSearchTexts, RowTexts)
{
    EXPECT_EQ(sessionSearchPathBadge(998), "998");
    EXPECT_EQ(sessionSearchPathBadge(999), "999+");
    EXPECT_EQ(sessionSearchShowMoreText(1), "Show 1 more match");
    EXPECT_EQ(sessionSearchShowMoreText(5), "Show 5 more matches");

    EXPECT_EQ(sessionSearchScopeLabel(std::nullopt), "");
    EXPECT_EQ(sessionSearchScopeLabel(FlowSearchScope()), "");
    EXPECT_EQ(sessionSearchScopeLabel(FlowSearchScope::webSocket), "WebSocket");
    EXPECT_EQ(sessionSearchScopeLabel(FlowSearchScope({FlowSearchScope::responseBody, FlowSearchScope::requestHeader})),
              "Request Header");

    struct PathCase {
        QString pathAndQuery, path, query;
    };
    for (const auto& c : std::vector<PathCase> {
             {"", "/", ""}, {"/a?b=c?d", "/a", "?b=c?d"}, {"/plain", "/plain", ""}, {"/?", "/", "?"}}) {
        const auto runs = sessionSearchPathRuns(c.pathAndQuery);
        EXPECT_EQ(runs.path, c.path) << c.pathAndQuery.toStdString();
        EXPECT_EQ(runs.query, c.query) << c.pathAndQuery.toStdString();
    }
}

TEST(SessionSearchTexts, MatchRunsCountBytesAndNeverSplitACharacter)
{
    struct Case {
        const char* name;
        QString context;
        int64_t start, end;
        QString before, match, after;
    };
    for (const auto& c : std::vector<Case> {
             {"a negative start counts as 0", "abcdef", -3, 4, "", "abcd", "ef"},
             {"an end past the text", "abcdef", 2, 99, "ab", "cdef", ""},
             {"an end before the start", "abcdef", 4, 2, "abcd", "", "ef"},
             {"offsets are bytes", "é=1", 2, 4, "é", "=1", ""},
             {"a start inside a character moves to its start", "aéb", 2, 4, "a", "éb", ""},
             {"an end inside a character moves to its end", "aé€b", 0, 4, "", "aé€", "b"},
             {"both inside one character", "x€y", 2, 3, "x", "€", "y"},
         }) {
        SCOPED_TRACE(c.name);
        const auto runs = sessionSearchMatchRuns(c.context, c.start, c.end);
        EXPECT_EQ(runs.before, c.before);
        EXPECT_EQ(runs.match, c.match);
        EXPECT_EQ(runs.after, c.after);
    }
}

} // namespace
} // namespace vardun
