#include "ostra.h"
#include "text/JavaScriptRegex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::string pattern;
    bool valid;
};

void check(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(ostra_js_regex_validate(c.pattern.c_str()), c.valid) << c.pattern;
}

TEST(JavaScriptRegex, AcceptsEcmaScriptSyntax)
{
    check({
        {"", true},
        {"abc|d", true},
        {"^a.*?b$", true},
        {"(?:a)(b)\\1", true},
        {"(?<year>\\d{4})-\\k<year>", true},
        {"(?<=a)b(?<!c)(?=d)(?!e)", true},
        {"[]", true},  // matches nothing
        {"[^]", true}, // matches anything
        {"[\\-a-z\\]]", true},
        {"\\u0041\\x41\\cA\\0", true},
        {"\\u{1F600}", true},
        {"\\uD83D\\uDE00", true}, // a surrogate pair
        {"\\uD83D", true},        // a lone surrogate
        {"\\p{L}\\P{Lu}", true},
        {"a{2}b{2,}c{2,3}?", true},
        {"\\/\\.\\*\\$", true},
        {"[\\b]\\bx\\B", true},
        {"\xc3\xa9+", true},
    });
}

TEST(JavaScriptRegex, RefusesWhatEcmaScriptRefuses)
{
    check({
        {"(", false},
        {"a)", false},
        {"[a", false},
        {"\\", false},
        {"*a", false},
        {"a**", false},
        {"a{2,1}", false},
        {"[z-a]", false},
        {"(a)\\2", false}, // no such group
        {"\\k<x>", false},
        {"(?<n>a)(?<n>b)", false},
        {"\\u{110000}", false},
        {"\\x4", false},
        {"\\c1", false},
        {"\\01", false},
        // Accepted by PCRE2 but not by ECMAScript with the u flag:
        {"a++", false}, // possessive
        {"a{2}+", false},
        {"(?i)a", false},
        {"(?>a)", false},
        {"(?|a)", false},
        {"(?#note)", false},
        {"(*FAIL)", false},
        {"(?=a)*", false}, // quantified assertion
        {"^*", false},
        {"a{", false}, // lone braces and brackets
        {"a}", false},
        {"]", false},
        {"\\a", false}, // identity escapes of non-syntax characters
        {"\\-", false},
        {"\\Qa\\E", false},
        {"\\h", false},
        {"[[:alpha:]]", false},
        {"[\\1]", false},
    });
}

TEST(JavaScriptRegex, KnownDifferencesRefuseValidPatterns)
{
    // PCRE2 10.42 needs lookbehinds of bounded length and knows fewer
    // property names; these are valid ECMAScript but refused here.
    check({
        {"(?<=a+)b", false},
        {"\\p{Letter}", false},
    });
}

} // namespace
