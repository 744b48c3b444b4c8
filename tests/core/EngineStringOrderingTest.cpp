#include "core/handles/ASCIICaseInsensitiveString.h"
#include "core/handles/LiteralString.h"
#include "core/handles/NilFirst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vardun {
namespace {

struct Ops {
    bool eq, lt, le, ge, gt;
    bool operator==(const Ops&) const = default;
};

template <class T>
Ops ops(const T& a, const T& b)
{
    return {a == b, a<b, a <= b, a >= b, a> b};
}

std::ostream& operator<<(std::ostream& os, const Ops& o)
{
    return os << o.eq << o.lt << o.le << o.ge << o.gt;
}

TEST(EngineStringOrdering, OperatorsFollowTheEngine)
{
    const Ops equal {true, false, true, true, false};
    const Ops less {false, true, true, false, false};
    const Ops greater {false, false, false, true, true};
    struct Case {
        QString a;
        QString b;
        Ops literal;
        Ops folded;
    };
    const std::vector<Case> cases = {
        {QString(), QString(""), equal, equal},
        {QStringLiteral("x"), QStringLiteral("x"), equal, equal},
        {QStringLiteral("Content-Type"), QStringLiteral("content-type"), less, equal},
        {QStringLiteral("a"), QStringLiteral("B"), greater, less},
        {QStringLiteral("ab"), QStringLiteral("a"), greater, greater},
        // Composed and decomposed é: 2 and 3 UTF-8 bytes, never equal.
        {QStringLiteral("\u00e9"), QStringLiteral("e\u0301"), greater, greater},
        {QStringLiteral("\u00c9"), QStringLiteral("\u00e9"), less, less},           // only ASCII folds
        {QStringLiteral("\U0001F600"), QStringLiteral("\uFFFF"), greater, greater}, // code point order, not UTF-16
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ops(LiteralString(c.a), LiteralString(c.b)), c.literal) << c.a.toStdString();
        EXPECT_EQ(ops(ASCIICaseInsensitiveString(c.a), ASCIICaseInsensitiveString(c.b)), c.folded) << c.a.toStdString();
        EXPECT_EQ(asciiCaseInsensitiveEquals(c.a, c.b), c.folded.eq) << c.a.toStdString();
    }
    EXPECT_EQ(QStringLiteral("\u00e9").toUtf8().size(), 2);
    EXPECT_EQ(QStringLiteral("e\u0301").toUtf8().size(), 3);
}

// Sorting many texts compares their converted bytes without the engine; the
// answers must be the engine's, pair for pair.
TEST(EngineStringOrdering, LiteralBytesCompareAsTheEngine)
{
    const auto bytes = [](const QString& text) {
        std::string out = "kept";
        appendLiteralBytes(text, out);
        return out.substr(4);
    };
    const auto engine = [](const QString& a, const QString& b) {
        return LiteralString(a) < LiteralString(b) ? -1 : LiteralString(b) < LiteralString(a) ? 1 : 0;
    };
    std::vector<QString> texts = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("ab"),
        QStringLiteral("B"),
        QString::fromUtf16(u"a\0b", 3),
        QString::fromUtf16(u"a\0", 2),
        QStringLiteral("\u00e9"),
        QStringLiteral("e\u0301"),
        QStringLiteral("z"),
        QStringLiteral("\uFFFF"),
        QStringLiteral("\U0001F600"),
        QStringLiteral("\uFFFD"),
        QString(QChar(0xD800)),
        QStringLiteral("https://example.test/"),
        QStringLiteral("https://example.test"),
        QStringLiteral("http://example.test/"),
    };
    // Random texts over ASCII, NUL, two- to four-byte characters.
    const char16_t alphabet[] = {u'a', u'b', u'/', 0, 0xE9, 0x301, 0xFFFF, 0xFFFD};
    std::mt19937 random(7);
    for (int i = 0; i < 150; ++i) {
        QString text;
        const int length = static_cast<int>(random() % 6);
        for (int k = 0; k < length; ++k) {
            const unsigned pick = random() % 10;
            if (pick < 8)
                text.append(QChar(alphabet[pick]));
            else
                text.append(QStringLiteral("\U0001F600"));
        }
        texts.push_back(text);
    }
    for (const QString& a : texts) {
        for (const QString& b : texts)
            ASSERT_EQ(compareLiteralBytes(bytes(a), bytes(b)), engine(a, b))
                << a.toStdString() << " / " << b.toStdString();
    }
    EXPECT_EQ(bytes(QString(QChar(0xD800))), "\xEF\xBF\xBD") << "a lone surrogate is U+FFFD, as the engine sees it";
}

TEST(NilFirst, AbsentValuesComeFirst)
{
    std::vector<NilFirst<int>> values = {NilFirst<int>(3), NilFirst<int>(std::nullopt), NilFirst<int>(1)};
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values[0].optional(), std::nullopt);
    EXPECT_EQ(values[1].optional(), 1);
    EXPECT_EQ(values[2].optional(), 3);

    const NilFirst<int> nil = std::nullopt;
    EXPECT_EQ(nil, NilFirst<int>());
    EXPECT_EQ(ops(nil, NilFirst<int>(std::nullopt)), (Ops {true, false, true, true, false}));
    EXPECT_EQ(ops(nil, NilFirst<int>(-5)), (Ops {false, true, true, false, false}));
    EXPECT_EQ(ops(NilFirst<int>(2), NilFirst<int>(2)), (Ops {true, false, true, true, false}));
    EXPECT_EQ(ops(NilFirst<int>(2), NilFirst<int>(1)), (Ops {false, false, false, true, true}));

    std::vector<NilFirst<LiteralString>> urls = {NilFirst<LiteralString>(LiteralString(QStringLiteral("b"))),
                                                 NilFirst<LiteralString>(),
                                                 NilFirst<LiteralString>(LiteralString(QStringLiteral("a")))};
    std::sort(urls.begin(), urls.end());
    EXPECT_FALSE(urls[0].optional().has_value());
    EXPECT_EQ(urls[1].optional()->string, QStringLiteral("a"));
}

template <class T>
concept Ordered = requires(T a)
{
    a < a;
};

struct OnlyEquatable {
    bool operator==(const OnlyEquatable&) const = default;
};

static_assert(Ordered<NilFirst<int>>);
static_assert(!Ordered<NilFirst<OnlyEquatable>>);
static_assert(std::equality_comparable<NilFirst<OnlyEquatable>>);

} // namespace
} // namespace vardun
