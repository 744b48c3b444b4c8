#include "ffi/Boundary.h"
#include "ostra.h"
#include "text/Wildcard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ostra::Wildcard;

TEST(Wildcard, MatchesWholeTexts)
{
    struct Case {
        std::string pattern;
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "any.host:8080", true},
        {"**", "", true},
        {"?", "", false},
        {"?", "\xc3\xa9", true}, // é: one character of two bytes
        {"??", "\xc3\xa9", false},
        {"?", "\xf0\x9f\x98\x80", true}, // one character of four bytes
        {"a?c",
         "a\xff"
         "c",
         true}, // a stray byte counts as one character
        {"a?c",
         "a\xe2\x82"
         "c",
         false}, // a truncated sequence is two stray bytes
        {"*.example.com", "api.example.com", true},
        {"*.example.com", "example.com", false},
        {"*term*", "my-term-host", true},
        {"*EXAMPLE*", "www.example.com", true}, // ASCII letters in either case
        {"\xc3\x89", "\xc3\xa9", false},        // É is not é: only ASCII folds
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "acb", false},
        {"a*a", "a", false}, // the runs may not overlap
        {"a*a", "aa", true},
        {"*aab", "aaab", true},
        {"*ab*ab", "abab", true},
        {"*ab*ab", "aba", false},
        {"ab*", "a", false},
        {"*?", "", false},
        {"*?*", "x", true},
        {"*.JSON", "https://x.test/a.json", true}, // ASCII runs, compared byte by byte
        {"*://*/api/*", "https://h\xc3\xa9.test/api/v1", true},
        {"*b*",
         "\xc3\xa9\xff"
         "b",
         true},
        {"*c",
         "\xe2\x82"
         "c",
         true},
        {"\xc3\xa9*",
         "\xc3\xa9"
         "c",
         true},
        {"*?c",
         "\xe2\x82"
         "c",
         true},
        {"a\\*", "a\\bc", true}, // no escape character: \ is literal, * is a star
        {"[ab]", "a", false},    // nor classes
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wildcard(c.pattern).isMatch(c.text), c.expected) << c.pattern << " ~ " << c.text;
}

TEST(Wildcard, CAbiSeesTheTextUpToTheFirstNul)
{
    const std::string text("abc\0def", 7);
    ostra_error* err = nullptr;
    std::unique_ptr<ostra_wildcard, void (*)(ostra_wildcard*)> whole(ostra_wildcard_new("abc", &err),
                                                                     &ostra_wildcard_free);
    std::unique_ptr<ostra_wildcard, void (*)(ostra_wildcard*)> tail(ostra_wildcard_new("*def", &err),
                                                                    &ostra_wildcard_free);
    ASSERT_EQ(err, nullptr);
    EXPECT_TRUE(ostra_wildcard_is_match(whole.get(), text.c_str()));
    EXPECT_FALSE(ostra_wildcard_is_match(tail.get(), text.c_str()));
    EXPECT_FALSE(ostra_wildcard_is_match(nullptr, "abc"));
}

TEST(Wildcard, RefusesPatternsThatAreNotUtf8OrTooLong)
{
    for (const std::string& pattern : {std::string("a\xff"), std::string("\xc3"), std::string(4097, '*')}) {
        ostra_error* err = nullptr;
        EXPECT_EQ(ostra_wildcard_new(pattern.c_str(), &err), nullptr);
        ASSERT_NE(err, nullptr);
        ostra_error_free(err);
    }
    EXPECT_NO_THROW(Wildcard(std::string(4096, '?')));
}

TEST(Wildcard, ManyStarsOverALongTextAnswerWithoutBacktracking)
{
    const std::string text(200000, 'a');
    EXPECT_FALSE(Wildcard("*a*a*a*a*a*a*a*a*a*a*b").isMatch(text));
    EXPECT_TRUE(Wildcard("*a*a*a*a*a*a*a*a*a*a*").isMatch(text));
}

// A plain backtracking matcher over characters, to compare against.
bool reference(const std::u32string& p, const std::u32string& t)
{
    std::function<bool(size_t, size_t)> go = [&](size_t i, size_t j) -> bool {
        if (i == p.size())
            return j == t.size();
        if (p[i] == U'*')
            return go(i + 1, j) || (j < t.size() && go(i, j + 1));
        return j < t.size() && (p[i] == U'?' || p[i] == t[j]) && go(i + 1, j + 1);
    };
    return go(0, 0);
}

TEST(Wildcard, AgreesWithABacktrackingMatcherOnRandomCases)
{
    const std::vector<std::pair<char32_t, std::string>> alphabet = {
        {U'a', "a"}, {U'b', "b"}, {U'\u00e9', "\xc3\xa9"}, {U'*', "*"}, {U'?', "?"}};
    std::mt19937 random(20240501);
    auto make = [&](size_t maxLength, size_t letters, std::u32string& chars, std::string& utf8) {
        const size_t length = random() % (maxLength + 1);
        for (size_t i = 0; i < length; ++i) {
            const auto& [c, bytes] = alphabet[random() % letters];
            chars += c;
            utf8 += bytes;
        }
    };
    for (int n = 0; n < 20000; ++n) {
        std::u32string p, t;
        std::string pattern, text;
        make(6, 5, p, pattern);
        make(8, 3, t, text);
        ASSERT_EQ(Wildcard(pattern).isMatch(text), reference(p, t)) << pattern << " ~ " << text;
    }
}

} // namespace
