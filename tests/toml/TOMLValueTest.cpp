#include "toml/TOMLValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vardun {
namespace {

TOMLTable plainTable(std::initializer_list<std::pair<const char*, TOMLValue>> entries)
{
    TOMLTable table;
    for (const auto& [key, value] : entries)
        table.insert(QString::fromUtf8(key), value);
    return table;
}

TEST(TOMLValue, Equality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(TOMLValue::floating(nan), TOMLValue::floating(nan));
    EXPECT_EQ(TOMLValue::floating(0.0), TOMLValue::floating(-0.0));
    EXPECT_NE(TOMLValue::integer(1), TOMLValue::floating(1.0));
    EXPECT_NE(TOMLValue::string("1"), TOMLValue::integer(1));
    EXPECT_EQ(TOMLValue::offsetDateTime({5, 1}), TOMLValue::offsetDateTime({5, 1}));
    EXPECT_NE(TOMLValue::offsetDateTime({5, 1}), TOMLValue::offsetDateTime({5, 2}));
    EXPECT_NE(TOMLValue::localDate({2024, 3, 1}), TOMLValue::localDate({2024, 3, 2}));

    // Tables ignore the order of their entries; arrays do not.
    EXPECT_EQ(TOMLValue::table(plainTable({{"a", TOMLValue::integer(1)}, {"b", TOMLValue::boolean(true)}})),
              TOMLValue::table(plainTable({{"b", TOMLValue::boolean(true)}, {"a", TOMLValue::integer(1)}})));
    EXPECT_NE(TOMLValue::table(plainTable({{"a", TOMLValue::integer(1)}})),
              TOMLValue::table(plainTable({{"a", TOMLValue::integer(1)}, {"b", TOMLValue::integer(2)}})));
    EXPECT_NE(TOMLValue::array({TOMLValue::integer(1), TOMLValue::integer(2)}),
              TOMLValue::array({TOMLValue::integer(2), TOMLValue::integer(1)}));
    EXPECT_NE(TOMLValue::array({TOMLValue::integer(1)}),
              TOMLValue::array({TOMLValue::integer(1), TOMLValue::integer(1)}));
}

TEST(TOMLValue, ATableKeepsOneEntryPerKeyInItsFirstPlace)
{
    TOMLTable table = plainTable({{"b", TOMLValue::integer(1)}, {"a", TOMLValue::integer(2)}});
    table.insert(QStringLiteral("b"), TOMLValue::integer(3));
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.keys(), (std::vector<QString> {"b", "a"}));
    EXPECT_EQ(*table.value(QStringLiteral("b")), TOMLValue::integer(3));
    EXPECT_EQ(table.value(QStringLiteral("c")), nullptr);
}

TEST(TOMLValue, TextForms)
{
    struct Case {
        QString text;
        const char* expected;
    };
    const Case cases[] = {
        {textForm(LocalDate {1979, 5, 27}), "1979-05-27"},
        {textForm(LocalDate {20000, 1, 1}), "20000-01-01"},
        {textForm(LocalDate {7, 1, 2}), "0007-01-02"},
        {textForm(LocalTime {7, 5, 0, 0}), "07:05:00"},
        {textForm(LocalTime {7, 5, 0, 10}), "07:05:00.00000001"},
        {textForm(LocalTime {7, 32, 0, 500000000}), "07:32:00.5"},
        {textForm(LocalTime {23, 59, 59, 123456789}), "23:59:59.123456789"},
        {textForm(LocalTime {0, 0, 0, 1000}), "00:00:00.000001"},
        {textForm(LocalDateTime {1979, 5, 27, 7, 32, 0, 0}), "1979-05-27T07:32:00"},
        {textForm(LocalDateTime {1979, 5, 27, 7, 32, 0, 999}), "1979-05-27T07:32:00.000000999"},
        {textForm(Instant {296638320, 0}), "1979-05-27T07:32:00.000Z"},
        // Finer than a millisecond is cut, not rounded.
        {textForm(Instant {296638320, 999999999}), "1979-05-27T07:32:00.999Z"},
        {textForm(Instant {-1, 500000000}), "1969-12-31T23:59:59.500Z"},
        {textForm(Instant {-62167219200, 0}), "0000-01-01T00:00:00.000Z"},
        {textForm(Instant {253402300799, 0}), "9999-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
}

TEST(TOMLValue, WhatTOMLCanWrite)
{
    EXPECT_TRUE(isWritable(LocalDate {0, 1, 1}));
    EXPECT_TRUE(isWritable(LocalDate {9999, 12, 31}));
    EXPECT_TRUE(isWritable(LocalDate {2024, 2, 29}));
    EXPECT_FALSE(isWritable(LocalDate {2023, 2, 29}));
    EXPECT_FALSE(isWritable(LocalDate {1900, 2, 29}));
    EXPECT_FALSE(isWritable(LocalDate {10000, 1, 1}));
    EXPECT_FALSE(isWritable(LocalDate {-1, 1, 1}));
    EXPECT_FALSE(isWritable(LocalDate {2024, 13, 1}));
    EXPECT_FALSE(isWritable(LocalDate {2024, 4, 31}));
    EXPECT_TRUE(isWritable(LocalTime {23, 59, 59, 999999999}));
    EXPECT_FALSE(isWritable(LocalTime {24, 0, 0, 0}));
    EXPECT_FALSE(isWritable(LocalTime {0, 60, 0, 0}));
    EXPECT_FALSE(isWritable(LocalTime {0, 0, 60, 0}));
    EXPECT_FALSE(isWritable(LocalTime {0, 0, 0, 1000000000}));
    EXPECT_FALSE(isWritable(LocalDateTime {2024, 1, 1, 0, 0, 0, -1}));
}

TEST(TOMLValue, InstantsAtOffsetsAndInUTC)
{
    const LocalDateTime when {1979, 5, 27, 7, 32, 0, 0};
    EXPECT_EQ(instantAtOffset(when, -8 * 60), (Instant {296667120, 0})); // 15:32Z
    EXPECT_EQ(instantAtOffset(when, 0), (Instant {296638320, 0}));
    // Beyond eighteen hours, as the grammar allows: still exact.
    EXPECT_EQ(instantAtOffset(when, 19 * 60), (Instant {296638320 - 19 * 3600, 0}));
    EXPECT_EQ(instantAtOffset(when, -(23 * 60 + 59)), (Instant {296638320 + 23 * 3600 + 59 * 60, 0}));
    EXPECT_EQ(utcDateTimeOf(Instant {296667120, 5}), (LocalDateTime {1979, 5, 27, 15, 32, 0, 5}));
    EXPECT_EQ(utcDateTimeOf(Instant {-86401, 0}), (LocalDateTime {1969, 12, 30, 23, 59, 59, 0}));

    EXPECT_EQ(Instant::fromSecondsSince1970(1.5), (Instant {1, 500000000}));
    EXPECT_EQ(Instant::fromSecondsSince1970(-0.25), (Instant {-1, 750000000}));
    EXPECT_EQ(Instant::fromSecondsSince1970(std::nan("")), std::nullopt);
    EXPECT_EQ(Instant::fromSecondsSince1970(1e300), std::nullopt);
    EXPECT_EQ((Instant {1, 500000000}).secondsSince1970(), 1.5);
}

TEST(TOMLValue, LocalTimesRoundTripThroughTheProcessTimeZone)
{
    const LocalDateTime local {2024, 3, 1, 12, 30, 15, 250};
    const auto instant = instantInLocalTimeZone(local);
    ASSERT_TRUE(instant);
    EXPECT_EQ(localDateTimeOf(*instant), local);
    EXPECT_EQ(instantInLocalTimeZone({2023, 2, 29, 0, 0, 0, 0}), std::nullopt);
    // Year 0 is the year before 1.
    const auto yearZero = instantInLocalTimeZone({0, 6, 1, 12, 0, 0, 0});
    ASSERT_TRUE(yearZero);
    EXPECT_EQ(localDateTimeOf(*yearZero).year, 0);
}

TEST(TOMLCodingKey, TextAndIntegerKeys)
{
    const TOMLCodingKey number(3);
    EXPECT_EQ(number.stringValue, QStringLiteral("3"));
    EXPECT_EQ(number.intValue, 3);
    const TOMLCodingKey text("3");
    EXPECT_EQ(text.stringValue, QStringLiteral("3"));
    EXPECT_EQ(text.intValue, std::nullopt);
    const TOMLCodingKey index = TOMLCodingKey::index(2);
    EXPECT_EQ(index.stringValue, QStringLiteral("Index 2"));
    EXPECT_EQ(index.intValue, 2);
    EXPECT_EQ(codingPathText({"a", TOMLCodingKey::index(0), "b"}), QStringLiteral("a.Index 0.b"));
    EXPECT_EQ(codingPathText({}), QString());
}

} // namespace
} // namespace vardun
