#include "filtering/SearchBarQueryText.h"

#include <gtest/gtest.h>

using namespace vardun;

namespace {

std::vector<QString> titles(const std::optional<SearchBarAutocompleteResult>& result)
{
    std::vector<QString> out;
    if (result) {
        for (const auto& s : result->suggestions)
            out.push_back(s.title);
    }
    return out;
}

SearchBarTextRange caretAt(qsizetype position)
{
    return {position, 0};
}

} // namespace

TEST(SearchBarCompletion, TheWordBeforeTheCaret)
{
    struct Case {
        const char* text;
        qsizetype caret;
        std::optional<SearchBarTextRange> expected;
    };
    const Case cases[] = {
        {"#ho", 3, SearchBarTextRange {0, 3}},
        {"a #ho", 5, SearchBarTextRange {2, 3}},
        {"a\t#ho", 5, SearchBarTextRange {2, 3}},
        {"a #host", 4, SearchBarTextRange {2, 2}}, // what follows the caret is not part of it
        {"ab", 2, std::nullopt},
        {"a ", 2, std::nullopt},
        {"#", 0, std::nullopt},
        {"\"a #ho", 6, std::nullopt},                  // inside an open quote
        {"#x\"a b\"#y", 9, SearchBarTextRange {0, 9}}, // a closed quote joins the word
        {"a\n#ho", 5, std::nullopt},                   // a line break separates nothing
        {"#ho", 9, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(completionTokenRange(QString::fromUtf8(c.text), c.caret), c.expected) << c.text << " @" << c.caret;
}

TEST(SearchBarCompletion, SuggestionsFromTheEngine)
{
    EXPECT_EQ(autocompleteSuggestions("#ho", {0, 3}), std::nullopt) << "a selection";
    EXPECT_EQ(autocompleteSuggestions("#ho", caretAt(0)), std::nullopt);
    EXPECT_EQ(autocompleteSuggestions("a ", caretAt(2)), std::nullopt);
    EXPECT_EQ(autocompleteSuggestions("#zz", caretAt(3)), std::nullopt) << "nothing offered";
    EXPECT_EQ(autocompleteSuggestions("#host", caretAt(5)), std::nullopt) << "already typed";

    const auto all = autocompleteSuggestions("#", caretAt(1));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->replacementRange, (SearchBarTextRange {0, 1}));
    EXPECT_EQ(all->suggestions.front(), (SearchBarAutocompleteSuggestion {"#url", "#url"}));
    EXPECT_EQ(all->suggestions.back(), (SearchBarAutocompleteSuggestion {"#help", "#help"}));
    const auto pair = std::ranges::find(all->suggestions, QStringLiteral("#request-header["),
                                        &SearchBarAutocompleteSuggestion::insertion);
    ASSERT_NE(pair, all->suggestions.end());
    EXPECT_EQ(pair->title, "#request-header[name]");
    // query is offered as text and as a pair.
    EXPECT_EQ(std::ranges::count_if(all->suggestions, [](const auto& s) { return s.title.startsWith("#query"); }), 2);

    EXPECT_EQ(titles(autocompleteSuggestions("x #bo", caretAt(5))),
              (std::vector<QString> {"#request-body", "#response-body"}));
    const auto middle = autocompleteSuggestions("#hoXYZ", caretAt(3));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->replacementRange, (SearchBarTextRange {0, 3}));
    EXPECT_EQ(titles(autocompleteSuggestions("#he", caretAt(3))),
              (std::vector<QString> {"#header[name]", "#request-header[name]", "#response-header[name]", "#help"}));
}

TEST(SearchBarHighlighting, PrefixesAndFlowNumbers)
{
    struct Case {
        const char* text;
        std::vector<SearchBarTextRange> expected;
    };
    const Case cases[] = {
        {"items", {}},
        {"#host:a", {{0, 5}}},
        {"x #status>=400 #12", {{2, 7}, {15, 3}}},
        {"#help", {{0, 5}}},
        {"#hos", {}},
        {"#status:abc", {{0, 7}}},         // a recognised name in a term not understood yet
        {"\u00e9\u00e9 #url:x", {{3, 4}}}, // two-byte characters before it
        {"\U0001F600 #url:x", {{3, 4}}},   // a surrogate pair before it
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlightRanges(QString::fromUtf8(c.text)), c.expected) << c.text;
}
