#include "ffi/Boundary.h"
#include "ostra.h"
#include "text/Regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostra::Regex;

ostra_regex_config config(bool unicode, bool caseless = false, bool multiLine = false, bool dotAll = false,
                          bool crlf = false, bool extended = false)
{
    return ostra_regex_config {uint8_t(unicode), uint8_t(caseless), uint8_t(multiLine),
                               uint8_t(dotAll),  uint8_t(crlf),     uint8_t(extended)};
}

// Configuration byte k switched on in `base`.
ostra_regex_config with(ostra_regex_config base, int k)
{
    uint8_t ostra_regex_config::*bytes[] = {
        &ostra_regex_config::unicode_mode, &ostra_regex_config::case_insensitive,
        &ostra_regex_config::multi_line,   &ostra_regex_config::dot_matches_new_line,
        &ostra_regex_config::crlf_mode,    &ostra_regex_config::ignore_whitespace};
    base.*bytes[k] = 1;
    return base;
}

TEST(Regex, DefaultConfigIsUnicodeModeOnly)
{
    const ostra_regex_config c = ostra_regex_default_config();
    EXPECT_EQ(c.unicode_mode, 1);
    EXPECT_EQ(c.case_insensitive + c.multi_line + c.dot_matches_new_line + c.crlf_mode + c.ignore_whitespace, 0);
}

TEST(Regex, EachOptionChangesTheAnswer)
{
    struct Case {
        const char* name;
        int byte;
        ostra_regex_config base;
        std::string pattern;
        std::string text;
        bool without;
        bool with;
    };
    const ostra_regex_config plain = config(false);
    const ostra_regex_config unicode = config(true);
    const std::vector<Case> cases = {
        {"unicode: . is one code point", 0, plain, "^.$", "\xc3\xa9", false, true},
        {"unicode: \\w knows letters", 0, plain, "^\\w$", "\xc3\xa9", false, true},
        {"caseless ASCII", 1, plain, "abc", "xABCx", false, true},
        {"caseless Unicode", 1, unicode, "^\xc3\xa9$", "\xc3\x89", false, true},
        {"multi-line ^ and $", 2, unicode, "^b$", "a\nb\nc", false, true},
        {"dot matches \\n", 3, unicode, "a.b", "a\nb", false, true},
        {"crlf: $ before \\r\\n", 4, config(true, false, true), "^b$", "a\r\nb\r\nc", false, true},
        {"crlf: . stops at \\r", 4, unicode, "a.b", "a\rb", true, false},
        {"ignore whitespace and comments", 5, unicode, "a b # c", "ab", false, true},
    };
    for (const auto& c : cases) {
        Regex off(c.pattern, c.base);
        Regex on(c.pattern, with(c.base, c.byte));
        EXPECT_EQ(off.isMatch(c.text), c.without) << c.name;
        EXPECT_EQ(on.isMatch(c.text), c.with) << c.name;
    }
}

TEST(Regex, OnlyTheLowestBitOfAConfigurationByteCounts)
{
    ostra_regex_config c = config(true);
    c.case_insensitive = 2;
    EXPECT_FALSE(Regex("a", c).isMatch("A"));
    c.case_insensitive = 3;
    EXPECT_TRUE(Regex("a", c).isMatch("A"));
}

TEST(Regex, BytesThatAreNotUtf8HaveADefinedAnswer)
{
    struct Case {
        std::string pattern;
        bool unicode;
        std::string text;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        // In unicode mode an invalid byte is no character: nothing matches it.
        {"a.c", true,
         "a\xff"
         "c",
         std::nullopt},
        {"a.c", false,
         "a\xff"
         "c",
         "a\xff"
         "c"},
        {"[^a]", true, "\xff\xfe", std::nullopt},
        {"[^a]", false, "\xff\xfe", "\xff"},
        // ... but matches around it are found.
        {"abc", true,
         "\xff\xfe"
         "abc\xc3",
         "abc"},
        {"x.", true, "\xc3x\xc3\xa9", "x\xc3\xa9"},
        {"b.", true, "ab\xe2\x82", std::nullopt},           // truncated at the end
        {"\\w+", true, "\xed\xa0\x80word\xc0\xaf", "word"}, // encoded surrogate, overlong form
        {"^.*$", true, std::string("\x80", 1), std::nullopt},
    };
    for (const auto& c : cases) {
        Regex regex(c.pattern, config(c.unicode));
        EXPECT_EQ(regex.isMatch(c.text), c.found.has_value()) << c.pattern << " unicode=" << c.unicode;
        const auto found = regex.find(c.text);
        EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, c.found) << c.pattern;
    }
}

TEST(Regex, BytesModeCannotBeSwitchedToUtfByThePattern)
{
    EXPECT_THROW(Regex("(*UTF)a", config(false)), ostra::EngineFailure);
    EXPECT_NO_THROW(Regex("(*UTF)a", config(true)));
}

TEST(Regex, CatastrophicBacktrackingStopsAtTheLimitAsNoMatch)
{
    const std::string text = std::string(30, 'a') + "b";
    // (*NO_JIT) runs the interpreter, which has limits of its own kind.
    for (const char* pattern : {"(a+)+$", "(*NO_JIT)(a+)+$", "(a|aa)+$", "(*NO_JIT)(a|a)*(a|a)*(a|a)*c"}) {
        Regex regex(pattern, config(true));
        EXPECT_FALSE(regex.isMatch(text)) << pattern;
        EXPECT_FALSE(regex.find(text).has_value()) << pattern;
    }
    // The limit does not stand in the way of the same pattern's quick matches.
    EXPECT_TRUE(Regex("(a+)+$", config(true)).isMatch(std::string(30, 'a')));
}

TEST(Regex, FindAndCaptureAnswerViewsIntoTheText)
{
    struct Case {
        std::string pattern;
        std::string text;
        size_t index;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"b+", "abbcbbb", 0, "bb"},    // the first of two matches
        {"z", "abc", 0, std::nullopt}, // no match
        {"x*", "abc", 0, ""},          // an empty match is a value
        {"", "", 0, ""},
        {"b", std::string("a\0b", 3), 0, "b"}, // NUL is an ordinary byte
        {"(a)|(b)", "b", 0, "b"},
        {"(a)|(b)", "b", 1, std::nullopt}, // took no part
        {"(a)|(b)", "b", 2, "b"},
        {"(a)|(b)", "b", 3, std::nullopt}, // no such group
        {"(?<y>\\d{4})-(\\d\\d)", "on 2024-05-01", 2, "05"},
    };
    for (const auto& c : cases) {
        Regex regex(c.pattern, config(true));
        const auto got = regex.capture(c.text, c.index);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.pattern << " #" << c.index;
        if (!got)
            continue;
        EXPECT_EQ(std::string(*got), *c.expected);
        if (!c.text.empty()) {
            EXPECT_TRUE(got->data() >= c.text.data() && got->data() + got->size() <= c.text.data() + c.text.size());
        }
    }
}

TEST(Regex, CAbiMatchesInPlaceAndAnswersNonNullForEmptyMatches)
{
    ostra_error* err = nullptr;
    std::unique_ptr<ostra_regex, void (*)(ostra_regex*)> regex(
        ostra_regex_new("c(d)?", ostra_regex_default_config(), &err), &ostra_regex_free);
    ASSERT_EQ(err, nullptr);
    const uint8_t text[] = {'a', 'b', 'c', 'd'};
    const slice_ref_uint8 found = ostra_regex_find(regex.get(), text, 4);
    EXPECT_EQ(found.ptr, text + 2);
    EXPECT_EQ(found.len, 2u);
    EXPECT_EQ(ostra_regex_capture(regex.get(), text, 3, 1).ptr, nullptr); // "abc": group 1 unset
    EXPECT_FALSE(ostra_regex_is_match(regex.get(), nullptr, 0));

    std::unique_ptr<ostra_regex, void (*)(ostra_regex*)> empty(ostra_regex_new("", ostra_regex_default_config(), &err),
                                                               &ostra_regex_free);
    EXPECT_TRUE(ostra_regex_is_match(empty.get(), nullptr, 0));
    EXPECT_NE(ostra_regex_find(empty.get(), nullptr, 0).ptr, nullptr);

    const slice_ref_uint8 pattern = ostra_regex_pattern(regex.get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pattern.ptr), pattern.len), "c(d)?");
    EXPECT_FALSE(ostra_regex_is_match(nullptr, text, 4));
    ostra_regex_free(nullptr);
}

TEST(Regex, RefusedPatternsFailWithPcre2sMessageAndNoHandle)
{
    struct Case {
        std::string pattern;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a(", "missing closing parenthesis at offset 2"},
        {"*a", "quantifier does not follow a repeatable item at offset 0"},
        {"[z-a]", "range out of order in character class"},
        {"\\C", "using \\C is disabled by the application"},
        {"\xff", "UTF-8 error"},
        {std::string(Regex::kMaxPatternLength + 1, 'a'), "longer than 262144 bytes"},
    };
    for (const auto& c : cases) {
        ostra_error* err = nullptr;
        ostra_regex* regex = ostra_regex_new(c.pattern.c_str(), ostra_regex_default_config(), &err);
        EXPECT_EQ(regex, nullptr);
        ASSERT_NE(err, nullptr) << c.pattern;
        const ostra_boxed_str message = ostra_error_msg(err);
        EXPECT_NE(std::string(message.ptr, message.len).find(c.message), std::string::npos)
            << std::string(message.ptr, message.len);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
    }
}

TEST(Regex, EscapedPatternsMatchTheirTextUnderEveryConfiguration)
{
    const std::vector<std::string> literals = {
        "a.b",
        "^$\\.*+?()[]{}|/-",
        "# not a comment",
        " \t\n\r\f\v",
        "\\Q\\E and \\E",
        "(?i)(*FAIL)",
        "\x01\x7f",
        "\xc3\x85",                         // Å: its second byte is 0x85, white space to PCRE2 in bytes mode
        "\xc2\x85\xe2\x80\x8e\xe2\x80\xa8", // U+0085, U+200E, U+2028: pattern white space in unicode mode
        "caf\xc3\xa9 \xf0\x9f\x98\x80",
        std::string("nul\0byte", 8),
    };
    for (int bits = 0; bits < 64; ++bits) {
        ostra_regex_config c = config(false);
        for (int k = 0; k < 6; ++k) {
            if (bits & (1 << k))
                c = with(c, k);
        }
        for (const auto& literal : literals) {
            Regex regex(Regex::escape(literal), c);
            const std::string text = "zz" + literal + "zz";
            const auto found = regex.find(text);
            ASSERT_TRUE(found.has_value()) << "config " << bits << ": " << Regex::escape(literal);
            EXPECT_EQ(std::string(*found), literal) << "config " << bits;
        }
    }
    EXPECT_FALSE(Regex(Regex::escape("a.b"), config(true)).isMatch("axb"));
}

TEST(Regex, OneExpressionMatchesOnSeveralThreadsAtOnce)
{
    auto regex = std::make_shared<Regex>("(\\w+)@(\\w+)\\.(com|org)", config(true));
    auto other = std::make_shared<Regex>("(((((((((x)))))))))", config(true)); // needs more match data
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = "mail user" + std::to_string(t) + "@host" + std::to_string(i) + ".org now";
                const auto domain = regex->capture(text, 2);
                if (!domain || *domain != "host" + std::to_string(i))
                    ++wrong;
                if (!other->capture("axb", 9) || regex->isMatch("no address"))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
