#include "toml/TOMLDecoder.h"

#include <gtest/gtest.h>

#include <functional>

namespace vardun {
namespace {

// A decoder over a document's root, as a record's decode sees it.
TOMLRecordDecoder rootOf(const QString& text, DecodingOptions options = {})
{
    return TOMLRecordDecoder(TOMLDecoder().parseDocument(text), {}, {}, options);
}

struct DecodingFailure {
    DecodingError::Kind kind;
    QString path;
    QString debugDescription;
};

DecodingFailure failureOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const DecodingError& error) {
        return {error.kind(), codingPathText(error.codingPath()), error.debugDescription()};
    }
    ADD_FAILURE() << "no DecodingError";
    return {};
}

TOMLDecodingError documentErrorOf(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const TOMLDecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "no TOMLDecodingError";
    return TOMLDecodingError::invalidData({});
}

TEST(TOMLDecoder, LimitsOfTheInput)
{
    struct Case {
        const char* name;
        DecodingLimits limits;
        QString text;
        const char* error; // null: decodes
    };
    const auto with = [](std::int64_t DecodingLimits::*field, std::int64_t value) {
        DecodingLimits limits;
        limits.*field = value;
        return limits;
    };
    const QString twoByteCharacters(6, QChar(0xE9)); // 12 bytes
    const Case cases[] = {
        {"size at the limit", with(&DecodingLimits::maxInputSize, 12), QStringLiteral("a = \"123456\""), nullptr},
        {"size past it", with(&DecodingLimits::maxInputSize, 12), QStringLiteral("a = \"1234567\""),
         "Input exceeds maximum size of 12 bytes"},
        {"sizes are bytes", with(&DecodingLimits::maxInputSize, 11), QStringLiteral("#") + twoByteCharacters,
         "Input exceeds maximum size of 11 bytes"},
        {"depth 1, empty document", with(&DecodingLimits::maxDepth, 1), QString(), nullptr},
        {"depth 1, one key", with(&DecodingLimits::maxDepth, 1), QStringLiteral("a = 1"),
         "Maximum nesting depth of 1 exceeded"},
        {"depth 0", with(&DecodingLimits::maxDepth, 0), QString(), "Maximum nesting depth of 0 exceeded"},
        {"depth 3 holds a[0]", with(&DecodingLimits::maxDepth, 3), QStringLiteral("a = [1]"), nullptr},
        {"depth 3 refuses a[0][0]", with(&DecodingLimits::maxDepth, 3), QStringLiteral("a = [[1]]"),
         "Maximum nesting depth of 3 exceeded"},
        {"string at the limit", with(&DecodingLimits::maxStringLength, 6),
         QStringLiteral("a = \"") + twoByteCharacters + "\"", nullptr},
        {"string past it", with(&DecodingLimits::maxStringLength, 5), QStringLiteral("a = \"123456\""),
         "String exceeds maximum length of 5 characters"},
        // e and a combining acute accent are one character.
        {"strings count characters", with(&DecodingLimits::maxStringLength, 2),
         QStringLiteral("a = \"e\u0301e\u0301\""), nullptr},
        {"a key's text is no string value", with(&DecodingLimits::maxStringLength, 1),
         QStringLiteral("long_key = \"x\""), nullptr},
        {"array at the limit", with(&DecodingLimits::maxArrayLength, 3), QStringLiteral("a = [1, 2, 3]"), nullptr},
        {"array past it", with(&DecodingLimits::maxArrayLength, 3), QStringLiteral("a = [1, 2, 3, 4]"),
         "Array exceeds maximum length of 3 elements"},
        {"table at the limit", with(&DecodingLimits::maxTableKeys, 2), QStringLiteral("a = 1\nb = 2"), nullptr},
        {"root table past it", with(&DecodingLimits::maxTableKeys, 2), QStringLiteral("a = 1\nb = 2\nc = 3"),
         "Table exceeds maximum of 2 keys"},
        {"inner table past it", with(&DecodingLimits::maxTableKeys, 2), QStringLiteral("a = { x = 1, y = 2, z = 3 }"),
         "Table exceeds maximum of 2 keys"},
        {"unlimited", DecodingLimits::unlimited, QStringLiteral("a = [[[[[\"long string\"]]]]]"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOMLDecoder decoder;
        decoder.limits = c.limits;
        if (!c.error) {
            EXPECT_NO_THROW(decoder.parseDocument(c.text));
            continue;
        }
        const TOMLDecodingError error = documentErrorOf([&] { decoder.parseDocument(c.text); });
        EXPECT_EQ(error.kind(), TOMLDecodingError::Kind::invalidData);
        EXPECT_EQ(error.message(), QString::fromUtf8(c.error));
        EXPECT_EQ(error.description(), QStringLiteral("Invalid data: ") + QString::fromUtf8(c.error));
    }
}

TEST(TOMLDecoder, DefaultLimitsAtTheirEdges)
{
    const TOMLDecoder decoder;
    QString comment = QStringLiteral("#") + QString(10 * 1024 * 1024 - 1, QLatin1Char('x'));
    EXPECT_NO_THROW(decoder.parseDocument(comment));
    comment += QLatin1Char('x');
    EXPECT_EQ(documentErrorOf([&] { decoder.parseDocument(comment); }).message(),
              QStringLiteral("Input exceeds maximum size of 10485760 bytes"));

    const QString longString = QString(1048576, QChar(0xE9));
    EXPECT_NO_THROW(decoder.parseDocument(QStringLiteral("a = \"") + longString + "\""));
    EXPECT_EQ(documentErrorOf([&] { decoder.parseDocument(QStringLiteral("a = \"") + longString + "e\""); }).message(),
              QStringLiteral("String exceeds maximum length of 1048576 characters"));

    QString elements = QStringLiteral("0");
    for (int i = 1; i < 100000; ++i)
        elements += QStringLiteral(",0");
    EXPECT_NO_THROW(decoder.parseDocument(QStringLiteral("a = [") + elements + "]"));
    EXPECT_EQ(documentErrorOf([&] { decoder.parseDocument(QStringLiteral("a = [") + elements + ",0]"); }).message(),
              QStringLiteral("Array exceeds maximum length of 100000 elements"));

    QString keys;
    for (int i = 0; i < 10000; ++i)
        keys += QStringLiteral("k%1 = 0\n").arg(i);
    EXPECT_NO_THROW(decoder.parseDocument(keys));
    EXPECT_EQ(documentErrorOf([&] { decoder.parseDocument(keys + "extra = 0\n"); }).message(),
              QStringLiteral("Table exceeds maximum of 10000 keys"));

    QString deep = QStringLiteral("a = ");
    for (int i = 0; i < 126; ++i)
        deep += QLatin1Char('[');
    deep += QLatin1Char('1');
    for (int i = 0; i < 126; ++i)
        deep += QLatin1Char(']');
    EXPECT_NO_THROW(decoder.parseDocument(deep)); // the 1 lies at depth 127
    EXPECT_EQ(documentErrorOf([&] { decoder.parseDocument(QString(deep).replace("a = ", "a = [") + "]"); }).message(),
              QStringLiteral("Maximum nesting depth of 128 exceeded"));
}

// toml++ makes one table per part of a dotted key or table header and walks
// them recursively, so a deep one would overflow the stack before the tree's
// depth is checked: the text is measured first.
TEST(TOMLDecoder, DeepKeysAreRefusedBeforeTheyAreParsed)
{
    const auto dotted = [](int parts) {
        QString key = QStringLiteral("a");
        for (int i = 1; i < parts; ++i)
            key += QStringLiteral(".a");
        return key;
    };
    const auto nestedInlineTables = [&](int levels, int keyParts) {
        QString text = QStringLiteral("x = ");
        for (int i = 0; i < levels; ++i)
            text += QStringLiteral("{") + dotted(keyParts) + QStringLiteral(" = ");
        return text + QStringLiteral("1") + QString(levels, QLatin1Char('}'));
    };
    struct Case {
        const char* name;
        QString text;
        bool refused;
    };
    const QString deep = dotted(100000);
    const Case cases[] = {
        {"a key of 127 parts", dotted(127) + " = 1", false},
        {"a key of 128 parts", dotted(128) + " = 1", true},
        {"a key of 100,000 parts", deep + " = 1", true},
        {"a key spaced out", QString(deep).replace(".", " . ") + " = 1", true},
        {"a table header of 100,000 parts", "[" + deep + "]\nx = 1", true},
        {"an array-of-tables header", "[[" + deep + "]]", true},
        {"a header of 127 parts", "[" + dotted(127) + "]", false},
        // Each key is short; together they nest 200 x 100 tables deep.
        {"inline tables whose keys add up", nestedInlineTables(200, 100), true},
        {"inline tables within the limit", nestedInlineTables(12, 10), false},
        {"dots in strings, quoted keys and comments",
         "s = \"" + deep + "\"\nl = '" + deep + "'\n\"" + deep + "\".b = 1\n# " + deep + "\nm = \"\"\"\n" + deep
             + "\n\"\"\"",
         false},
        {"multi-line strings ending in quotes", "m = '''x''''' # " + deep + "\nn = \"\"\"y\"\"\"\"\" # " + deep, false},
        {"an escaped quote does not end a string", "s = \"\\\"" + deep + "\"", false},
        {"floats and times", "f = [" + QStringLiteral("1.5, ").repeated(1000) + "2.5]\nt = 07:32:00.5", false},
    };
    const TOMLDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refused) {
            EXPECT_NO_THROW(decoder.parseDocument(c.text));
            continue;
        }
        const TOMLDecodingError error = documentErrorOf([&] { decoder.parseDocument(c.text); });
        EXPECT_EQ(error.kind(), TOMLDecodingError::Kind::invalidData);
        EXPECT_EQ(error.message(), QStringLiteral("Maximum nesting depth of 128 exceeded"));
    }
}

TEST(TOMLDecoder, FailuresOfTheDocument)
{
    const TOMLDecoder decoder;
    const TOMLDecodingError syntax = documentErrorOf(
        [&] { decoder.parseDocument(QStringLiteral("a = 1\nb = = 2\n")); });
    EXPECT_EQ(syntax.kind(), TOMLDecodingError::Kind::invalidSyntax);
    EXPECT_EQ(syntax.line(), 2);
    EXPECT_EQ(syntax.column(), 5);
    EXPECT_FALSE(syntax.message().isEmpty());
    EXPECT_EQ(syntax.description(), QStringLiteral("Invalid TOML syntax at line 2, column 5: ") + syntax.message());

    const TOMLDecodingError bytes = documentErrorOf([&] { decoder.decode<bool>(QByteArrayView("\xff")); });
    EXPECT_EQ(bytes.kind(), TOMLDecodingError::Kind::invalidData);
    EXPECT_EQ(bytes.description(), QStringLiteral("Invalid data: Unable to convert data to UTF-8 string"));
}

TEST(TOMLDecoder, TheErrorTexts)
{
    EXPECT_EQ(TOMLDecodingError::typeMismatch("Bool", "string", {"a", "b"}).description(),
              QStringLiteral("Type mismatch at 'a.b': expected Bool, found string"));
    EXPECT_EQ(TOMLDecodingError::keyNotFound(TOMLCodingKey("x"), {"a", "b"}).description(),
              QStringLiteral("Key 'x' not found. Available keys: a, b"));
    EXPECT_EQ(TOMLDecodingError::valueNotFound("Int64", {}).description(),
              QStringLiteral("Value of type Int64 not found at ''"));
    EXPECT_EQ(TOMLDecodingError::dataCorrupted("bad", {"a"}).description(),
              QStringLiteral("Data corrupted at 'a': bad"));
    EXPECT_EQ(DecodingError::typeMismatch("Bool", {"general_rules", "logging"}, "Expected Bool, found string").what(),
              std::string("Type mismatch at 'general_rules.logging': Expected Bool, found string"));
}

TEST(TOMLDecoder, ValuesOfEveryKind)
{
    const TOMLValue root = TOMLDecoder().parseDocument(
        QStringLiteral("s = \"a\\tb\\u00e9\"\ni = 9223372036854775807\nn = -9223372036854775808\nf = -inf\nb = false\n"
                       "odt = 1979-05-27T07:32:00-08:00\nfar = 1979-05-27T07:32:00+19:00\nldt = 1979-05-27T07:32:00\n"
                       "ld = 1979-05-27\nlt = 07:32:00.5\narr = [1, \"x\", [true]]\ninline = { k = { deep = 1 } }\n"
                       "[t.sub]\nx = 1\n"));
    const TOMLTable& table = *root.tableValue();
    EXPECT_EQ(*table.value("s"), TOMLValue::string(QStringLiteral("a\tb\u00e9")));
    EXPECT_EQ(*table.value("i"), TOMLValue::integer(INT64_MAX));
    EXPECT_EQ(*table.value("n"), TOMLValue::integer(INT64_MIN));
    EXPECT_EQ(*table.value("f"), TOMLValue::floating(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ(*table.value("b"), TOMLValue::boolean(false));
    // 1979-05-27T15:32:00Z; an offset past eighteen hours is exact too.
    EXPECT_EQ(*table.value("odt"), TOMLValue::offsetDateTime({296667120, 0}));
    EXPECT_EQ(*table.value("far"), TOMLValue::offsetDateTime({296638320 - 19 * 3600, 0}));
    EXPECT_EQ(*table.value("ldt"), TOMLValue::localDateTime({1979, 5, 27, 7, 32, 0, 0}));
    EXPECT_EQ(*table.value("ld"), TOMLValue::localDate({1979, 5, 27}));
    EXPECT_EQ(*table.value("lt"), TOMLValue::localTime({7, 32, 0, 500000000}));
    EXPECT_EQ(table.value("arr")->arrayValue()->size(), 3u);
    EXPECT_EQ(table.value("inline")->tableValue()->value("k")->tableValue()->value("deep")->integerValue()[0], 1);
    EXPECT_EQ(*table.value("t")->tableValue()->value("sub")->tableValue()->value("x"), TOMLValue::integer(1));
    EXPECT_TRUE(std::isnan(*TOMLDecoder().parseDocument("x = nan").tableValue()->value("x")->floatValue()));
}

TEST(TOMLDecodingContainers, KeyedReads)
{
    const auto root = rootOf(QStringLiteral("enabled = \"yes\"\nthree = 3\nthreeF = 3.0\nlist = [1]\n"
                                            "[table]\ninner = 1\n"));
    const auto c = root.container();
    EXPECT_EQ(c.decodeIfPresent<bool>("missing"), std::nullopt);
    EXPECT_TRUE(c.decodeNil("missing"));
    EXPECT_FALSE(c.contains("missing"));
    EXPECT_FALSE(c.decodeNil("three"));
    EXPECT_TRUE(c.contains("three"));
    EXPECT_EQ(c.decode<double>("three"), 3.0);
    EXPECT_EQ(c.decode<float>("three"), 3.0f);
    EXPECT_EQ(c.decode<std::uint8_t>("three"), 3);

    struct Case {
        const char* name;
        std::function<void()> read;
        DecodingError::Kind kind;
        const char* path;
        const char* debug;
    };
    const Case cases[] = {
        {"a present wrong kind is no absent value", [&] { c.decodeIfPresent<bool>("enabled"); },
         DecodingError::Kind::typeMismatch, "enabled", "Expected Bool, found string"},
        {"missing key", [&] { c.decode<QString>("nothing"); }, DecodingError::Kind::keyNotFound, "",
         "Key 'nothing' not found"},
        {"integer from a float", [&] { c.decode<std::int64_t>("threeF"); }, DecodingError::Kind::typeMismatch, "threeF",
         "Expected Int64, found float"},
        {"a narrow integer from an array", [&] { c.decode<std::int8_t>("list"); }, DecodingError::Kind::typeMismatch,
         "list", "Expected Int64, found array"},
        {"nested keyed over an array", [&] { c.nestedContainer("list"); }, DecodingError::Kind::typeMismatch, "list",
         "Expected Dictionary<String, Any>, found array"},
        {"nested unkeyed over a table", [&] { c.nestedUnkeyedContainer("table"); }, DecodingError::Kind::typeMismatch,
         "table", "Expected Array<Any>, found table"},
        {"a missing key deeper down", [&] { c.nestedContainer("table").decode<bool>("enabled"); },
         DecodingError::Kind::keyNotFound, "table", "Key 'enabled' not found"},
        {"a local date from a table", [&] { c.decode<LocalDate>("table"); }, DecodingError::Kind::typeMismatch, "table",
         "Expected LocalDate, found table"},
        {"the root's keyed container over an array",
         [&] { rootOf("a = [1]").container().superDecoder("a").container(); }, DecodingError::Kind::typeMismatch, "a",
         "Expected table, found array"},
        {"the root's unkeyed container over a table", [&] { rootOf("").unkeyedContainer(); },
         DecodingError::Kind::typeMismatch, "", "Expected array, found table"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const DecodingFailure failure = failureOf(test.read);
        EXPECT_EQ(failure.kind, test.kind);
        EXPECT_EQ(failure.path, QString::fromUtf8(test.path));
        EXPECT_EQ(failure.debugDescription, QString::fromUtf8(test.debug));
    }

    const DecodingFailure range = failureOf([&] { rootOf("n = 300").container().decode<std::uint8_t>("n"); });
    EXPECT_EQ(range.kind, DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(range.debugDescription, QStringLiteral("Number 300 does not fit in UInt8"));
    EXPECT_EQ(failureOf([&] { rootOf("n = -1").container().decode<std::uint64_t>("n"); }).debugDescription,
              QStringLiteral("Number -1 does not fit in UInt64"));

    // A super decoder sees the same entries at the same path.
    const auto nested = c.nestedContainer("table");
    const auto super = nested.superDecoder().container();
    EXPECT_EQ(super.codingPath(), nested.codingPath());
    EXPECT_EQ(super.decode<int>("inner"), 1);
    EXPECT_EQ(super.allKeys(), (QList<TOMLCodingKey> {"inner"}));
}

TEST(TOMLDecodingContainers, UnkeyedReadsTakeOneElementEach)
{
    auto c = rootOf("a = [1, \"two\"]").container().nestedUnkeyedContainer("a");
    EXPECT_EQ(c.count(), 2);
    EXPECT_EQ(c.decode<int>(), 1);
    const DecodingFailure kind = failureOf([&] { c.decode<int>(); });
    EXPECT_EQ(kind.path, QStringLiteral("a.Index 1"));
    EXPECT_EQ(kind.debugDescription, QStringLiteral("Expected Int64, found string"));
    EXPECT_EQ(c.currentIndex(), 2);
    EXPECT_TRUE(c.isAtEnd());
    EXPECT_FALSE(c.decodeNil());
    const DecodingFailure end = failureOf([&] { c.decode<int>(); });
    EXPECT_EQ(end.kind, DecodingError::Kind::valueNotFound);
    EXPECT_EQ(end.path, QStringLiteral("a.Index 2"));
    EXPECT_EQ(end.debugDescription, QStringLiteral("Unkeyed container is at end"));
    EXPECT_EQ(c.currentIndex(), 2);
    EXPECT_EQ(c.decodeIfPresent<int>(), std::nullopt);

    EXPECT_EQ(rootOf("a = [[1, 2], [3]]").container().decode<std::vector<QList<int>>>("a"),
              (std::vector<QList<int>> {{1, 2}, {3}}));
    EXPECT_EQ(
        failureOf([&] { rootOf("a = [[1, 2], [3, true]]").container().decode<std::vector<QList<int>>>("a"); }).path,
        QStringLiteral("a.Index 1.Index 1"));
}

TEST(TOMLDecodingContainers, DatesByStrategy)
{
    const QString text = QStringLiteral("f = 1.5\nms = 1500.0\ni = 0\nodt = 1970-01-01T00:00:01.5Z\n"
                                        "ld = 2024-03-01\nlt = 07:00:00\nfs = [1.5]\n");
    const auto at = [&](DateDecodingStrategy strategy) {
        return rootOf(text, {strategy, KeyDecodingStrategy::useDefaultKeys}).container();
    };
    const Instant oneAndAHalf {1, 500000000};
    EXPECT_EQ(at(DateDecodingStrategy::secondsSince1970).decode<Instant>("f"), oneAndAHalf);
    EXPECT_EQ(at(DateDecodingStrategy::millisecondsSince1970).decode<Instant>("ms"), oneAndAHalf);
    for (const auto strategy : {DateDecodingStrategy::iso8601, DateDecodingStrategy::secondsSince1970,
                                DateDecodingStrategy::millisecondsSince1970}) {
        const auto c = at(strategy);
        EXPECT_EQ(c.decode<Instant>("odt"), oneAndAHalf);
        EXPECT_EQ(c.decode<Instant>("ld"), instantInLocalTimeZone({2024, 3, 1, 0, 0, 0, 0}));
        EXPECT_EQ(failureOf([&] { c.decode<Instant>("i"); }).debugDescription,
                  QStringLiteral("Expected Date, found integer"));
        EXPECT_EQ(failureOf([&] { c.decode<Instant>("lt"); }).debugDescription,
                  QStringLiteral("Expected Date, found local time"));
        // Only keyed reads take numbers for dates.
        EXPECT_EQ(failureOf([&] { c.nestedUnkeyedContainer("fs").decode<Instant>(); }).debugDescription,
                  QStringLiteral("Expected Date, found float"));
    }
    EXPECT_EQ(failureOf([&] { at(DateDecodingStrategy::iso8601).decode<Instant>("f"); }).debugDescription,
              QStringLiteral("Expected Date, found float"));
}

TEST(TOMLDecodingContainers, SnakeCaseKeys)
{
    const std::pair<const char*, const char*> conversions[] = {
        {"first_name", "firstName"}, {"_id", "Id"}, {"a__b", "aB"},     {"trailing_", "trailing"},
        {"ALL_CAPS", "ALLCAPS"},     {"", ""},      {"plain", "plain"}, {"x_\u00e9t\u00e9", "x\u00c9t\u00e9"},
    };
    for (const auto& [from, to] : conversions)
        EXPECT_EQ(keyFromSnakeCase(QString::fromUtf8(from)), QString::fromUtf8(to)) << from;

    const QString text = QStringLiteral("first_name = \"Ada\"\nlast = \"L\"\n");
    EXPECT_EQ(failureOf([&] { rootOf(text).container().decode<QString>("firstName"); }).debugDescription,
              QStringLiteral("Key 'firstName' not found"));
    const auto snake = rootOf(text, {DateDecodingStrategy::iso8601, KeyDecodingStrategy::convertFromSnakeCase});
    EXPECT_EQ(snake.container().decode<QString>("firstName"), QStringLiteral("Ada"));
    EXPECT_EQ(snake.container().decode<QString>("last"), QStringLiteral("L"));
    EXPECT_FALSE(snake.container().contains("first_name"));
    EXPECT_EQ(snake.container().allKeys(), (QList<TOMLCodingKey> {"firstName", "last"}));
}

struct Person {
    QString name;
    std::optional<std::int64_t> age;
    QStringList tags;
    std::optional<LocalDate> born;

    static Person decode(const TOMLRecordDecoder& decoder)
    {
        const auto c = decoder.container();
        Person person {c.decode<QString>("name"), c.decodeIfPresent<std::int64_t>("age"),
                       c.decodeIfPresent<QStringList>("tags").value_or(QStringList()),
                       c.decodeIfPresent<LocalDate>("born")};
        if (decoder.userInfo().contains("suffix"))
            person.name += decoder.userInfo().value("suffix").toString();
        return person;
    }
    bool operator==(const Person&) const = default;
};

TEST(TOMLDecoder, RecordsDecodeThemselves)
{
    TOMLDecoder decoder;
    EXPECT_EQ(decoder.decode<Person>(QStringLiteral("name = \"Ada\"\n")),
              (Person {"Ada", std::nullopt, {}, std::nullopt}));
    EXPECT_EQ(decoder.decode<Person>(QByteArrayView("name = \"Ada\"\nage = 36\ntags = [\"a\"]\nborn = 1815-12-10\n")),
              (Person {"Ada", 36, {"a"}, LocalDate {1815, 12, 10}}));
    decoder.userInfo.insert("suffix", QStringLiteral("!"));
    EXPECT_EQ(decoder.decode<Person>(QStringLiteral("name = \"Ada\"")).name, QStringLiteral("Ada!"));
    EXPECT_THROW(decoder.decode<Person>(QStringLiteral("age = 1")), DecodingError);

    // Outside a document's own date kinds, a local date is a table of its fields.
    EXPECT_EQ(decoder.decode<LocalDate>(QStringLiteral("year = 2024\nmonth = 3\nday = 1")), (LocalDate {2024, 3, 1}));
    EXPECT_EQ(failureOf([&] { decoder.decode<LocalDate>(QStringLiteral("year = 2024\nmonth = 3")); }).kind,
              DecodingError::Kind::keyNotFound);
}

} // namespace
} // namespace vardun
