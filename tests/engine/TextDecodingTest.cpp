#include "body/TextDecoding.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using ostra::decodeText;

TEST(TextDecoding, CharsetsDecodeAsBrowsersDo)
{
    struct Case {
        std::string bytes;
        std::optional<std::string> charset;
        std::string expected;
        std::string encoding;
    };
    const std::vector<Case> cases = {
        {"plain", std::nullopt, "plain", "utf-8"},
        {"caf\xc3\xa9", "UTF-8", "caf\xc3\xa9", "utf-8"},
        {"caf\xc3\xa9", " \"utf8\" ", "caf\xc3\xa9", "utf-8"},
        {"a\xffz\xe2\x82", "utf-8", "a\xef\xbf\xbdz\xef\xbf\xbd", "utf-8"},
        // latin1 and us-ascii are windows-1252 in browsers: 0x80 is the euro sign.
        {"\x80\x9f\xa0\xe9\xff", "iso-8859-1", "\xe2\x82\xac\xc5\xb8\xc2\xa0\xc3\xa9\xc3\xbf", "windows-1252"},
        {"\x80", "latin1", "\xe2\x82\xac", "windows-1252"},
        {"\x80", "us-ascii", "\xe2\x82\xac", "windows-1252"},
        {"\x80\x81\x8d\x99", "Windows-1252", "\xe2\x82\xac\xc2\x81\xc2\x8d\xe2\x84\xa2", "windows-1252"},
        {std::string("h\0i\0", 4), "utf-16le", "hi", "utf-16le"},
        {std::string("\0h\0i", 4), "utf-16be", "hi", "utf-16be"},
        {std::string("h\0i\0", 4), "utf-16", "hi", "utf-16le"}, // no BOM: little endian
        // U+1F600 as a surrogate pair, then an unpaired low surrogate and an odd byte.
        {std::string("\x3d\xd8\x00\xde\x00\xdc!", 7), "utf-16le", "\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd",
         "utf-16le"},
        // A byte order mark wins over the declared charset and is dropped.
        {std::string("\xff\xfeh\0i\0", 6), std::nullopt, "hi", "utf-16le"},
        {std::string("\xfe\xff\0h\0i", 6), "iso-8859-1", "hi", "utf-16be"},
        {"\xef\xbb\xbf\xc3\xa9", "windows-1252", "\xc3\xa9", "utf-8"},
        {std::string("\xff\xfe\xac\x20", 4), "utf-16be", "\xe2\x82\xac", "utf-16le"},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeText(c.bytes,
                                        c.charset ? std::optional<std::string_view>(*c.charset) : std::nullopt);
        EXPECT_EQ(decoded.utf8, c.expected) << c.charset.value_or("(none)") << " " << c.bytes;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.charset.value_or("(none)");
        EXPECT_FALSE(decoded.unknownCharset);
    }
}

TEST(TextDecoding, EveryLatin1ByteDecodesToOneWellFormedCharacter)
{
    std::string bytes;
    for (int b = 0x80; b <= 0xff; ++b)
        bytes.push_back(static_cast<char>(b));
    const auto decoded = decodeText(bytes, "iso-8859-1");
    EXPECT_TRUE(ostra::isValidUtf8(decoded.utf8));
    EXPECT_EQ(decoded.utf8.find("\xef\xbf\xbd"), std::string::npos);
    // 0xA0-0xFF are U+00A0-U+00FF (two bytes each); 0x80-0x9F mostly three.
    EXPECT_TRUE(decoded.utf8.ends_with("\xc3\xbe\xc3\xbf"));
    EXPECT_TRUE(decoded.utf8.starts_with("\xe2\x82\xac"));
}

TEST(TextDecoding, UnknownCharsetFallsBackToUtf8AndSaysSo)
{
    const auto decoded = decodeText("caf\xc3\xa9\xff", "shift_jis");
    EXPECT_TRUE(decoded.unknownCharset);
    EXPECT_EQ(decoded.encoding, "utf-8");
    EXPECT_EQ(decoded.utf8, "caf\xc3\xa9\xef\xbf\xbd");
    EXPECT_FALSE(decodeText("x", std::nullopt).unknownCharset);
    EXPECT_FALSE(decodeText("x", "").unknownCharset);
}

TEST(TextDecoding, LooksLikeTextRule)
{
    struct Case {
        std::string bytes;
        bool text;
    };
    std::string log(200, 'x');
    log[50] = '\x01';
    log[150] = '\x02'; // 2 controls in 200 bytes: within 1 in 64
    std::string noisy(100, 'x');
    noisy[10] = '\x01';
    noisy[20] = '\x02'; // 2 in 100: too many
    const std::vector<Case> cases = {
        {"", true},
        {"{\"a\": 1}\r\n\ttabbed\f", true},
        {"\x1b[31mred\x1b[0m", true},
        {"h\xc3\xa9llo \xf0\x9f\x98\x80", true},
        {"cut mid-character \xe2\x82", true}, // a recorded body may stop mid-character
        {"\xef\xbb\xbf", true},
        {std::string("\xff\xfeh\0", 4), true}, // UTF-16 with a BOM holds NULs
        {std::string("nul\0inside", 10), false},
        {"\x89PNG\r\n\x1a\n", false},
        {"caf\xe9 latin1", false},
        {"\xe2\x82 not at the end", false},
        {log, true},
        {noisy, false},
        {"\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ostra::looksLikeText(c.bytes), c.text) << c.bytes;
}

// Printable ASCII is passed over a word at a time: each byte that is not
// must count wherever it falls in or across the words.
TEST(TextDecoding, LooksLikeTextSeesEveryByteAtEveryOffset)
{
    struct Case {
        std::string inserted;
        bool text; // among 41 bytes of printable ASCII
    };
    const std::vector<Case> cases = {
        {std::string(1, '\0'), false},
        {"\x01", false}, // one control in 42 bytes is more than 1 in 64
        {"\x1f", false},
        {"\x7f", false},
        {"\n", true},
        {"\t", true},
        {"\x1b", true},
        {" ~", true}, // the edges of the printable range
        {"\xc3\xa9", true},
        {"\xe2\x82", false}, // cut, but not at the end
        {"\x80", false},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= 40; ++at) {
            const std::string ascii(40, 'x');
            // Never last: a character cut off by the end is allowed.
            const std::string input = ascii.substr(0, at) + c.inserted + ascii.substr(at) + ".";
            EXPECT_EQ(ostra::looksLikeText(input), c.text) << at << " " << c.inserted;
        }
    }
    // A control is allowed once in 64 bytes, counted in any word.
    std::string log(128, 'x');
    log[7] = '\x01';
    log[64] = '\x02';
    EXPECT_TRUE(ostra::looksLikeText(log));
    log[65] = '\x03';
    EXPECT_FALSE(ostra::looksLikeText(log));
}

TEST(TextDecoding, PlainUtf8IsWhatNeedsNoConversion)
{
    struct Case {
        std::string bytes;
        std::optional<std::string> charset;
        bool plain;
    };
    const std::vector<Case> cases = {
        {"text", std::nullopt, true},
        {"text", "", true},
        {"text", " UTF-8 ", true},
        {"text", "shift_jis", true}, // unknown: read as UTF-8
        {"text", "iso-8859-1", false},
        {"text", "utf-16le", false},
        {"\xef\xbb\xbftext", std::nullopt, false}, // the mark is dropped
        {"\xff\xfet\0", "utf-8", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ostra::decodesAsPlainUtf8(c.bytes, c.charset), c.plain) << c.bytes << " " << c.charset.value_or("-");
}

} // namespace
