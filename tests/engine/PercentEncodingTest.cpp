#include "ffi/Boundary.h"
#include "ostra.h"
#include "url/PercentEncoding.h"

#include <gtest/gtest.h>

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
