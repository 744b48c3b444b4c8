#include "url_viewer/ParsedURL.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace vardun {
namespace {

// The text of each range, in order.
QStringList pieces(const QString& text, const std::vector<URLTextRange>& ranges)
{
    QStringList out;
    for (const URLTextRange& range : ranges)
        out << text.mid(range.start, range.length);
    return out;
}

TEST(ParsedURLTest, TextThatIsNotAnAbsoluteHttpURLGivesNoParseWhateverTheSwitches)
{
    const QStringList rejected = {
        QStringLiteral("*"),
        QStringLiteral("ws://example.com/chat"),
        QStringLiteral("/relative/path?a=1"),
        QStringLiteral("HTTP://example.com/a"),
        QStringLiteral("http:///a/b"),
        QStringLiteral(""),
    };
    for (const QString& text : rejected) {
        for (const bool sorts : {false, true}) {
            for (const bool decodes : {false, true})
                EXPECT_FALSE(ParsedURL::parse(text, sorts, decodes).has_value()) << text.toStdString();
        }
    }
}

struct Case {
    const char* url;
    bool sorts;
    bool decodes;
    const char* shown;
    QStringList segments;
    QStringList keys;
};

TEST(ParsedURLTest, PiecesAndRebuiltTextForEachCombinationOfSwitches)
{
    const std::vector<Case> cases = {
        // Authority with user information and port is never a segment.
        {"https://user:pw@example.com:8443/a/b?x=1",
         false,
         false,
         "https://user:pw@example.com:8443/a/b?x=1",
         {"a", "b"},
         {"x"}},
        {"http://example.com", false, false, "http://example.com", {}, {}},
        {"http://example.com", true, true, "http://example.com", {}, {}},
        // Double and trailing slashes come back as they were.
        {"http://h/a//b/", false, false, "http://h/a//b/", {"a", "b"}, {}},
        {"http://h/a//b/", true, true, "http://h/a//b/", {"a", "b"}, {}},
        {"http://h///", false, true, "http://h///", {}, {}},
        // An empty query still ends in "?".
        {"http://h/p?", true, true, "http://h/p?", {"p"}, {}},
        {"http://h/p?#frag", true, false, "http://h/p?#frag", {"p"}, {}},
        // Stable, case-insensitive sort; keys compared as written.
        {"http://h/?b=2&A=1&a=0", true, false, "http://h/?A=1&a=0&b=2", {}, {"A", "a", "b"}},
        {"http://h/?b=2&A=1&a=0", false, false, "http://h/?b=2&A=1&a=0", {}, {"b", "A", "a"}},
        // Items without "=", with an empty value and with an empty key.
        {"http://h/?k&k=&=v", false, false, "http://h/?k&k=&=v", {}, {"k", "k"}},
        {"http://h/?k&k=&=v", true, true, "http://h/?=v&k&k=", {}, {"k", "k"}},
        // The empty middle item stays.
        {"http://h/?a=1&&b=2", false, true, "http://h/?a=1&&b=2", {}, {"a", "b"}},
        {"http://h/?a=1&&b=2", true, false, "http://h/?&a=1&b=2", {}, {"a", "b"}},
        // A leading "&": one empty item, then each parameter once.
        {"http://h/?&a=1", false, true, "http://h/?&a=1", {}, {"a"}},
        {"http://h/?a&", true, false, "http://h/?&a", {}, {"a"}},
        // Decoding: segments, keys and values each on their own; the
        // structure's separators stay, decoded ones show plainly.
        {"http://h/a%20b/c?k%3D=v%26w", false, true, "http://h/a b/c?k==v&w", {"a b", "c"}, {"k="}},
        // Only sorting: still encoded.
        {"http://h/a%20b?z=%41&y=1", true, false, "http://h/a%20b?y=1&z=%41", {"a%20b"}, {"y", "z"}},
        // Only decoding: the order stays.
        {"http://h/?z=%41&y=1", false, true, "http://h/?z=A&y=1", {}, {"z", "y"}},
        // A fragment is never decoded.
        {"http://h/a%20b#x%20y", false, true, "http://h/a b#x%20y", {"a b"}, {}},
        {"http://h/?b=1&a=2#x%20y?c=3", true, true, "http://h/?a=2&b=1#x%20y?c=3", {}, {"a", "b"}},
        // Nothing is dropped from the end of the text, line breaks included.
        {"http://h/a#f\n", true, true, "http://h/a#f\n", {"a"}, {}},
        {"http://h/?b=1&a=\n", true, false, "http://h/?a=\n&b=1", {}, {"a", "b"}},
        // Text beyond the Basic Multilingual Plane keeps its ranges whole.
        {"http://h/\xF0\x9F\x98\x80/%F0%9F%98%80?\xF0\x9F\x98\x80=1",
         false,
         true,
         "http://h/\xF0\x9F\x98\x80/\xF0\x9F\x98\x80?\xF0\x9F\x98\x80=1",
         {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
         {"\xF0\x9F\x98\x80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.sorts ? " sorted" : "") + (c.decodes ? " decoded" : ""));
        const auto parsed = ParsedURL::parse(QString::fromUtf8(c.url), c.sorts, c.decodes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->url, QString::fromUtf8(c.shown));
        EXPECT_EQ(pieces(parsed->url, parsed->pathSegmentRanges), c.segments);
        EXPECT_EQ(pieces(parsed->url, parsed->queryKeyRanges), c.keys);
    }
}

TEST(ParsedURLTest, WithoutSwitchesTheInputComesBackUnchanged)
{
    const QString url = QStringLiteral("https://h/%7E/x?%62=1&a=%20#%20");
    const auto parsed = ParsedURL::parse(url, false, false);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->url, url);
    EXPECT_EQ(pieces(url, parsed->pathSegmentRanges), (QStringList {"%7E", "x"}));
    EXPECT_EQ(pieces(url, parsed->queryKeyRanges), (QStringList {"%62", "a"}));
}

} // namespace
} // namespace vardun
