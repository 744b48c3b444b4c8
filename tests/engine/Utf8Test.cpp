#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string kFFFD = "\xef\xbf\xbd";

std::u16string utf16(std::string_view utf8)
{
    std::u16string out;
    ostra::appendUtf16FromUtf8(utf8, out);
    return out;
}

// Every way of turning bytes into text must follow the same rule, or the
// same body shows differently in the list, the text view and a search.
TEST(Utf8, OneReplacementRuleForEveryOutput)
{
    struct Case {
        std::string input;
        std::string sanitized;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
        {"\x80\xbf", kFFFD + kFFFD},                         // each lone continuation byte
        {"\xc0\xaf", kFFFD + kFFFD},                         // overlong: the lead byte is never valid
        {"\xe0\x80\x80", kFFFD + kFFFD + kFFFD},             // overlong 3-byte form
        {"\xed\xa0\x80", kFFFD + kFFFD + kFFFD},             // encoded surrogate
        {"\xf4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD}, // above U+10FFFF
        {"\xf5\xff", kFFFD + kFFFD},
        {"\xe2\x82(", kFFFD + "("}, // a valid prefix cut short: one
        {"\xf0\x9f\x98", kFFFD},    // cut by the end: one
        {"a\xe2\x82\xe2\x82\xac", "a" + kFFFD + "\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostra::sanitizedUtf8(c.input), c.sanitized) << c.input;
        EXPECT_EQ(ostra::isValidUtf8(c.input), c.input == c.sanitized) << c.input;
        EXPECT_EQ(utf16(c.input), utf16(c.sanitized)) << c.input;
        std::string appended = "x";
        ostra::appendSanitizedUtf8(c.input, appended);
        EXPECT_EQ(appended, "x" + c.sanitized);
    }
}

TEST(Utf8, StepsTellACutAtTheEndFromABadByte)
{
    struct Case {
        std::string input;
        size_t length;
        bool valid;
        bool cutAtEnd;
        char32_t codePoint;
    };
    const std::vector<Case> cases = {
        {"A", 1, true, false, U'A'},
        {"\xf0\x9f\x98\x80", 4, true, false, U'\U0001F600'},
        {"\xf0\x9f\x98", 3, false, true, 0xFFFD},
        {"\xf0\x9f\x98x", 3, false, false, 0xFFFD},
        {"\xc3", 1, false, true, 0xFFFD},
        {"\xff", 1, false, false, 0xFFFD},
    };
    for (const auto& c : cases) {
        const ostra::Utf8Step step = ostra::utf8Step(c.input, 0);
        EXPECT_EQ(step.length, c.length) << c.input;
        EXPECT_EQ(step.valid, c.valid) << c.input;
        EXPECT_EQ(step.cutAtEnd, c.cutAtEnd) << c.input;
        EXPECT_EQ(step.codePoint, c.codePoint) << c.input;
    }
}

TEST(Utf8, CodePointsRoundTripAtEveryLengthBoundary)
{
    for (const uint32_t cp :
         {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string out;
        ostra::appendCodePoint(cp, out);
        const ostra::Utf8Step step = ostra::utf8Step(out, 0);
        EXPECT_TRUE(step.valid) << std::hex << cp;
        EXPECT_EQ(static_cast<uint32_t>(step.codePoint), cp) << std::hex << cp;
        EXPECT_EQ(step.length, out.size()) << std::hex << cp;
    }
    // Values that are not Unicode scalar values never produce ill-formed text.
    for (const uint32_t cp : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        std::string out;
        ostra::appendCodePoint(cp, out);
        EXPECT_EQ(out, kFFFD) << std::hex << cp;
    }
}

// ASCII is skipped a word at a time: what breaks a run must be seen at
// every place within and across the words.
TEST(Utf8, WhatBreaksAnAsciiRunIsSeenAtEveryOffset)
{
    struct Case {
        std::string inserted;
        std::string sanitized;
    };
    const std::vector<Case> cases = {
        {"\xc3\xa9", "\xc3\xa9"}, {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}, {"\x80", kFFFD}, {"\xff", kFFFD},
        {"\xe2\x82", kFFFD},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= 24; ++at) {
            const std::string ascii(24, 'a');
            const std::string input = ascii.substr(0, at) + c.inserted + ascii.substr(at);
            const std::string expected = ascii.substr(0, at) + c.sanitized + ascii.substr(at);
            EXPECT_EQ(ostra::nextNonAscii(input, 0), at) << at;
            EXPECT_EQ(ostra::nextNonAscii(input, at + c.inserted.size()), input.size()) << at;
            EXPECT_EQ(ostra::sanitizedUtf8(input), expected) << at;
            EXPECT_EQ(ostra::isValidUtf8(input), c.inserted == c.sanitized) << at;
        }
    }
}

TEST(Utf8, HeaderTextFallsBackToLatin1AsAWhole)
{
    EXPECT_EQ(ostra::utf8OrLatin1("caf\xc3\xa9"), "caf\xc3\xa9");
    // One stray byte makes the whole text Latin-1, so "é" is not half kept.
    EXPECT_EQ(ostra::utf8OrLatin1("\xc3\xa9\xff"), "\xc3\x83\xc2\xa9\xc3\xbf");
    EXPECT_EQ(ostra::latin1ToUtf8("\x80"), "\xc2\x80");
}

} // namespace
