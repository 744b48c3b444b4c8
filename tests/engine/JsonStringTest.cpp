#include "json/JsonString.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using ostra::json::unescape;
using ostra::json::UnescapeResult;
using ostra::json::UnescapeRules;

// The two readers share the decoder; they part only where a document
// (checked already) forgives and a query literal refuses.
TEST(JsonString, DocumentsForgiveWhatQueryLiteralsRefuse)
{
    struct Case {
        std::string_view text; // after the opening quote
        std::string lenient;   // decoded without `strict`
        const char* strictError;
        size_t strictEnd; // past the quote, or where the error is
    };
    const std::vector<Case> cases = {
        {R"(plain" tail)", "plain", nullptr, 6},
        {R"(a\"b\\c\/d" )", "a\"b\\c/d", nullptr, 11},
        {R"(\b\f\n\r\t")", "\b\f\n\r\t", nullptr, 11},
        {R"(\u00e9\uD83D\uDE00")", "\xC3\xA9\xF0\x9F\x98\x80", nullptr, 19},
        {R"(\'")", "'", nullptr, 3},
        {R"(\ud800x")", "\xEF\xBF\xBDx", "a high surrogate escape must be followed by a low one", 6},
        {R"(\ud800\u0041")",
         "\xEF\xBF\xBD"
         "A",
         "a high surrogate escape must be followed by a low one", 12},
        {R"(\udc00")", "\xEF\xBF\xBD", "lone low surrogate escape", 6},
        {R"(a\qb")", "aqb", "invalid escape", 2},
        {R"(\u12G4")", "\xE1\x88\x84" /* U+1204: G read as 0 */, "invalid \\u escape", 4},
        {R"(open)", "open", "unterminated string", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        std::string lenient;
        unescape(c.text, 0, lenient);
        EXPECT_EQ(lenient, c.lenient);
        std::string strict;
        const UnescapeResult result = unescape(c.text, 0, strict, {.strict = true});
        EXPECT_EQ(result.end, c.strictEnd);
        if (c.strictError) {
            ASSERT_NE(result.error, nullptr);
            EXPECT_STREQ(result.error, c.strictError);
        } else {
            EXPECT_EQ(result.error, nullptr) << result.error;
            EXPECT_EQ(strict, c.lenient);
        }
    }
}

TEST(JsonString, TheQuoteAndTheByteLimitEndDecoding)
{
    // Single-quoted literals end at ', and " is an ordinary byte there.
    std::string out;
    UnescapeResult r = unescape(R"(say "hi"' rest)", 0, out, {.quote = '\'', .strict = true});
    EXPECT_EQ(out, "say \"hi\"");
    EXPECT_EQ(r.end, 9u);
    // Decoding stops once the limit is reached, mid-run or after an escape.
    for (const size_t limit : {size_t {0}, size_t {1}, size_t {3}, size_t {4}}) {
        out.clear();
        unescape(R"(ab\ncd")", 0, out, {.maxBytes = limit});
        EXPECT_EQ(out, std::string("ab\ncd").substr(0, limit)) << limit;
    }
    // Decoding starts where it is told to and appends.
    out = "x";
    r = unescape(R"(["a\u0062"])", 2, out);
    EXPECT_EQ(out, "xab");
    EXPECT_EQ(r.end, 10u);
}

} // namespace
