#include "core/handles/StringExtensions.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(StringExtensions, ContainsExactlyComparesUtf8Bytes)
{
    struct Case {
        QString receiver;
        QString other;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Content-Type", "Type", true},
        {"Content-Type", "type", false},                                           // no case folding
        {QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("e\xcc\x81"), false}, // no normalisation
        {"abc", "", true},                                                         // the empty text is everywhere
        {"", "", true},
        {"ab", "abc", false},
        {QString::fromUtf8("\xf0\x9f\x98\x80!"), "!", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containsExactly(c.receiver, c.other), c.expected)
            << c.receiver.toStdString() << " / " << c.other.toStdString();
}

TEST(StringExtensions, EngineTextKeepsALeadingByteOrderMark)
{
    const char text[] = "\xef\xbb\xbfkey";
    EXPECT_EQ(decodeUtf8(text, 6)->size(), 4) << "U+FEFF stays a character";
    EXPECT_EQ(decodeUtf8Lossy(text, 6).size(), 4);
    EXPECT_EQ(decodeUtf8("\xff", 1), std::nullopt);
    EXPECT_EQ(decodeUtf8(static_cast<const char*>(nullptr), 0), std::nullopt);
}

TEST(StringExtensions, OnlyBytesHaveAUtf8SliceAtHand)
{
    bool called = false;
    EXPECT_EQ(withUTF8SliceIfAvailable(QStringLiteral("text"), [&](slice_ref_uint8) { return called = true; }),
              std::nullopt);
    EXPECT_FALSE(called);
    EXPECT_EQ(withUTF8SliceIfAvailable(QByteArray("bytes"), [](slice_ref_uint8 s) { return s.len; }), 5u);
}

} // namespace
} // namespace vardun
