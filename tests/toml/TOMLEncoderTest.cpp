#include "toml/TOMLDecoder.h"
#include "toml/TOMLEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vardun {
namespace {

TOMLValue tableOf(std::initializer_list<std::pair<QString, TOMLValue>> entries)
{
    TOMLTable table;
    for (const auto& [key, value] : entries)
        table.insert(key, value);
    return TOMLValue::table(std::move(table));
}

QString written(const TOMLValue& root, bool sortedKeys = false)
{
    QString text;
    TOMLEncoder::writeTable(root, text, {}, sortedKeys);
    return text;
}

TOMLValue integer(std::int64_t value)
{
    return TOMLValue::integer(value);
}

TEST(TOMLWriter, Layout)
{
    struct Case {
        const char* name;
        TOMLValue root;
        const char* text;
    };
    const Case cases[] = {
        {"empty root", TOMLValue::table(), ""},
        {"not a table", integer(1), ""},
        {"one key", tableOf({{"x", integer(1)}}), "x = 1\n"},
        {"only a sub-table", tableOf({{"t", tableOf({{"a", integer(1)}})}}), "\n[t]\na = 1\n"},
        {"an empty sub-table", tableOf({{"e", TOMLValue::table()}}), "\n[e]\n"},
        {"plain keys before sections before arrays of tables",
         tableOf({{"points", TOMLValue::array({tableOf({{"x", integer(1)}}), tableOf({{"x", integer(2)}})})},
                  {"t", tableOf({{"a", integer(1)}})},
                  {"z", integer(0)}}),
         "z = 0\n\n[t]\na = 1\n\n[[points]]\nx = 1\n\n[[points]]\nx = 2\n"},
        {"an empty array is plain", tableOf({{"points", TOMLValue::array()}}), "points = []\n"},
        {"a mixed array is inline", tableOf({{"m", TOMLValue::array({integer(1), tableOf({{"a", integer(2)}})})}}),
         "m = [1, { a = 2 }]\n"},
        {"nested arrays of tables are inline",
         tableOf({{"m", TOMLValue::array({TOMLValue::array({tableOf({{"a", integer(2)}})})})}}), "m = [[{ a = 2 }]]\n"},
        {"an empty inline table", tableOf({{"m", TOMLValue::array({integer(1), TOMLValue::table()})}}),
         "m = [1, {  }]\n"},
        {"full paths", tableOf({{"a", tableOf({{"b", tableOf({{"c", tableOf({{"x", integer(1)}})}})}})}}),
         "\n[a]\n\n[a.b]\n\n[a.b.c]\nx = 1\n"},
        {"quoted path keys", tableOf({{"a", tableOf({{"b c", tableOf({{"c", TOMLValue::table()}})}})}}),
         "\n[a]\n\n[a.\"b c\"]\n\n[a.\"b c\".c]\n"},
        {"array sections under a section",
         tableOf({{"s", tableOf({{"p", TOMLValue::array({tableOf({{"sub", tableOf({{"y", integer(3)}})}})})}})}}),
         "\n[s]\n\n[[s.p]]\n\n[s.p.sub]\ny = 3\n"},
        {"keys",
         tableOf({{"my-key_2", integer(1)},
                  {"a b", integer(2)},
                  {"a.b", integer(3)},
                  {"\u00e9", integer(4)},
                  {"", integer(5)},
                  {"k\n", integer(6)}}),
         "my-key_2 = 1\n\"a b\" = 2\n\"a.b\" = 3\n\"\u00e9\" = 4\n\"\" = 5\n\"k\\n\" = 6\n"},
        {"escapes", tableOf({{"s", TOMLValue::string(QStringLiteral("\t\"\u001b\b\f\r\n\\\u007f\u0085\u00e9\u0001"))}}),
         "s = \"\\t\\\"\\u001B\\b\\f\\r\\n\\\\\\u007F\u0085\u00e9\\u0001\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.root).toStdString(), std::string(c.text));
    }
}

TEST(TOMLWriter, SortedKeysAndTheWorkedExample)
{
    const TOMLValue root = tableOf(
        {{"rulesets", tableOf({{"order", TOMLValue::array({TOMLValue::string("A"), TOMLValue::string("B")})}})},
         {"general_rules",
          tableOf({{"decryption", TOMLValue::boolean(false)}, {"certificates", TOMLValue::boolean(true)}})}});
    EXPECT_EQ(written(root, true).toStdString(), "\n[general_rules]\ncertificates = true\ndecryption = false\n\n"
                                                 "[rulesets]\norder = [\"A\", \"B\"]\n");
    // Unsorted, the table's own order.
    EXPECT_EQ(written(root, false).toStdString(), "\n[rulesets]\norder = [\"A\", \"B\"]\n\n"
                                                  "[general_rules]\ndecryption = false\ncertificates = true\n");
    // Scalars of the composed forms, also in inline tables.
    const TOMLValue keys = tableOf({{"b", integer(1)},
                                    {"B", integer(2)},
                                    {QStringLiteral("e\u0301"), integer(3)},
                                    {QStringLiteral("\u00e9a"), integer(4)},
                                    {"a", integer(5)}});
    EXPECT_EQ(written(keys, true), QStringLiteral("B = 2\na = 5\nb = 1\n\"e\u0301\" = 3\n\"\u00e9a\" = 4\n"));
    EXPECT_EQ(TOMLEncoder::formatInlineValue(tableOf({{"b", integer(1)}, {"a", integer(2)}}), true),
              QStringLiteral("{ a = 2, b = 1 }"));
}

TEST(TOMLWriter, Numbers)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {2.0, "2.0"},
        {1.0, "1.0"},
        {0.5, "0.5"},
        {-0.0, "-0.0"},
        {1e16, "1e+16"},
        {1e-05, "1e-05"},
        {100.0, "100.0"},
        {0.1, "0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOMLEncoder::formatInlineValue(TOMLValue::floating(c.value), false), QString::fromLatin1(c.text));
    EXPECT_EQ(TOMLEncoder::formatInlineValue(integer(INT64_MIN), false), QStringLiteral("-9223372036854775808"));
}

TEST(TOMLWriter, EveryValueTypeReadsBackAsItWasWritten)
{
    const TOMLValue root = tableOf({
        {"escapes",
         TOMLValue::string(QStringLiteral("\b\t\n\f\r\"\\\u007f\u001b\u0000 \u0080\u009f \u00e9 \U0001F600"))},
        {"empty", TOMLValue::string(QString())},
        {"max", integer(INT64_MAX)},
        {"min", integer(INT64_MIN)},
        {"zero", integer(0)},
        {"inf", TOMLValue::floating(std::numeric_limits<double>::infinity())},
        {"ninf", TOMLValue::floating(-std::numeric_limits<double>::infinity())},
        {"largest", TOMLValue::floating(std::numeric_limits<double>::max())},
        {"smallest", TOMLValue::floating(std::numeric_limits<double>::denorm_min())},
        {"tenth", TOMLValue::floating(0.1)},
        {"negzero", TOMLValue::floating(-0.0)},
        {"yes", TOMLValue::boolean(true)},
        {"no", TOMLValue::boolean(false)},
        {"instant", TOMLValue::offsetDateTime({296667120, 123000000})},
        {"firstInstant", TOMLValue::offsetDateTime({-62167219200, 0})},
        {"localDateTime", TOMLValue::localDateTime({1979, 5, 27, 7, 32, 0, 999999999})},
        {"localDate", TOMLValue::localDate({9999, 12, 31})},
        {"localTime", TOMLValue::localTime({0, 0, 0, 1})},
        {"emptyArray", TOMLValue::array()},
        {"mixed", TOMLValue::array({integer(1), TOMLValue::string("two"), TOMLValue::array({TOMLValue::boolean(true)}),
                                    tableOf({{"inline", tableOf({{"deep", TOMLValue::localDate({2024, 2, 29})}})}})})},
        {"a b", tableOf({{"c.d", integer(1)}, {"\u00e9", TOMLValue::table()}})},
        {"points",
         TOMLValue::array({tableOf({{"x", integer(1)}, {"sub", tableOf({{"y", integer(2)}})}}), TOMLValue::table()})},
        {"", integer(7)},
    });
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted);
        const QString text = written(root, sorted);
        TOMLDecoder decoder;
        decoder.limits = DecodingLimits::unlimited;
        EXPECT_EQ(decoder.parseDocument(text), root) << text.toStdString();
        const TOMLValue nan = decoder.parseDocument(written(tableOf({{"nan", TOMLValue::floating(std::nan(""))}})));
        EXPECT_TRUE(std::isnan(*nan.tableValue()->value("nan")->floatValue()));
    }
}

// Every kind of member, written and read back through the coder.
struct Sample {
    QString text;
    bool flag = false;
    std::int64_t big = 0;
    std::uint16_t small = 0;
    double ratio = 0;
    float single = 0;
    Instant when;
    LocalDate day;
    LocalTime time;
    LocalDateTime moment;
    QStringList names;
    std::vector<std::vector<int>> grid;
    std::optional<QString> maybe;
    struct Inner {
        QString label;
        bool operator==(const Inner&) const = default;
        static Inner decode(const TOMLRecordDecoder& decoder) { return {decoder.container().decode<QString>("label")}; }
        void encode(TOMLRecordEncoder& encoder) const { encoder.container().encode(label, "label"); }
    };
    Inner inner;
    std::vector<Inner> inners;

    bool operator==(const Sample&) const = default;

    static Sample decode(const TOMLRecordDecoder& decoder)
    {
        const auto c = decoder.container();
        return {c.decode<QString>("text"),
                c.decode<bool>("flag"),
                c.decode<std::int64_t>("big"),
                c.decode<std::uint16_t>("small"),
                c.decode<double>("ratio"),
                c.decode<float>("single"),
                c.decode<Instant>("when"),
                c.decode<LocalDate>("day"),
                c.decode<LocalTime>("time"),
                c.decode<LocalDateTime>("moment"),
                c.decode<QStringList>("names"),
                c.decode<std::vector<std::vector<int>>>("grid"),
                c.decodeIfPresent<QString>("maybe"),
                c.decode<Inner>("inner"),
                c.decode<std::vector<Inner>>("inners")};
    }
    void encode(TOMLRecordEncoder& encoder) const
    {
        auto c = encoder.container();
        c.encode(text, "text");
        c.encode(flag, "flag");
        c.encode(big, "big");
        c.encode(small, "small");
        c.encode(ratio, "ratio");
        c.encode(single, "single");
        c.encode(when, "when");
        c.encode(day, "day");
        c.encode(time, "time");
        c.encode(moment, "moment");
        c.encode(names, "names");
        c.encode(grid, "grid");
        c.encodeIfPresent(maybe, "maybe");
        c.encode(inner, "inner");
        c.encode(inners, "inners");
    }
};

TEST(TOMLEncoder, RecordsRoundTrip)
{
    const Sample sample {QStringLiteral("quote \" and \\ and \u00e9"),
                         true,
                         INT64_MIN,
                         65535,
                         -2.5,
                         0.1f,
                         Instant {296667120, 250000000},
                         {2024, 2, 29},
                         {23, 59, 59, 5},
                         {1, 1, 1, 0, 0, 0, 0},
                         {"a", "", "a"},
                         {{1, 2}, {}, {3}},
                         std::nullopt,
                         {"in"},
                         {{"x"}, {"y"}}};
    const TOMLEncoder encoder;
    const QString text = encoder.encodeToString(sample);
    EXPECT_FALSE(text.contains(QStringLiteral("maybe")));
    EXPECT_TRUE(text.contains(QStringLiteral("single = 0.10000000149011612\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n[[inners]]\nlabel = \"x\"\n")));
    EXPECT_EQ(TOMLDecoder().decode<Sample>(text), sample);
    EXPECT_EQ(encoder.encode(sample), text.toUtf8());
}

struct Nothing {
    void encode(TOMLRecordEncoder&) const {}
};

struct AllAbsent {
    std::optional<int> a;
    void encode(TOMLRecordEncoder& encoder) const { encoder.container().encodeIfPresent(a, "a"); }
};

template <class Write>
struct Writes {
    Write write;
    void encode(TOMLRecordEncoder& encoder) const { write(encoder); }
};
template <class Write>
Writes(Write) -> Writes<Write>;

QString encodingFailure(const std::function<void()>& encode)
{
    try {
        encode();
    } catch (const TOMLEncodingError& error) {
        return error.description();
    }
    ADD_FAILURE() << "no TOMLEncodingError";
    return {};
}

TEST(TOMLEncoder, WhatIsWrittenAndWhatFails)
{
    const TOMLEncoder encoder;
    EXPECT_EQ(encodingFailure([&] { encoder.encodeToString(Nothing {}); }),
              QStringLiteral("Invalid value at '': No value encoded"));
    EXPECT_EQ(encoder.encodeToString(AllAbsent {}), QString());
    EXPECT_EQ(encoder.encodeToString(AllAbsent {3}), QStringLiteral("a = 3\n"));
    EXPECT_EQ(encoder.encodeToString(QStringLiteral("top")), QString());

    // An absent optional through the plain form, and in a list.
    const QString plain = encodingFailure([&] {
        encoder.encodeToString(Writes {[](TOMLRecordEncoder& e) { e.container().encode(std::optional<int>(), "x"); }});
    });
    EXPECT_EQ(plain, QStringLiteral("Invalid value at '': Unable to encode optional<int>"));
    EXPECT_EQ(encodingFailure([&] {
                  encoder.encodeToString(Writes {[](TOMLRecordEncoder& e) {
                      e.container().nestedContainer("s").encode(std::vector<std::optional<int>> {1, std::nullopt}, "x");
                  }});
              }),
              QStringLiteral("Invalid value at 's': Unable to encode optional<int>"));

    // encodeNil leaves nothing.
    EXPECT_EQ(encoder.encodeToString(Writes {[](TOMLRecordEncoder& e) {
        auto list = e.container().nestedUnkeyedContainer("l");
        list.encode(1);
        list.encodeNil();
        list.encode(2);
    }}),
              QStringLiteral("l = [1, 2]\n"));

    // What is put into a nested container after it was made still counts.
    EXPECT_EQ(encoder.encodeToString(Writes {[](TOMLRecordEncoder& e) {
        auto root = e.container();
        auto nested = root.nestedContainer("a");
        root.encode(true, "z");
        nested.encode(1, "b");
    }}),
              QStringLiteral("z = true\n\n[a]\nb = 1\n"));

    // Paths: the third element of a list is "Index 2".
    CodingPath seen;
    encoder.encodeToString(Writes {[&](TOMLRecordEncoder& e) {
        auto list = e.container().nestedUnkeyedContainer("l");
        list.encode(1);
        list.encode(2);
        seen = list.nestedContainer().codingPath();
    }});
    EXPECT_EQ(codingPathText(seen), QStringLiteral("l.Index 2"));

    // A super encoder without a value leaves no entry.
    EXPECT_EQ(encoder.encodeToString(Writes {[](TOMLRecordEncoder& e) {
        auto root = e.container();
        root.superEncoder("empty");
        root.superEncoder("full").singleValueContainer().encode(QStringLiteral("v"));
    }}),
              QStringLiteral("full = \"v\"\n"));
}

TEST(TOMLEncoder, ValuesTOMLCannotWriteFailWithTheirPath)
{
    const TOMLEncoder encoder;
    const auto inSection = [&](auto value) {
        return encodingFailure([&] {
            encoder.encodeToString(
                Writes {[&](TOMLRecordEncoder& e) { e.container().nestedContainer("outer").encode(value, "when"); }});
        });
    };
    EXPECT_EQ(inSection(LocalDate {20000, 1, 1}),
              QStringLiteral("Invalid value at 'outer.when': The local date 20000-01-01 cannot be written in TOML"));
    EXPECT_EQ(inSection(LocalDate {2023, 2, 29}),
              QStringLiteral("Invalid value at 'outer.when': The local date 2023-02-29 cannot be written in TOML"));
    EXPECT_EQ(inSection(LocalTime {24, 0, 0, 0}),
              QStringLiteral("Invalid value at 'outer.when': The local time 24:00:00 cannot be written in TOML"));
    EXPECT_EQ(inSection(LocalDateTime {-1, 1, 1, 0, 0, 0, 0}),
              QStringLiteral("Invalid value at 'outer.when': The local date-time -0001-01-01T00:00:00 cannot be "
                             "written in TOML"));
    EXPECT_EQ(inSection(Instant {253402300800, 0}),
              QStringLiteral("Invalid value at 'outer.when': The date 10000-01-01T00:00:00.000Z cannot be written in "
                             "TOML"));
    EXPECT_EQ(inSection(std::numeric_limits<std::uint64_t>::max()),
              QStringLiteral("Invalid value at 'outer.when': The number 18446744073709551615 is too large for a "
                             "TOML integer"));
    EXPECT_EQ(encoder.encodeToString(
                  Writes {[](TOMLRecordEncoder& e) { e.container().encode(std::uint64_t(INT64_MAX), "n"); }}),
              QStringLiteral("n = 9223372036854775807\n"));
}

TEST(TOMLEncoder, DateStrategies)
{
    const Instant instant {1, 500000000};
    const auto text = [&](DateEncodingStrategy strategy, Instant value) {
        TOMLEncoder encoder;
        encoder.dateEncodingStrategy = strategy;
        return encoder.encodeToString(Writes {[&](TOMLRecordEncoder& e) { e.container().encode(value, "t"); }});
    };
    EXPECT_EQ(text(DateEncodingStrategy::iso8601, instant), QStringLiteral("t = 1970-01-01T00:00:01.500Z\n"));
    EXPECT_EQ(text(DateEncodingStrategy::secondsSince1970, instant), QStringLiteral("t = 1.5\n"));
    EXPECT_EQ(text(DateEncodingStrategy::millisecondsSince1970, instant), QStringLiteral("t = 1500.0\n"));

    // The local forms are the instant's date and time in the process's zone.
    const LocalDateTime local {2024, 3, 1, 12, 30, 15, 250};
    const Instant there = *instantInLocalTimeZone(local);
    EXPECT_EQ(text(DateEncodingStrategy::localDateTime, there), QStringLiteral("t = 2024-03-01T12:30:15.00000025\n"));
    EXPECT_EQ(text(DateEncodingStrategy::localDate, there), QStringLiteral("t = 2024-03-01\n"));
    EXPECT_EQ(text(DateEncodingStrategy::localTime, there), QStringLiteral("t = 12:30:15.00000025\n"));
}

TEST(TOMLEncoder, SnakeCaseKeys)
{
    const std::pair<const char*, const char*> conversions[] = {
        {"firstName", "first_name"}, {"URLValue", "u_r_l_value"},        {"Already_Snake", "already__snake"}, {"", ""},
        {"a1_b2", "a1_b2"},          {"\u00c9t\u00e9", "\u00e9t\u00e9"},
    };
    for (const auto& [from, to] : conversions)
        EXPECT_EQ(snakeCased(QString::fromUtf8(from)), QString::fromUtf8(to)) << from;

    TOMLEncoder encoder;
    encoder.keyEncodingStrategy = KeyEncodingStrategy::convertToSnakeCase;
    const auto record = Writes {[](TOMLRecordEncoder& e) {
        auto c = e.container();
        c.encode(1, "myKey");
        c.encode(2, "my_key");
        c.encode(3, "otherKey");
    }};
    const QString text = encoder.encodeToString(record);
    EXPECT_EQ(text, QStringLiteral("my_key = 2\nother_key = 3\n"));
    // What the snake-case encoder writes, the snake-case decoder reads.
    TOMLDecoder decoder;
    decoder.keyDecodingStrategy = KeyDecodingStrategy::convertFromSnakeCase;
    EXPECT_EQ(TOMLRecordDecoder(decoder.parseDocument(text), {}, {},
                                {DateDecodingStrategy::iso8601, KeyDecodingStrategy::convertFromSnakeCase})
                  .container()
                  .decode<int>("otherKey"),
              3);
}

TEST(TOMLEncoder, OutputFormattingIsASet)
{
    OutputFormatting both {OutputFormatting::sortedKeys, OutputFormatting::prettyPrinted};
    EXPECT_EQ(both.rawValue(), 3u);
    EXPECT_TRUE(both.contains(OutputFormatting::sortedKeys));
    EXPECT_TRUE(OutputFormatting::sortedKeys.isSubset(both));
    EXPECT_TRUE(both.isSuperset(OutputFormatting::prettyPrinted));
    EXPECT_TRUE(OutputFormatting::sortedKeys.isDisjoint(OutputFormatting::prettyPrinted));
    EXPECT_EQ(both - OutputFormatting::sortedKeys, OutputFormatting::prettyPrinted);
    EXPECT_EQ(both ^ OutputFormatting::sortedKeys, OutputFormatting::prettyPrinted);
    both.remove(OutputFormatting::prettyPrinted);
    EXPECT_EQ(both, OutputFormatting::sortedKeys);
    EXPECT_TRUE(OutputFormatting().isEmpty());

    // prettyPrinted changes nothing.
    TOMLEncoder encoder;
    const AllAbsent value {3};
    const QString plain = encoder.encodeToString(value);
    encoder.outputFormatting = OutputFormatting::prettyPrinted;
    EXPECT_EQ(encoder.encodeToString(value), plain);
}

} // namespace
} // namespace vardun
