#include "core/handles/EngineError.h"
#include "core/handles/EngineRegex.h"
#include "core/handles/EngineWildcard.h"
#include "core/handles/RawString.h"

#include <gtest/gtest.h>

#include <vector>

namespace vardun {
namespace {

using Options = EngineRegex::Options;

std::vector<uint8_t> configBytes(const ostra_regex_config& c)
{
    return {c.unicode_mode, c.case_insensitive, c.multi_line, c.dot_matches_new_line, c.crlf_mode, c.ignore_whitespace};
}

TEST(EngineRegexOptions, BitsMapToConfigurationBytes)
{
    const Options both {Options::caseInsensitive, Options::dotMatchesNewLine};
    EXPECT_EQ(both.rawValue, 10);
    EXPECT_EQ(configBytes(both.engineConfig()), (std::vector<uint8_t> {0, 1, 0, 1, 0, 0}));
    // Bits above 5 are not passed.
    EXPECT_EQ(configBytes(Options(64 | 32 | 1).engineConfig()), (std::vector<uint8_t> {1, 0, 0, 0, 0, 1}));
    // Back: only the lowest bit of each byte counts.
    EXPECT_EQ(Options::fromEngineConfig(ostra_regex_config {3, 2, 0, 1, 0, 255}).rawValue, 1 | 8 | 32);
    EXPECT_EQ(Options::fromEngineConfig(both.engineConfig()), both);
}

TEST(EngineRegexOptions, SetOperations)
{
    const Options a {Options::unicodeMode, Options::multiLine}; // 1 | 4
    const Options b {Options::multiLine, Options::crlfMode};    // 4 | 16
    EXPECT_EQ((a | b).rawValue, 21);
    EXPECT_EQ((a & b).rawValue, 4);
    EXPECT_EQ((a ^ b).rawValue, 17);
    EXPECT_EQ((a - b).rawValue, 1);
    EXPECT_TRUE(a.contains(Options::multiLine));
    EXPECT_FALSE(a.contains(b));
    EXPECT_TRUE(Options::multiLine.isSubset(a));
    EXPECT_TRUE(a.isSuperset(Options::unicodeMode));
    EXPECT_TRUE(Options::multiLine.isStrictSubset(a));
    EXPECT_FALSE(a.isStrictSubset(a));
    EXPECT_TRUE(a.isDisjoint(Options::crlfMode));
    EXPECT_TRUE(Options().isEmpty());
    EXPECT_TRUE(Options({}).isEmpty());

    Options s = a;
    EXPECT_FALSE(s.insert(Options::multiLine)); // already there
    EXPECT_TRUE(s.insert(b));                   // partly new
    EXPECT_EQ(s.rawValue, 21);
    EXPECT_EQ(s.remove(Options {Options::crlfMode, Options::ignoreWhitespace}), Options::crlfMode);
    EXPECT_EQ(s.remove(Options::ignoreWhitespace), std::nullopt);
    EXPECT_EQ(s.update(Options {Options::unicodeMode, Options::caseInsensitive}), Options::unicodeMode);
    EXPECT_EQ(s.rawValue, 1 | 2 | 4);
    s -= Options::unicodeMode;
    s ^= Options::multiLine;
    EXPECT_EQ(s, Options::caseInsensitive);
}

TEST(EngineRegexOptions, DefaultsComeFromTheEngine)
{
    EXPECT_EQ(Options::defaultOptions(), Options::unicodeMode);
    EXPECT_EQ(EngineRegex::defaultOptions(false), Options::defaultOptions());
    EXPECT_EQ(EngineRegex::defaultOptions(true), Options::defaultOptions() | Options::caseInsensitive);
}

TEST(EngineRegex, MatchesStringsBytesAndRawStrings)
{
    const EngineRegex regex(QStringLiteral("b"));
    // The byte count is passed, so text after a NUL is seen.
    EXPECT_TRUE(regex.isMatch(QString::fromUtf8("a\0b", 3)));
    EXPECT_FALSE(regex.isMatch(QStringLiteral("ac")));
    EXPECT_TRUE(regex.isMatch(QByteArray("\xff\xfe"
                                         "b")));
    EXPECT_TRUE(EngineRegex(QStringLiteral("^$")).isMatch(QByteArray()));

    static const uint8_t body[] = {'x', 'y', 'b'};
    const RawString raw(Bytes {body, sizeof body, nullptr, 0, nullptr});
    EXPECT_TRUE(regex.isMatch(raw));
    EXPECT_FALSE(EngineRegex(QStringLiteral("^b")).isMatch(raw));
}

TEST(EngineRegex, FindAndCaptureGiveTexts)
{
    const EngineRegex regex(QStringLiteral("(\\w+)@(\\w+)"));
    EXPECT_EQ(regex.find(QStringLiteral("a@b and c@d")), QStringLiteral("a@b")); // the first of two
    EXPECT_EQ(regex.find(QStringLiteral("nothing here")), std::nullopt);
    EXPECT_EQ(regex.captureGroup(2, QStringLiteral("mail caf\u00e9@h\u00f4te")), QStringLiteral("h\u00f4te"));
    EXPECT_EQ(regex.captureGroup(3, QStringLiteral("a@b")), std::nullopt);
    EXPECT_EQ(regex.captureGroup(-1, QStringLiteral("a@b")), std::nullopt);
    // Without unicode mode a match can split a character: not UTF-8, absent.
    EXPECT_EQ(EngineRegex(QStringLiteral("."), Options()).find(QStringLiteral("\u00e9")), std::nullopt);
    EXPECT_EQ(EngineRegex(QStringLiteral("x*")).find(QStringLiteral("abc")), QString(""));
}

TEST(EngineRegex, EscapedPatternMatchesTheLiteralOnly)
{
    const QString pattern = EngineRegex::escapedPattern(QStringLiteral("a.b"));
    const EngineRegex regex(pattern);
    EXPECT_TRUE(regex.isMatch(QStringLiteral("a.b")));
    EXPECT_FALSE(regex.isMatch(QStringLiteral("axb")));

    const QString tricky = QStringLiteral("#(x) [y]? \u00c5\u2028 \\E*");
    const EngineRegex exact(QStringLiteral("^") + EngineRegex::escapedPattern(tricky) + QStringLiteral("$"),
                            Options {Options::unicodeMode, Options::ignoreWhitespace});
    EXPECT_TRUE(exact.isMatch(tricky));
}

TEST(EngineRegex, DebugDescriptionQuotesThePattern)
{
    EXPECT_EQ(EngineRegex(QStringLiteral("a+")).debugDescription(), QStringLiteral("EngineRegex(\"a+\")"));
}

TEST(EngineRegex, RefusedPatternThrowsTheEnginesMessage)
{
    try {
        EngineRegex regex(QStringLiteral("a("));
        FAIL() << "compiled";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("missing closing parenthesis"))) << e.what();
    }
}

TEST(EngineRegex, CatastrophicPatternReturnsAsNoMatch)
{
    const EngineRegex regex(QStringLiteral("(a+)+$"));
    EXPECT_FALSE(regex.isMatch(QString(30, QLatin1Char('a')) + QLatin1Char('b')));
}

TEST(EngineWildcard, MatchesWholeTextsUpToANul)
{
    struct Case {
        QString pattern;
        QString text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("*example*"), QStringLiteral("api.EXAMPLE.com"), true},
        {QStringLiteral("example"), QStringLiteral("api.example.com"), false},
        {QStringLiteral("h?st"), QStringLiteral("h\u00f6st"), true},
        {QStringLiteral("abc"), QString::fromUtf8("abc\0def", 7), true}, // the engine sees "abc"
        {QStringLiteral("*def"), QString::fromUtf8("abc\0def", 7), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineWildcard(c.pattern).isMatch(c.text), c.expected) << c.pattern.toStdString();
    EXPECT_TRUE(EngineRegex(QStringLiteral("def")).isMatch(QString::fromUtf8("abc\0def", 7)));
}

TEST(EngineWildcard, RefusedPatternThrows)
{
    EXPECT_THROW(EngineWildcard(QString(5000, QLatin1Char('*'))), EngineError);
}

int releases = 0;
void countRelease(const Bytes*)
{
    ++releases;
}
const ostra_bytes_vtable kCountingVtable {.clone = nullptr, .release = &countRelease};

TEST(RawString, ReleasesItsBytesOnceAndReadsThemAsUtf8)
{
    releases = 0;
    static const uint8_t text[] = {'h', 0xc3, 0xa9, 0xff};
    {
        RawString valid(Bytes {text, 3, nullptr, 3, &kCountingVtable});
        EXPECT_FALSE(valid.isEmpty());
        EXPECT_EQ(valid.stringValue(), QStringLiteral("h\u00e9"));
        RawString moved(std::move(valid));
        EXPECT_EQ(moved.stringValue(), QStringLiteral("h\u00e9"));
        EXPECT_EQ(valid.stringValue(), std::nullopt);

        const RawString invalid(Bytes {text, 4, nullptr, 4, &kCountingVtable});
        EXPECT_EQ(invalid.stringValue(), std::nullopt);
        const RawString empty(Bytes {text, 0, nullptr, 0, &kCountingVtable});
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_EQ(empty.stringValue(), QString(""));
        const RawString none(Bytes {nullptr, 0, nullptr, 0, nullptr});
        EXPECT_TRUE(none.isEmpty());
        EXPECT_EQ(none.stringValue(), std::nullopt);
    }
    EXPECT_EQ(releases, 3);
}

TEST(JavaScriptRegexValidation, AsksTheEngine)
{
    EXPECT_TRUE(isValidJavaScriptRegex(QStringLiteral("(?<n>\\d+)\\k<n>")));
    EXPECT_FALSE(isValidJavaScriptRegex(QStringLiteral("(?i)a")));
    EXPECT_FALSE(isValidJavaScriptRegex(QStringLiteral("[a")));
}

} // namespace
} // namespace vardun
