// Text found as it is written: what matches with each option, the same
// through PCRE2 (short texts) and through the automaton (long ones), texts
// longer than any pattern PCRE2 compiles, and the case folding both share.

#include "ffi/Boundary.h"
#include "ostra.h"
#include "text/CaseFolding.h"
#include "text/LiteralText.h"
#include "text/Regex.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using ostra::LiteralText;
using LiteralMatches = std::vector<std::pair<size_t, size_t>>;

// Every match from the start, as the flow search takes them: on from the
// end of each.
LiteralMatches literalMatches(const LiteralText& literal, std::string_view text, bool validUtf8)
{
    LiteralMatches out;
    for (size_t at = 0; at <= text.size();) {
        const auto hit = literal.findFrom(text, at, validUtf8);
        if (!hit)
            break;
        out.push_back(*hit);
        at = hit->second > hit->first ? hit->second : hit->second + 1;
    }
    return out;
}

struct LiteralCase {
    const char* name;
    std::string needle;
    std::string text;
    LiteralText::Options options;
    LiteralMatches expected;
};

TEST(LiteralTextTest, MatchesTheTextAsWrittenWithTheSearchsOptions)
{
    const LiteralText::Options exact {false, false};
    const LiteralText::Options anyCase {true, false};
    const LiteralText::Options word {false, true};
    const LiteralText::Options anyCaseWord {true, true};
    const std::vector<LiteralCase> cases = {
        {"regular expression syntax is text",
         "a.b*(c)[d]{1}^$|\\+?",
         "axbbb(c)d a.b*(c)[d]{1}^$|\\+? end",
         exact,
         {{10, 29}}},
        {"a dot is no wildcard", ".*", "xx.*x", exact, {{2, 4}}},
        {"case counts when asked", "Needle", "needle NEEDLE Needle", exact, {{14, 20}}},
        {"any case", "Needle", "needle NEEDLE Needle", anyCase, {{0, 6}, {7, 13}, {14, 20}}},
        {"the Kelvin sign and the long s fold with k and s",
         "ks",
         "KS k\xc5\xbf \xe2\x84\xaaS",
         anyCase,
         {{0, 2}, {3, 6}, {7, 11}}},
        {"final sigma, capital sharp s and micro fold",
         "\xcf\x83\xc3\x9f\xce\xbc",
         "\xce\xa3\xe1\xba\x9e\xc2\xb5 \xcf\x82\xc3\x9f\xce\x9c",
         anyCase,
         {{0, 7}, {8, 14}}},
        {"i is no dotted or dotless i", "i", "I i \xc4\xb0 \xc4\xb1", anyCase, {{0, 1}, {2, 3}}},
        {"the dotted capital I is only itself", "\xc4\xb0", "I i \xc4\xb0 \xc4\xb1", anyCase, {{4, 6}}},
        {"sharp s is not ss", "\xc3\x9f", "SS ss", anyCase, {}},
        {"accented letters in any case",
         "\xc3\xa9t\xc3\xa9",
         "\xc3\x89T\xc3\x89 \xc3\xa9t\xc3\xa9",
         anyCase,
         {{0, 5}, {6, 11}}},
        {"matches do not overlap", "aa", "aaaaa", exact, {{0, 2}, {2, 4}}},
        {"a partial match gives way to the next", "aab", "aaab aabab", exact, {{1, 4}, {5, 8}}},
        {"a periodic needle", "ababc", "abababcababc", exact, {{2, 7}, {7, 12}}},
        {"whole words only", "need", "needle need need_ (need) kneed", word, {{7, 11}, {19, 23}}},
        {"a word boundary is needed before a leading dot", ".foo", "a.foo .foo", word, {{1, 5}}},
        {"whole words in any case",
         "\xc3\xa9t\xc3\xa9",
         "\xc3\x89T\xc3\x89s \xc3\x89t\xc3\xa9!",
         anyCaseWord,
         {{7, 12}}},
        {"control characters and NUL", std::string("a\0\tb", 4), std::string("xa\0\tby", 6), exact, {{1, 5}}},
    };
    for (const auto& c : cases) {
        for (size_t longestCompiled : {LiteralText::kLongestCompiledBytes, size_t(0)}) {
            SCOPED_TRACE(std::string(c.name) + (longestCompiled ? " (PCRE2)" : " (automaton)"));
            const LiteralText literal(c.needle, c.options, longestCompiled);
            EXPECT_EQ(literalMatches(literal, c.text, true), c.expected);
            EXPECT_EQ(literalMatches(literal, c.text, false), c.expected);
        }
    }
}

// A filter's "starts with", "ends with" and "equals": the match where the
// anchor says, as long as the text to find in code points, in any case.
TEST(LiteralTextTest, AnchoredMatchesLieWhereTheyAreAsked)
{
    using Anchor = LiteralText::Anchor;
    struct AnchorCase {
        const char* needle;
        std::string text;
        Anchor anchor;
        bool wholeWord;
        bool expected;
    };
    const std::vector<AnchorCase> cases = {
        {"ab", "abab", Anchor::end, false, true}, // the first match is not the last
        {"ab", "abab", Anchor::start, false, true},
        {"ab", "abab", Anchor::whole, false, false},
        {"AB", "ab", Anchor::whole, false, true},
        {"ab", "xab", Anchor::start, false, false},
        {"ab", "abx", Anchor::end, false, false},
        {"ab", "a", Anchor::end, false, false},
        {"", "", Anchor::whole, false, true},
        {"", "a", Anchor::whole, false, false},
        {"", "a", Anchor::start, false, true},
        // One code point folds to another of more bytes: the Kelvin sign.
        {"k", "x\xe2\x84\xaa", Anchor::end, false, true},
        {"\xe2\x84\xaa", "k", Anchor::whole, false, true},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", Anchor::whole, false, true},
        {"\xc3\xa9", "x\xc3\x89", Anchor::end, false, true},
        {"\xc3\xa9", "\xff\xc3\x89", Anchor::end, false, true}, // a byte that is not UTF-8 before it
        {"a.", "a.b", Anchor::start, true, true},               // the word boundary after it is the text's
        {"a.", "a..", Anchor::start, true, false},
        {"ab", "ab cd", Anchor::start, true, true},
        {"ab", "abc", Anchor::start, true, false},
        {"ab", "ab ab", Anchor::anywhere, false, true},
    };
    for (const AnchorCase& c : cases) {
        for (size_t longestCompiled : {LiteralText::kLongestCompiledBytes, size_t(0)}) {
            SCOPED_TRACE(std::string(c.needle) + " in " + c.text + (longestCompiled ? " (PCRE2)" : " (automaton)"));
            const ostra_literal literal(c.needle, {true, c.wholeWord}, longestCompiled);
            EXPECT_EQ(literal.matches(c.text, c.anchor), c.expected) << static_cast<int>(c.anchor);
            const auto* text = reinterpret_cast<const uint8_t*>(c.text.data());
            EXPECT_EQ(ostra_literal_is_match(&literal, text, c.text.size(), static_cast<uint32_t>(c.anchor)),
                      c.expected);
        }
    }
}

TEST(LiteralTextTest, BytesThatAreNotUtf8NeverMatchButDoNotStopTheSearch)
{
    const std::string text = "\xff"
                             "caf\xc3\xa9\xc3 caf\xc3\xa9";
    for (size_t longestCompiled : {LiteralText::kLongestCompiledBytes, size_t(0)}) {
        SCOPED_TRACE(longestCompiled);
        const LiteralText literal("CAF\xc3\x89", {true, false}, longestCompiled);
        EXPECT_EQ(literalMatches(literal, text, false), (LiteralMatches {{1, 6}, {8, 13}}));
    }
    ostra_error* err = nullptr;
    const std::string notText = "caf\xe9";
    EXPECT_EQ(ostra_literal_new(reinterpret_cast<const uint8_t*>(notText.data()), notText.size(), {0, 0}, &err),
              nullptr);
    ASSERT_NE(err, nullptr);
    ostra_boxed_str message = ostra_error_msg(err);
    EXPECT_EQ(std::string(message.ptr, message.len), "the text to find is not UTF-8");
    ostra_boxed_str_free(message.ptr, message.len);
    ostra_error_free(err);
}

// A megabyte pasted into a search: no pattern PCRE2 compiles could hold it.
TEST(LiteralTextTest, ATextLongerThanAnyPatternIsFoundInAnyCase)
{
    std::string needle = "begin\n";
    for (int line = 0; needle.size() < 1'000'000; ++line)
        needle += "{\"id\": " + std::to_string(line)
                  + ", \"name\": \"caf\xc3\xa9 (x+y)*[z]?\", \"tag\": \"\xe2\x84\xaa\"}\n";
    needle += "end";
    ostra_regex_config config = ostra::Regex::defaultConfig();
    config.case_insensitive = 1;
    EXPECT_THROW(ostra::Regex(ostra::Regex::escape(needle), config), ostra::EngineFailure);

    std::string shouted;
    for (size_t at = 0; at < needle.size();) {
        const auto step = ostra::utf8Step(needle, at);
        const char32_t c = step.codePoint;
        ostra::appendCodePoint(c >= 'a' && c <= 'z' ? c - 0x20 : c == 0xE9 ? 0xC9 : c == 0x212A ? 'k' : c, shouted);
        at += step.length;
    }
    // First a match that fails at its last character.
    const std::string text = "before " + needle.substr(0, needle.size() - 1) + " almost " + shouted + " after";
    const size_t start = 7 + needle.size() - 1 + 8;
    for (bool wholeWord : {false, true}) {
        SCOPED_TRACE(wholeWord);
        const LiteralText anyCase(needle, {true, wholeWord});
        EXPECT_EQ(literalMatches(anyCase, text, true), (LiteralMatches {{start, start + shouted.size()}}));
        const LiteralText exact(needle, {false, wholeWord});
        EXPECT_EQ(literalMatches(exact, text, true), LiteralMatches {});
        EXPECT_EQ(literalMatches(exact, "(" + needle + ")", true), (LiteralMatches {{1, 1 + needle.size()}}));
    }
}

// Texts where every position starts a match that fails late, or where every
// match but the last is refused for its word boundaries: a search that went
// back for each would compare about 10^11 bytes.
TEST(LiteralTextTest, AlmostMatchesEverywhereCostTheTextsLengthOnly)
{
    const std::string as(1'000'000, 'a');
    const LiteralText late(std::string(100'000, 'a') + "b", {true, false});
    EXPECT_EQ(literalMatches(late, as, true), LiteralMatches {});
    EXPECT_EQ(literalMatches(late, as + "b", true), (LiteralMatches {{900'000, 1'000'001}}));
    const LiteralText word(std::string(100'000, 'a'), {false, true});
    EXPECT_EQ(literalMatches(word, as, true), LiteralMatches {});
    EXPECT_EQ(literalMatches(word, as + " " + as.substr(0, 100'000), true), (LiteralMatches {{1'000'001, 1'100'001}}));
}

// The folding's classes are those PCRE2 matches caselessly: every code
// point the table names is found by the caseless pattern of each member of
// its class, and by no other's.
TEST(CaseFoldingTest, ItsClassesAreThoseOfCaselessRegularExpressions)
{
    std::map<char32_t, std::set<char32_t>> classes;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char32_t folded = ostra::simpleCaseFold(c);
        if (folded != c) {
            classes[folded].insert(c);
            classes[folded].insert(folded);
        }
    }
    ASSERT_GT(classes.size(), 1300u);
    std::string every;
    std::map<size_t, char32_t> at; // each code point by its byte offset
    for (const auto& [folded, members] : classes) {
        for (char32_t c : members) {
            at[every.size()] = c;
            ostra::appendCodePoint(c, every);
        }
    }
    ostra_regex_config config = ostra::Regex::defaultConfig();
    config.case_insensitive = 1;
    for (const auto& [folded, members] : classes) {
        std::vector<char32_t> variants;
        ostra::forEachCaseVariant(folded, [&](char32_t c) { variants.push_back(c); });
        EXPECT_EQ(std::set<char32_t>(variants.begin(), variants.end()), members);
        for (char32_t member : members) {
            std::string pattern;
            ostra::appendCodePoint(member, pattern);
            const ostra::Regex regex(ostra::Regex::escape(pattern), config);
            std::set<char32_t> found;
            for (size_t from = 0; auto hit = regex.findFrom(every, from, true); from = hit->second)
                found.insert(at.at(hit->first));
            EXPECT_EQ(found, members) << "U+" << std::hex << static_cast<uint32_t>(member);
        }
    }
}

} // namespace
