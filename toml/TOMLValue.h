#pragma once

// The in-memory form of a TOML document between typed records and text,
// TOML's local dates and times, the point in time that an offset
// date-time stands for, and the coding key of a coding path. None of it
// knows the parser.

#include <QHash>
#include <QList>
#include <QString>

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

// A point in time: seconds and nanoseconds (0 to 999,999,999) since
// 1970-01-01T00:00:00Z. Exact to the nanosecond, as TOML is.
struct Instant {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;

    // Nothing for a number that is not finite or lies beyond the range.
    static std::optional<Instant> fromSecondsSince1970(double seconds);
    double secondsSince1970() const;

    auto operator<=>(const Instant&) const = default;
};

// The fields are not checked: a month 13 is kept as it is.
struct LocalDate {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;

    bool operator==(const LocalDate&) const = default;
};

struct LocalTime {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t nanosecond = 0;

    bool operator==(const LocalTime&) const = default;
};

struct LocalDateTime {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t nanosecond = 0;

    bool operator==(const LocalDateTime&) const = default;
};

size_t qHash(const LocalDate& value, size_t seed = 0);
size_t qHash(const LocalTime& value, size_t seed = 0);
size_t qHash(const LocalDateTime& value, size_t seed = 0);

// Their text in TOML: 1979-05-27, 07:32:00.5, 1979-05-27T07:32:00, and an
// instant in UTC with milliseconds (cut, not rounded): 1979-05-27T07:32:00.000Z.
// Numbers are padded, never cut, so a year 20000 prints five digits.
QString textForm(const LocalDate& value);
QString textForm(const LocalTime& value);
QString textForm(const LocalDateTime& value);
QString textForm(const Instant& value);

// What TOML can write: years 0-9999, real calendar days, times 00:00:00 to
// 23:59:59 and nanoseconds below a second.
bool isWritable(const LocalDate& value);
bool isWritable(const LocalTime& value);
bool isWritable(const LocalDateTime& value);

// The instant of a local date and time in the process's time zone, and back;
// nothing where the calendar has no such day.
std::optional<Instant> instantInLocalTimeZone(const LocalDateTime& value);
LocalDateTime localDateTimeOf(const Instant& value);
// A date and time at a fixed offset east of UTC: exact whatever the offset.
std::optional<Instant> instantAtOffset(const LocalDateTime& value, std::int64_t offsetMinutes);
// The instant's date and time in UTC.
LocalDateTime utcDateTimeOf(const Instant& value);

// A coding key: its text, and its number where it stands for a position.
struct TOMLCodingKey {
    QString stringValue;
    std::optional<std::int64_t> intValue;

    TOMLCodingKey(QString text) : stringValue(std::move(text)) {}             // NOLINT: keys are written as texts
    TOMLCodingKey(const char* text) : stringValue(QString::fromUtf8(text)) {} // NOLINT
    template <std::integral Integer>
    explicit TOMLCodingKey(Integer value)
        : stringValue(QString::number(static_cast<std::int64_t>(value))), intValue(static_cast<std::int64_t>(value))
    {
    }
    // The element at `index` of an unkeyed container: "Index 2".
    static TOMLCodingKey index(std::int64_t index);

    bool operator==(const TOMLCodingKey&) const = default;
};

// The keys from the document's root to a value.
using CodingPath = QList<TOMLCodingKey>;

// The path's texts joined with ".".
QString codingPathText(const CodingPath& path);

class TOMLValue;

// A table: at most one entry per key. Entries keep the order they were
// first inserted in (the writer's order unless it sorts); equality ignores it.
class TOMLTable {
public:
    TOMLTable() = default;

    qsizetype size() const { return static_cast<qsizetype>(keys_.size()); }
    bool isEmpty() const { return keys_.empty(); }
    bool contains(const QString& key) const { return index_.contains(key); }
    // Null when the key is absent.
    const TOMLValue* value(const QString& key) const;
    // Replaces an entry of the same key in its place, else appends.
    void insert(const QString& key, TOMLValue value);

    const std::vector<QString>& keys() const { return keys_; }
    const std::vector<TOMLValue>& values() const { return values_; }

    bool operator==(const TOMLTable& other) const;

private:
    std::vector<QString> keys_;
    std::vector<TOMLValue> values_;
    QHash<QString, size_t> index_;
};

class TOMLValue {
public:
    enum class Kind {
        string,
        integer,
        floating,
        boolean,
        offsetDateTime,
        localDateTime,
        localDate,
        localTime,
        array,
        table
    };
    using Array = std::vector<TOMLValue>;

    static TOMLValue string(QString value);
    static TOMLValue integer(std::int64_t value);
    static TOMLValue floating(double value);
    static TOMLValue boolean(bool value);
    static TOMLValue offsetDateTime(Instant value);
    static TOMLValue localDateTime(LocalDateTime value);
    static TOMLValue localDate(LocalDate value);
    static TOMLValue localTime(LocalTime value);
    static TOMLValue array(Array value = {});
    static TOMLValue table(TOMLTable value);
    static TOMLValue table();

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    // Nothing when the value is of another kind.
    const QString* stringValue() const { return std::get_if<QString>(&storage_); }
    const std::int64_t* integerValue() const { return std::get_if<std::int64_t>(&storage_); }
    const double* floatValue() const { return std::get_if<double>(&storage_); }
    const bool* booleanValue() const { return std::get_if<bool>(&storage_); }
    const Instant* offsetDateTimeValue() const { return std::get_if<Instant>(&storage_); }
    const LocalDateTime* localDateTimeValue() const { return std::get_if<LocalDateTime>(&storage_); }
    const LocalDate* localDateValue() const { return std::get_if<LocalDate>(&storage_); }
    const LocalTime* localTimeValue() const { return std::get_if<LocalTime>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const TOMLTable* tableValue() const { return std::get_if<TOMLTable>(&storage_); }

    // "string", "integer", "float", "boolean", "offset date-time", ...
    const char* kindName() const;

    // Same kind and equal payloads: floats as IEEE numbers (a NaN equals
    // nothing), tables whatever the order of their entries.
    bool operator==(const TOMLValue& other) const;

private:
    using Storage = std::variant<QString, std::int64_t, double, bool, Instant, LocalDateTime, LocalDate, LocalTime,
                                 Array, TOMLTable>;
    explicit TOMLValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

} // namespace vardun
