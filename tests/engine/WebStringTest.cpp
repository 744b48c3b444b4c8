#include "ffi/Boundary.h"
#include "text/Utf8.h"
#include "text/WebString.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::u16string decode(std::string_view utf8)
{
    std::u16string out;
    ostra::appendUtf16FromUtf8(utf8, out);
    return out;
}

TEST(WebStringDecoding, IllFormedUtf8BecomesOneReplacementPerMaximalPart)
{
    struct Case {
        std::string input;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"plain", u"plain"},
        {"\xc3\xa9", u"\u00e9"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\x80", u"\uFFFD"},                               // lone continuation byte
        {"\xc3", u"\uFFFD"},                               // truncated at the end
        {"\xc3(", u"\uFFFD("},                             // truncated in the middle
        {"\xc0\xaf", u"\uFFFD\uFFFD"},                     // overlong form
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xe2\x82", u"\uFFFD"},                           // maximal valid prefix of a 3-byte form
        {"a\xffz", u"a\uFFFDz"},
        {std::string("nul\0in", 6), std::u16string(u"nul\0in", 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.input), c.expected) << c.input;
}

TEST(WebStringAbi, CopyChecksItsRangeAndNullIsHarmless)
{
    std::unique_ptr<ostra_web_string, void (*)(ostra_web_string*)> s(ostra::makeWebStringFromUtf8("h\xc3\xa9llo"),
                                                                     &ostra_web_string_free);
    uint16_t buffer[8] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    ostra_web_string_copy_utf16(s.get(), buffer, 2, 1, 3);
    EXPECT_EQ(buffer[0], 0x00e9);
    EXPECT_EQ(buffer[1], u'l');
    ostra_web_string_copy_utf16(s.get(), buffer, 8, 3, 9); // past the end: nothing copied
    ostra_web_string_copy_utf16(s.get(), buffer, 1, 0, 3); // does not fit: nothing copied
    EXPECT_EQ(buffer[2], 0xAAAA);
    EXPECT_EQ(ostra_web_string_len(nullptr), 0u);
    ostra_web_string_free(nullptr);
    EXPECT_EQ(ostra_web_string_get_ascii_buf(s.get()), nullptr);
}

TEST(BytesRecords, SharedBytesStayValidUntilTheirRecordIsReleased)
{
    auto keeper = std::make_shared<std::string>(100, 'x');
    std::weak_ptr<std::string> watch = keeper;
    Bytes b = ostra::makeBytes(keeper, reinterpret_cast<const uint8_t*>(keeper->data()), keeper->size());
    keeper.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(b.start[99], 'x');
    ostra_bytes_free(&b);
    EXPECT_TRUE(watch.expired());

    Bytes none = ostra::noBytes();
    ostra_bytes_free(&none);
    ostra_bytes_free(nullptr);
}

TEST(StringContains, ExactBytesAndTheEmptyNeedle)
{
    auto contains = [](std::string_view h, std::string_view n) {
        return ostra_string_contains(reinterpret_cast<const uint8_t*>(h.data()), h.size(),
                                     reinterpret_cast<const uint8_t*>(n.data()), n.size());
    };
    EXPECT_TRUE(contains("Content-Type", "Type"));
    EXPECT_FALSE(contains("Content-Type", "type"));
    EXPECT_TRUE(contains("abc", ""));
    EXPECT_TRUE(contains("", ""));
    EXPECT_FALSE(contains("ab", "abc"));
    EXPECT_TRUE(contains(std::string_view("a\0b", 3), std::string_view("\0b", 2)));
}

} // namespace
