#include "call/CallRequest.h"
#include "ffi/Boundary.h"
#include "ostra.h"
#include "proxy/RuleApplication.h"
#include "url/PercentEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using ostra::percentDecodeFormPart;
using ostra::percentDecodeQueryPart;
using ostra::percentEncodeFormPart;
using ostra::percentEncodeQueryPart;

TEST(PercentDecoding, ValidEscapesDecodeAndEverythingElseStaysVisible)
{
    struct Case {
        std::string input;
        std::string query;
        std::string form;
    };
    const std::vector<Case> cases = {
        {"a%20b", "a b", "a b"},
        {"a+b%2B", "a+b+", "a b+"},
        {"%C3%A9%c3%a9", "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
        {"%E2%82%AC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        // invalid escapes stay as written
        {"%zz%4%", "%zz%4%", "%zz%4%"},
        {"100%", "100%", "100%"},
        {"%%41", "%A", "%A"},
        // escapes of bytes that are not UTF-8 stay as written, case included
        {"%E9t%e9", "%E9t%e9", "%E9t%e9"},
        {"%E2%82x", "%E2%82x", "%E2%82x"},
        {"%C3%A9%FF", "\xC3\xA9%FF", "\xC3\xA9%FF"},
        {"%ED%A0%80", "%ED%A0%80", "%ED%A0%80"}, // an encoded surrogate
        // raw bytes that are not UTF-8 become U+FFFD
        {"a\xFF", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
        {"%00", std::string(1, '\0'), std::string(1, '\0')},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentDecodeQueryPart(c.input), c.query) << c.input;
        EXPECT_EQ(percentDecodeFormPart(c.input), c.form) << c.input;
    }
}

// Where an invalid escape makes the text malformed: any bytes, or none.
TEST(PercentDecoding, StrictDecodingRefusesAnyInvalidEscape)
{
    struct Case {
        std::string input;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"%e2%82%AC%20rates.txt", "\xE2\x82\xAC rates.txt"},
        {"caf%E9+%00", std::string("caf\xE9+\0", 6)}, // not UTF-8, "+" kept, NUL kept
        {"", ""},
        {"%zz", std::nullopt},
        {"100%", std::nullopt},
        {"%4", std::nullopt},
        {"a%4g", std::nullopt},
        {"%%41", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ostra::percentDecodeBytesStrictly(c.input), c.bytes) << c.input;
}

TEST(PercentEncoding, EachPartEscapesItsSeparators)
{
    struct Case {
        std::string input;
        std::string query;
        std::string form;
    };
    const std::vector<Case> cases = {
        {"a b&c=d+e#f;g%", "a%20b%26c%3Dd%2Be%23f%3Bg%25", "a+b%26c%3Dd%2Be%23f%3Bg%25"},
        {"path/x?y:z@w", "path/x?y:z@w", "path%2Fx%3Fy%3Az%40w"},
        {"-._~*!$'(),", "-._~*!$'(),", "-._%7E*%21%24%27%28%29%2C"},
        {"\xC3\xA9", "%C3%A9", "%C3%A9"},
        {std::string("\xFF\0", 2), "%FF%00", "%FF%00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncodeQueryPart(c.input), c.query) << c.input;
        EXPECT_EQ(percentEncodeFormPart(c.input), c.form) << c.input;
    }
}

TEST(PercentEncoding, UTF8RoundTripsAndOtherBytesStayEscaped)
{
    for (const std::string s :
         {"", "plain", "a b+c&d=e", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "100%", "%41", "line\r\nbreak"}) {
        EXPECT_EQ(percentDecodeQueryPart(percentEncodeQueryPart(s)), s);
        EXPECT_EQ(percentDecodeFormPart(percentEncodeFormPart(s)), s);
    }
    // Latin-1 bytes cannot come back as text; their escapes do.
    const std::string latin1 = "caf\xE9";
    EXPECT_EQ(percentDecodeFormPart(percentEncodeFormPart(latin1)), "caf%E9");
}

// Every byte against every named set: which ones each writes as itself.
TEST(PercentEncoding, EachSetKeepsItsOwnBytes)
{
    const std::string alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const auto sorted = [](std::string bytes) {
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    };
    std::string printable;
    for (char c = 0x21; c < 0x7F; ++c)
        printable += c;
    const auto printableBut = [&](std::string_view except) {
        std::string out;
        for (char c : printable)
            if (except.find(c) == std::string_view::npos)
                out += c;
        return out;
    };
    struct Case {
        const char* name;
        ostra::PercentEncodeSet set;
        std::string kept; // in byte order
    };
    const std::vector<Case> cases = {
        {"unreserved", ostra::kUnreservedSet, sorted(alnum + "-._~")},
        {"query part", ostra::kQueryPartSet, sorted(alnum + "-._~!$'()*,:@/?")},
        {"form part", ostra::kFormPartSet, sorted(alnum + "*-._")},
        {"request target", ostra::kRequestTargetSet, printableBut("\"<>\\^`{|}")},
        {"request target without fragment", ostra::kRequestTargetWithoutFragmentSet, printableBut("\"#<>\\^`{|}")},
        {"URI authority", ostra::kUriAuthoritySet, sorted(alnum + "-._~!$&'()*+,;=:@[]")},
        {"URI path and query", ostra::kUriPathAndQuerySet, sorted(alnum + "-._~!$&'()*+,;=:@/?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kept;
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::string out = ostra::percentEncode(byte, c.set);
            if (out == byte)
                kept += byte;
            else if (b != ' ' || out != "+")
                EXPECT_EQ(out, "%" + std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15]) << b;
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(ostra::percentEncode(" ", c.set), c.set.writesSpaceAsPlus() ? "+" : "%20");
    }
    // Escapes stay where the set keeps them; a lone "%" is escaped.
    EXPECT_EQ(ostra::percentEncode("%41%4g%a%", ostra::kUriPathAndQuerySet), "%41%254g%25a%25");
    EXPECT_EQ(ostra::percentEncode("%41%4g%a%", ostra::kUnreservedSet), "%2541%254g%25a%25");
    EXPECT_EQ(ostra::percentEncode("%41%4g%a%", ostra::kRequestTargetSet), "%41%4g%a%");
}

// Each place that escapes text for a URL, through its own entry point, so a
// change to the shared encoder shows where it changes what goes out.
TEST(PercentEncoding, EachCallerKeepsItsOutput)
{
    struct Case {
        std::string input;
        std::string output;
    };
    // A called URL's path and query, as its request line carries them:
    // spaces, a few delimiters and bytes past ASCII are escaped, escapes and
    // every other delimiter stay.
    const std::vector<Case> callTargets = {
        {"http://h.test/a b/\xC3\xA9?q=a b&r=\xC3\xA9", "/a%20b/%C3%A9?q=a%20b&r=%C3%A9"},
        {"http://h.test/\"<>\\^`{|}?\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D?%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"http://h.test/p;a=1,b!$&'()*+=~-._:@/x?y=z/?:@!$&'()*+,;=", "/p;a=1,b!$&'()*+=~-._:@/x?y=z/?:@!$&'()*+,;="},
        {"http://h.test/%41%zz%?%41%zz%#frag", "/%41%zz%?%41%zz%"},
    };
    for (const auto& c : callTargets)
        EXPECT_EQ(ostra::call::parseTarget(c.input).originForm, c.output) << c.input;

    // What a rule writes into path and query: the same, and "#" as well,
    // which would cut the target short.
    const std::vector<Case> ruleTargets = {
        {"/a b#c\r\n\t\x7F?q=\xC3\xA9#", "/a%20b%23c%0D%0A%09%7F?q=%C3%A9%23"},
        {"/\"<>\\^`{|}?\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D?%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/p;a=1,b!$&'()*+=~-._:@/x?y=z/?:@[]%41%zz%", "/p;a=1,b!$&'()*+=~-._:@/x?y=z/?:@[]%41%zz%"},
        {"no-slash", "/no-slash"},
    };
    for (const auto& c : ruleTargets) {
        auto request = ostra::proxy::makeRuleRequest("GET", "http", "h.test", 80, "/", {{"Host", "h.test"}});
        ostra::rules::Rule rule;
        rule.ruleSet = "Set";
        rule.name = "Rule";
        rule.actions = {ostra::rules::action::SetPathAndQuery {c.input}};
        const ostra::rules::Rule* rules[] = {&rule};
        ostra::proxy::applyRequestRules(rules, request);
        EXPECT_EQ(request.url(), "http://h.test" + c.output) << c.input;
    }

    // curl --get --data-urlencode: everything but ALPHA, DIGIT and -._~.
    const std::vector<Case> curlQueries = {
        {"'=a b&c=d+e/f?g#h%'", "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25"},
        {"'=-._~*!$()'\"'\"", "-._~%2A%21%24%28%29%27"},
        {"$'k=\\xc3\\xa9\\x01\\x7f'", "k=%C3%A9%01%7F"},
        {"AZaz09", "AZaz09"},
    };
    for (const auto& c : curlQueries) {
        ostra_error* err = nullptr;
        const std::string command = "curl -G --data-urlencode " + c.input + " http://h.test/p";
        ostra_boxed_str json = ostra_curl_command_to_json(command.c_str(), &err);
        ASSERT_EQ(err, nullptr) << command;
        const std::string text(json.ptr, json.len);
        ostra_boxed_str_free(json.ptr, json.len);
        EXPECT_NE(text.find("\"url\":\"http://h.test/p?" + c.output + "\""), std::string::npos) << command << text;
    }
}

TEST(PercentEncodingAbi, OwnedTextAndTheBoxedCopy)
{
    const std::string input = "a b";
    auto call = [&](ostra_boxed_str (*f)(const uint8_t*, size_t)) {
        ostra_boxed_str boxed = f(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        std::string out(boxed.ptr, boxed.len);
        ostra_boxed_str_free(boxed.ptr, boxed.len);
        return out;
    };
    EXPECT_EQ(call(&ostra_percent_encode_for_url_query_part), "a%20b");
    EXPECT_EQ(call(&ostra_percent_encode_for_form_urlencoded_part), "a+b");
    EXPECT_EQ(call(&ostra_percent_decode_for_url_query_part), "a b");
    EXPECT_EQ(call(&ostra_percent_decode_for_form_urlencoded_part), "a b");
    EXPECT_EQ(call(&ostra_boxed_str_from_str), "a b");

    // Empty input still answers a text, never "no value".
    ostra_boxed_str empty = ostra_percent_decode_for_url_query_part(nullptr, 0);
    EXPECT_NE(empty.ptr, nullptr);
    EXPECT_EQ(empty.len, 0u);
    ostra_boxed_str_free(empty.ptr, empty.len);
}

} // namespace
