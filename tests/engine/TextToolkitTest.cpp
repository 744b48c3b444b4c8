#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

TEST(Trim, EachVariantStripsItsOwnSetAndNothingElse)
{
    // Each set is a superset of the one before; bytes outside every set (a
    // control character, NBSP as Latin-1, UTF-8) always stay.
    struct Case {
        std::string_view text;
        std::string_view ows, http, ascii, c, c0;
    };
    const std::vector<Case> cases = {
        {"", "", "", "", "", ""},
        {" \t ", "", "", "", "", ""},
        {" \ta b\t ", "a b", "a b", "a b", "a b", "a b"},
        {"\r\n a \r\n", "\r\n a \r\n", "a", "a", "a", "a"},
        {"\f a \f", "\f a \f", "\f a \f", "a", "a", "a"},
        {"\v a \v", "\v a \v", "\v a \v", "\v a \v", "a", "a"},
        {"\x01 a \x1f", "\x01 a \x1f", "\x01 a \x1f", "\x01 a \x1f", "\x01 a \x1f", "a"},
        {"\0a\0"sv, "\0a\0"sv, "\0a\0"sv, "\0a\0"sv, "\0a\0"sv, "a"},
        {"\xa0"
         "a\xa0",
         "\xa0"
         "a\xa0",
         "\xa0"
         "a\xa0",
         "\xa0"
         "a\xa0",
         "\xa0"
         "a\xa0",
         "\xa0"
         "a\xa0"},
        {" \xc3\xa9 ", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(ostra::trimOws(c.text), c.ows);
        EXPECT_EQ(ostra::trimHttpWhitespace(c.text), c.http);
        EXPECT_EQ(ostra::trimAsciiWhitespace(c.text), c.ascii);
        EXPECT_EQ(ostra::trimCWhitespace(c.text), c.c);
        EXPECT_EQ(ostra::trimC0ControlOrSpace(c.text), c.c0);
    }
}

TEST(Trim, OneSidedAndListedTrimsLeaveTheOtherEnd)
{
    struct Case {
        std::string_view text, junk, left, right, both;
    };
    const std::vector<Case> cases = {
        {" \ta\t ", " \t", "a\t ", " \ta", "a"},
        {"\"'utf-8'\"", "\"'", "utf-8'\"", "\"'utf-8", "utf-8"},
        {"xxx", "x", "", "", ""},
        {"abc", "", "abc", "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(ostra::trimLeft(c.text, c.junk), c.left);
        EXPECT_EQ(ostra::trimRight(c.text, c.junk), c.right);
        EXPECT_EQ(ostra::trim(c.text, c.junk), c.both);
    }
    // The result is a view into the text, not a copy.
    const std::string_view text = "  abc  ";
    EXPECT_EQ(ostra::trimOws(text).data(), text.data() + 2);
}

TEST(HexDigits, OnlyTheTwentyTwoDigitsHaveValues)
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        int expected = -1;
        if (b >= '0' && b <= '9')
            expected = b - '0';
        else if (b >= 'a' && b <= 'f')
            expected = b - 'a' + 10;
        else if (b >= 'A' && b <= 'F')
            expected = b - 'A' + 10;
        EXPECT_EQ(ostra::hexValue(c), expected) << b;
        EXPECT_EQ(ostra::isHexDigit(c), expected >= 0) << b;
    }
    static_assert(ostra::hexValue('f') == 15 && ostra::hexValue('G') == -1);
}

TEST(HexDigits, NumbersReadTheirDigitsInEitherCase)
{
    static_assert(ostra::hexNumber("D83d") == 0xD83D);
    for (const auto& [digits, value] : std::vector<std::pair<std::string_view, unsigned>> {
             {"", 0}, {"0", 0}, {"0009", 9}, {"fF", 0xFF}, {"DBFF", 0xDBFF}, {"FFFFFFFF", 0xFFFFFFFF}})
        EXPECT_EQ(ostra::hexNumber(digits), value) << digits;
}

TEST(HexDigits, WritersSpellEachValueInTheirCaseAndReadBack)
{
    for (int b = 0; b < 256; ++b) {
        for (const auto letters : {ostra::HexCase::lower, ostra::HexCase::upper}) {
            std::string out;
            ostra::appendHexByte(out, static_cast<unsigned char>(b), letters);
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(ostra::hexValue(out[0]) * 16 + ostra::hexValue(out[1]), b) << out;
            for (char c : out)
                EXPECT_EQ(c >= 'a' && c <= 'f', letters == ostra::HexCase::lower && c >= 'a') << out;
        }
    }
    EXPECT_EQ(ostra::hexDigit(0x1A, ostra::HexCase::upper), 'A') << "only the low four bits count";
    EXPECT_EQ(ostra::hexDigit(0xF0, ostra::HexCase::lower), '0');
}

// Every byte against the ASCII classes: bytes past ASCII (UTF-8 text) are
// never letters or digits and never change case, whatever the locale says.
TEST(AsciiClasses, OnlyAsciiLettersAndDigitsCount)
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool upper = b >= 'A' && b <= 'Z';
        const bool lower = b >= 'a' && b <= 'z';
        const bool digit = b >= '0' && b <= '9';
        EXPECT_EQ(ostra::isAsciiDigit(c), digit) << b;
        EXPECT_EQ(ostra::isAsciiAlpha(c), upper || lower) << b;
        EXPECT_EQ(ostra::isAsciiAlphanumeric(c), upper || lower || digit) << b;
        EXPECT_EQ(ostra::isAsciiUpper(c), upper) << b;
        EXPECT_EQ(ostra::isAsciiLower(c), lower) << b;
        const bool tokenMark = b != 0 && std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        EXPECT_EQ(ostra::isHttpTokenChar(c), upper || lower || digit || tokenMark) << b;
        EXPECT_EQ(ostra::asciiLower(c), upper ? static_cast<char>(b + 32) : c) << b;
        EXPECT_EQ(ostra::asciiUpper(c), lower ? static_cast<char>(b - 32) : c) << b;
    }
    // Preview texts fold white space by code point: only ASCII's counts.
    for (const char32_t cp : {U'\v', U'\f', U' '})
        EXPECT_TRUE(ostra::isCWhitespaceCodePoint(cp)) << uint32_t(cp);
    for (const char32_t cp : {U'\0', U'a', U'\u0085', U'\u00A0', U'\u2028', U'\u3000', char32_t(0x10B)})
        EXPECT_FALSE(ostra::isCWhitespaceCodePoint(cp)) << uint32_t(cp);
    EXPECT_TRUE(ostra::isHttpToken("X-Custom_1.0~"));
    for (const std::string_view notToken : {""sv, "a b"sv, "a:b"sv, "a\0b"sv, "caf\xc3\xa9"sv, "\"a\""sv})
        EXPECT_FALSE(ostra::isHttpToken(notToken)) << testing::PrintToString(std::string(notToken));
}

TEST(AsciiCase, FoldingAndComparisonsTouchOnlyAToZ)
{
    struct Case {
        std::string_view a, b;
        bool equal;
        bool aStartsWithB;
    };
    const std::vector<Case> cases = {
        {"Content-Length", "content-length", true, true},
        {"CONTENT-LENGTH", "Content", false, true},
        {"Content", "Content-Length", false, false},
        {"@[`{", "@[`{", true, true},
        {"@", "`", false, false}, // 0x40 and 0x60 differ by the case bit only
        {"[", "{", false, false},
        {"\xc3\x89", "\xc3\xa9", false, false}, // É and é: not ASCII
        {"", "", true, true},
        {"x", "", false, true},
        // Past eight bytes, where whole words are compared: a difference in
        // the case bit between non-letters, in the first word, the last
        // (overlapping) one, and in between.
        {"Strict-Transport-Security", "strict-transport-SECURITY", true, true},
        {"ABCDEFG@xyz", "abcdefg`XYZ", false, false},
        {"abcdefghijk[", "ABCDEFGHIJK{", false, false},
        {"abcdefgh@ijklmnop", "ABCDEFGH`IJKLMNOP", false, false},
        {"caf\xc3\x89-suffix", "CAF\xc3\xa9-SUFFIX", false, false},
        {"0123456789:;<=>?", "0123456789:;<=>?", true, true},
        {"content-length-x", "content-length-y", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(ostra::equalsAsciiCaseInsensitive(c.a, c.b), c.equal);
        EXPECT_EQ(ostra::equalsAsciiCaseInsensitive(c.b, c.a), c.equal);
        EXPECT_EQ(ostra::startsWithAsciiCaseInsensitive(c.a, c.b), c.aStartsWithB);
    }
    // Code points fold as their bytes do: only A-Z.
    EXPECT_EQ(ostra::asciiLower(U'A'), U'a');
    EXPECT_EQ(ostra::asciiLower(U'Z'), U'z');
    EXPECT_EQ(ostra::asciiLower(U'@'), U'@');
    EXPECT_EQ(ostra::asciiLower(U'['), U'[');
    EXPECT_EQ(ostra::asciiLower(U'\u00C9'), U'\u00C9');
    EXPECT_EQ(ostra::asciiLower(U'\U0001F600'), U'\U0001F600');
}

} // namespace
